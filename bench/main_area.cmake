# The main area: a mode switch frame by frame at ratio 2 against a bare
# property animation of the same widgets, 1,000 tempo changes and a settings
# summary read against formatting the values directly, and a lyrics scroll
# per position report over 5,000 lines.
if(TARGET views)
  practyx_bench(bench_main_area
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_area.cpp
    DEPS views playback store Qt6::Widgets)
endif()
