# Per-sample corrections, unsharp mask and binning of the camera SDK, against
# the plain loops, memcpy and OpenCV on the same data.
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_pipeline_kernels bench_pipeline_kernels.cpp)
  target_include_directories(bench_pipeline_kernels PRIVATE ${TV_BENCH_OPENCV_INCLUDE})
  target_link_libraries(bench_pipeline_kernels PRIVATE orvikcam_kernels benchmark::benchmark
    ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  set_target_properties(bench_pipeline_kernels PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# One frame through the frame processor with 0, 1 and 3 workers, against
# OpenCV's cvtColor + transform + LUT and memcpy.
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_pipeline_process bench_pipeline_process.cpp)
  target_include_directories(bench_pipeline_process PRIVATE ${TV_BENCH_OPENCV_INCLUDE})
  target_link_libraries(bench_pipeline_process PRIVATE orvikcam_pipeline_doubles Qt5::Core benchmark::benchmark
    ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  set_target_properties(bench_pipeline_process PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
