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
# The same against a member of the group that does not play fair and a
# system that works against it: refused requests, a drop's block, the table
# deleted behind it or held by another program.
if(TARGET lumaveil_tunneld_fixture)
  lumaveil_test(test_tunneld_members integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tunneld_members.cpp
    LIBS lumaveil_tunneld_fixture)
  set_tests_properties(test_tunneld_members PROPERTIES TIMEOUT 180)
endif()
