# The camera host and the live view, against fakecam copies, with the
# program's UIManager and the recorder of what the viewer asked of it.
tv_add_test(tst_cameramanager SOURCES tst_cameramanager.cpp
  LIBS tvcamerahost tvviewertestsupport GUI)
add_dependencies(tst_cameramanager fakecam)

tv_add_test(tst_cameraviewer SOURCES tst_cameraviewer.cpp
  LIBS tvcamerahost tvviewertestsupport GUI)
target_include_directories(tst_cameraviewer PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakecam)
add_dependencies(tst_cameraviewer fakecam OrvikAlgorithmDllLite)
