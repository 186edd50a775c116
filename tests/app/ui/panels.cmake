# Histogram and levels, tone curve and colour adjustment panels.
tv_add_test(histogram_plot SOURCES tst_chistogramplot.cpp
  LIBS tvhistogramplot QCustomPlot::QCustomPlot GUI)
tv_add_test(histogram_panel SOURCES tst_chistogramwidget.cpp
  LIBS tvpanels QCustomPlot::QCustomPlot GUI)
foreach(test histogram_plot histogram_panel)
  target_compile_definitions(${test} PRIVATE QCUSTOMPLOT_USE_LIBRARY)
endforeach()
tv_add_test(curve_editor SOURCES tst_ccurveplot.cpp
  LIBS tvpanels QCustomPlot::QCustomPlot GUI)
target_compile_definitions(curve_editor PRIVATE QCUSTOMPLOT_USE_LIBRARY)
add_dependencies(curve_editor OrvikAlgorithmDllLite)
tv_add_test(colour_panel SOURCES tst_advancepanel.cpp
  LIBS tvpanels QCustomPlot::QCustomPlot GUI)
target_compile_definitions(colour_panel PRIVATE QCUSTOMPLOT_USE_LIBRARY)
add_dependencies(colour_panel OrvikAlgorithmDllLite)
# The panels wired to a real viewer tab as UIManager wires them.
tv_add_test(panels_viewer SOURCES tst_panelwiring.cpp
  LIBS tvpanels tvviewertestsupport QCustomPlot::QCustomPlot GUI)
target_compile_definitions(panels_viewer PRIVATE QCUSTOMPLOT_USE_LIBRARY)
add_dependencies(panels_viewer OrvikAlgorithmDllLite)
