lumaveil_test(test_connection_rules unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_rules.cpp
  LIBS lumaveil_core)

# Server selection's list: search, emphasis, favourites and recents.
lumaveil_test(test_server_list unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_list.cpp
  LIBS lumaveil_core)

# The tunnel's counters as the client shows and judges them.
lumaveil_test(test_connection_insight unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_insight.cpp
  LIBS lumaveil_core)
