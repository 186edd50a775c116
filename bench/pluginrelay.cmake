# The plug-in relay's stitch-tile copy against memcpy; included from
# bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_pluginrelay ${CMAKE_CURRENT_LIST_DIR}/bench_pluginrelay.cpp)
target_link_libraries(bench_pluginrelay PRIVATE tvuimanager benchmark::benchmark)
set_target_properties(bench_pluginrelay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
