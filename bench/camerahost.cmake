# The camera view's live path, the stabiliser and the recorder against plain
# references (include from bench/CMakeLists.txt).
add_executable(bench_camerahost ${CMAKE_CURRENT_LIST_DIR}/bench_camerahost.cpp)
target_include_directories(bench_camerahost PRIVATE ${TV_OPENCV_INCLUDE})
target_link_libraries(bench_camerahost PRIVATE tvcamerahost algorithmloader
  benchmark::benchmark ${TV_OPENCV_core} ${TV_OPENCV_imgproc})
add_dependencies(bench_camerahost OrvikAlgorithmDllLite)
set_target_properties(bench_camerahost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_recorder ${CMAKE_CURRENT_LIST_DIR}/bench_recorder.cpp)
target_link_libraries(bench_recorder PRIVATE tvrecorder Qt5::Core)
set_target_properties(bench_recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
