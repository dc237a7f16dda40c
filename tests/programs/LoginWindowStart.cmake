# SPDX-License-Identifier: MIT
# Tests of loginwindow-start: the starter itself on prepared preference files
# in scratch roots (with scratch second users when run as root), and the
# autostart entry as the install step writes it for a prefix with awkward
# characters.
if(Python3_Interpreter_FOUND AND TARGET loginwindow-start AND TARGET store_adder)
    set(login_script ${CMAKE_CURRENT_SOURCE_DIR}/loginwindow_start.py)
    foreach(group StartTests TrustTests SecondUserTests RobustnessTests ReconcileTests)
        add_test(NAME LoginWindowStart.${group}
                 COMMAND ${Python3_EXECUTABLE} ${login_script}
                         --program $<TARGET_FILE:loginwindow-start>
                         --adder $<TARGET_FILE:store_adder> ${group})
    endforeach()
    if(TARGET loginitems)
        add_test(NAME LoginWindowStart.LoginRecordTests
                 COMMAND ${Python3_EXECUTABLE} ${login_script}
                         --program $<TARGET_FILE:loginwindow-start>
                         --loginitems $<TARGET_FILE:loginitems> LoginRecordTests)
        # Items that wait for their delay or a tray, against a private session
        # bus where a panel's watcher appears.
        add_test(NAME LoginWindowStart.WaitTests
                 COMMAND ${Python3_EXECUTABLE} ${login_script}
                         --program $<TARGET_FILE:loginwindow-start>
                         --loginitems $<TARGET_FILE:loginitems>
                         --tray-watcher $<TARGET_FILE:tray_watcher> WaitTests)
        set_tests_properties(LoginWindowStart.WaitTests PROPERTIES TIMEOUT 200)
        add_test(NAME LoginWindowStart.KeepAliveTests
                 COMMAND ${Python3_EXECUTABLE} ${login_script}
                         --program $<TARGET_FILE:loginwindow-start>
                         --loginitems $<TARGET_FILE:loginitems> KeepAliveTests)
        set_tests_properties(LoginWindowStart.KeepAliveTests PROPERTIES TIMEOUT 200)
    endif()
    set_tests_properties(LoginWindowStart.RobustnessTests PROPERTIES TIMEOUT 200)
    add_test(NAME LoginWindowStart.AutostartEntryTests
             COMMAND ${Python3_EXECUTABLE} ${login_script} --cmake ${CMAKE_COMMAND}
                     --build ${CMAKE_BINARY_DIR} AutostartEntryTests)
endif()
