# Still conversion against memcpy and the 16-bit TIFF writer against
# `tiffcp -c none` on the same data; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_imagefiles ${CMAKE_CURRENT_LIST_DIR}/bench_imagefiles.cpp)
target_link_libraries(bench_imagefiles PRIVATE tvuimanager benchmark::benchmark)
set_target_properties(bench_imagefiles PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
