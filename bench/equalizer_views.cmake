# One centre-drag step on a nine-band graph of 960 × 420 points at ratio 2
# (event, band, observation, layout, the graph's paint with its controls)
# against the bare work of the step: the response of the same bins and a path
# through them stroked on an image of that size. And a 9-band preset loaded
# into the shown music pane against a bare repaint of its graph by the helper.
if(TARGET equalizer_views)
  practyx_bench(bench_equalizer_views
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/equalizer_views.cpp
    DEPS equalizer_views store Qt6::Widgets)
  target_include_directories(bench_equalizer_views PRIVATE ${PROJECT_SOURCE_DIR}/tests/utilities/equalizer/views)
endif()
