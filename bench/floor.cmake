# The floor of the client benchmarks: a minimal Qt Quick window program, its
# QML in a static module the way the client's is.
add_library(bench_floor_ui STATIC)
qt_add_qml_module(bench_floor_ui
  URI BenchFloor
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/BenchFloor
  QML_FILES floor/FloorWindow.qml floor/FloorControlsWindow.qml)
target_link_libraries(bench_floor_ui PUBLIC Qt6::Gui Qt6::Qml Qt6::Quick)
qt_add_executable(lumaveil-bench-floor ${CMAKE_CURRENT_SOURCE_DIR}/floor/main.cpp)
target_link_libraries(lumaveil-bench-floor PRIVATE bench_floor_ui bench_floor_uiplugin)
