# The music-library panes over a synced library of 20,000 songs: the main
# thread's share of each filter keystroke in the songs pane (arranging, model
# update, one paint) beside a bare QSortFilterProxyModel over the same texts,
# and the background build of the albums pane's source list beside a bare
# std::sort grouping of the same items.
if(TARGET browser)
  practyx_bench(bench_library_panes
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_panes.cpp
    DEPS browser CVLIMediaPlayer pf_musiclibrary Qt6::Widgets)
endif()
