# Frame-time corrections and the camera-free image functions of the camera
# SDK against OpenCV on the same data; included from bench/CMakeLists.txt.
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_framecorrections bench_framecorrections.cpp)
  target_include_directories(bench_framecorrections PRIVATE ${TV_BENCH_OPENCV_INCLUDE})
  target_link_libraries(bench_framecorrections PRIVATE orvikcam_pipeline benchmark::benchmark
    ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  set_target_properties(bench_framecorrections PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
