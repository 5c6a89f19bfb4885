lumaveil_test(test_account_views ui SOURCES test_account_views.cpp LIBS lumaveil_ui)
