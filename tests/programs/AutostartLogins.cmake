# SPDX-License-Identifier: MIT
# Logins of the installed kit under every real autostart runner (dex,
# systemd's generator and user manager, openbox, lxsession, xfce4-session,
# gnome-session, lxqt-session, mate-session, plasma_session, and none),
# counting each login item's starts against a table of cases, with the life
# of an item at login (its delay, a tray, keep-alive restarts, the logout and
# the next login) in one long login per runner. A runner that is not
# installed, or that needs root when the test runs without, is skipped with
# its reason.
if(Python3_Interpreter_FOUND AND TARGET loginitems AND TARGET loginwindow-start
   AND TARGET LumoraBootLoader)
    set(logins_stage ${CMAKE_CURRENT_BINARY_DIR}/autostart-logins-installed)
    set(logins_script ${CMAKE_CURRENT_SOURCE_DIR}/autostart_logins.py)
    add_test(NAME AutostartLogins.install
             COMMAND ${Python3_EXECUTABLE} ${logins_script} --stage ${logins_stage}
                     --cmake ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} install)
    set_tests_properties(AutostartLogins.install PROPERTIES FIXTURES_SETUP autostart_logins)
    add_test(NAME AutostartLogins.table
             COMMAND ${Python3_EXECUTABLE} ${logins_script} --stage ${logins_stage}
                     --tray-watcher $<TARGET_FILE:tray_watcher>)
    # The display sessions are slow to start, more so on a busy machine.
    set_tests_properties(AutostartLogins.table PROPERTIES FIXTURES_REQUIRED autostart_logins
                                                          TIMEOUT 1500)
    # Keep-alive items restarted by a real systemd --user through the kit's
    # drop-in (each restart takes its RestartSec of 10 s).
    add_test(NAME AutostartLogins.systemdRestarts
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/systemd_restarts.py
                     --stage ${logins_stage})
    set_tests_properties(AutostartLogins.systemdRestarts PROPERTIES FIXTURES_REQUIRED
                                                                    autostart_logins TIMEOUT 300)
endif()
