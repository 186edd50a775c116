# The main window, UIManager and their assembly.

# UIManager with the panels it assembles. The viewer calls into UIManager and
# UIManager builds viewers: the two static libraries need each other.
add_library(tvuimanager STATIC
  ${PROJECT_SOURCE_DIR}/interfaces/ibackend.h
  ${PROJECT_SOURCE_DIR}/interfaces/iprocess.h
  ${PROJECT_SOURCE_DIR}/interfaces/ipluginevent.h
  ${CMAKE_CURRENT_LIST_DIR}/manager/imageprocessmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/imageprocessmanager.h
  ${PROJECT_SOURCE_DIR}/interfaces/iui.h
  ${CMAKE_CURRENT_LIST_DIR}/manager/layoutinfo.h
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager.h
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager_layouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager_plugins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/pluginproxymanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/pluginproxymanager.h
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager_tabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/stillfilename.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/stillimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager_wiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager/uimanager_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/cameratoolbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/cameratoolbar.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/seriesnaming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/seriesnaming.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/galleryview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/galleryview.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/imagelineprofile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/imagelineprofile.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/measurepanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/measurepanel.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/systemsettingsdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/systemsettingsdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/systemsettingsdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/systemsettingsdlg.h
)
target_include_directories(tvuimanager PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${CMAKE_CURRENT_LIST_DIR}/manager
  ${CMAKE_CURRENT_LIST_DIR}/ui)
target_link_libraries(tvuimanager PUBLIC
  tvcamerahost tvviewer tvannotationitems tvtoolbar tvmanager tvcomponent algorithmloader
  tvpanels tvstage tvcameradock
  Qt5::Widgets)
target_link_libraries(tvviewer INTERFACE tvuimanager)
# moc needs no built dependency here; keeps the cycle to the libraries.
set_target_properties(tvuimanager PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
# The camera dock libraries are in the same cycle (through tvcamerahost).
set_target_properties(tvcameradock tvcamerapages PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
find_package(TIFF REQUIRED)
target_link_libraries(tvuimanager PRIVATE TIFF::TIFF)
# The tab menu's "File Property".
target_link_libraries(tvuimanager PRIVATE tvshell)
# uimanager.h is listed among the viewer's sources; its meta-object comes
# from tvuimanager only.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/manager/uimanager.h
  TARGET_DIRECTORY tvviewer PROPERTIES SKIP_AUTOMOC ON)

# The main window, its form and the first-run help overlay.
add_library(tvmainwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindowcommandhooks.h
  ${CMAKE_CURRENT_LIST_DIR}/measurecsv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/measurecsv.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ui_mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/helpdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/helpdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/helpwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/helpwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/resources/mainwindow.qrc
)
target_include_directories(tvmainwindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvmainwindow PUBLIC tvuimanager tvwidgets tvwatchusb Qt5::Widgets)
target_link_libraries(Tessaview PRIVATE tvmainwindow)

# The installed layouts beside the program (made by tv_makeresources below).
configure_file(${CMAKE_CURRENT_LIST_DIR}/resources/customconfig.ini
  ${TV_BIN_DIR}/customconfig.ini COPYONLY)

# Writes resources/customconfig.ini and the help and icon pictures of
# resources/mainwindow.qrc; run by hand when the docks or pictures change:
#   QT_QPA_PLATFORM=offscreen <build>/bin/tv_makeresources <source>/app/resources
add_executable(tv_makeresources EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/makeresources.cpp)
target_link_libraries(tv_makeresources PRIVATE tvmainwindow)
