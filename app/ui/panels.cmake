# Histogram and levels, tone curve and colour adjustment panels.

# The histogram plot alone, for the program and for processing plug-ins.
# Static with position-independent code: a plug-in links its own copy into its
# shared object, so no further library has to be found beside the program at
# run time; the plot keeps no process-wide state, and QCustomPlot itself is
# one shared system library for all of them.
add_library(tvhistogramplot STATIC chistogramplot.cpp chistogramplot.h)
set_target_properties(tvhistogramplot PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(tvhistogramplot PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# QCustomPlot stays out of the headers; only the sources include it.
target_compile_definitions(tvhistogramplot PRIVATE QCUSTOMPLOT_USE_LIBRARY)
target_link_libraries(tvhistogramplot PUBLIC Qt5::Widgets PRIVATE QCustomPlot::QCustomPlot)

# The three panels. They reach viewers only through their signals, which
# UIManager forwards to the current tab.
add_library(tvpanels STATIC
  advancepanel.cpp
  advancepanel.h
  ccurveplot.cpp
  ccurveplot.h
  ccurvewidget.cpp
  ccurvewidget.h
  chistogramwidget.cpp
  chistogramwidget.h
)
target_include_directories(tvpanels PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tvpanels PRIVATE QCUSTOMPLOT_USE_LIBRARY)
target_link_libraries(tvpanels
  PUBLIC tvhistogramplot tvmanager tvcomponent algorithmloader Qt5::Widgets
  PRIVATE QCustomPlot::QCustomPlot)
add_dependencies(tvpanels OrvikAlgorithmDllLite)
