# SPDX-License-Identifier: MIT
# The real alert programs on a virtual X server: alert_x11.py starts Xvfb,
# shows alerts through alert_probe with xmessage and with zenity, and presses,
# clicks and closes them with xdotool and the window manager's close message.
# Skipped (with the reason printed) where Xvfb, xdotool or both alert
# programs are missing; scripts/test installs them when run as root.
add_executable(alert_probe ${CMAKE_CURRENT_LIST_DIR}/alert_probe.cpp)
target_link_libraries(alert_probe PRIVATE Lumora::Platform)
if(Python3_Interpreter_FOUND)
    add_test(NAME Alert.X11
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/alert_x11.py
                     --probe $<TARGET_FILE:alert_probe>)
    set_tests_properties(Alert.X11 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL ON)
endif()
