# SPDX-License-Identifier: MIT
# The CMake package of the Lumora kit: find_package(Lumora) gives the
# imported static libraries
#   Lumora::Foundation    the foundation class library (<lumora/aString.h>, ...)
#   Lumora::Platform      the platform layer (<lumora/PlatformPreferences.h>, ...)
#   Lumora::LoginItemAPI  the login item store (<lumora/LoginItemAPI.h>)
# with their include folder, C++17 and their links (pugixml) carried by the
# targets. Everything is found relative to this file.
include(CMakeFindDependencyMacro)
if(NOT TARGET pugixml::pugixml)
    find_dependency(pugixml 1.11)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LumoraTargets.cmake)
