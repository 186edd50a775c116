# The GigE packet service's receive road against a bare recv loop; included
# from bench/CMakeLists.txt.
add_executable(bench_gige_service ${CMAKE_CURRENT_LIST_DIR}/bench_gige_service.cpp)
target_link_libraries(bench_gige_service PRIVATE OrvikGigeServiceCall benchmark::benchmark)
set_target_properties(bench_gige_service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
