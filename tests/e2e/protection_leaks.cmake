# What the tunnel service's firewall lets out, observed at an outside host in
# network namespaces of the test's own; skips without root or nft.
if(TARGET lumaveil_tunneld_fixture)
  lumaveil_test(test_protection_leaks e2e
    SOURCES test_protection_leaks.cpp
    LIBS lumaveil_tunneld_fixture)
  set_tests_properties(test_protection_leaks PROPERTIES TIMEOUT 300)
endif()
