tv_add_test(overlay_items SOURCES tst_overlayitems.cpp LIBS tvannotationitems GUI)

# The annotation layer; its calls to the host are recorded through
# AnnotationHostHooks.
foreach(name qtannotation annotationmanager annotationitemfactory annotationvaluetable
             annotationwidget)
  tv_add_test(annotation_${name} SOURCES tst_${name}.cpp annotationtestsupport.h
    LIBS tvannotationitems GUI)
endforeach()
