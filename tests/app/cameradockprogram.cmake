# The camera control dock in the running program, driven by the tvuidriver
# generic plug-in (loaded through QT_PLUGIN_PATH; never installed).
add_library(tvuidriver MODULE uidriver/uidriver.cpp uidriver/uidriver.json)
target_link_libraries(tvuidriver PRIVATE Qt5::Widgets Qt5::Test)
set_target_properties(tvuidriver PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/qtplugins/generic)

tv_add_test(cameradock_program SOURCES tst_cameradock_program.cpp)
target_compile_definitions(cameradock_program PRIVATE
  TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins"
  TV_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/tests/artifacts")
add_dependencies(cameradock_program Tessaview fakecam dshowsource tvuidriver VyraCamera OrvikCameraPlugin airlinkcam)
set_tests_properties(cameradock_program PROPERTIES RESOURCE_LOCK tv_program)
