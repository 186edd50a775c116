# tv_add_camera_plugin(<target> [OUTPUT_DIR <dir>] SOURCES <files...> [LIBS <libs...>])
# A Qt camera plug-in: a module library in the application's Plugins folder
# (or OUTPUT_DIR), compiled with the shared interface headers and KxData.
function(tv_add_camera_plugin target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${TV_PLUGIN_DIR})
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kxdata tv_interfaces Qt5::Core Qt5::Gui ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    BUILD_RPATH "$ORIGIN;$ORIGIN/..")
endfunction()
