# The connection in the end-to-end tests' world: the connect button to
# "connected" over wg-quick and one HTTPS request, and the statistics'
# wake-ups while shown. Needs root; skips otherwise.
if(TARGET lumaveil_tunnel_world)
  find_package(benchmark REQUIRED)
  add_executable(bench_connection ${CMAKE_CURRENT_LIST_DIR}/bench_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp ${CMAKE_CURRENT_LIST_DIR}/child_process.h)
  target_link_libraries(bench_connection PRIVATE benchmark::benchmark lumaveil_tunnel_world)
  add_dependencies(bench_connection lumaveil-service)
endif()
