# The simulated USB stand-in against memcpy, so streaming benchmarks measure
# the SDK rather than the stand-in.
add_executable(bench_usb bench_usb.cpp)
target_link_libraries(bench_usb PRIVATE platform_usb platform_win_sync benchmark::benchmark)
set_target_properties(bench_usb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)

# The USB3 SDK's streaming path (demosaic, reassembly, queues) against
# OpenCV's Bayer conversion and plain copies.
find_path(TV_BENCH_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_OPENCV_core opencv_core)
find_library(TV_BENCH_OPENCV_imgproc opencv_imgproc)
if(TV_BENCH_OPENCV_INCLUDE AND TV_BENCH_OPENCV_core AND TV_BENCH_OPENCV_imgproc)
  add_executable(bench_usbstream bench_usbstream.cpp
    ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src/frameassembler.cpp
    ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src/framebufferqueue.cpp)
  target_include_directories(bench_usbstream PRIVATE ${TV_BENCH_OPENCV_INCLUDE}
    ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/include
    ${CMAKE_SOURCE_DIR}/sdk/core/include)
  target_link_libraries(bench_usbstream PRIVATE orvikcamera_demosaic orvikcamera_settings platform_usb
    platform_win_sync benchmark::benchmark ${TV_BENCH_OPENCV_core} ${TV_BENCH_OPENCV_imgproc})
  set_target_properties(bench_usbstream PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
endif()

# The AE sender's step on a statistics block with the real core against one
# plain read of its 2081 words.
add_executable(bench_aestats bench_aestats.cpp
  ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src/aecoreapi.cpp
  ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src/aestep.cpp
  ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src/stats_packet.cpp)
target_include_directories(bench_aestats PRIVATE ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src)
target_link_libraries(bench_aestats PRIVATE core benchmark::benchmark)
set_target_properties(bench_aestats PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)

# The USB3 SDK's balance road (widening and the balance library) against one
# summing pass over the frame.
add_executable(bench_balance bench_balance.cpp)
target_include_directories(bench_balance PRIVATE ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/src
  ${CMAKE_SOURCE_DIR}/sdk/orvikcamera/include)
target_link_libraries(bench_balance PRIVATE chromafix benchmark::benchmark)
set_source_files_properties(bench_balance.cpp PROPERTIES COMPILE_OPTIONS -O3)
set_target_properties(bench_balance PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
