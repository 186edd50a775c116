# The processing and image-processing plug-in hosts, their runs and the event
# relay, against the test plug-ins of tests/plugins/processing.
tv_add_test(pluginhost SOURCES tst_pluginhost.cpp LIBS tvmainwindowtestsupport GUI)
add_dependencies(pluginhost fakeproc fakeipp)
tv_add_test(pluginhost_relay SOURCES tst_pluginhost_relay.cpp LIBS tvmainwindowtestsupport GUI)
