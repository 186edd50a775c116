# The USB hot-plug watch, over the device-change sources of platform/win.
add_library(tvwatchusb STATIC
  ${CMAKE_CURRENT_LIST_DIR}/watchusb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watchusb.h
)
target_include_directories(tvwatchusb PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tvwatchusb PUBLIC platform_win Qt5::Widgets)
