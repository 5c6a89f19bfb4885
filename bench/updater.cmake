# Hashing the installed program against b2sum, and the pace of download
# progress updates (needs the test fixtures' HTTPS server).
add_executable(bench_updater ${CMAKE_CURRENT_LIST_DIR}/bench_updater.cpp)
# OpenSSL's BLAKE2b is measured beside the hasher's own.
find_package(OpenSSL REQUIRED)
target_link_libraries(bench_updater PRIVATE benchmark::benchmark lumaveil_core OpenSSL::Crypto)
if(TARGET lumaveil_test_fixtures)
  target_link_libraries(bench_updater PRIVATE lumaveil_test_fixtures)
  target_compile_definitions(bench_updater PRIVATE LUMAVEIL_BENCH_DOWNLOADS=1)
endif()
