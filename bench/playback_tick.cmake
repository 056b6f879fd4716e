# One playing time tick of the playback controller on a song of 2,000 marks
# (the time handler with the loop-adjust, skip and delete booleans), against a
# bare binary search of the same mark times; the ratio and the time per tick
# are printed.
practyx_bench(bench_playback_tick
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/playback_tick.cpp
  DEPS playback Qt6::Widgets)
