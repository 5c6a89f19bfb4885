# The system-event watcher: a stand-in logind on a system bus of the test's
# own, and default-route changes inside a network namespace the test makes
# (root; it says why it skips elsewhere).
if(TARGET lumaveil_tunneld_fixture)
  lumaveil_test(test_system_events integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_system_events.cpp
    LIBS lumaveil_core lumaveil_tunneld_fixture)
endif()
