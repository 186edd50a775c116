# The frame's RGB24 conversions against memcpy; included from
# bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_torgb24 ${CMAKE_CURRENT_LIST_DIR}/bench_torgb24.cpp)
target_link_libraries(bench_torgb24 PRIVATE kxdata benchmark::benchmark)
set_target_properties(bench_torgb24 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
