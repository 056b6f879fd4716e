# The library controller on 20,000 songs with 5 marks each: opening to ready,
# the song table's filter through the song query, one edit saved; the filter
# and the save also on a bare context over the same store, as a ratio.
practyx_bench(bench_library
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library.cpp
  DEPS library controls Qt6::Widgets)
