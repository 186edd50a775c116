# The live broadcast against a GStreamer server, the ffmpeg program and
# itself with more clients (include from bench/CMakeLists.txt).
add_executable(bench_broadcast ${CMAKE_CURRENT_LIST_DIR}/bench_broadcast.cpp)
target_link_libraries(bench_broadcast PRIVATE tvbroadcast tvrtsp kxdata Qt5::Core)
target_compile_definitions(bench_broadcast PRIVATE TV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_target_properties(bench_broadcast PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
