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

# The plug-in's frame intake against memcpy (bench_depthfuse).
set(TV_BENCH_DEPTHFUSE ${PROJECT_SOURCE_DIR}/plugins/processing/depthfuse)
set(TV_BENCH_PROCESSING_SHARED ${PROJECT_SOURCE_DIR}/plugins/processing/shared)
add_executable(bench_depthfuse bench_depthfuse.cpp
  ${TV_BENCH_DEPTHFUSE}/fusethreads.cpp
  ${TV_BENCH_DEPTHFUSE}/realtimefuseplugin.cpp
  ${TV_BENCH_DEPTHFUSE}/staticfusewidget.cpp
  ${TV_BENCH_DEPTHFUSE}/depthfuse.qrc
  ${TV_BENCH_PROCESSING_SHARED}/algorithmrequests.cpp
  ${TV_BENCH_PROCESSING_SHARED}/edfgraphicsview.cpp
  ${TV_BENCH_PROCESSING_SHARED}/progressdialog.cpp
  ${TV_BENCH_PROCESSING_SHARED}/styleditemdelegate.cpp)
target_include_directories(bench_depthfuse PRIVATE ${TV_BENCH_DEPTHFUSE} ${TV_BENCH_PROCESSING_SHARED})
target_link_libraries(bench_depthfuse PRIVATE kxdata tv_interfaces tvcomponent algorithmloader
  platform_win_memory Qt5::Widgets benchmark::benchmark)
set_target_properties(bench_depthfuse PROPERTIES AUTOMOC ON AUTORCC ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
