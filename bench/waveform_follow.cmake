# Following playback at 60 Hz in the main window's waveforms: a generated
# 10-minute song at tempo +100 %, ratio 2. Per frame the zoomed view's scroll
# step with the repaint of the exposed strip, the ruler, the playhead line,
# the overview's playhead move and its time fields, against bare QPainter
# doing the same work in the same run; and every allocation of a frame after
# warm-up named by its call stack, Qt's painting included.
if(TARGET views)
  practyx_bench(bench_waveform_follow
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/waveform_follow.cpp
    DEPS views store playback Qt6::Widgets)
endif()
if(TARGET bench_waveform_follow)
  # The allocation report names our own functions from their call stacks.
  target_link_options(bench_waveform_follow PRIVATE -rdynamic)
endif()
