# Switching the global hot keys on under Xvfb: 63 bindings with their lock
# variants through the controller and the X11 binder, against bare
# xcb_grab_key calls for the same combinations in the same run.
if(TARGET control)
  practyx_bench(bench_hotkeys SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkeys.cpp DEPS control pf_hotkeys)
endif()
