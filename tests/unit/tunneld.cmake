# The tunnel service's configuration check and interface names; what it may
# replay from its state file, and caller values in its log.
if(TARGET lumaveil_tunneld_lib)
  lumaveil_test(test_tunnel_config unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tunnel_config.cpp
    LIBS lumaveil_tunneld_lib)
  lumaveil_test(test_tunneld_records unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tunneld_records.cpp
    LIBS lumaveil_tunneld_lib)
  # Requests parsed before they act, and who may act on the tunnel.
  lumaveil_test(test_tunneld_requests unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tunneld_requests.cpp
    LIBS lumaveil_tunneld_lib)
  # Split tunnelling's socket marking: the chosen files' pairs, the map's
  # changes, attaching and detaching, and the fallback.
  lumaveil_test(test_split_marking unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_split_marking.cpp
    LIBS lumaveil_tunneld_lib)
  # WireGuard's counters as the service reads them for "statistics".
  lumaveil_test(test_wireguard_counters unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wireguard_counters.cpp
    LIBS lumaveil_tunneld_lib)
endif()
# The firewall table the tunnel service installs, for each configuration and
# state; nft reads every script where it can (root).
if(TARGET lumaveil_tunneld_lib)
  lumaveil_test(test_firewall_rules unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_firewall_rules.cpp
    LIBS lumaveil_tunneld_lib)
endif()
