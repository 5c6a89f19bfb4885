foreach(name test_welcome test_account_menu)
  lumaveil_test(${name} integration SOURCES ${name}.cpp LIBS lumaveil_core lumaveil_test_fixtures)
endforeach()
lumaveil_test(test_sidebar_screens integration SOURCES test_sidebar_screens.cpp
  LIBS lumaveil_core lumaveil_test_fixtures lumaveil_tunnel_double)
