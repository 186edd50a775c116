# UIManager with the panels it assembles, the plug-in hosts, the camera tool
# bar and stills, the gallery, the settings dialogs and the measure panel.
# The viewer calls into UIManager and UIManager builds viewers: the two static
# libraries need each other. Included after app/ui, whose targets it names.
set(tv_ui ${PROJECT_SOURCE_DIR}/app/ui)
# The gallery calls back into UIManager (opening a picture) and names files
# through the capture naming, so it is built into this library.
set(tv_gallery ${PROJECT_SOURCE_DIR}/app/gallery)
add_library(tvuimanager STATIC
  ${PROJECT_SOURCE_DIR}/interfaces/ibackend.h
  ${PROJECT_SOURCE_DIR}/interfaces/iprocess.h
  ${PROJECT_SOURCE_DIR}/interfaces/ipluginevent.h
  ${PROJECT_SOURCE_DIR}/interfaces/iui.h
  ${CMAKE_CURRENT_LIST_DIR}/imageprocessmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imageprocessmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/layoutinfo.h
  ${CMAKE_CURRENT_LIST_DIR}/uimanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uimanager.h
  ${CMAKE_CURRENT_LIST_DIR}/uimanager_layouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uimanager_plugins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pluginproxymanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pluginproxymanager.h
  ${CMAKE_CURRENT_LIST_DIR}/uimanager_tabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uimanager_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uimanager_wiring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uimanager_camera.cpp
  ${tv_ui}/capture/cameratoolbar.cpp
  ${tv_ui}/capture/cameratoolbar.h
  ${tv_ui}/capture/seriesnaming.cpp
  ${tv_ui}/capture/seriesnaming.h
  ${tv_ui}/capture/stillfilename.cpp
  ${tv_ui}/capture/stillimage.cpp
  ${tv_gallery}/cbatchsavedialog.cpp
  ${tv_gallery}/cbatchsavedialog.h
  ${tv_gallery}/csavedialog.cpp
  ${tv_gallery}/csavedialog.h
  ${tv_gallery}/galleryfiles.cpp
  ${tv_gallery}/galleryfiles.h
  ${tv_gallery}/galleryview.cpp
  ${tv_gallery}/galleryview.h
  ${tv_gallery}/galleyscene.cpp
  ${tv_gallery}/galleyscene.h
  ${tv_gallery}/pictureitem.cpp
  ${tv_gallery}/pictureitem.h
  ${tv_gallery}/pictureview.cpp
  ${tv_gallery}/pictureview.h
  ${tv_gallery}/thumbnailloader.cpp
  ${tv_gallery}/thumbnailloader.h
  ${tv_gallery}/resources/gallery.qrc
  ${tv_ui}/measure/measurepanel.cpp
  ${tv_ui}/measure/measurepanel.h
)
target_include_directories(tvuimanager PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${tv_ui}/capture
  ${PROJECT_SOURCE_DIR}/app/gallery
  ${tv_ui}/measure)
target_link_libraries(tvuimanager PUBLIC
  tvcamerahost tvviewer tvannotationitems tvtoolbar tvmanager tvcomponent algorithmloader
  tvpanels tvstage tvcameradock tvmeasuredialogs
  Qt5::Widgets Qt5::Concurrent)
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
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/uimanager.h
  TARGET_DIRECTORY tvviewer PROPERTIES SKIP_AUTOMOC ON)
include(${tv_ui}/settings/settings.cmake)
tv_use_qt_pch(tvuimanager)

# Alone in a unity build (TV_UNITY_BUILD): file-local singletons and helpers
# named as in the sources batched with them.
set_source_files_properties(${PROJECT_SOURCE_DIR}/app/manager/pluginproxymanager.cpp
  ${PROJECT_SOURCE_DIR}/app/manager/uimanager.cpp ${PROJECT_SOURCE_DIR}/app/manager/uimanager_tabs.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
