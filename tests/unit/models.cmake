lumaveil_test(test_models unit SOURCES test_models.cpp LIBS lumaveil_core)
lumaveil_test(test_version_utils unit SOURCES test_version_utils.cpp LIBS lumaveil_core)
