# Benchmarks of the histogram panel and the curve editor against a bare
# QCustomPlot; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)

add_executable(bench_panels ${CMAKE_CURRENT_LIST_DIR}/bench_panels.cpp)
target_compile_definitions(bench_panels PRIVATE
  QCUSTOMPLOT_USE_LIBRARY TV_PANELS_BENCH_BIN="${TV_BIN_DIR}")
target_link_libraries(bench_panels PRIVATE tvpanels QCustomPlot::QCustomPlot benchmark::benchmark)
add_dependencies(bench_panels OrvikAlgorithmDllLite)
set_target_properties(bench_panels PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
