# The reference service, started as a child process and exercised over HTTPS.
if(TARGET lumaveil-service)
  find_package(OpenSSL REQUIRED)
  foreach(name test_service test_service_servers test_service_hosting test_service_connections
      test_service_crash)
    lumaveil_test(${name} integration
      SOURCES service/${name}.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/service_fixture.cpp
      LIBS Qt6::Network Qt6::Sql Qt6::Concurrent Boost::json OpenSSL::Crypto)
    target_compile_definitions(${name} PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
    add_dependencies(${name} lumaveil-service)
    set_tests_properties(${name} PROPERTIES TIMEOUT 180)
  endforeach()
endif()
