# One position report through the view base's bridges to every view of the
# main window, against the same blocks called directly after the same
# report; and one tempo-wheel drag step (the write through the binding, the
# stored echo, the wheel's redraw). Ratio and times printed beside their goals.
if(TARGET shell)
  practyx_bench(bench_main_window_views
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_views.cpp
    DEPS shell views store playback Qt6::Widgets Qt6::Test)
endif()
