# The client's connect sequence through the real tunnel service to a real
# peer of the reference service, in network namespaces; skips without root.
if(TARGET lumaveil_tunnel_world)
  lumaveil_test(test_tunnel_connect e2e
    SOURCES test_tunnel_connect.cpp
    LIBS lumaveil_core lumaveil_tunnel_world)
  add_dependencies(test_tunnel_connect lumaveil-service)
  set_tests_properties(test_tunnel_connect PROPERTIES TIMEOUT 180)
endif()
