# Annotation items on the viewer's scene: the item base and groups, the
# per-tab manager with its tree, the item factory and the value table.

# The annotation controller, tool base and registry and the grid and cross
# items as far as the viewer uses them, the value label and the unit scale.
add_library(tvannotationitems STATIC
  annotationmanger.cpp
  annotationmanger.h
  annotationtool.cpp
  annotationtool.h
  annotationtoolmanager.cpp
  annotationtoolmanager.h
  ccrossitem.cpp
  ccrossitem.h
  cgraphicstextitem.cpp
  cgraphicstextitem.h
  cgridlineitem.cpp
  cgridlineitem.h
  overlaypen_p.h
  qtannotation.cpp
  qtannotation.h
  unitscale.cpp
  unitscale.h
)
target_include_directories(tvannotationitems PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvannotationitems PUBLIC tvmeasure tvmanager Qt5::Widgets)
