# Real peers on wireguard-go interfaces in network namespaces; skips without root.
if(TARGET lumaveil-service)
  lumaveil_test(test_service_peers e2e
    SOURCES test_service_peers.cpp
    LIBS lumaveil_service_fixture)
  add_dependencies(test_service_peers lumaveil-service)
  set_tests_properties(test_service_peers PROPERTIES TIMEOUT 120)
endif()
