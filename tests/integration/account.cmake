foreach(name test_welcome test_account_menu test_sidebar_screens)
  lumaveil_test(${name} integration SOURCES ${name}.cpp LIBS lumaveil_core lumaveil_test_fixtures)
endforeach()
