# The main window, its form and the first-run help overlay.
add_library(tvmainwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindowcommandhooks.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ui_mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/help/helpdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/help/helpdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/help/helpwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/help/helpwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/resources/mainwindow.qrc
)
target_include_directories(tvmainwindow PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${CMAKE_CURRENT_LIST_DIR}/ui/help)
target_link_libraries(tvmainwindow PUBLIC tvuimanager tvwidgets tvwatchusb tvmeasure tvreport Qt5::Widgets
  PRIVATE tvmediaplayer tvbroadcast)
target_link_libraries(Tessaview PRIVATE tvmainwindow)

# The installed layouts beside the program (made by tv_makeresources below).
configure_file(${CMAKE_CURRENT_LIST_DIR}/resources/customconfig.ini
  ${TV_BIN_DIR}/customconfig.ini COPYONLY)

# Writes resources/customconfig.ini and the help and icon pictures of
# resources/mainwindow.qrc; run by hand when the docks or pictures change:
#   QT_QPA_PLATFORM=offscreen <build>/bin/tv_makeresources <source>/app/resources
add_executable(tv_makeresources EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/resources/makeresources.cpp)
target_link_libraries(tv_makeresources PRIVATE tvmainwindow)
tv_use_qt_pch(tvmainwindow Tessaview)

# The user manual that Help > See the help opens, made from its HTML source
# into the program folder under the English manual's name.
add_executable(tv_makemanual ${CMAKE_CURRENT_LIST_DIR}/resources/manual/makemanual.cpp)
target_link_libraries(tv_makemanual PRIVATE Qt5::Gui)
set_target_properties(tv_makemanual PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(tv_manual_source ${CMAKE_CURRENT_LIST_DIR}/resources/manual/usermanual.html)
set(tv_manual "${TV_BIN_DIR}/Tessaview Desk User Manual.pdf")
add_custom_command(OUTPUT ${tv_manual}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${TV_SANITIZE_RUN_ENV} $<TARGET_FILE:tv_makemanual>
          ${tv_manual_source} ${tv_manual}
  DEPENDS tv_makemanual ${tv_manual_source}
  COMMENT "User manual")
add_custom_target(tv_manual ALL DEPENDS ${tv_manual})
add_dependencies(Tessaview tv_manual)
