# The camera plug-in host and the live view: CameraManager, CameraViewer and
# its pull-mode GrabThread. UIManager stays the program's (or a test's).
add_library(tvcamerahost STATIC
  manager/cameramanager.cpp
  manager/cameramanager.h
  ui/cameraviewer.cpp
  ui/cameraviewer.h
  ui/grabthread.cpp
  ui/grabthread.h
  resources/cameraviewer.qrc
)
target_include_directories(tvcamerahost PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/manager
  ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_link_libraries(tvcamerahost PUBLIC
  tvviewer tvmanager kxdata tv_interfaces algorithmloader tvcomponent Qt5::Widgets)
if(TARGET tvrecorder)
  target_link_libraries(tvcamerahost PUBLIC tvrecorder)
else()
  message(WARNING "tvcamerahost: the recorder library tvrecorder is not defined")
endif()
