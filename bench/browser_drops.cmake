# The library browser's song table dragged onto a playlist of the outline:
# 5,000 songs' records written and read back, the drop checked and taken and
# the songs appended; against the library appending the same songs, in the
# same run, as a ratio.
if(TARGET browser)
  practyx_bench(bench_browser_drops
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_drops.cpp
    DEPS browser library store Qt6::Widgets)
endif()
