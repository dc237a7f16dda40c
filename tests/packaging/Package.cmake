# SPDX-License-Identifier: MIT
# The Debian packages: builds them with scripts/package (its own Release
# build for the installed layout, in <build>/package-test), checks their
# control fields, file lists, manual pages and binaries, installs both into a
# scratch dpkg root and builds a program against lumora-kit-dev there, and
# runs lintian on both when it is installed. Only where dpkg-deb and
# dpkg-buildflags (dpkg-dev) exist, and only in the normal build: the
# packages are built the same way whatever this build's options are.
find_program(LUMORA_DPKG_DEB dpkg-deb)
find_program(LUMORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(LUMORA_DPKG_DEB AND LUMORA_DPKG_BUILDFLAGS AND Python3_Interpreter_FOUND AND NOT LUMORA_SANITIZE)
    add_test(NAME Package.Debian
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/package_test.py
                     --source ${PROJECT_SOURCE_DIR} --out ${CMAKE_BINARY_DIR}/package-test
                     --version ${PROJECT_VERSION})
    set_tests_properties(Package.Debian PROPERTIES TIMEOUT 900)
endif()
