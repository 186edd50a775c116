# The media player's frame histogram against a plain count over the same
# plane; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_mediaplayer ${CMAKE_CURRENT_LIST_DIR}/bench_mediaplayer.cpp)
target_link_libraries(bench_mediaplayer PRIVATE tvmediaplayer benchmark::benchmark)
set_target_properties(bench_mediaplayer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
