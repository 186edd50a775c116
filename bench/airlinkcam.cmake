# The HD Wi-Fi camera plug-in's live copy and still path (include from
# bench/CMakeLists.txt).
add_executable(bench_airlinkcam ${CMAKE_CURRENT_LIST_DIR}/bench_airlinkcam.cpp)
target_link_libraries(bench_airlinkcam PRIVATE airlink_protocol kxdata Qt5::Gui benchmark::benchmark)
target_include_directories(bench_airlinkcam PRIVATE ${PROJECT_SOURCE_DIR}/plugins/camera/shared)
set_target_properties(bench_airlinkcam PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
