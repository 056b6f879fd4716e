# The MIDI event path (parse, channel filter, ring, dispatch over the 62
# commands) against a bare parse of the same bytes in the same run, and a
# 10 kHz flood with the main thread's share and its timer latency.
if(TARGET control)
  practyx_bench(bench_midi SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi.cpp DEPS control pf_midi Qt6::Widgets)
endif()
