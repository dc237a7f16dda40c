# SPDX-License-Identifier: MIT
# The platform layer's internal headers cannot be included from outside it:
# with the include folders that Lumora::Platform and Lumora::PlatformTesting
# give their users, every internal header fails to compile ("no such file"),
# while every public header and test seam compiles. Run as a script by the
# test it adds.
if(CMAKE_SCRIPT_MODE_FILE)
    separate_arguments(include_flags UNIX_COMMAND "${INCLUDE_FLAGS}")
    file(GLOB internal RELATIVE ${PLATFORM_DIR} ${PLATFORM_DIR}/*/*.h)
    set(failures "")
    foreach(header ${internal})
        get_filename_component(name ${header} NAME)
        get_filename_component(folder ${header} DIRECTORY)
        if(folder STREQUAL "include" OR folder STREQUAL "testing")
            set(expect_ok TRUE)
        else()
            set(expect_ok FALSE)
        endif()
        file(WRITE ${WORK_DIR}/probe.cpp "#include \"${name}\"\n")
        execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${include_flags}
                                ${WORK_DIR}/probe.cpp
                        RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
        if(expect_ok AND NOT status EQUAL 0)
            string(APPEND failures "public ${header} does not compile: ${errors}\n")
        elseif(NOT expect_ok AND (status EQUAL 0 OR NOT errors MATCHES "No such file"))
            string(APPEND failures "internal ${header} is reachable from outside the layer\n")
        endif()
    endforeach()
    if(failures)
        message(FATAL_ERROR "${failures}")
    endif()
    list(LENGTH internal count)
    message(STATUS "${count} headers checked")
else()
    set(platform_includes
        "$<TARGET_PROPERTY:lumora_platform,INTERFACE_INCLUDE_DIRECTORIES>;$<TARGET_PROPERTY:lumora_platform_testing,INTERFACE_INCLUDE_DIRECTORIES>")
    add_test(NAME PlatformLayout.InternalHeadersUnreachable
             COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
                     "-DINCLUDE_FLAGS=-I$<JOIN:${platform_includes}, -I>"
                     -DPLATFORM_DIR=${PROJECT_SOURCE_DIR}/Platform
                     -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}
                     -P ${CMAKE_CURRENT_LIST_FILE})
endif()
