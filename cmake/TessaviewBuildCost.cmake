# Build cost: compiler cache, linker, debug information and precompiled
# headers. Included once from the root, after Qt is found and before any
# target.

# ccache with paths relative to the source tree (clones and worktrees share
# one cache) and the sloppiness that lets it cache compiles that use a
# precompiled header.
find_program(TV_CCACHE ccache)
find_program(TV_ENV env)
if(TV_CCACHE AND TV_ENV)
  set(tv_launcher ${TV_ENV} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${TV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${tv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tv_launcher})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endif()

# mold, else lld, when Debian has them installed.
option(TV_FAST_LINKER "Link with mold or lld when present" ON)
if(TV_FAST_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(TV_MOLD mold)
  find_program(TV_LLD ld.lld)
  if(TV_MOLD AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    add_link_options(-fuse-ld=mold)
  elseif(TV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Debug information: "full" (-g, the developers' default) or "line" (-g1: line
# tables for backtraces, what CI builds).
set(TV_DEBUG_INFO "full" CACHE STRING "Debug information: full (-g) or line (-g1)")
set_property(CACHE TV_DEBUG_INFO PROPERTY STRINGS full line)
if(TV_DEBUG_INFO STREQUAL "line")
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2"
        CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# Precompiled headers: one Qt Widgets header, compiled once and reused by the
# Qt libraries of the program and by every test. QtTest stays out: its header
# depends on QT_NETWORK_LIB, which only some tests define, and it costs little.
option(TV_PCH "Precompiled headers for the Qt libraries and the tests" ON)
set(tv_pch_source ${CMAKE_BINARY_DIR}/tv_pch.cpp)
file(CONFIGURE OUTPUT ${tv_pch_source} CONTENT "// Carrier of a shared precompiled header.\n")
# Every macro defined when a header is precompiled must be defined alike where
# it is used, so the shared one sees only Qt Widgets' own definitions.
set(TV_QT_PCH_HEADERS <QtWidgets/QtWidgets> <algorithm> <functional> <memory> <vector>)

if(TV_PCH)
  add_library(tvqtpch OBJECT ${tv_pch_source})
  target_link_libraries(tvqtpch PRIVATE Qt5::Widgets)
  target_precompile_headers(tvqtpch PRIVATE ${TV_QT_PCH_HEADERS})
endif()

# tv_use_qt_pch(<target>...): the targets compile with the shared Qt Widgets
# header. Only for C++ targets that link Qt5::Widgets and hide their symbols
# by default (the header is compiled so, and template types such as QFlags<…>
# keep that visibility, hiding every export that names them in a library that
# exports by default); a source with its own instruction-set flags sets
# SKIP_PRECOMPILE_HEADERS.
function(tv_use_qt_pch)
  if(TV_PCH)
    foreach(target IN LISTS ARGN)
      target_precompile_headers(${target} REUSE_FROM tvqtpch)
    endforeach()
  endif()
endfunction()

# TV_TEST_OPTIMIZE=OFF builds the tests' own sources with -Og (what they call
# stays optimised in its libraries): a test source then compiles in about 60 %
# of the time, and runs faster than at -O0. CI builds so (scripts/build); on
# by default for the developers' builds.
option(TV_TEST_OPTIMIZE "Optimise the tests' own sources as the rest of the build" ON)
set(TV_TEST_COMPILE_OPTIONS "")
if(NOT TV_TEST_OPTIMIZE)
  set(TV_TEST_COMPILE_OPTIONS -Og)
endif()
# TV_BENCH_OPTIMIZE=OFF compiles the benchmarks' own sources as the tests'
# (tv_test_sources): for a build that only checks that they build (CI), never
# for figures.
option(TV_BENCH_OPTIMIZE "Optimise the benchmarks' own sources as the rest of the build" ON)
# A precompiled header serves only compiles with its optimisation level: the
# tests get their own (the shared one's headers) when their options differ.
set(tv_test_pch tvqtpch)
if(TV_PCH AND TV_TEST_COMPILE_OPTIONS)
  add_library(tvtestpch OBJECT ${tv_pch_source})
  target_link_libraries(tvtestpch PRIVATE Qt5::Widgets)
  target_compile_options(tvtestpch PRIVATE ${TV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(tvtestpch PRIVATE ${TV_QT_PCH_HEADERS})
  set(tv_test_pch tvtestpch)
endif()

# tv_links_qt_widgets(<target> <var>): whether the target compiles with Qt
# Widgets' usage requirements (links it, or a library that passes it on).
function(tv_links_qt_widgets target var)
  set(queue ${target})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue item)
    if(item STREQUAL "Qt5::Widgets")
      set(found TRUE)
      break()
    endif()
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    set(libs "")
    get_target_property(type ${item} TYPE)
    if(item STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${item} LINK_LIBRARIES)
    else()
      get_target_property(libs ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(lib IN LISTS libs)
      # $<LINK_ONLY:…> passes on no compile requirements.
      if(lib AND NOT lib MATCHES "^\\$<")
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# tv_test_sources(<target>...): the targets compile as tests (the tests'
# options; the tests' precompiled header when they compile with Qt Widgets,
# C sources without it). Their moc collection file goes without the header
# unless a header of theirs declares a QObject class: most tests include their moc
# output, leaving that file empty, and an empty file that loads the header
# still instantiates all its templates (a second per test).
function(tv_test_sources)
  foreach(target IN LISTS ARGN)
    get_target_property(done ${target} TV_TEST_SOURCES)
    if(done)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES TV_TEST_SOURCES ON)
    target_compile_options(${target} PRIVATE ${TV_TEST_COMPILE_OPTIONS})
    if(NOT TV_PCH)
      continue()
    endif()
    # Not for shared libraries: see tv_use_qt_pch.
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    tv_links_qt_widgets(${target} widgets)
    if(NOT widgets)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${tv_test_pch})
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(moc_headers FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.c$")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      elseif(source MATCHES "\\.(h|cpp)$" AND NOT source MATCHES "^\\$<")
        # A listed header, or the header beside a source (AUTOMOC reads both).
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
        cmake_path(REPLACE_EXTENSION path LAST_ONLY .h)
        if(EXISTS ${path})
          file(STRINGS ${path} qobject REGEX "^[ \t]*Q_OBJECT")
          if(qobject)
            set(moc_headers TRUE)
          endif()
        endif()
      endif()
    endforeach()
    if(NOT moc_headers)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# tv_folder_targets(<var> <folder>...): the targets of the folders and of
# their subfolders, once these were added.
function(tv_folder_targets var)
  set(folders ${ARGN})
  set(all "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# tv_test_folder_sources(<folder>...): the folders' compiled targets not yet
# so (helper programs and libraries of the tests, benchmarks) compile as tests.
# In a unity build, their targets of three sources or more are batched too
# (unless they set TV_UNITY_ALONE); a source that stays alone where its own
# target is built stays alone here.
function(tv_test_folder_sources)
  tv_folder_targets(targets ${ARGN})
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    tv_test_sources(${target})
    get_target_property(alone ${target} TV_UNITY_ALONE)
    if(NOT TV_UNITY_BUILD OR alone)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(batched "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
        list(APPEND batched ${path})
      endif()
    endforeach()
    list(LENGTH batched count)
    if(count LESS 3)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    foreach(path IN LISTS batched)
      cmake_path(GET path PARENT_PATH folder)
      while(folder MATCHES "^${CMAKE_SOURCE_DIR}/." AND NOT EXISTS ${folder}/CMakeLists.txt)
        cmake_path(GET folder PARENT_PATH folder)
      endwhile()
      if(NOT folder STREQUAL source_dir AND EXISTS ${folder}/CMakeLists.txt)
        get_source_file_property(alone ${path} DIRECTORY ${folder} SKIP_UNITY_BUILD_INCLUSION)
        if(alone)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
  tv_unity_exclusions(${ARGN})
endfunction()

# TV_UNITY_BUILD=ON compiles the libraries and programs of the program, its
# plug-ins and the SDKs in batches of sources (CMake's unity build): the
# headers and templates a batch shares are compiled once. CI builds so
# (scripts/build); off for developers, whose single changes would recompile a
# whole batch. Sources that set "#pragma GCC" options (an instruction set, a
# diagnostic) stay alone, since a pragma would reach the sources after them.
option(TV_UNITY_BUILD "Unity build of the program's, plug-ins' and SDKs' targets" OFF)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# tv_unity_exclusions(<folder>...): after the folders were added, marks their
# targets' sources that must not join a batch.
function(tv_unity_exclusions)
  if(NOT TV_UNITY_BUILD)
    return()
  endif()
  tv_folder_targets(targets ${ARGN})
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(c|cpp)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      if(EXISTS ${path})
        file(STRINGS ${path} pragmas REGEX "^[ \t]*#[ \t]*pragma[ \t]+GCC")
        if(pragmas)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
