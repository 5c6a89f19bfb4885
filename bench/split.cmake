# Split tunnelling: whether a chosen program's first packet can leave outside
# the tunnel, how soon a program started any other way is moved, and what
# being chosen adds to a program's start. Needs the test fixtures' world.
if(TARGET lumaveil_split_world)
  find_package(benchmark REQUIRED)
  add_executable(bench_split ${CMAKE_CURRENT_SOURCE_DIR}/bench_split.cpp)
  target_link_libraries(bench_split PRIVATE benchmark::benchmark lumaveil_split_world lumaveil_core)
endif()
