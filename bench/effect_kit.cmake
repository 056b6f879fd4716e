# The effect kit, the distortion unit and the transform on a minute of stereo,
# each against a bare loop over the same buffers.
practyx_bench(bench_effect_kit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_kit.cpp
  DEPS pf_dsp pf_audio)
