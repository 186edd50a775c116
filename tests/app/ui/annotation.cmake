tv_add_test(overlay_items SOURCES tst_overlayitems.cpp LIBS tvannotationitems GUI)
