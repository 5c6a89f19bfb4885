# Split tunnelling end to end: the chosen program's packets through the
# tunnel, another's the plain way, in network namespaces of the test's own and
# a cgroup2 hierarchy in a mount namespace of its own; skips without root,
# /dev/net/tun or nft.
if(TARGET lumaveil_split_world)
  lumaveil_test(test_split_tunnel e2e
    SOURCES test_split_tunnel.cpp
    LIBS lumaveil_split_world lumaveil_core)
  target_compile_definitions(test_split_tunnel PRIVATE LUMAVEIL_CLIENT_BINARY="$<TARGET_FILE:lumaveil-vpn>")
  add_dependencies(test_split_tunnel lumaveil-vpn)
  set_tests_properties(test_split_tunnel PROPERTIES TIMEOUT 300)
endif()
