# From "connect" to the reported "connected", through lumaveil-tunneld, over
# bringing the same configuration up by hand with ip, wg and wireguard-go.
if(TARGET lumaveil-tunneld)
  find_package(benchmark REQUIRED)
  add_executable(bench_tunneld ${CMAKE_CURRENT_SOURCE_DIR}/bench_tunneld.cpp)
  target_link_libraries(bench_tunneld PRIVATE benchmark::benchmark Qt6::Core Qt6::Network Boost::json)
  target_compile_definitions(bench_tunneld PRIVATE LUMAVEIL_TUNNELD_BINARY="$<TARGET_FILE:lumaveil-tunneld>")
  add_dependencies(bench_tunneld lumaveil-tunneld)
endif()
