# viewer_add_test(<name> LABEL <unit|render|e2e> SOURCES ... LIBS ...)
# One GoogleTest executable, its cases discovered by CTest and labelled.
function(viewer_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VIEWER_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VIEWER_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VIEWER_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    $<$<BOOL:${VIEWER_REQUIRE_GL}>:VIEWER_REQUIRE_GL>)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL}
      # No test depends on what an earlier run left in the user's translation cache.
      ENVIRONMENT VANTRELKOR_FX_CACHE=0
    DISCOVERY_TIMEOUT 60)
endfunction()
