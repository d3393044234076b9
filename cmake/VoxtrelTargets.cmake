# Helpers shared by every folder: warnings, sanitizers, the layer check and test registration.

set(VX_LAYER_TARGETS "" CACHE INTERNAL "libraries below app/")

function(vx_apply_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VX_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every file but the first reads as a header, so a class of one file using a type of that
    # file's anonymous namespace draws this warning although nothing is shared.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(VX_SANITIZE OR VX_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  elseif(NOT VX_BUILD_FUZZ)
    # A program records only the shared libraries it calls, whatever a pkg-config module lists: each one
    # recorded is loaded and bound at every start. (The sanitizers' runtimes must stay recorded.)
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
  if(VX_BUILD_FUZZ AND VX_SANITIZE)
    # One build for the tests and the fuzzing smoke runs: edge counters only, which cost the tests little
    # (comparison tracing would slow every test for the sake of a ten-second run).
    target_compile_options(${target} PRIVATE -fsanitize-coverage=inline-8bit-counters,pc-table)
  elseif(VX_BUILD_FUZZ)
    # Full coverage for libFuzzer in every library; the fuzz targets themselves link the fuzzer runtime.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# A library of one layer below app/. Sources are added by the folder (and its sub-folders) with target_sources.
function(vx_add_library target)
  add_library(${target} STATIC ${ARGN})
  vx_apply_options(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  set(VX_LAYER_TARGETS ${VX_LAYER_TARGETS} ${target} CACHE INTERNAL "libraries below app/")
endfunction()

# Fails the configure step when a layer below app/ links QtWidgets or QtGui.
function(vx_check_layers)
  foreach(target IN LISTS VX_LAYER_TARGETS)
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
      if(lib MATCHES "Qt6?::(Widgets|Gui)")
        message(FATAL_ERROR "${target} is below app/ and must not link ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()

# vx_add_test(NAME name LABEL layer [WIDGETS] SOURCES a.cpp b.cpp LIBS lib...)
# One gtest executable; every test in it becomes a ctest entry with the layer's label. WIDGETS gives it a
# QApplication (the widget tests of app/, run offscreen).
function(vx_add_test)
  cmake_parse_arguments(T "WIDGETS" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  vx_apply_options(${T_NAME})
  if(T_WIDGETS)
    target_link_libraries(${T_NAME} PRIVATE vx_testsupport_widgets ${T_LIBS} GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE vx_testsupport ${T_LIBS} GTest::gmock)
  endif()
  # The tests' audio files are made and decoded with the audio libraries themselves, which the program only
  # loads when it first needs them.
  if(T_SOURCES MATCHES "audiotestfiles\\.cpp")
    target_link_libraries(${T_NAME} PRIVATE PkgConfig::VX_AUDIO_LIBS)
  endif()
  # A test that calls GTEST_SKIP exits 0: ctest reports it as skipped by its output ("[  SKIPPED ]", which
  # Google Test prints only for a skip), not as passed.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300 SKIP_REGULAR_EXPRESSION "  SKIPPED ")
endfunction()

# vx_lazy_library(target MACRO library_file INCLUDES dir... FLAGS flag...): target loads the shared library
# when it is first used (platform/lazylib) instead of linking it. It compiles against the library's headers and
# flags; MACRO is defined as the library's run-time name, the SONAME of library_file (the file the build found).
function(vx_lazy_library target macro library)
  cmake_parse_arguments(L "" "" "INCLUDES;FLAGS" ${ARGN})
  get_filename_component(real ${library} REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${real} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  string(REGEX MATCH "SONAME +([^ \r\n]+)" found "${dump}")
  if(NOT result EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no run-time name (SONAME) could be read from ${library}")
  endif()
  target_include_directories(${target} PRIVATE ${L_INCLUDES})
  target_compile_options(${target} PRIVATE ${L_FLAGS})
  target_compile_definitions(${target} PRIVATE ${macro}="${CMAKE_MATCH_1}")
  target_link_libraries(${target} PRIVATE vx_platform_lazylib)
endfunction()

# The library file of a pkg-config module's link list (<prefix>_LINK_LIBRARIES) whose name starts "lib<name>.so".
function(vx_pkg_library_file var prefix name)
  foreach(candidate IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(file ${candidate} NAME)
    if(file MATCHES "^lib${name}\\.so")
      set(${var} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "pkg-config module ${prefix} names no library lib${name}.so")
endfunction()
