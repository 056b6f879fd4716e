# Opening the Mix menu (its submenus made and every item validated along the
# responder chain) and validating one key press, against the same rebuilds
# and validators called directly; ratio printed beside its goal.
if(TARGET shell)
  practyx_bench(bench_shell_menus
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_menus.cpp
    DEPS shell store playback Qt6::Widgets)
endif()
