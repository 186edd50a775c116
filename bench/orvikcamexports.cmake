# The camera SDK's exports through liborvikcam: the stand-alone conversions
# against OpenCV and a getter against a direct call; included from bench/CMakeLists.txt.
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_orvikcam_exports bench_orvikcam_exports.cpp)
  target_include_directories(bench_orvikcam_exports PRIVATE ${TV_BENCH_OPENCV_INCLUDE})
  target_link_libraries(bench_orvikcam_exports PRIVATE orvikcam orvikcam_store benchmark::benchmark
    ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  set_target_properties(bench_orvikcam_exports PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    AUTOMOC OFF)
endif()
