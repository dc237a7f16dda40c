# SPDX-License-Identifier: MIT
# The development package, lumora-kit-dev, built by CPack beside the runtime
# package lumora-kit: the `dev` install component (public headers, static
# libraries, CMake package and pkg-config file). Included by Packaging.cmake
# before CPack.
#
# With the kit configured for /usr, GNUInstallDirs puts the files where
# find_package(Lumora) and pkg-config look without extra search paths:
# /usr/include/lumora/, the multiarch library folder, its cmake/Lumora/ and
# pkgconfig/. The static libraries need pugixml's development files to link,
# so the package depends on libpugixml-dev; it needs nothing of the runtime
# package.

if(LUMORA_INSTALL_DEV)
    list(APPEND CPACK_COMPONENTS_ALL dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_NAME lumora-kit-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libpugixml-dev")
    # The summary line, then the long description.
    set(CPACK_DEBIAN_DEV_DESCRIPTION
        "Development files of the Lumora kit's libraries
The foundation class library (strings, integers, memory blocks, exceptions,
alert dialogs, folder items), the platform layer it stands on and the login
item store, which reads and changes the list of applications started when a
user logs in: headers under /usr/include/lumora, static libraries, a CMake
package (find_package(Lumora)) and a pkg-config file (lumora).")

    # The Debian files of the package (LUMORA_INSTALL_DEBIAN_FILES, set by
    # scripts/package), and the static libraries stripped as Debian's own
    # packaging strips them: no debugging sections, no compiler notes, and
    # archive members without time stamps or owners.
    if(LUMORA_INSTALL_DEBIAN_FILES)
        lumora_install_debian_docs(dev lumora-kit-dev)
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lumora-kit-dev.lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME lumora-kit-dev
                COMPONENT dev)
        get_property(libraries GLOBAL PROPERTY LUMORA_LIBRARIES)
        set(archives "")
        foreach(library IN LISTS libraries)
            list(APPEND archives "$<TARGET_FILE_NAME:${library}>")
        endforeach()
        set(libdir "${CMAKE_INSTALL_LIBDIR}")
        if(NOT IS_ABSOLUTE "${libdir}")
            set(libdir "\${CMAKE_INSTALL_PREFIX}/${libdir}")
        endif()
        install(CODE "foreach(archive ${archives})
    set(file \"\$ENV{DESTDIR}${libdir}/\${archive}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                            --remove-section=.note --enable-deterministic-archives \"\${file}\"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"cannot strip \${file}\")
    endif()
endforeach()" COMPONENT dev)
    endif()
endif()
