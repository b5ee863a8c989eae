# Runs inside ctest: lists the binary's cases and adds one test per suite.
# Cases of a suite named in STATION_SUITE_ISOLATED get a test each.
if(NOT EXISTS "${STATION_SUITE_EXE}")
  add_test(${STATION_SUITE_TARGET}_NOT_BUILT ${STATION_SUITE_TARGET}_NOT_BUILT)
  set_tests_properties(${STATION_SUITE_TARGET}_NOT_BUILT PROPERTIES LABELS "${STATION_SUITE_LABEL}")
  return()
endif()

set(_env_backup "$ENV{QT_QPA_PLATFORM}")
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${STATION_SUITE_EXE}" --gtest_list_tests
  OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _rc
  TIMEOUT 60)
set(ENV{QT_QPA_PLATFORM} "${_env_backup}")
if(NOT _rc EQUAL 0)
  # A binary that cannot even list its cases must fail the run, not vanish.
  add_test(${STATION_SUITE_TARGET}_LIST_FAILED "${STATION_SUITE_EXE}" --gtest_list_tests)
  set_tests_properties(${STATION_SUITE_TARGET}_LIST_FAILED PROPERTIES LABELS "${STATION_SUITE_LABEL}")
  return()
endif()

string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.")
    set(_suite "${CMAKE_MATCH_1}")
    set(_isolated FALSE)
    if(STATION_SUITE_ISOLATED AND _suite MATCHES "^(.*/)?(${STATION_SUITE_ISOLATED})$")
      set(_isolated TRUE)
    endif()
    if(NOT _isolated)
      set(_name "${_suite}")
      add_test("${_name}" "${STATION_SUITE_EXE}" "--gtest_filter=${_suite}.*")
      set_tests_properties("${_name}" PROPERTIES LABELS "${STATION_SUITE_LABEL}"
        TIMEOUT "${STATION_SUITE_TIMEOUT}" ENVIRONMENT "${STATION_SUITE_ENVIRONMENT}")
    endif()
  elseif(_line MATCHES "^  ([^ ]+)" AND _isolated)
    set(_name "${_suite}.${CMAKE_MATCH_1}")
    add_test("${_name}" "${STATION_SUITE_EXE}" "--gtest_filter=${_name}")
    set_tests_properties("${_name}" PROPERTIES LABELS "${STATION_SUITE_LABEL}"
      TIMEOUT "${STATION_SUITE_TIMEOUT}" ENVIRONMENT "${STATION_SUITE_ENVIRONMENT}")
  endif()
endforeach()
