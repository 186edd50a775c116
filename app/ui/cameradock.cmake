# The camera control dock, its pages and the camera parameter files.
# The value pages come from tvcamerapages; the camera host (tvcamerahost) and
# the tool bar (tvtoolbar) are defined elsewhere; names resolve at generate
# time.
add_library(tvcameradock STATIC
  cameracontrol.cpp
  cameracontrol.h
  cameradockhost.h
  cameralist.cpp
  cameralist.h
  cameraparameter.cpp
  cameraparameter.h
  cameraparameterfile.cpp
  cameraparameterfile.h
  cameraparameterset.cpp
  cameraparameterset.h
  captureandrecord.cpp
  captureandrecord.h
)
target_include_directories(tvcameradock PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvcameradock
  PUBLIC tvcamerapages tvcomponent Qt5::Widgets
  PRIVATE tvcamerahost tvtoolbar tvmanager tvcalibration)
