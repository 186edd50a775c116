# Benchmarks of the auto-exposure core; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_aecore ${CMAKE_CURRENT_LIST_DIR}/bench_aecore.cpp)
target_link_libraries(bench_aecore PRIVATE core benchmark::benchmark)
set_target_properties(bench_aecore PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
