# The command-line tool's `split run` in the split tunnelling world; skips
# without root, /dev/net/tun or nft.
if(TARGET lumaveil_split_world AND TARGET lumaveil)
  lumaveil_test(test_cli_split e2e
    SOURCES test_cli_split.cpp
    LIBS lumaveil_split_world lumaveil_core)
  target_compile_definitions(test_cli_split PRIVATE LUMAVEIL_CLI_BINARY="$<TARGET_FILE:lumaveil>")
  add_dependencies(test_cli_split lumaveil)
  set_tests_properties(test_cli_split PROPERTIES TIMEOUT 300)
endif()
