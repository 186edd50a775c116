# B5 and B7 of the camera plug-ins (include from bench/CMakeLists.txt).
add_executable(bench_cameraplugins bench_cameraplugins.cpp
  ${CMAKE_SOURCE_DIR}/plugins/camera/dshowsource/dibconversion.cpp)
target_include_directories(bench_cameraplugins PRIVATE
  ${CMAKE_SOURCE_DIR}/plugins/camera/dshowsource ${TV_OPENCV_INCLUDE})
target_link_libraries(bench_cameraplugins PRIVATE algorithmloader benchmark::benchmark
  ${TV_OPENCV_core} ${TV_OPENCV_imgproc})
set_source_files_properties(${CMAKE_SOURCE_DIR}/plugins/camera/dshowsource/dibconversion.cpp
  PROPERTIES COMPILE_OPTIONS -O3)
add_dependencies(bench_cameraplugins OrvikAlgorithmDllLite)
set_target_properties(bench_cameraplugins PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
