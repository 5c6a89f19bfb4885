# `lumaveil status` from start to exit against a bare QCoreApplication
# (bench/cli/run.sh runs both, `wg show` beside them, and checks the
# libraries the tool maps).
add_executable(lumaveil-bench-bare-core ${CMAKE_CURRENT_SOURCE_DIR}/cli/bare_core.cpp)
target_link_libraries(lumaveil-bench-bare-core PRIVATE Qt6::Core)
