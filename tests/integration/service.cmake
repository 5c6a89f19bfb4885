# The reference service, started as a child process and exercised over HTTPS.
if(TARGET lumaveil-service)
  foreach(name test_service test_service_servers test_service_hosting test_service_connections
      test_service_crash)
    lumaveil_test(${name} integration
      SOURCES service/${name}.cpp
      LIBS lumaveil_service_fixture Qt6::Concurrent)
    add_dependencies(${name} lumaveil-service)
    set_tests_properties(${name} PROPERTIES TIMEOUT 180)
  endforeach()
endif()
