# The stereo-separation panel's tick (the newest scope frame drained, 961
# cells coloured, the scope painted at ratio 2) against a bare copy of 961
# floats and 961 rectangles filled on a ratio-2 image of the same size.
if(TARGET CVLFX_views)
  practyx_bench(bench_stereo_separation_views
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stereo_separation_views.cpp
    DEPS CVLFX_views store Qt6::Widgets)
endif()
