# The equalizer's in-process path (nine bands, a minute of stereo in 512-frame
# blocks) against plain biquad loops of the same sections, and one N-band unit update
# of nine changed bands.
practyx_bench(bench_equalizer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/equalizer.cpp
  DEPS equalizer Qt6::Widgets)
