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
# code is not optimised, unlike the libraries it tests: it is compiled in every
# tree and never measured, and the tests' time is spent in those libraries
# (the whole normal test stage took the same processor time at -O0 as at -O1,
# while -O0 compiles a test unit a quarter faster).
# It also carries no line tables (a fifth of each unit's time): a report still
# names the test's functions, and the libraries under test keep their lines.
function(practyx_test_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror=unused-result -g0)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(NOT PRACTYX_FUZZ)
    if(NOT TARGET practyx_test_pch)
      add_library(practyx_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
      target_link_libraries(practyx_test_pch PRIVATE Qt6::Widgets GTest::gtest GTest::gmock Threads::Threads)
      target_compile_options(practyx_test_pch PRIVATE -Wall -Wextra -g0)
      if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        target_compile_options(practyx_test_pch PRIVATE -O0)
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

# practyx_library(<name> [SHARED] SOURCES ... [DEPS ...])
# A static library per source folder; its folder is its public include root.
# SHARED: a layer that holds process-wide state (the main queue, the
# notification centre, user defaults, the alert presenter, the music library).
# The program and the media-player library both load it, so the process has
# one of each; a static copy in each would give the library its own main
# queue and a second writer of the defaults file.
function(practyx_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
    install(TARGETS ${name} LIBRARY DESTINATION lib)
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  practyx_target_defaults(${name})
endfunction()

# practyx_test(<name> LABEL <label> SOURCES ... [DEPS ...] [RUN_SERIAL] [THREADS] [BUS_SUITES ...]
#              [TIMED ...])
# One GoogleTest binary; each test case becomes a CTest test with the label.
# RUN_SERIAL keeps its cases from running beside other tests (timing checks).
# TIMED names the suites, or single cases as <suite>.<case>, that hold the
# program to the clock: render threads paced in real time, a pause heard in
# time, children killed while they save, a long scan against its deadline.
# scripts/test may run more tests at once than there are jobs, since most of
# them wait; these take one lock, so no two of them run together, and each
# takes the room of one job.
# THREADS marks the binaries the ThreadSanitizer tree builds: code whose
# correctness rests on threads (the rest would only add build time there).
# BUS_SUITES names the suites that connect to a session bus: in the sanitizer
# tree's suite-per-process runs their leak check passes over Qt Core's own
# allocations (see lsan-bus.supp in CMakeLists.txt); ALL names every suite of
# the binary (those whose fixtures build the playback controller, which
# publishes what plays on the bus).
function(practyx_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL;THREADS" "LABEL;TIMEOUT" "SOURCES;DEPS;BUS_SUITES;TIMED" ${ARGN})
  if(PRACTYX_TSAN AND NOT ARG_THREADS)
    return()
  endif()
  # A case's bound is for a hang only: generous enough for a busy machine,
  # where the tests' own waits stretch with the load (pftest::patience).
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PRACTYX_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE practyx_test_main ${ARG_DEPS})
  practyx_test_defaults(${name})
  if(PRACTYX_SANITIZE)
    # Not position-independent: the sanitizers' tables of every global are
    # then placed by the linker, where a test binary's 1.7 million relative
    # relocations made each of its processes spend a third of its start on them.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  set(serial)
  if(ARG_RUN_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;PRACTYX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(PRACTYX_SANITIZE)
    # The kill-during-save tests kill 10 children here, not 50: each child
    # pays a second or two of sanitizer start-up, the same paths run in every
    # one, and the normal tree still kills 50 (1,000 under `long`).
    list(APPEND environment PRACTYX_KILLS=10)
  endif()
  if(PRACTYX_TEST_GROUPS)
    set(bus_environment)
    if(PRACTYX_SANITIZE)
      set(bus_environment "LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-bus.supp:print_suppressions=0")
    endif()
    practyx_test_groups(${name} ${ARG_LABEL} ${ARG_TIMEOUT} "${ARG_RUN_SERIAL}" "${environment}"
                        "${ARG_BUS_SUITES}" "${bus_environment}" "${ARG_TIMED}")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${serial}
               ENVIRONMENT "${environment}")
  if(ARG_TIMED)
    practyx_timed_cases(${name} "${ARG_TIMED}")
  endif()
endfunction()

# How many tests scripts/test runs at once per job in this tree (it sets it).
set(PRACTYX_TESTS_PER_JOB 1 CACHE STRING "Tests run at once per build job")

# What a TIMED case gets (see practyx_test): one lock shared by all of them,
# the room of one job among the tests run at once, and a place at the head of
# the queue. CTest starts a test that needs two places only when two are free
# at once, which while single tests keep ending one by one happens at the
# very end: the timed cases then ran one after another with nothing beside
# them. Started first, each one that ends frees the places the next one needs.
set(PRACTYX_TIMED_PROPERTIES "RESOURCE_LOCK;practyx_timed;COST;1000")
if(PRACTYX_TESTS_PER_JOB GREATER 1)
  list(APPEND PRACTYX_TIMED_PROPERTIES PROCESSORS ${PRACTYX_TESTS_PER_JOB})
endif()

# The cases gtest_discover_tests lists when CTest starts are known only then:
# a file read after its list marks those that TIMED names. A parameterised
# case is listed as <prefix>/<suite>.<case>/<n>.
function(practyx_timed_cases target timed)
  set(patterns)
  foreach(name IN LISTS timed)
    string(REPLACE "." "\\." name "${name}")
    if(name MATCHES "\\\\.")
      list(APPEND patterns "(^|/)${name}(/|$)")
    else()
      list(APPEND patterns "(^|/)${name}\\.")
    endif()
  endforeach()
  list(JOIN patterns "|" pattern)
  list(JOIN PRACTYX_TIMED_PROPERTIES " " properties)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_timed.cmake")
  string(CONCAT content
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  if(test MATCHES [==[${pattern}]==])\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES ${properties})\n"
    "  endif()\n"
    "endforeach()\n")
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# With PRACTYX_TEST_GROUPS each GoogleTest suite of a binary is one CTest test,
# `<binary>:<suite>.*`, whose cases share one process; its timeout is its cases' sum.
# Listed when CTest starts, as gtest_discover_tests does (cmake/PractyxTestGroups.cmake).
function(practyx_test_groups target label timeout serial environment bus_suites bus_environment timed)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(script "${PROJECT_SOURCE_DIR}/cmake/PractyxTestGroups.cmake")
  set(exe "$<TARGET_FILE:${target}>")
  string(CONCAT content
    "if(EXISTS [==[${exe}]==])\n"
    "  if(NOT EXISTS [==[${base}_groups.cmake]==] OR\n"
    "     NOT [==[${base}_groups.cmake]==] IS_NEWER_THAN [==[${exe}]==] OR\n"
    "     NOT [==[${base}_groups.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT [==[${base}_groups.cmake]==] IS_NEWER_THAN [==[${script}]==])\n"
    "    include([==[${script}]==])\n"
    "    practyx_write_test_groups(TARGET ${target} EXECUTABLE [==[${exe}]==] WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      LABEL [==[${label}]==] TIMEOUT ${timeout} SERIAL [==[${serial}]==] ENVIRONMENT [==[${environment}]==]\n"
    "      BUS_SUITES [==[${bus_suites}]==] BUS_ENVIRONMENT [==[${bus_environment}]==]\n"
    "      TIMED [==[${timed}]==] TIMED_PROPERTIES [==[${PRACTYX_TIMED_PROPERTIES}]==]\n"
    "      OUTPUT [==[${base}_groups.cmake]==])\n"
    "  endif()\n"
    "  include([==[${base}_groups.cmake]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_groups_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_groups_include.cmake")
endfunction()

# practyx_bench(<name> SOURCES ... [DEPS ...])
function(practyx_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
  practyx_target_defaults(${name})
endfunction()

# practyx_fuzz(<name> SOURCES ... [DEPS ...]) — built with PRACTYX_FUZZ, and in
# a sanitizer tree that clang compiles (its units then carry libFuzzer's coverage).
function(practyx_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PRACTYX_FUZZ_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# A test once more under the label `long`, named <test>.<suffix>, with one
# more environment setting (a plain scripts/test leaves `long` out).
function(practyx_long_variant target test suffix setting timeout)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${test}.${suffix} COMMAND ${target} --gtest_filter=${test})
  set_tests_properties(${test}.${suffix} PROPERTIES LABELS long TIMEOUT ${timeout} RUN_SERIAL TRUE
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${setting};PRACTYX_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# practyx_long_test(<test binary> <test name>)
# A kill-during-save test once more with 1,000 kills:
# `scripts/test -- -L long` runs them.
function(practyx_long_test target test)
  practyx_long_variant(${target} ${test} ThousandKills PRACTYX_KILLS=1000 7200)
endfunction()

# practyx_long_table(<test binary> <test name>)
# A table test once more over all its rows (PRACTYX_FULL_TABLE=1): the plain
# run takes the table's representative rows.
function(practyx_long_table target test)
  practyx_long_variant(${target} ${test} FullTable PRACTYX_FULL_TABLE=1 3600)
endfunction()

# Units that stay out of unity batches: each defines a file-local name that
# another unit of its target defines too (a batch is one translation unit).
# Paths from the project's root. Giving the name a unique spelling instead
# takes the file off this list.
set(PRACTYX_UNITY_SKIP
  Classes/playback/AudioPlaybackController_CurrentSong.cpp
  Classes/playback/AudioPlaybackController_Loading.cpp
  Classes/playback/AudioPlaybackController_Loops.cpp
  Classes/playback/PractyxPresetProxy.cpp
  tests/Classes/playback/PlaybackMarksTest.cpp
  tests/Classes/playback/PlaybackTransportTest.cpp
  tests/utilities/engine/CVLAudioDeviceManagerTest.cpp
  tests/utilities/engine/CVLAudioFileLocationTest.cpp
  tests/utilities/engine/CVLAudioPlaybackEngineTest.cpp
  tests/utilities/engine/EngineLoopTrainerTest.cpp
  tests/utilities/engine/PlayerExportTest.cpp
  tests/utilities/store/AudioMarkTest.cpp
  tests/utilities/store/EqualizerAndEffectRecordsTest.cpp
  tests/utilities/store/EqualizerPresetListTest.cpp
  tests/utilities/store/MediaPlaylistTest.cpp
  tests/utilities/store/RangeCheckedUpdateTest.cpp
  tests/utilities/store/SongDictionaryTest.cpp
  tests/utilities/store/StoreStackMigrationTest.cpp
  tests/utilities/store/StoredObjectHelpersTest.cpp
  utilities/engine/CVLPlaybackAudioGraph.cpp
  utilities/engine/CVLTimeStretchAudioPlayer_Notifications.cpp
  utilities/engine/CVLTimeStretchAudioPlayer_ProcessAudio.cpp
  utilities/engine/CVLTimeStretchAudioPlayer_Render.cpp
  Classes/export/MacExportSavePanelAccessoryViewController.cpp
  utilities/store/CVLAudioMark.cpp
  utilities/store/CVLConfigData.cpp
  utilities/store/CVLEqualizerFilterData.cpp
  utilities/store/CVLMediaItemLocalData_Enhancements.cpp
  utilities/store/CVLMediaItemLocalData_Import.cpp
  utilities/store/CVLMediaItemLocalData_Loop.cpp
  utilities/store/CVLMediaPlaylist.cpp
  utilities/store/CVLModelEffect.cpp
  utilities/store/CVLModelPractyxPreset.cpp
  utilities/store/CVLPlaybackParams.cpp
  utilities/store/CVLPlaybackParamsTypes.cpp
  utilities/store/CVLPlaybackParams_Texts.cpp
  utilities/store/NSManagedObjectContext_Enhancements.cpp
  utilities/library/CVLMediaController_Import.cpp
  utilities/library/CVLMediaController_Lookup.cpp
)

# Run once every folder is added: marks the files and targets above in every
# folder that may hold them, and with clang keeps the shared precompiled
# header from targets whose symbol visibility differs from it (clang refuses
# such a header).
function(practyx_finish_targets)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(all)
  while(dirs)
    list(POP_FRONT dirs dir)
    list(APPEND all ${dir})
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
  endwhile()
  foreach(dir IN LISTS all)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
      if(visibility AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set_target_properties(${t} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
  if(PRACTYX_FUZZ_IN_TREE)
    practyx_fuzz_coverage()
  endif()
  if(PRACTYX_UNITY)
    set(files)
    foreach(f IN LISTS PRACTYX_UNITY_SKIP)
      list(APPEND files ${PROJECT_SOURCE_DIR}/${f})
    endforeach()
    if(files)
      set_source_files_properties(${files} DIRECTORY ${all} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# The fuzz targets and every library they link, ours only, carry libFuzzer's
# coverage; the rest of the sanitizer tree does not pay for it.
function(practyx_fuzz_coverage)
  get_property(todo GLOBAL PROPERTY PRACTYX_FUZZ_TARGETS)
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(imported OR aliased)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      # clang refuses a precompiled header built without the coverage.
      set_property(TARGET ${t} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
      set_property(TARGET ${t} PROPERTY DISABLE_PRECOMPILE_HEADERS ON)
      get_target_property(deps ${t} LINK_LIBRARIES)
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endif()
    get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  list(JOIN seen " " names)
  message(STATUS "Fuzz coverage in: ${names}")
endfunction()
