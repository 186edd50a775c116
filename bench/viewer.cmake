# Benchmarks of the viewer's display pass and colour tables; included from
# bench/CMakeLists.txt. OpenCV is only the reference here.
find_package(benchmark REQUIRED)
find_path(TV_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc)
  find_library(TV_OPENCV_${module} opencv_${module} REQUIRED)
endforeach()

add_executable(bench_viewer ${CMAKE_CURRENT_LIST_DIR}/bench_viewer.cpp)
target_include_directories(bench_viewer PRIVATE ${TV_OPENCV_INCLUDE})
target_link_libraries(bench_viewer PRIVATE
  tvviewer benchmark::benchmark ${TV_OPENCV_core} ${TV_OPENCV_imgproc})
set_target_properties(bench_viewer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Stitch, blend (op 635) and playback paths; the algorithm library is loaded
# from <build>/bin at run time.
add_executable(bench_viewer_preview ${CMAKE_CURRENT_LIST_DIR}/bench_viewer_preview.cpp)
target_link_libraries(bench_viewer_preview PRIVATE tvviewer benchmark::benchmark)
add_dependencies(bench_viewer_preview OrvikAlgorithmDllLite)
set_target_properties(bench_viewer_preview PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
