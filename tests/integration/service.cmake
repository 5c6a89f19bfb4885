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
    if(TARGET lumaveil-service-asan)
      # The same suite against the sanitized service; any report ends it
      # with an error, which the suite sees as a failed request or start.
      add_test(NAME ${name}_asan COMMAND ${name})
      set_tests_properties(${name}_asan PROPERTIES LABELS "integration;asan" TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMAVEIL_SERVICE_UNDER_TEST=$<TARGET_FILE:lumaveil-service-asan>;ASAN_OPTIONS=abort_on_error=1:detect_leaks=0")
      add_dependencies(${name} lumaveil-service-asan)
    endif()
  endforeach()
endif()
