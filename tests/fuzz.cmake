# SPDX-License-Identifier: MIT
# The libFuzzer harnesses, built only in a clang build configured with
# -DLUMORA_FUZZ=ON (scripts/fuzz does this): PropertyList_fuzz over the
# property-list readers, LoginItemStore_fuzz over the login item store's
# reads of a preference file, DesktopEntry_fuzz over the reader and writer of
# login items' autostart entries, PublishingRecord_fuzz over the reader of the
# record of published entries.
option(LUMORA_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(LUMORA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(harnesses PropertyList_fuzz LoginItemStore_fuzz DesktopEntry_fuzz PublishingRecord_fuzz)
    foreach(harness ${harnesses})
        add_executable(${harness} ${CMAKE_CURRENT_LIST_DIR}/${harness}.cpp)
        target_link_libraries(${harness} PRIVATE Lumora::PlatformTesting)
        target_compile_options(${harness} PRIVATE -fsanitize=fuzzer)
        target_link_options(${harness} PRIVATE -fsanitize=fuzzer)
    endforeach()
    target_link_libraries(LoginItemStore_fuzz PRIVATE Lumora::LoginItemAPI)
endif()
