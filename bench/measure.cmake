# Benchmarks of app/measure; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_annotation ${CMAKE_CURRENT_LIST_DIR}/bench_annotation.cpp)
target_link_libraries(bench_annotation PRIVATE tvmeasure benchmark::benchmark)
set_target_properties(bench_annotation PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
