# The preferences window's first opening and a switch between two of its
# panes, against a bare tool bar and stack holding the same panes' widgets.
if(TARGET shell)
  practyx_bench(bench_preferences_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/preferences_window.cpp
    DEPS shell store playback Qt6::Widgets)
endif()
