lumaveil_test(test_dev_certificates unit SOURCES test_dev_certificates.cpp LIBS lumaveil_devtls Qt6::Network)
