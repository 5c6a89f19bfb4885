# The reference service, started as a child process and exercised over HTTPS.
if(TARGET lumaveil-service)
  find_package(OpenSSL REQUIRED)
  foreach(name test_service test_service_servers test_service_hosting)
    lumaveil_test(${name} integration
      SOURCES service/${name}.cpp service/service_fixture.cpp service/service_fixture.h service/wireguard_text.h
      LIBS Qt6::Network Qt6::Sql Qt6::Concurrent Boost::json OpenSSL::Crypto)
    target_compile_definitions(${name} PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
    add_dependencies(${name} lumaveil-service)
    set_tests_properties(${name} PROPERTIES TIMEOUT 180)
  endforeach()
endif()

# Real peers on wireguard-go interfaces in network namespaces; skips without root.
if(TARGET lumaveil-service)
  lumaveil_test(test_service_peers e2e
    SOURCES service/test_service_peers.cpp service/service_fixture.cpp service/service_fixture.h service/wireguard_text.h
    LIBS Qt6::Network Qt6::Sql Boost::json OpenSSL::Crypto)
  target_compile_definitions(test_service_peers PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(test_service_peers lumaveil-service)
  set_tests_properties(test_service_peers PROPERTIES TIMEOUT 120)
endif()
