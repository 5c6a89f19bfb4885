# The client's connect sequence through the real tunnel service to a real
# peer of the reference service, in network namespaces; skips without root.
if(TARGET lumaveil-service AND TARGET lumaveil_tunneld_fixture)
  find_package(OpenSSL REQUIRED)
  lumaveil_test(test_tunnel_connect e2e
    SOURCES test_tunnel_connect.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/service_fixture.cpp
    LIBS lumaveil_core lumaveil_tunneld_fixture Qt6::Network Qt6::Sql Boost::json OpenSSL::Crypto)
  target_compile_definitions(test_tunnel_connect PRIVATE LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(test_tunnel_connect lumaveil-service)
  set_tests_properties(test_tunnel_connect PROPERTIES TIMEOUT 180)
endif()
