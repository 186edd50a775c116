# B6 of the Plover camera plug-in (include from bench/CMakeLists.txt): needs
# /usr/bin/python3 with the GStreamer RTSP server and ffmpeg, loopback only.
find_package(Qt5 5.15 REQUIRED COMPONENTS Network)
add_executable(bench_plover bench_plover.cpp)
target_link_libraries(bench_plover PRIVATE kxdata tv_interfaces Qt5::Core Qt5::Network benchmark::benchmark)
target_compile_definitions(bench_plover PRIVATE
  TV_PLOVER_PLUGIN="${TV_PLUGIN_DIR}/libPloverWirelessCamera.so"
  TV_PLOVER_RTSP_SERVER="${CMAKE_SOURCE_DIR}/tests/plugins/camera/PloverWirelessCamera/rtsp_server.py")
add_dependencies(bench_plover PloverWirelessCamera)
set_target_properties(bench_plover PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
