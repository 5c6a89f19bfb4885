# The command-line tool's connect and status through the real tunnel service
# to a real peer, in network namespaces; skips without root.
if(TARGET lumaveil_tunnel_world AND TARGET lumaveil)
  lumaveil_test(test_cli_tunnel e2e
    SOURCES test_cli_tunnel.cpp
    LIBS lumaveil_core lumaveil_tunnel_world)
  target_compile_definitions(test_cli_tunnel PRIVATE LUMAVEIL_CLI_BINARY="$<TARGET_FILE:lumaveil>")
  add_dependencies(test_cli_tunnel lumaveil-service lumaveil)
  set_tests_properties(test_cli_tunnel PROPERTIES TIMEOUT 240)
endif()
