# Exposure, white-balance, flip, black-balance and extended pages, camera setting dialog.
tv_add_test(exposure_curve SOURCES tst_exposurecurve.cpp LIBS tvcamerapages)
tv_add_test(region_meter SOURCES tst_regionmeter.cpp LIBS tvcamerapages)
target_include_directories(region_meter PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakecam)
add_dependencies(region_meter fakecam)

# Widget tests against the camera host over fakecam.
foreach(page exposure whitebalance flip blackbalance extendedproperties)
  tv_add_test(camerapage_${page} SOURCES tst_${page}.cpp camerapagesfixture.h
    LIBS tvcamerapages tvviewertestsupport GUI)
  add_dependencies(camerapage_${page} fakecam)
endforeach()
add_dependencies(camerapage_exposure dshowsource)
tv_add_test(camerasettingdialog SOURCES tst_camerasettingdialog.cpp camerapagesfixture.h
  LIBS tvcamerapages tvviewertestsupport GUI)
add_dependencies(camerasettingdialog fakecam)
