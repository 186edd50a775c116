# The gallery's thumbnail job on the pool against the same calls in series,
# the JPEG thumbnails against mogrify, and the GUI-thread part of a listing
# against `ls -t`; included from bench/CMakeLists.txt.
find_package(benchmark REQUIRED)
add_executable(bench_gallery ${CMAKE_CURRENT_LIST_DIR}/bench_gallery.cpp)
target_link_libraries(bench_gallery PRIVATE tvuimanager tvdata Qt5::Concurrent benchmark::benchmark)
set_target_properties(bench_gallery PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
