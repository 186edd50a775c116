# Stage and objective-turret plug-in hosts, stage panels, timed and Z-stack dialogs.
add_library(tvstage STATIC
  manager/electriccontrolmanager.cpp
  manager/electriccontrolmanager.h
  manager/electricxymanager.cpp
  manager/electricxymanager.h
  manager/electriczmanager.cpp
  manager/electriczmanager.h
  manager/stagedevicehost_p.h
  manager/stagehostholder_p.h
  manager/stagepluginfolder_p.h
  manager/stagepluginloaders.cpp
  manager/stagepluginloaders_p.h
  ui/delaysettingdialog.cpp
  ui/delaysettingdialog.h
  ui/readxyscalethread.cpp
  ui/readxyscalethread.h
  ui/readzscalethread.cpp
  ui/readzscalethread.h
  ui/stagepanelparts.cpp
  ui/stagepanelparts_p.h
  ui/stagepanels.qrc
  ui/stagepanelstyle_p.h
  ui/stagepollthread_p.h
  ui/xycontrolpanel.cpp
  ui/xycontrolpanel.h
  ui/zcontrolpanel.cpp
  ui/zcontrolpanel.h
  ui/zstacksettingdlg.cpp
  ui/zstacksettingdlg.h
  # The turret host connects to the SignalAgent inside each turret plug-in.
  ${PROJECT_SOURCE_DIR}/interfaces/signalagent.h
)
target_include_directories(tvstage PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/manager
  ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_link_libraries(tvstage PUBLIC tvcalibration tv_interfaces Qt5::Widgets)
target_link_libraries(tvapp PUBLIC tvstage)
