# The account screens in the real window against the reference service.
if(TARGET lumaveil-service)
  find_package(OpenSSL REQUIRED)
  lumaveil_test(test_account_flow e2e
    SOURCES test_account_flow.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/service_fixture.cpp
    LIBS lumaveil_ui lumaveil_tunnel_double Qt6::Network Qt6::Sql Boost::json OpenSSL::Crypto)
  target_compile_definitions(test_account_flow PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(test_account_flow lumaveil-service)
  set_tests_properties(test_account_flow PROPERTIES TIMEOUT 180)
endif()
