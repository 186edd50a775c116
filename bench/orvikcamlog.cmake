# The camera SDK's log writer against a bare fprintf and fflush of the same line.
add_executable(bench_orvikcamlog bench_orvikcamlog.cpp)
target_link_libraries(bench_orvikcamlog PRIVATE orvikcam_store benchmark::benchmark)
set_target_properties(bench_orvikcamlog PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
