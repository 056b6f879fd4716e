# The playback controller switching its current song between two songs of
# 1,000 marks each, against fetching the same songs and marks from the store
# bare; the ratio is printed.
practyx_bench(bench_playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/playback.cpp
  DEPS playback Qt6::Widgets)
