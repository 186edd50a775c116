tv_add_test(watchusb_hotplug GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_watchusb.cpp LIBS tvwatchusb)
