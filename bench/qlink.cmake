# Ordered map and hashes of the wireless link SDK's base library; included
# from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_qlink ${CMAKE_CURRENT_LIST_DIR}/bench_qlink.cpp)
target_link_libraries(bench_qlink PRIVATE qlink_host benchmark::benchmark)
set_target_properties(bench_qlink PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
