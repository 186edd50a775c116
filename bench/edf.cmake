# Depth fusion (id 10) against enfuse: quality and wall time (bench_edf_quality).
find_path(TV_BENCH_EDF_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_EDF_OPENCV_core opencv_core)
find_library(TV_BENCH_EDF_OPENCV_imgproc opencv_imgproc)
find_library(TV_BENCH_EDF_OPENCV_imgcodecs opencv_imgcodecs)
if(TV_BENCH_EDF_OPENCV_INCLUDE AND TV_BENCH_EDF_OPENCV_core AND TV_BENCH_EDF_OPENCV_imgproc
   AND TV_BENCH_EDF_OPENCV_imgcodecs)
  add_executable(bench_edf_quality bench_edf_quality.cpp)
  target_include_directories(bench_edf_quality PRIVATE ${TV_BENCH_EDF_OPENCV_INCLUDE}
    ${PROJECT_SOURCE_DIR}/tests/platform/algorithm)
  target_compile_definitions(bench_edf_quality PRIVATE TV_BENCH_LIBRARY_DIR="${TV_BIN_DIR}")
  target_link_libraries(bench_edf_quality PRIVATE algorithmloader ${TV_BENCH_EDF_OPENCV_core}
    ${TV_BENCH_EDF_OPENCV_imgproc} ${TV_BENCH_EDF_OPENCV_imgcodecs})
  add_dependencies(bench_edf_quality OrvikAlgorithmDllLite)
  set_target_properties(bench_edf_quality PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
