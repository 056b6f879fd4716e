# The library browser's song table over 20,000 songs: each keystroke of a
# typed filter through the model and one paint of the visible rows, a header
# sort and a page of scrolling; the same work on a QSortFilterProxyModel over
# a QStandardItemModel of the same texts, in the same run, as a ratio.
if(TARGET browser)
  practyx_bench(bench_song_table
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_table.cpp
    DEPS browser library store Qt6::Widgets)
endif()
