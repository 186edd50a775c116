# The viewer: display pipeline, colour tables, scene and picture viewer tab.

# Table builders and the pixel step: no widgets, tested and benchmarked alone.
add_library(tvcolortransfer STATIC colortransfer.cpp colortransfer.h colortransfer_kernels.h)
target_include_directories(tvcolortransfer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvcolortransfer PUBLIC Qt5::Gui)
# The per-pixel loops are the display path's hot spot.
set_source_files_properties(colortransfer.cpp PROPERTIES COMPILE_OPTIONS -O3)
# The vector pixel step, one file per instruction set (here AVX2 only); the
# library stays baseline x86-64 and colortransfer.cpp enters a kernel only when
# the processor reports its set. The scalar step is always built.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_sources(tvcolortransfer PRIVATE colortransfer_kernels_avx2.cpp)
  target_compile_definitions(tvcolortransfer PRIVATE TV_COLORTRANSFER_AVX2=1)
  set_source_files_properties(colortransfer_kernels_avx2.cpp PROPERTIES COMPILE_OPTIONS "-O3;-mavx2")
endif()

# The viewer and its tab. UIManager is declared in app/manager/uimanager.h and
# defined by whoever links this library (the program, or a test's recorder).
add_library(tvviewer STATIC
  cedfpreviewitem.cpp
  cedfpreviewitem.h
  cimageitem.cpp
  cimageitem.h
  cstitchpixitem.cpp
  cstitchpixitem.h
  kxdataviewer.cpp
  kxdataviewer.h
  kxdataviewercommands.cpp
  kxdataviewerregions.cpp
  kxdataviewerstitch.cpp
  kxdplaythread.cpp
  kxdplaythread.h
  kxdplaytoolbar.cpp
  kxdplaytoolbar.h
  pictureviewer.cpp
  pictureviewer.h
  pictureviewertoolbar.cpp
  pictureviewertoolbar.h
  ui_pictureviewer.h
  viewercalibrationdialog.h
  viewerdecorationfactory.cpp
  viewerdecorationfactory.h
  viewerhost.cpp
  viewerhost.h
  viewermagnificationlabel.h
  viewerregionitem.h
  viewerruler.h
  viewerruleritem.h
  ${CMAKE_CURRENT_SOURCE_DIR}/../manager/uimanager.h
)
target_include_directories(tvviewer PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvviewer PUBLIC
  tvcolortransfer tvannotationitems kxdata tvdata tvmanager tvmeasure tvcomponent
  algorithmloader Qt5::Widgets Qt5::Concurrent)
