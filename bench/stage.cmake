# The stage panels' position polls against an empty cycle of the same period
# (include from bench/CMakeLists.txt).
add_executable(bench_stage ${CMAKE_CURRENT_LIST_DIR}/bench_stage.cpp)
target_link_libraries(bench_stage PRIVATE tvstage benchmark::benchmark Qt5::Widgets)
target_compile_definitions(bench_stage PRIVATE
  TV_STAGE_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/plugins")
add_dependencies(bench_stage fakez fakexy)
set_target_properties(bench_stage PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# One Z-stack page of the capture tool bar (frame copy + TIFF page) against a
# direct libtiff JPEG write of the same frame.
find_package(TIFF REQUIRED)
add_executable(bench_zstackpage ${CMAKE_CURRENT_LIST_DIR}/bench_zstackpage.cpp)
target_link_libraries(bench_zstackpage PRIVATE tvdata TIFF::TIFF benchmark::benchmark Qt5::Gui)
set_target_properties(bench_zstackpage PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
