# Exposure page region metering against a copy-and-sum reference; included
# from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_camerapages ${CMAKE_CURRENT_LIST_DIR}/bench_camerapages.cpp)
target_link_libraries(bench_camerapages PRIVATE tvcamerapages tvapp benchmark::benchmark)
set_target_properties(bench_camerapages PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
