lumaveil_test(test_cli_rules unit SOURCES test_cli_rules.cpp LIBS lumaveil_cli)
