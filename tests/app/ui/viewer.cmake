# The viewer: display pipeline, colour tables, scene and picture viewer tab.
tv_add_test(viewer_tables SOURCES tst_colortransfer.cpp LIBS tvcolortransfer GUI)

# The viewer links against a UIManager that records its calls.
add_library(tvviewertestsupport STATIC
  recordinguimanager.cpp
  recordinguimanager.h
  recordingoverlaymanager.h
)
target_include_directories(tvviewertestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvviewertestsupport PUBLIC tvviewer)

tv_add_test(viewer_pipeline SOURCES tst_kxdataviewer.cpp LIBS tvviewertestsupport GUI)
tv_add_test(viewer_scene SOURCES tst_kxdataviewerscene.cpp LIBS tvviewertestsupport GUI)
tv_add_test(picture_viewer SOURCES tst_pictureviewer.cpp LIBS tvviewertestsupport GUI)
