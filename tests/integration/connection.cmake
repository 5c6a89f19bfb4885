foreach(name test_home_screen test_tunnel_plugin test_change_server)
  lumaveil_test(${name} integration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    LIBS lumaveil_core lumaveil_test_fixtures lumaveil_tunnel_double)
endforeach()
