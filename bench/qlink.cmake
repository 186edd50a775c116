# Ordered map and hashes of the wireless link SDK's base library; included
# from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_qlink ${CMAKE_CURRENT_LIST_DIR}/bench_qlink.cpp)
target_link_libraries(bench_qlink PRIVATE qlink_host benchmark::benchmark)
set_target_properties(bench_qlink PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The WLPP reader over a loopback stream against plain recv.
add_executable(bench_wlpp ${CMAKE_CURRENT_LIST_DIR}/bench_wlpp.cpp)
target_link_libraries(bench_wlpp PRIVATE qlink_host benchmark::benchmark)
set_target_properties(bench_wlpp PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The SDK's H.264 decoding to RGB888 against ffmpeg -benchmark on one stream.
add_executable(bench_qlinkdecode ${CMAKE_CURRENT_LIST_DIR}/bench_qlinkdecode.cpp)
target_link_libraries(bench_qlinkdecode PRIVATE qlink_decode Qt5::Core benchmark::benchmark)
set_target_properties(bench_qlinkdecode PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# A request's round trip through libq_link.so against a raw TCP echo on loopback.
find_package(Threads REQUIRED)
add_executable(bench_qlinkrequest ${CMAKE_CURRENT_LIST_DIR}/bench_qlinkrequest.cpp)
target_link_libraries(bench_qlinkrequest PRIVATE q_link Qt5::Core benchmark::benchmark Threads::Threads)
target_compile_definitions(bench_qlinkrequest PRIVATE TV_WLPP_FAKECAM="$<TARGET_FILE:wlpp-fakecam>")
set_target_properties(bench_qlinkrequest PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# 100000 jobs through one q_pool worker against the same on_cmd in one state.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TV_LUA53 REQUIRED IMPORTED_TARGET lua5.3)
add_executable(bench_qpool ${CMAKE_CURRENT_LIST_DIR}/bench_qpool.cpp)
target_link_libraries(bench_qpool PRIVATE q_pool PkgConfig::TV_LUA53 benchmark::benchmark)
set_target_properties(bench_qpool PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The video window's render tick of a 1080p picture against its plane uploads alone (needs DISPLAY).
add_executable(bench_qlinkwindow ${CMAKE_CURRENT_LIST_DIR}/bench_qlinkwindow.cpp)
target_link_libraries(bench_qlinkwindow PRIVATE qlink_window benchmark::benchmark)
set_target_properties(bench_qlinkwindow PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
