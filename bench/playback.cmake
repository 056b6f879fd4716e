# The playback controller switching its current song between two songs of
# 1,000 marks each and among three (each bound afresh), against reading the
# same songs and marks through the SQLite C API; the ratios are printed, and
# the time per mark at 1,000 to 50,000 marks.
find_package(SQLite3 REQUIRED)
practyx_bench(bench_playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/playback.cpp
  DEPS playback Qt6::Widgets SQLite::SQLite3)
