# The camera control dock's synchronous fluorescence file rewrite against a
# plain parse-and-write of the same document; included from
# bench/CMakeLists.txt.
find_package(benchmark REQUIRED)

add_executable(bench_cameradock ${CMAKE_CURRENT_LIST_DIR}/bench_cameradock.cpp)
target_link_libraries(bench_cameradock PRIVATE
  tvcameradock tvcamerahost tvuimanager tvtoolbar benchmark::benchmark)
set_target_properties(bench_cameradock PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
