# The waveform of a 10-minute song (66,818 peaks) at ratio 2: its display data
# at the zoomed scale and fitted to an overview of 1,600 points, a full repaint
# of an overview strip and of a zoomed visible area with the overlay and 50
# marks, and a playhead move repainting both strips, each against bare work
# of the same size in the same run.
if(TARGET views)
  practyx_bench(bench_waveform_views
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/waveform_views.cpp
    DEPS views Qt6::Widgets)
  target_include_directories(bench_waveform_views PRIVATE ${PROJECT_SOURCE_DIR}/tests/Classes/views)
endif()
