# Benchmarks of the annotation items and manager (app/ui/annotation);
# included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_annotationitems ${CMAKE_CURRENT_LIST_DIR}/bench_annotationitems.cpp)
target_link_libraries(bench_annotationitems PRIVATE tvannotationitems benchmark::benchmark)
set_target_properties(bench_annotationitems PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_axisdistanceitems ${CMAKE_CURRENT_LIST_DIR}/bench_axisdistanceitems.cpp)
target_link_libraries(bench_axisdistanceitems PRIVATE tvannotationitems benchmark::benchmark)
set_target_properties(bench_axisdistanceitems PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
