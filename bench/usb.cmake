# The simulated USB stand-in against memcpy, so streaming benchmarks measure
# the SDK rather than the stand-in.
add_executable(bench_usb bench_usb.cpp)
target_link_libraries(bench_usb PRIVATE platform_usb platform_win_sync benchmark::benchmark)
set_target_properties(bench_usb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
