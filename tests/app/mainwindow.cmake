# The main window, its assembly, layouts, status bar, tab menu and help
# overlay; the program started as a whole.
add_library(tvmainwindowtestsupport STATIC mainwindowfixture.cpp mainwindowfixture.h)
target_include_directories(tvmainwindowtestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvmainwindowtestsupport PUBLIC tvmainwindow Qt5::Test)

tv_add_test(mainwindow_assembly SOURCES tst_mainwindow_assembly.cpp
  LIBS tvmainwindowtestsupport GUI)
add_dependencies(mainwindow_assembly fakecam OrvikAlgorithmDllLite)
tv_add_test(mainwindow_tabs SOURCES tst_mainwindow_tabs.cpp LIBS tvmainwindowtestsupport GUI)
tv_add_test(mainwindow_layouts SOURCES tst_mainwindow_layouts.cpp LIBS tvmainwindowtestsupport GUI)
tv_add_test(mainwindow_window SOURCES tst_mainwindow_window.cpp LIBS tvmainwindowtestsupport GUI)
tv_add_test(imagefiles_openfile SOURCES tst_imagefiles.cpp LIBS tvmainwindowtestsupport GUI)
# The plug-in viewer case loads the fake processing plug-in.
add_dependencies(imagefiles_openfile fakeproc)
tv_add_test(mainwindow_commands SOURCES tst_mainwindow_commands.cpp
  LIBS tvmainwindowtestsupport tvbroadcast GUI)
tv_add_test(imagefiles_still SOURCES tst_imagefiles_still.cpp LIBS tvmainwindowtestsupport GUI)
tv_add_test(mainwindow_wiring SOURCES tst_mainwindow_wiring.cpp LIBS tvmainwindowtestsupport GUI)
tv_add_test(mainwindow_stages SOURCES tst_mainwindow_stages.cpp LIBS tvmainwindowtestsupport GUI)
target_include_directories(mainwindow_stages PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/manager)
add_dependencies(mainwindow_stages fakez fakexy faketurret)
tv_add_test(icon_resources SOURCES tst_iconresources.cpp
  LIBS tvcameradocktestsupport tvviewertestsupport tvtoolbar tvapp GUI)
tv_add_test(mainwindow_program SOURCES tst_mainwindow_program.cpp)
target_compile_definitions(mainwindow_program PRIVATE
  TV_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/tests/artifacts")
add_dependencies(mainwindow_program Tessaview fakecam dshowsource)
set_tests_properties(mainwindow_program PROPERTIES RESOURCE_LOCK tv_program)
include(cameradockprogram.cmake)
tv_add_test(still_program SOURCES tst_still_program.cpp)
target_compile_definitions(still_program PRIVATE TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(still_program Tessaview fakecam tvuidriver OrvikCameraPlugin orvikcamera VyraCamera)
set_tests_properties(still_program PROPERTIES RESOURCE_LOCK tv_program)
tv_add_test(imagefiles_overlay SOURCES tst_overlayfiles.cpp LIBS tvmainwindowtestsupport GUI)
tv_add_test(mainwindow_report SOURCES tst_mainwindow_report.cpp LIBS tvmainwindowtestsupport GUI)
add_dependencies(mainwindow_report tvreport_templates)
set_tests_properties(mainwindow_report PROPERTIES RESOURCE_LOCK tessaview_report_templates)
# The measure panel and the viewer's decorations in the running program.
tv_add_test(measure_program SOURCES tst_measure_program.cpp)
target_compile_definitions(measure_program PRIVATE TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(measure_program Tessaview tvuidriver)
set_tests_properties(measure_program PROPERTIES RESOURCE_LOCK tv_program)
# Every measure tool drawn with the mouse on the live view and an image tab.
tv_add_test(measuretools_program SOURCES tst_measuretools_program.cpp)
target_compile_definitions(measuretools_program PRIVATE TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(measuretools_program Tessaview fakecam tvuidriver)
set_tests_properties(measuretools_program PROPERTIES RESOURCE_LOCK tv_program)
# A calibration made in the running program, read back in labels and exports.
tv_add_test(calibration_program SOURCES tst_calibration_program.cpp LIBS tvoffice)
target_compile_definitions(calibration_program PRIVATE TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(calibration_program Tessaview fakecam tvuidriver tvreport_templates)
set_tests_properties(calibration_program PROPERTIES RESOURCE_LOCK tv_program)
# Windows and panels as a user meets them: placement, scrolling, columns.
tv_add_test(windows_program SOURCES tst_windows_program.cpp)
target_compile_definitions(windows_program PRIVATE TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(windows_program Tessaview fakecam tvuidriver)
set_tests_properties(windows_program PROPERTIES RESOURCE_LOCK tv_program)
