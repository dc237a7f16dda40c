# SPDX-License-Identifier: MIT
# Installs the kit as a library for other programs (the install component
# `dev`, packaged as lumora-kit-dev):
#
#   <includedir>/lumora/*.h                    the headers of the library's API,
#                                              listed by each library's
#                                              lumora_library call
#   <libdir>/liblumora-{foundation,platform,loginitemapi}.a
#   <libdir>/cmake/Lumora/                     find_package(Lumora)
#   <libdir>/pkgconfig/lumora.pc               pkg-config lumora
#
# Nothing in these files names the install prefix (unless the folders are
# given as absolute paths, or lumora.pc's prefix is /usr): the CMake package finds the prefix from its own
# folder and lumora.pc from ${pcfiledir}, so the tree stays correct wherever
# it is installed or moved to.
include(CMakePackageConfigHelpers)

set(LUMORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumora)
set(LUMORA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

get_property(lumora_libraries GLOBAL PROPERTY LUMORA_LIBRARIES)
get_property(lumora_headers GLOBAL PROPERTY LUMORA_PUBLIC_HEADERS)

install(TARGETS ${lumora_libraries} EXPORT LumoraTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${lumora_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumora
        COMPONENT dev)

install(EXPORT LumoraTargets NAMESPACE Lumora:: DESTINATION ${LUMORA_CMAKE_DIR}
        COMPONENT dev)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/LumoraConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/LumoraConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/LumoraConfigVersion.cmake
        DESTINATION ${LUMORA_CMAKE_DIR} COMPONENT dev)

# lumora.pc: the prefix is the folder that holds the .pc file, climbed back
# up by as many levels as the pkgconfig folder lies below the prefix. A
# folder given as an absolute path is written as it is, and so is the prefix
# /usr, where pkg-config then recognises the system's own folders and adds no
# -I or -L for them. The libraries are static archives, so pugixml is a plain
# requirement: a program links it whether or not it asks for --static.
# libsystemd is not: the platform layer loads it when it needs a bus.
if(IS_ABSOLUTE "${LUMORA_PKGCONFIG_DIR}" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(LUMORA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
    cmake_path(NORMAL_PATH LUMORA_PKGCONFIG_DIR OUTPUT_VARIABLE pc_dir)
    string(REGEX REPLACE "/$" "" pc_dir "${pc_dir}")
    string(REGEX REPLACE "[^/]+" ".." pc_dir "${pc_dir}")
    set(LUMORA_PC_PREFIX "\${pcfiledir}/${pc_dir}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(LUMORA_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(LUMORA_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/lumora.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lumora.pc DESTINATION ${LUMORA_PKGCONFIG_DIR}
        COMPONENT dev)
