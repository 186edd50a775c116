# The viewer's decorations and the line profile against references on the
# same data; included from bench/CMakeLists.txt.
add_executable(bench_decorations ${CMAKE_CURRENT_LIST_DIR}/bench_decorations.cpp)
target_link_libraries(bench_decorations PRIVATE tvviewerdecorations tvpanels benchmark::benchmark)
set_target_properties(bench_decorations PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
