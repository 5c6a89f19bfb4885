# Hashing the installed program against b2sum, and the pace of download
# progress updates (needs the test fixtures' HTTPS server).
add_executable(bench_updater ${CMAKE_CURRENT_LIST_DIR}/bench_updater.cpp)
# libsodium's and Qt's BLAKE2b are measured beside the hasher's own (OpenSSL's).
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(bench_updater PRIVATE benchmark::benchmark lumaveil_core OpenSSL::Crypto PkgConfig::SODIUM)
if(TARGET lumaveil_test_fixtures)
  target_link_libraries(bench_updater PRIVATE lumaveil_test_fixtures)
  target_compile_definitions(bench_updater PRIVATE LUMAVEIL_BENCH_DOWNLOADS=1)
endif()
