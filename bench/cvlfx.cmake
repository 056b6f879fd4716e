# The effect chain's render step with four kit effects, and the stereo-
# separation processor, each against the bare kit objects on the same audio.
practyx_bench(bench_cvlfx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cvlfx.cpp
  DEPS CVLFX pf_dsp pf_audio)
