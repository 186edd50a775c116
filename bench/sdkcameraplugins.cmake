# The frame paths of the SDK camera plug-ins and id 637 (include from bench/CMakeLists.txt).
add_executable(bench_sdkcameraplugins ${CMAKE_CURRENT_LIST_DIR}/bench_sdkcameraplugins.cpp)
target_include_directories(bench_sdkcameraplugins PRIVATE ${CMAKE_SOURCE_DIR}/plugins/camera/shared)
target_link_libraries(bench_sdkcameraplugins PRIVATE orvikcam_camera kxdata OrvikAlgorithmDllLite
  benchmark::benchmark)
set_target_properties(bench_sdkcameraplugins PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
  AUTOMOC OFF)
