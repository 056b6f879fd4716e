# The shell's share of importing a dropped folder of 200 short songs
# (screening, hand-over, result handling, the play queue) against the
# library's import of the same kind of folder called directly; ratio beside
# its goal.
if(TARGET shell)
  practyx_bench(bench_shell_import
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_import.cpp
    DEPS shell library importexport store playback Qt6::Widgets)
endif()
