# One ctest test per GoogleTest suite instead of one per case: a test binary
# starts Qt and the sanitizer runtimes in some 70 ms, which per case cost more
# than most cases themselves. A suite that needs a fresh process per case says
# so with station_gtest_isolated_suites().
#
#   station_gtest_suites(TARGET LABEL label [TIMEOUT seconds]
#                        [ENVIRONMENT VAR=value...])
#
# The suites are listed when ctest runs (like gtest_discover_tests in PRE_TEST
# mode), so a build never runs a test binary.

set(STATION_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAddTests.cmake)

function(station_gtest_suites target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "ENVIRONMENT;ISOLATED" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  string(REPLACE ";" "\\;" environment "${ARG_ENVIRONMENT}")
  string(REPLACE ";" "|" isolated "${ARG_ISOLATED}")
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(STATION_SUITE_EXE \"$<TARGET_FILE:${target}>\")
set(STATION_SUITE_LABEL \"${ARG_LABEL}\")
set(STATION_SUITE_TIMEOUT \"${ARG_TIMEOUT}\")
set(STATION_SUITE_ENVIRONMENT \"${environment}\")
set(STATION_SUITE_ISOLATED \"${isolated}\")
set(STATION_SUITE_TARGET \"${target}\")
include(\"${STATION_GTEST_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
