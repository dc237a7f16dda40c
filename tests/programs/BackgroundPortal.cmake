# SPDX-License-Identifier: MIT
# Registration from inside a Flatpak sandbox (bwrap with a /.flatpak-info)
# through the real desktop portal (xdg-desktop-portal with its GNOME and GTK
# backends on a private session bus and a virtual X server). Skipped with its
# reason when one of them is not installed.
if(Python3_Interpreter_FOUND AND TARGET LumoraBootLoader AND TARGET LumoraBootUnloader
   AND TARGET loginitems)
    add_test(NAME BackgroundPortal.cases
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/background_portal.py
                     --boot-loader $<TARGET_FILE:LumoraBootLoader>
                     --boot-unloader $<TARGET_FILE:LumoraBootUnloader>
                     --loginitems $<TARGET_FILE:loginitems>)
    set_tests_properties(BackgroundPortal.cases PROPERTIES TIMEOUT 300)
endif()
