# The polygon annotations (app/ui/annotation) against plain segment loops;
# included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_polygonannotations ${CMAKE_CURRENT_LIST_DIR}/bench_polygonannotations.cpp)
target_link_libraries(bench_polygonannotations PRIVATE tvannotationitems benchmark::benchmark)
set_target_properties(bench_polygonannotations PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
