# The system secret store against real session buses: one without any secret
# service and one with gnome-keyring's. The probe is the client's store in a
# process of its own, since a process keeps the first session bus it meets.
add_executable(secret_store_probe secrets/secret_store_probe.cpp)
target_link_libraries(secret_store_probe PRIVATE lumaveil_core)
lumaveil_test(test_secret_store_bus integration SOURCES secrets/test_secret_store_bus.cpp LIBS lumaveil_core)
target_compile_definitions(test_secret_store_bus PRIVATE
  SECRET_STORE_PROBE="$<TARGET_FILE:secret_store_probe>")
add_dependencies(test_secret_store_bus secret_store_probe)
