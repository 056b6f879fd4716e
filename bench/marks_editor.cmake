# One Next step of the marks editor window's switcher (the row handed over,
# the observations, the placeholders, the slide's first frame painted at
# ratio 2) against a bare paint of the same editor at the same ratio; both
# printed, with the frame budget.
if(TARGET views)
  practyx_bench(bench_marks_editor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/marks_editor.cpp
    DEPS views store playback Qt6::Widgets)
endif()
