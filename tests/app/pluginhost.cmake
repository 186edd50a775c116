# The processing and image-processing plug-in hosts, their runs and the event
# relay, against the test plug-ins of tests/plugins/processing.
tv_add_test(pluginhost SOURCES tst_pluginhost.cpp LIBS tvmainwindowtestsupport GUI)
add_dependencies(pluginhost fakeproc fakeipp)
tv_add_test(pluginhost_relay SOURCES tst_pluginhost_relay.cpp LIBS tvmainwindowtestsupport GUI)
# Saving and closing viewer tabs and the tab menu's commands.
tv_add_test(viewertabs SOURCES tst_viewertabs.cpp LIBS tvmainwindowtestsupport GUI)
add_dependencies(viewertabs fakeproc)
# The program with fakecam, fakeproc and fakeipp, driven by tvuidriver.
tv_add_test(plugins_program SOURCES tst_plugins_program.cpp)
target_compile_definitions(plugins_program PRIVATE
  TV_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins")
add_dependencies(plugins_program Tessaview fakecam fakeproc fakeipp tvuidriver)
set_tests_properties(plugins_program PROPERTIES RESOURCE_LOCK tv_program)
