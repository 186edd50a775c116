# The settings dialogs and the about box, compiled into tvuimanager
# (included by app/manager/uimanager.cmake).
set(tv_settings ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt5 5.15 REQUIRED COMPONENTS SerialPort)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TV_SETTINGS_AVUTIL REQUIRED IMPORTED_TARGET libavutil)

# The source revision of the about box: the checkout's commit at configure
# time, 40 zeros outside a checkout.
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE tv_revision OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tv_revision_result ERROR_QUIET)
if(NOT tv_revision_result EQUAL 0 OR NOT tv_revision MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 tv_revision)
endif()
set(TV_SOURCE_REVISION ${tv_revision})
set(TV_MAKER_NAME "Veltaro" CACHE STRING "Maker's name in the about box")
set(TV_MAKER_ADDRESS "" CACHE STRING "Maker's postal address in the about box")
set(TV_MAKER_WEB "" CACHE STRING "Maker's web address in the about box")
configure_file(${tv_settings}/aboutbuildinfo.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/settings/aboutbuildinfo.h @ONLY)

target_sources(tvuimanager PRIVATE
  ${tv_settings}/aboutdialog.cpp
  ${tv_settings}/aboutdialog.h
  ${tv_settings}/measureparameterfile.cpp
  ${tv_settings}/measureparameterfile.h
  ${tv_settings}/objectivechangerport.cpp
  ${tv_settings}/objectivechangerport.h
  ${tv_settings}/systemsettingsdialog.cpp
  ${tv_settings}/systemsettingsdialog.h
  ${tv_settings}/systemsettingsdlg.cpp
  ${tv_settings}/systemsettingsdlg.h
  ${tv_settings}/systemsettingsdlg_measure.cpp
  ${tv_settings}/systemsettingsdlg_pages.cpp
  ${tv_settings}/systemsettingsform.cpp
  ${tv_settings}/systemsettingsform.h
  ${tv_settings}/resources/settings.qrc)
target_include_directories(tvuimanager PUBLIC ${tv_settings}
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/settings)
target_link_libraries(tvuimanager PUBLIC Qt5::SerialPort PRIVATE PkgConfig::TV_SETTINGS_AVUTIL)
