# The command-line tool as a user runs it, against the reference service and
# the tunnel service double (test_cli), and beside the window's screens
# (test_cli_window).
if(TARGET lumaveil-service AND TARGET lumaveil)
  foreach(name test_cli test_cli_window)
    lumaveil_test(${name} integration
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_run.h
      LIBS lumaveil_core lumaveil_tunnel_double lumaveil_service_fixture)
    target_compile_definitions(${name} PRIVATE LUMAVEIL_CLI_BINARY="$<TARGET_FILE:lumaveil>")
    add_dependencies(${name} lumaveil lumaveil-service)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
