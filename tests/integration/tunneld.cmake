# The tunnel service as a process: caller check, malformed and oversized
# messages, clients that leave, reports to every listener, teardown on SIGTERM.
# The parts that make interfaces need root and wireguard-go; they say why
# they skip elsewhere.
if(TARGET lumaveil_tunneld_fixture)
  lumaveil_test(test_tunneld integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tunneld.cpp
    LIBS lumaveil_tunneld_fixture)
  set_tests_properties(test_tunneld PROPERTIES TIMEOUT 180)
endif()
