# The real platform tray on a private X server with a tray host: the docked
# icon's pixels and its menu follow the tunnel through a connect and a
# disconnect.
lumaveil_test(test_tray_x11 e2e
  SOURCES test_tray_x11.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/x_display.cpp
  LIBS lumaveil_shell_widgets lumaveil_test_fixtures lumaveil_tunnel_double)
target_compile_definitions(test_tray_x11 PRIVATE LUMAVEIL_CLIENT_BINARY="$<TARGET_FILE:lumaveil-vpn>")
add_dependencies(test_tray_x11 lumaveil-vpn lumaveil-widgets-tray)
