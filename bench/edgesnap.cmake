# Line-end snapping of the algorithm library against OpenCV's whole-frame
# gray conversion on the same frame.
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_edgesnap bench_edgesnap.cpp)
  target_include_directories(bench_edgesnap PRIVATE ${TV_BENCH_OPENCV_INCLUDE})
  target_compile_definitions(bench_edgesnap PRIVATE TV_BENCH_LIBRARY_DIR="${TV_BIN_DIR}")
  target_link_libraries(bench_edgesnap PRIVATE algorithmloader benchmark::benchmark
    ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  add_dependencies(bench_edgesnap OrvikAlgorithmDllLite)
  set_target_properties(bench_edgesnap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
