# B5 and B7 of the camera plug-ins (include from bench/CMakeLists.txt).
add_executable(bench_cameraplugins bench_cameraplugins.cpp)
target_include_directories(bench_cameraplugins PRIVATE ${TV_OPENCV_INCLUDE})
target_link_libraries(bench_cameraplugins PRIVATE dibconversion lumenera_graytorgb algorithmloader
  benchmark::benchmark ${TV_OPENCV_core} ${TV_OPENCV_imgproc})
add_dependencies(bench_cameraplugins OrvikAlgorithmDllLite)
set_target_properties(bench_cameraplugins PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
