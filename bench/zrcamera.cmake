# The control SDK's Bayer conversions against OpenCV's bilinear, the USB3
# SDK's demosaic and memcpy; its READREG against a bare UDP request and
# answer; the FX3 stream compaction against memcpy, simulated 2592 x 1944
# frames through the capture threads and their idle CPU share; BMP saving and
# the SDK log against plain writes; the command check value against Boost.CRC. Included
# from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
find_path(TV_BENCH_ZR_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(TV_BENCH_ZR_OPENCV_core opencv_core)
find_library(TV_BENCH_ZR_OPENCV_imgproc opencv_imgproc)
add_executable(bench_zr_demosaic ${CMAKE_CURRENT_LIST_DIR}/bench_zr_demosaic.cpp)
target_link_libraries(bench_zr_demosaic PRIVATE zrcamera_core orvikcamera_demosaic benchmark::benchmark)
if(TV_BENCH_ZR_OPENCV_INCLUDE AND TV_BENCH_ZR_OPENCV_core AND TV_BENCH_ZR_OPENCV_imgproc)
  target_include_directories(bench_zr_demosaic PRIVATE ${TV_BENCH_ZR_OPENCV_INCLUDE})
  target_link_libraries(bench_zr_demosaic PRIVATE ${TV_BENCH_ZR_OPENCV_core} ${TV_BENCH_ZR_OPENCV_imgproc})
  target_compile_definitions(bench_zr_demosaic PRIVATE TV_BENCH_OPENCV=1)
endif()
set_target_properties(bench_zr_demosaic PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The UDP packet service lives with the tests.
if(TARGET zr_udpservice)
  add_executable(bench_zr_gvcp ${CMAKE_CURRENT_LIST_DIR}/bench_zr_gvcp.cpp)
  target_link_libraries(bench_zr_gvcp PRIVATE zr_udpservice zrcamera_api platform_setup_services simgige_model
    benchmark::benchmark)
  target_include_directories(bench_zr_gvcp PRIVATE ${CMAKE_SOURCE_DIR}/tests/sdk/gige ${CMAKE_SOURCE_DIR}/sdk/ZrCamera/src)
  set_target_properties(bench_zr_gvcp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

add_executable(bench_zr_fx3 ${CMAKE_CURRENT_LIST_DIR}/bench_zr_fx3.cpp)
target_link_libraries(bench_zr_fx3 PRIVATE zrcamera_core platform_usb benchmark::benchmark)
set_target_properties(bench_zr_fx3 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# BMP save against fwrite of the same bytes; an SDK log record against a bare write.
add_executable(bench_zr_files ${CMAKE_CURRENT_LIST_DIR}/bench_zr_files.cpp)
target_link_libraries(bench_zr_files PRIVATE zrcamera_core benchmark::benchmark)
set_target_properties(bench_zr_files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The command records' CRC-16/ARC against Boost.CRC on 1021-byte records.
add_executable(bench_zr_crc ${CMAKE_CURRENT_LIST_DIR}/bench_zr_crc.cpp)
target_link_libraries(bench_zr_crc PRIVATE zrcamera_fx3 benchmark::benchmark)
set_target_properties(bench_zr_crc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The USB camera set's ring copy against memcpy; typed integer reads through
# the exports with and without the SDK log.
add_executable(bench_zr_usbset ${CMAKE_CURRENT_LIST_DIR}/bench_zr_usbset.cpp)
target_link_libraries(bench_zr_usbset PRIVATE zrcamera_api platform_usb benchmark::benchmark)
set_target_properties(bench_zr_usbset PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# One 2048 x 2048 Mono8 GVSP stream over loopback: the driver stand-in's
# assembler and the stream channel against recvmmsg + memcpy; the mode-0 copy
# against memcpy.
add_executable(bench_zr_gvsp ${CMAKE_CURRENT_LIST_DIR}/bench_zr_gvsp.cpp)
target_link_libraries(bench_zr_gvsp PRIVATE zrcamera_core platform_packet simgige_model benchmark::benchmark)
set_target_properties(bench_zr_gvsp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
