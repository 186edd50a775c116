# Stitching offset (600) against OpenCV's Hann-windowed phase correlation of
# the same pair, and sharpness (632) against one Gaussian blur of the frame.
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_stitching bench_stitching.cpp)
  target_include_directories(bench_stitching PRIVATE ${TV_BENCH_OPENCV_INCLUDE}
    ${PROJECT_SOURCE_DIR}/tests/platform/algorithm)
  target_compile_definitions(bench_stitching PRIVATE TV_BENCH_LIBRARY_DIR="${TV_BIN_DIR}")
  target_link_libraries(bench_stitching PRIVATE algorithmloader benchmark::benchmark
    ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  add_dependencies(bench_stitching OrvikAlgorithmDllLite)
  set_target_properties(bench_stitching PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
