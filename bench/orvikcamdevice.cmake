# The orvikcam device layer's frame conversions against libyuv, memmove and
# memcpy; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
find_library(TV_BENCH_LIBYUV yuv)
find_path(TV_BENCH_LIBYUV_INCLUDE libyuv/convert_argb.h)
if(TV_BENCH_LIBYUV AND TV_BENCH_LIBYUV_INCLUDE)
  add_executable(bench_orvikcam_device ${CMAKE_CURRENT_LIST_DIR}/bench_orvikcam_device.cpp)
  target_include_directories(bench_orvikcam_device PRIVATE ${TV_BENCH_LIBYUV_INCLUDE})
  target_link_libraries(bench_orvikcam_device PRIVATE orvikcam_device ${TV_BENCH_LIBYUV} benchmark::benchmark)
  set_target_properties(bench_orvikcam_device PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# The USB frame grab over the simulated camera against memcpy.
add_executable(bench_usbgrab ${CMAKE_CURRENT_LIST_DIR}/bench_usbgrab.cpp)
target_link_libraries(bench_usbgrab PRIVATE orvikcam_usbmodels benchmark::benchmark)
set_target_properties(bench_usbgrab PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)

# CIslay frames: bare grab, the model's read and PlbGrabFrame (test doubles
# for the model record).
add_executable(bench_islay ${CMAKE_CURRENT_LIST_DIR}/bench_islay.cpp)
target_include_directories(bench_islay PRIVATE ${CMAKE_SOURCE_DIR}/tests/sdk/orvikcam/pipeline
  ${CMAKE_SOURCE_DIR}/tests/sdk/orvikcam/device)
target_link_libraries(bench_islay PRIVATE orvikcam_usbmodels benchmark::benchmark)
set_target_properties(bench_islay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)

add_executable(bench_fetlarcrop ${CMAKE_CURRENT_LIST_DIR}/bench_fetlarcrop.cpp)
target_link_libraries(bench_fetlarcrop PRIVATE orvikcam_usbmodels benchmark::benchmark)
set_target_properties(bench_fetlarcrop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)

# Interlaced CCD reassembly against one memcpy of the frame.
add_executable(bench_ccdfields ${CMAKE_CURRENT_LIST_DIR}/bench_ccdfields.cpp)
target_link_libraries(bench_ccdfields PRIVATE orvikcam_usbmodels benchmark::benchmark)
set_target_properties(bench_ccdfields PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
# A wide HematiteV4 frame through the model's read against one memcpy.
add_executable(bench_hematitev4 ${CMAKE_CURRENT_LIST_DIR}/bench_hematitev4.cpp)
target_link_libraries(bench_hematitev4 PRIVATE orvikcam_usbmodels orvikcam_models benchmark::benchmark)
set_target_properties(bench_hematitev4 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)

# The camera object's pull copy against memcpy and a plain 24-to-32-bit loop.
add_executable(bench_pullbuffer ${CMAKE_CURRENT_LIST_DIR}/bench_pullbuffer.cpp)
target_link_libraries(bench_pullbuffer PRIVATE orvikcam_camera benchmark::benchmark)
set_target_properties(bench_pullbuffer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  target_compile_definitions(bench_pullbuffer PRIVATE TV_BENCH_PULLBUFFER_OPENCV)
  target_include_directories(bench_pullbuffer PRIVATE ${TV_BENCH_OPENCV_INCLUDE})
  target_link_libraries(bench_pullbuffer PRIVATE ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
endif()

# 3072 x 2048 frames of the simulated camera through the camera object's
# threads to a push callback: fps, grab-to-callback latency, dropping.
add_executable(bench_camerastream ${CMAKE_CURRENT_LIST_DIR}/bench_camerastream.cpp)
target_link_libraries(bench_camerastream PRIVATE orvikcam_camera benchmark::benchmark)
set_target_properties(bench_camerastream PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
