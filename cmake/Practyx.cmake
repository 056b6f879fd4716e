# Shared helpers for the project's targets.

# Warnings for our own code; precompiled Qt headers to keep rebuilds quick.
# One precompiled header serves every target: a copy per target costs over
# 100 MB each, and three build trees of them filled the CI machine's disk.
# A result dropped unread is an error: failures are handled or ignored on purpose.
function(practyx_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=unused-result)
  if(NOT PRACTYX_FUZZ)
    if(NOT TARGET practyx_pch)
      add_library(practyx_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
      target_link_libraries(practyx_pch PRIVATE Qt6::Core Threads::Threads)
      target_compile_options(practyx_pch PRIVATE -Wall -Wextra)
      target_precompile_headers(practyx_pch PRIVATE
        <QtCore/QString> <QtCore/QVariant> <QtCore/QVariantMap> <QtCore/QByteArray>
        <QtCore/QList> <QtCore/QHash> <QtCore/QDateTime>
        <memory> <functional> <vector> <string> <mutex> <optional>)
    endif()
    target_precompile_headers(${target} REUSE_FROM practyx_pch)
  endif()
endfunction()

# Test units: nearly every one parses GoogleTest and the widget headers, so
# they share a precompiled header of their own that holds those too. Their own
# code is optimised less than the libraries it tests: it is compiled in every
# tree and never measured, and that halves the test build on a small machine.
# It also carries no line tables (a fifth of each unit's time): a report still
# names the test's functions, and the libraries under test keep their lines.
function(practyx_test_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=unused-result -g0)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  if(NOT PRACTYX_FUZZ)
    if(NOT TARGET practyx_test_pch)
      add_library(practyx_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
      target_link_libraries(practyx_test_pch PRIVATE Qt6::Widgets GTest::gtest GTest::gmock Threads::Threads)
      target_compile_options(practyx_test_pch PRIVATE -Wall -Wextra -g0)
      if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        target_compile_options(practyx_test_pch PRIVATE -O1)
      endif()
      target_precompile_headers(practyx_test_pch PRIVATE
        <QtCore/QString> <QtCore/QVariant> <QtCore/QVariantMap> <QtCore/QByteArray>
        <QtCore/QList> <QtCore/QHash> <QtCore/QDateTime>
        <QtGui/QColor> <QtGui/QImage> <QtWidgets/QWidget>
        <memory> <functional> <vector> <string> <mutex> <optional>
        <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} REUSE_FROM practyx_test_pch)
  endif()
endfunction()

# practyx_library(<name> SOURCES ... [DEPS ...] [PUBLIC_INCLUDE dir])
# A static library per source folder; its folder is its public include root.
function(practyx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  practyx_target_defaults(${name})
endfunction()

# practyx_test(<name> LABEL <label> SOURCES ... [DEPS ...] [RUN_SERIAL] [THREADS])
# One GoogleTest binary; each test case becomes a CTest test with the label.
# RUN_SERIAL keeps its cases from running beside other tests (timing checks).
# THREADS marks the binaries the ThreadSanitizer tree builds: code whose
# correctness rests on threads (the rest would only add build time there).
function(practyx_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL;THREADS" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(PRACTYX_TSAN AND NOT ARG_THREADS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PRACTYX_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE practyx_test_main ${ARG_DEPS})
  practyx_test_defaults(${name})
  set(serial)
  if(ARG_RUN_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${serial}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PRACTYX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# practyx_bench(<name> SOURCES ... [DEPS ...])
function(practyx_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
  practyx_target_defaults(${name})
endfunction()

# practyx_fuzz(<name> SOURCES ... [DEPS ...]) — built only with PRACTYX_FUZZ.
function(practyx_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PRACTYX_FUZZ_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# practyx_long_test(<test binary> <test name>)
# A kill-during-save test once more with 1,000 kills, labelled `long`:
# `scripts/test -- -L long` runs them; a plain scripts/test leaves them out.
function(practyx_long_test target test)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${test}.ThousandKills COMMAND ${target} --gtest_filter=${test})
  set_tests_properties(${test}.ThousandKills PROPERTIES LABELS long TIMEOUT 7200 RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PRACTYX_KILLS=1000;PRACTYX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
