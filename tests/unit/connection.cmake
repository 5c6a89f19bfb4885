lumaveil_test(test_connection_rules unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_rules.cpp
  LIBS lumaveil_core)
