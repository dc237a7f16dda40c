# SPDX-License-Identifier: MIT
# WriteFaults_test runs LumoraBootLoader's own main in-process (in forked
# children), renamed so that it does not clash with GoogleTest's.
if(TARGET WriteFaults_test)
    set(loader_main ${PROJECT_SOURCE_DIR}/LumoraBootLoader/LumoraMain.cpp)
    target_sources(WriteFaults_test PRIVATE ${loader_main})
    target_link_libraries(WriteFaults_test PRIVATE lumora_program_support)
    set_source_files_properties(${loader_main} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                                PROPERTIES COMPILE_DEFINITIONS main=LumoraBootLoaderMain)
endif()
