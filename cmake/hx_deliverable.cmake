# hx_add_deliverable(<name> <sources>...)
#
# Declares one first-generation deliverable:
#   <name>_module  object library of the module's sources, for tests that drive it in-process
#   <name>         build/plugins/<name>.so with its own copy of the frame, exporting only
#                  getModuleProperties and makeModule
function(hx_add_deliverable name)
  add_library(${name}_module OBJECT ${ARGN})
  target_link_libraries(${name}_module PUBLIC hx_sdk2)
  set_target_properties(${name}_module PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                  VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} MODULE $<TARGET_OBJECTS:${name}_module>)
  target_link_libraries(${name} PRIVATE hx_sdk2)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                                           LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${HX_SDK2_DIR}/exports.map -Wl,-Bsymbolic -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY HX_DELIVERABLES ${name})
endfunction()

# hx_add_test(<name> <sources>... [LIBS <targets>...])
# A GoogleTest executable registered with CTest, linked against the stand-in host.
function(hx_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hxhost_lib GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${name} PRIVATE HX_PLUGIN_DIR="${CMAKE_BINARY_DIR}/plugins")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

# hx_add_bench(<name> <sources>... [LIBS <targets>...])
# A Google Benchmark executable driving modules through the stand-in host.
function(hx_add_bench name)
  if(NOT HX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} hxhost_lib benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
endfunction()
