# The client's start-up, memory and idle cost against the floor, with the
# reference service on loopback. Runs the built programs as child processes.
if(TARGET lumaveil-service)
  find_package(benchmark REQUIRED)
  add_executable(bench_client ${CMAKE_CURRENT_LIST_DIR}/bench_client.cpp ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/child_process.h)
  target_link_libraries(bench_client PRIVATE benchmark::benchmark Qt6::Core Qt6::DBus Qt6::Network)
  # The tests' private session bus, for the tray watcher stand-in.
  target_include_directories(bench_client PRIVATE ${CMAKE_BINARY_DIR}/generated ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_client PRIVATE
    LUMAVEIL_CLIENT_BINARY="$<TARGET_FILE:lumaveil-vpn>"
    LUMAVEIL_FLOOR_BINARY="$<TARGET_FILE:lumaveil-bench-floor>"
    LUMAVEIL_SERVICE_BINARY="$<TARGET_FILE:lumaveil-service>")
  add_dependencies(bench_client lumaveil-vpn lumaveil-bench-floor lumaveil-service)
  if(TARGET lumaveil-tunneld)
    target_compile_definitions(bench_client PRIVATE LUMAVEIL_TUNNELD_BINARY="$<TARGET_FILE:lumaveil-tunneld>")
    add_dependencies(bench_client lumaveil-tunneld)
  endif()
endif()
