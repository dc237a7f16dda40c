# SPDX-License-Identifier: MIT
# The Debian packages, only in the normal build (they are built the same way
# whatever this build's options are):
# - Package.Debian builds them with scripts/package (dpkg-buildpackage on
#   this machine, into <build>/package-test), checks their control fields,
#   file lists, manual pages and binaries, installs both into a scratch dpkg
#   root and builds a program against lumora-kit-dev there, and runs lintian
#   on both when it is installed. Only where dpkg-buildpackage and debhelper
#   are installed.
# - Package.DebianSource builds the source package twice in a clean Debian 12
#   made by debootstrap (cached in <build>/debian-cache), compares the two
#   builds, runs lintian on everything and the autopkgtests inside that
#   system (debian_source.py). It skips, saying why, without root, a
#   tool or the mirror.
find_program(LUMORA_DPKG_BUILDPACKAGE dpkg-buildpackage)
find_program(LUMORA_DH dh)
if(Python3_Interpreter_FOUND AND NOT LUMORA_SANITIZE)
    if(LUMORA_DPKG_BUILDPACKAGE AND LUMORA_DH)
        add_test(NAME Package.Debian
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/package_test.py
                         --source ${PROJECT_SOURCE_DIR} --out ${CMAKE_BINARY_DIR}/package-test
                         --version ${PROJECT_VERSION})
        set_tests_properties(Package.Debian PROPERTIES TIMEOUT 900)
    endif()
    add_test(NAME Package.DebianSource
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/debian_source.py
                     --source ${PROJECT_SOURCE_DIR} --work ${CMAKE_BINARY_DIR}/debian-source
                     --cache ${CMAKE_BINARY_DIR}/debian-cache --version ${PROJECT_VERSION})
    set_tests_properties(Package.DebianSource PROPERTIES TIMEOUT 2400 SKIP_RETURN_CODE 77)
endif()
