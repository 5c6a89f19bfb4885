# Desktop integration: one instance per user (against the real client binary).
lumaveil_test(test_single_instance integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_single_instance.cpp
  LIBS lumaveil_core)
target_compile_definitions(test_single_instance PRIVATE LUMAVEIL_CLIENT_BINARY="$<TARGET_FILE:lumaveil-vpn>")
add_dependencies(test_single_instance lumaveil-vpn)

# The tray and the notifications, against the tunnel service double.
lumaveil_test(test_desktop_tray integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_desktop_tray.cpp
  LIBS lumaveil_shell lumaveil_test_fixtures lumaveil_tunnel_double)

# The StatusNotifierItem tray as a panel meets it on a private bus: its
# registration with the watcher, its properties and signals, and its menu
# over com.canonical.dbusmenu; and the client binary, which maps no Qt Widgets
# where a watcher is.
lumaveil_test(test_status_notifier_tray integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_status_notifier_tray.cpp
  LIBS lumaveil_shell)
target_compile_definitions(test_status_notifier_tray PRIVATE LUMAVEIL_CLIENT_BINARY="$<TARGET_FILE:lumaveil-vpn>")
add_dependencies(test_status_notifier_tray lumaveil-vpn)
