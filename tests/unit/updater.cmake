lumaveil_test(test_updater_rules unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_updater_rules.cpp
  LIBS lumaveil_core)
