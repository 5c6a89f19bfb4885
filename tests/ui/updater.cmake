lumaveil_test(test_update_card ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_update_card.cpp
  LIBS lumaveil_ui)
