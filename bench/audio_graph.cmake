# The player-shaped graph offline (against the same filter sections as plain loops), the block ring, the null device pace.
practyx_bench(bench_audio_graph
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_graph.cpp
  DEPS pf_audio pf_dsp)
