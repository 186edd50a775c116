# The control library's frame grab from simgige on loopback against a bare
# recv loop putting the same packets together, and its 12-bit unpack against
# a naive loop. Runs itself inside tests/kit/netns-run (discovery).
# Included from bench/CMakeLists.txt.
if(TARGET simgige)
  add_executable(bench_gige_control ${CMAKE_CURRENT_LIST_DIR}/bench_gige_control.cpp)
  target_link_libraries(bench_gige_control PRIVATE OrvikGigeCameraControl OrvikGigeServiceCall gige_control_state
    benchmark::benchmark)
  target_compile_definitions(bench_gige_control PRIVATE NETNS_RUN="${PROJECT_SOURCE_DIR}/tests/kit/netns-run"
    SIMGIGE="$<TARGET_FILE:simgige>")
  add_dependencies(bench_gige_control simgige)
  set_target_properties(bench_gige_control PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
