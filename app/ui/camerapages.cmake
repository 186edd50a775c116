# Exposure, white-balance, flip, black-balance and extended pages, camera setting dialog.
# The pages reach the camera only through CameraManager (tvcamerahost, defined
# after this folder; the name resolves at generate time).
add_library(tvcamerapages STATIC
  blackbalance.cpp
  blackbalance.h
  camerasettingdialog.cpp
  camerasettingdialog.h
  exposure.cpp
  exposure.h
  exposurecurve.cpp
  exposurecurve.h
  extendedproperties.cpp
  extendedproperties.h
  flip.cpp
  flip.h
  regionmeter.cpp
  regionmeter.h
  whitebalance.cpp
  whitebalance.h
)
target_include_directories(tvcamerapages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvcamerapages
  PUBLIC tvcomponent tvmanager kxdata tv_interfaces Qt5::Widgets
  PRIVATE tvcamerahost)
