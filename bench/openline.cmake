# The open-line annotations (app/ui/annotation) against plain loops and a
# memcpy; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_openlineannotations ${CMAKE_CURRENT_LIST_DIR}/bench_openlineannotations.cpp)
target_compile_definitions(bench_openlineannotations PRIVATE TV_BENCH_LIBRARY_DIR="${TV_BIN_DIR}")
target_link_libraries(bench_openlineannotations PRIVATE tvannotationitems algorithmloader benchmark::benchmark)
add_dependencies(bench_openlineannotations OrvikAlgorithmDllLite)
set_target_properties(bench_openlineannotations PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
