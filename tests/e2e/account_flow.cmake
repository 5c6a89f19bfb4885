# The account screens in the real window against the reference service.
if(TARGET lumaveil-service)
  lumaveil_test(test_account_flow e2e
    SOURCES test_account_flow.cpp
    LIBS lumaveil_ui lumaveil_tunnel_double lumaveil_service_fixture)
  add_dependencies(test_account_flow lumaveil-service)
  set_tests_properties(test_account_flow PROPERTIES TIMEOUT 180)
endif()
