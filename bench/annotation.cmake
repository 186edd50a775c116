# Benchmarks of the annotation items and manager (app/ui/annotation);
# included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
foreach(name bench_annotationitems bench_annotationtools bench_axisdistanceitems
             bench_threepointcircles bench_deletetool)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE tvannotationitems benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()
