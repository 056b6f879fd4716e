# The restore window over a 20,000-song backup: filtering its songs at each
# keystroke against a bare proxy with the same containment test, and opening
# the backup to a painted list.
if(TARGET cloud)
  practyx_bench(bench_backup_windows
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_windows.cpp
    DEPS cloud library Qt6::Widgets)
endif()
