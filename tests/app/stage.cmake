# Stage and turret hosts, their panels and the series dialogs, against the
# simulated stage plug-ins (built beside fakecam in tests/plugins).
set(TV_STAGE_TEST_PLUGINS fakez fakexy faketurret)

tv_add_test(tst_simulatedstages SOURCES manager/tst_simulatedstages.cpp LIBS tvstage GUI)
add_dependencies(tst_simulatedstages ${TV_STAGE_TEST_PLUGINS})

tv_add_test(tst_electricxymanager SOURCES manager/tst_electricxymanager.cpp LIBS tvstage)
add_dependencies(tst_electricxymanager ${TV_STAGE_TEST_PLUGINS})

tv_add_test(tst_electriczmanager SOURCES manager/tst_electriczmanager.cpp LIBS tvstage)
add_dependencies(tst_electriczmanager ${TV_STAGE_TEST_PLUGINS})

tv_add_test(tst_electriccontrolmanager SOURCES manager/tst_electriccontrolmanager.cpp
  LIBS tvstage GUI)
add_dependencies(tst_electriccontrolmanager ${TV_STAGE_TEST_PLUGINS})

tv_add_test(tst_xycontrolpanel SOURCES ui/tst_xycontrolpanel.cpp LIBS tvstage GUI)
target_include_directories(tst_xycontrolpanel PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/manager)
add_dependencies(tst_xycontrolpanel ${TV_STAGE_TEST_PLUGINS})

tv_add_test(tst_zcontrolpanel SOURCES ui/tst_zcontrolpanel.cpp LIBS tvstage GUI)
target_include_directories(tst_zcontrolpanel PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/manager)
add_dependencies(tst_zcontrolpanel ${TV_STAGE_TEST_PLUGINS})

tv_add_test(tst_series_dialogs SOURCES ui/tst_series_dialogs.cpp LIBS tvstage GUI)
target_include_directories(tst_series_dialogs PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/manager)
add_dependencies(tst_series_dialogs ${TV_STAGE_TEST_PLUGINS})

# The capture tool bar's series against fakecam and the simulated Z drive.
tv_add_test(tst_cameratoolbar_series SOURCES ui/tst_cameratoolbar_series.cpp
  LIBS tvuimanager GUI)
target_include_directories(tst_cameratoolbar_series PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/manager)
add_dependencies(tst_cameratoolbar_series fakecam fakez)

tv_add_test(tst_cameratoolbar_capture SOURCES ui/tst_cameratoolbar_capture.cpp
  LIBS tvuimanager GUI)
add_dependencies(tst_cameratoolbar_capture fakecam OrvikAlgorithmDllLite)

tv_add_test(tst_seriesnaming SOURCES ui/tst_seriesnaming.cpp LIBS tvuimanager GUI)

# The program with fakecam and the simulated stages, driven by tvuidriver.
tv_add_test(stage_program SOURCES tst_stage_program.cpp)
target_compile_definitions(stage_program PRIVATE
  TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(stage_program Tessaview fakecam tvuidriver ${TV_STAGE_TEST_PLUGINS})
set_tests_properties(stage_program PROPERTIES RUN_SERIAL ON)
