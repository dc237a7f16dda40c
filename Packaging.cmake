# SPDX-License-Identifier: MIT
# The Debian packages of the kit, built by CPack (scripts/package): lumora-kit
# with the programs, and lumora-kit-dev with the libraries' development files
# (cmake/LumoraDevPackage.cmake).
#
# Layout on the installed system, under /usr as Debian's policy asks: the kit
# keeps its own folder, /usr/lib/lumora (the three program bundles, unchanged,
# because the programs find the daemon and the application by where their
# bundles lie; the product's package puts LumoraDaemon beside them),
# loginitems goes to /usr/bin, loginwindow-start to /usr/libexec, the
# manual pages to /usr/share/man/man1, and the autostart entry to
# /etc/xdg/autostart as a configuration file. scripts/package configures a
# build with
#   -DCMAKE_INSTALL_PREFIX=/usr -DLUMORA_INSTALL_KITDIR=lib/lumora
#   -DLUMORA_INSTALL_TOOLDIR=bin -DLUMORA_AUTOSTART_DIR=/etc/xdg/autostart
#   -DLUMORA_INSTALL_DEBIAN_FILES=ON
# and Debian's build flags (dpkg-buildflags: hardening) in the environment;
# CPack installs into its staging folder through DESTDIR, so the entry's Exec
# names /usr/libexec/loginwindow-start.
#
# Each package is a CPack component: "runtime" (lumora-kit), which every
# install rule of the programs names, and "dev" (lumora-kit-dev), which the
# library's install rules name. Settings shared by both are the
# CPACK_DEBIAN_PACKAGE_* ones below; the rest are per component.

set(LUMORA_PACKAGE_MAINTAINER "Lumora kit maintainers <lumora-kit@lumora.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
option(LUMORA_INSTALL_DEBIAN_FILES
       "Install the Debian copyright file, changelog and lintian overrides (for the package)" OFF)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Lumora)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# Install into the staging folder through DESTDIR, so that the install step
# sees the real prefix and absolute destinations stay inside the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime)

# The runtime package: the programs, their manual pages and the autostart
# entry.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME lumora-kit)
set(CPACK_DEBIAN_RUNTIME_FILE_NAME DEB-DEFAULT)
# The summary line, then the long description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "login registration, removal and launcher programs for Lumora
LumoraBootLoader registers the LumoraDaemon helper to start when the user
logs in, LumoraBootUnloader removes that registration, and LumoraLoader
starts the Lumora application from its bundle. loginwindow-start, run by the
desktop at the start of every session through its autostart entry, starts
the registered login items; loginitems shows, adds and removes them.")
# Alerts are shown by the first of these found; without one, showing an
# alert fails with an error.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "zenity | kdialog | x11-utils")

# Dependencies: worked out from the programs' shared libraries when
# dpkg-shlibdeps is there, otherwise the libraries they link, by name.
find_program(LUMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMORA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libpugixml1v5")
endif()

# A file installed under /etc belongs to the administrator once installed.
if(IS_ABSOLUTE "${LUMORA_AUTOSTART_DIR}" AND LUMORA_AUTOSTART_DIR MATCHES "^/etc/")
    set(conffiles ${CMAKE_BINARY_DIR}/package-control/conffiles)
    file(WRITE ${conffiles} "${LUMORA_AUTOSTART_DIR}/loginwindow-start.desktop\n")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${conffiles})
endif()

# lumora_install_debian_docs(<component> <package>): the DEP-5 copyright file
# and the compressed Debian changelog into share/doc/<package>, as every
# Debian package carries them.
function(lumora_install_debian_docs component package)
    set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${doc}
            COMPONENT ${component})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${doc}
            COMPONENT ${component})
endfunction()

if(LUMORA_INSTALL_DEBIAN_FILES)
    # The changelog's newest entry must name the version being packaged.
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog newest LIMIT_COUNT 1)
    set(expected "lumora-kit (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
    string(FIND "${newest}" "${expected}" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "packaging/debian/changelog: the newest entry is '${newest}', "
                            "expected one for ${expected}")
    endif()
    find_program(LUMORA_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                       COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                               ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
                       COMMAND ${LUMORA_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
                       DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
    add_custom_target(lumora_debian_changelog ALL
                      DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
    lumora_install_debian_docs(runtime lumora-kit)

    # The programs without their symbols and the compiler's notes, stripped
    # as Debian's own packaging strips executables. Runs after the programs'
    # install rules (they come first in the source tree).
    set(programs
        ${LUMORA_INSTALL_KITDIR}/LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader
        ${LUMORA_INSTALL_KITDIR}/LumoraBootUnloader.app/Contents/MacOS/LumoraBootUnloader
        ${LUMORA_INSTALL_KITDIR}/LumoraLoader.app/Contents/MacOS/LumoraLoader
        ${LUMORA_INSTALL_TOOLDIR}/loginitems ${CMAKE_INSTALL_LIBEXECDIR}/loginwindow-start)
    install(CODE "foreach(program ${programs})
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\${file}\" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"cannot strip \${file}\")
    endif()
endforeach()" COMPONENT runtime)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lumora-kit.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME lumora-kit
            COMPONENT runtime)
endif()

include(cmake/LumoraDevPackage.cmake)
include(CPack)
