# The camera control dock, its list, capture and parameter-set pages and the
# camera parameter files, against fakecam copies.
add_library(tvcameradocktestsupport STATIC
  cameradockfixture.cpp
  cameradockfixture.h
)
target_include_directories(tvcameradocktestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tvcameradocktestsupport PUBLIC tvcameradock tvcamerahost tvtestkit Qt5::Widgets)

foreach(part dock files list capture sets endtoend)
  tv_add_test(cameracontrol_${part} SOURCES tst_cameracontrol_${part}.cpp
    LIBS tvcameradocktestsupport tvviewertestsupport tvtoolbar GUI)
  add_dependencies(cameracontrol_${part} fakecam)
endforeach()
add_dependencies(cameracontrol_files dshowsource)
