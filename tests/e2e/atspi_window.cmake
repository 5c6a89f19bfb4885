# The real client's window driven from outside through the accessibility
# tree (AT-SPI) on a private X server and session bus.
if(TARGET lumaveil-service)
  lumaveil_test(test_atspi_window e2e
    SOURCES test_atspi_window.cpp ${LUMAVEIL_TESTS_DIR}/fixtures/x_display.cpp
    LIBS lumaveil_tunnel_double lumaveil_service_fixture Qt6::DBus)
  target_compile_definitions(test_atspi_window PRIVATE
    LUMAVEIL_CLIENT_BINARY="$<TARGET_FILE:lumaveil-vpn>"
    LUMAVEIL_ATSPI_DRIVER="${CMAKE_CURRENT_SOURCE_DIR}/atspi_driver.py")
  add_dependencies(test_atspi_window lumaveil-service lumaveil-vpn)
  set_tests_properties(test_atspi_window PROPERTIES TIMEOUT 300)
endif()
