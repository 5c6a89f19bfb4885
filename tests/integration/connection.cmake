foreach(name test_home_screen test_connection_feature test_connect_races test_tunnel_plugin test_change_server)
  lumaveil_test(${name} integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    LIBS lumaveil_core lumaveil_test_fixtures lumaveil_tunnel_double)
endforeach()

# The home screen against the reference service, with the tunnel double.
if(TARGET lumaveil-service)
  lumaveil_test(test_connection_service integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_service.cpp
    LIBS lumaveil_core lumaveil_tunnel_double lumaveil_service_fixture)
  add_dependencies(test_connection_service lumaveil-service)
  set_tests_properties(test_connection_service PROPERTIES TIMEOUT 180)
endif()
