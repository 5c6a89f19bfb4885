# Real peers on wireguard-go interfaces in network namespaces; skips without root.
if(TARGET lumaveil-service)
  find_package(OpenSSL REQUIRED)
  lumaveil_test(test_service_peers e2e
    SOURCES test_service_peers.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/service_fixture.cpp
    LIBS Qt6::Network Qt6::Sql Boost::json OpenSSL::Crypto)
  target_compile_definitions(test_service_peers PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(test_service_peers lumaveil-service)
  set_tests_properties(test_service_peers PROPERTIES TIMEOUT 120)
endif()
