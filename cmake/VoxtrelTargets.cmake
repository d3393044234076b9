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
  # A test that calls GTEST_SKIP exits 0: ctest reports it as skipped by its output ("[  SKIPPED ]", which
  # Google Test prints only for a skip), not as passed.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300 SKIP_REGULAR_EXPRESSION "  SKIPPED ")
endfunction()
