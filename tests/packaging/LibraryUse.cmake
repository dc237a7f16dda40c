# SPDX-License-Identifier: MIT
# The kit as a library for other programs: the dev component installed into a
# scratch prefix (then moved), examples/start-at-login built against it with
# find_package and with pkg-config, and from a parent project that adds the
# kit's sources; each build run on a scratch login item list. A sanitizer
# build passes its flags on, since its libraries need them.
find_program(LUMORA_PKG_CONFIG pkg-config)
if(Python3_Interpreter_FOUND AND LUMORA_INSTALL_DEV AND LUMORA_PKG_CONFIG)
    set(library_stage ${CMAKE_CURRENT_BINARY_DIR}/library-installed)
    set(library_script ${CMAKE_CURRENT_SOURCE_DIR}/library_use.py)
    set(library_flags "")
    if(LUMORA_SANITIZE)
        set(library_flags "-fsanitize=address,undefined -fno-sanitize-recover=all")
    endif()
    add_test(NAME LibraryUse.install
             COMMAND ${Python3_EXECUTABLE} ${library_script} --stage ${library_stage}
                     --cmake ${CMAKE_COMMAND} --source ${PROJECT_SOURCE_DIR}
                     --build ${CMAKE_BINARY_DIR} install)
    set_tests_properties(LibraryUse.install PROPERTIES FIXTURES_SETUP library_installed)
    foreach(group InstalledTreeTests FindPackageTests PkgConfigTests SubprojectTests)
        add_test(NAME LibraryUse.${group}
                 COMMAND ${Python3_EXECUTABLE} ${library_script} --stage ${library_stage}
                         --cmake ${CMAKE_COMMAND} --source ${PROJECT_SOURCE_DIR}
                         --cxx ${CMAKE_CXX_COMPILER} --version ${PROJECT_VERSION}
                         "--flags=${library_flags}" ${group})
        set_tests_properties(LibraryUse.${group} PROPERTIES FIXTURES_REQUIRED library_installed
                                                            TIMEOUT 600)
    endforeach()
endif()
