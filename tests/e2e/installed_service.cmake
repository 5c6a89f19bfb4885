# The package of this build installed in a booted Debian 12 container: the
# unit under systemd, a tunnel through it, its sandbox probed. Skips without
# root, debootstrap or systemd-nspawn, and in sanitized builds.
if(TARGET lumaveil_tunneld_fixture)
  lumaveil_test(test_installed_service e2e
    SOURCES test_installed_service.cpp
    LIBS lumaveil_tunneld_fixture)
  target_compile_definitions(test_installed_service PRIVATE
    LUMAVEIL_BUILD_DIR="${CMAKE_BINARY_DIR}"
    LUMAVEIL_CONTAINER_ROOT_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/container_root.sh")
  if(LUMAVEIL_SANITIZE)
    target_compile_definitions(test_installed_service PRIVATE LUMAVEIL_SANITIZED)
  endif()
  set_tests_properties(test_installed_service PROPERTIES TIMEOUT 1200)
endif()
