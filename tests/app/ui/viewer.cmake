# The viewer: display pipeline, colour tables, scene and picture viewer tab.
tv_add_test(viewer_tables SOURCES tst_colortransfer.cpp LIBS tvcolortransfer GUI)

# The viewer with the program's UIManager and a recorder of what the viewer
# asked of it.
add_library(tvviewertestsupport STATIC
  recordinguimanager.cpp
  recordinguimanager.h
  recordingoverlaymanager.h
)
target_include_directories(tvviewertestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvviewertestsupport PUBLIC tvuimanager tvviewer)

tv_add_test(viewer_pipeline SOURCES tst_kxdataviewer.cpp LIBS tvviewertestsupport GUI)
tv_add_test(viewer_scene SOURCES tst_kxdataviewerscene.cpp LIBS tvviewertestsupport GUI)
tv_add_test(picture_viewer SOURCES tst_pictureviewer.cpp LIBS tvviewertestsupport GUI)

# Doubles of the viewer's decorations and host (viewerdoubles.h) live in the
# support library so every viewer test shares them.
target_sources(tvviewertestsupport PRIVATE viewerdoubles.h)
tv_add_test(viewer_regions SOURCES tst_viewerregions.cpp LIBS tvviewertestsupport GUI)
tv_add_test(viewer_playback SOURCES tst_viewerplayback.cpp LIBS tvviewertestsupport GUI)
tv_add_test(viewer_context_menu SOURCES tst_viewercontextmenu.cpp LIBS tvviewertestsupport tvdata GUI)
tv_add_test(viewer_stitch SOURCES tst_viewerstitch.cpp LIBS tvviewertestsupport GUI)
add_dependencies(viewer_stitch OrvikAlgorithmDllLite)
tv_add_test(viewer_export SOURCES tst_viewerexport.cpp LIBS tvviewertestsupport GUI)
