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

# Grid stitching (633) against Hugin's translation-only chain, by hand.
add_executable(bench_stitch_quality bench_stitch_quality.cpp)
target_include_directories(bench_stitch_quality PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/algorithm)
target_compile_definitions(bench_stitch_quality PRIVATE TV_BENCH_LIBRARY_DIR="${TV_BIN_DIR}")
target_link_libraries(bench_stitch_quality PRIVATE algorithmloader Qt5::Gui)
add_dependencies(bench_stitch_quality OrvikAlgorithmDllLite)
set_target_properties(bench_stitch_quality PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The plug-in's frame hand-over against memcpy (plug-in sources compiled in).
set(bench_tilemerge_src ${PROJECT_SOURCE_DIR}/plugins/processing/tilemerge)
set(bench_processing_shared ${PROJECT_SOURCE_DIR}/plugins/processing/shared)
add_executable(bench_stitch_input bench_stitch_input.cpp
  ${bench_tilemerge_src}/autostitchthread.cpp
  ${bench_tilemerge_src}/staticimagestitchdlg.cpp
  ${bench_tilemerge_src}/stitchrequests.cpp
  ${bench_tilemerge_src}/tilemerge.cpp
  ${bench_tilemerge_src}/tilemerge.qrc
  ${bench_processing_shared}/algorithmrequests.cpp
  ${bench_processing_shared}/edfgraphicsview.cpp
  ${bench_processing_shared}/pluginthreads.cpp
  ${bench_processing_shared}/progressdialog.cpp
  ${bench_processing_shared}/styleditemdelegate.cpp)
set_target_properties(bench_stitch_input PROPERTIES AUTOMOC ON AUTORCC ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# File-local helpers named alike in its sources: no unity batches.
set_target_properties(bench_stitch_input PROPERTIES TV_UNITY_ALONE ON)
target_include_directories(bench_stitch_input PRIVATE ${bench_tilemerge_src} ${bench_processing_shared})
target_compile_definitions(bench_stitch_input PRIVATE TV_BENCH_LIBRARY_DIR="${TV_BIN_DIR}")
add_dependencies(bench_stitch_input OrvikAlgorithmDllLite)
target_link_libraries(bench_stitch_input PRIVATE kxdata tv_interfaces tvcomponent algorithmloader
  platform_win_memory Qt5::Widgets benchmark::benchmark ${CMAKE_DL_LIBS})
