lumaveil_test(test_api_manager integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_api_manager.cpp
  LIBS lumaveil_core lumaveil_test_fixtures)
