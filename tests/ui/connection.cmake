lumaveil_test(test_connection_views ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_views.cpp
  LIBS lumaveil_ui lumaveil_test_fixtures lumaveil_tunnel_double)
