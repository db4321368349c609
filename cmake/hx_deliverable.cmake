# hx_module(<name> SOURCES <src>... [TESTS <src>...] [BENCH <src>...] [LIBS <targets>...])
#
# One call per first-generation deliverable, from its own folder:
#   <name>_module  object library of the module's sources (the folder is on its include path),
#                  for tests and benchmarks that drive it in-process
#   <name>         build/plugins/<name>.so with its own copy of the frame and of every LIBS
#                  subsystem library, exporting only getModuleProperties and makeModule
#   <name>_test    GoogleTest executable of the TESTS sources, built after the .so so that
#                  tests can also load the library as a host does
#   <name>_bench   Google Benchmark executable of the BENCH sources
function(hx_module name)
  cmake_parse_arguments(M "" "" "SOURCES;TESTS;BENCH;LIBS" ${ARGN})
  hx_add_deliverable(${name} ${M_SOURCES} LIBS ${M_LIBS})
  target_include_directories(${name}_module PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(M_TESTS)
    hx_add_test(${name}_test ${M_TESTS} LIBS ${name}_module)
    add_dependencies(${name}_test ${name})
  endif()
  if(M_BENCH)
    hx_add_bench(${name}_bench ${M_BENCH} LIBS ${name}_module)
  endif()
endfunction()

# hx_subsystem_library(<name> SOURCES <src>... [TESTS <src>...])
#
# Code that several deliverables of one subsystem share (pitch tables, link formats, kernels).
# A static library with hidden visibility, linked into each deliverable that names it in LIBS,
# so every .so keeps its own copy of library-wide tables. Keep its names in a namespace of
# the subsystem's own: every deliverable defines its own `Module` class.
function(hx_subsystem_library name)
  cmake_parse_arguments(S "" "" "SOURCES;TESTS" ${ARGN})
  add_library(${name} STATIC ${S_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC hx_sdk2)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  if(S_TESTS)
    hx_add_test(${name}_test ${S_TESTS} LIBS ${name})
  endif()
endfunction()

# hx_add_deliverable(<name> <sources>... [LIBS <targets>...])
# The library half of hx_module, for deliverables without tests of their own.
function(hx_add_deliverable name)
  cmake_parse_arguments(D "" "" "LIBS" ${ARGN})
  add_library(${name}_module OBJECT ${D_UNPARSED_ARGUMENTS})
  target_link_libraries(${name}_module PUBLIC hx_sdk2 ${D_LIBS})
  set_target_properties(${name}_module PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                  VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} MODULE $<TARGET_OBJECTS:${name}_module>)
  target_link_libraries(${name} PRIVATE hx_sdk2 ${D_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                                           LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${HX_SDK2_DIR}/exports.map -Wl,-Bsymbolic -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY HX_DELIVERABLES ${name})
endfunction()

# hx_add_test(<name> <sources>... [LIBS <targets>...])
# A GoogleTest executable registered with CTest, linked against the stand-in host and the
# shared module-test support (tests/support/hx_test.h).
function(hx_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hxhost_lib GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${name} PRIVATE HX_PLUGIN_DIR="${CMAKE_BINARY_DIR}/plugins")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

# hx_add_bench(<name> <sources>... [LIBS <targets>...])
# A Google Benchmark executable driving modules through the stand-in host, with the
# harness of bench/hx_bench.h and its main (timing, or counting under scripts/bench).
function(hx_add_bench name)
  if(NOT HX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} hxbench)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()
