# The simulated microscope's frames (in focus, defocused, a moving stage)
# against memcpy of a frame of the same size.
add_executable(bench_simscope bench_simscope.cpp)
target_link_libraries(bench_simscope PRIVATE simscope benchmark::benchmark)
set_target_properties(bench_simscope PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench AUTOMOC OFF)
