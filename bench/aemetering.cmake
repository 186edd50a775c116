# Auto-exposure metering of the camera SDK against OpenCV's mean and a plain histogram loop.
find_path(TV_BENCH_AE_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_AE_OPENCV_core opencv_core)
if(TV_BENCH_AE_OPENCV_INCLUDE AND TV_BENCH_AE_OPENCV_core)
  add_executable(bench_aemetering bench_aemetering.cpp)
  target_include_directories(bench_aemetering PRIVATE ${TV_BENCH_AE_OPENCV_INCLUDE})
  target_link_libraries(bench_aemetering PRIVATE orvikcam_pipeline benchmark::benchmark ${TV_BENCH_AE_OPENCV_core})
  set_target_properties(bench_aemetering PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
