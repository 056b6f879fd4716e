# Run by CTest before the tests (see practyx_test with PRACTYX_TEST_GROUPS):
# lists a test binary's cases and registers one CTest test per GoogleTest
# suite, `<binary>:<suite>.*`, which runs the suite's cases in one process. Each line
# `# cases <n> <test>` records how many cases a test runs, for the count
# scripts/test prints. Disabled cases are left out, as a plain run leaves them.
function(practyx_write_test_groups)
  cmake_parse_arguments(ARG "" "TARGET;EXECUTABLE;WORKING_DIRECTORY;LABEL;TIMEOUT;SERIAL;OUTPUT"
                        "ENVIRONMENT;BUS_SUITES;BUS_ENVIRONMENT;TIMED;TIMED_PROPERTIES" ${ARGN})
  execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${status}):\n${listing}\n${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    # A parameter or type comment follows the name: "name  # GetParam() = …".
    string(REGEX REPLACE "#.*" "" name "${line}")
    string(STRIP "${name}" name)
    if(name STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^ ")
      set(suite)
      if(NOT name MATCHES "^DISABLED_")
        string(REGEX REPLACE "\\.$" "" suite "${name}")
      endif()
    elseif(suite AND NOT name MATCHES "^DISABLED_")
      if(NOT DEFINED cases_${suite})
        list(APPEND suites "${suite}")
        set(cases_${suite} 0)
      endif()
      math(EXPR cases_${suite} "${cases_${suite}} + 1")
    endif()
  endforeach()
  # A suite runs in one process: a timed case marks the whole of its suite.
  set(timed_suites)
  foreach(name IN LISTS ARG_TIMED)
    string(REGEX REPLACE "\\..*" "" name "${name}")
    list(APPEND timed_suites "${name}")
  endforeach()
  list(JOIN ARG_TIMED_PROPERTIES " " timed_properties)
  # A suite's cost is its number of cases, until CTest has timed it: with no
  # times yet (a fresh clone) the long suites start first instead of ending
  # the run alone. A later COST (a timed suite's) wins.
  set(content "")
  foreach(suite IN LISTS suites)
    # Named after the binary too: two binaries may hold suites of one name.
    set(test "${ARG_TARGET}:${suite}.*")
    math(EXPR timeout "${ARG_TIMEOUT} * ${cases_${suite}}")
    set(environment "${ARG_ENVIRONMENT}")
    # CTest reads this file without the project's policies: no IN_LIST here.
    list(FIND ARG_BUS_SUITES "${suite}" bus)
    if(bus EQUAL -1)
      list(FIND ARG_BUS_SUITES "ALL" bus)
    endif()
    if(NOT bus EQUAL -1 AND ARG_BUS_ENVIRONMENT)
      list(APPEND environment "${ARG_BUS_ENVIRONMENT}")
    endif()
    string(APPEND content
      "# cases ${cases_${suite}} ${test}\n"
      "add_test([==[${test}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
      " LABELS [==[${ARG_LABEL}]==] TIMEOUT ${timeout} ENVIRONMENT [==[${environment}]==]"
      " COST ${cases_${suite}}")
    if(ARG_SERIAL)
      string(APPEND content " RUN_SERIAL TRUE")
    endif()
    list(FIND timed_suites "${suite}" timed)
    if(NOT timed EQUAL -1)
      string(APPEND content " ${timed_properties}")
    endif()
    string(APPEND content ")\n")
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${content}")
endfunction()
