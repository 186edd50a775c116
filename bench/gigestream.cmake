# The GigE stream engine against a bare recv loop, and frame assembly against
# one memcpy; included from bench/CMakeLists.txt.
add_executable(bench_gige_stream ${CMAKE_CURRENT_LIST_DIR}/bench_gige_stream.cpp)
target_link_libraries(bench_gige_stream PRIVATE orvikcam_gige benchmark::benchmark)
set_target_properties(bench_gige_stream PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
