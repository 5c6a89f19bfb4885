lumaveil_test(test_root_view ui SOURCES test_root_view.cpp LIBS lumaveil_ui)
