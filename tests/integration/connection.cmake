foreach(name test_home_screen test_tunnel_plugin test_change_server)
  lumaveil_test(${name} integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    LIBS lumaveil_core lumaveil_test_fixtures lumaveil_tunnel_double)
endforeach()

# The home screen against the reference service, with the tunnel double.
if(TARGET lumaveil-service)
  find_package(OpenSSL REQUIRED)
  lumaveil_test(test_connection_service integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_service.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/service_fixture.cpp
    LIBS lumaveil_core lumaveil_tunnel_double Qt6::Network Qt6::Sql Boost::json OpenSSL::Crypto)
  target_compile_definitions(test_connection_service PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(test_connection_service lumaveil-service)
  set_tests_properties(test_connection_service PROPERTIES TIMEOUT 180)
endif()
