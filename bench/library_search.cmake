# One keystroke of the library search over 20,000 own songs and a synced
# music library of 20,000 items: the background search and the main thread's
# installation of the results with one paint, beside a bare loop of
# case-insensitive QString::contains over diacritic-stripped copies of the
# same texts.
if(TARGET browser)
  practyx_bench(bench_library_search
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_search.cpp
    DEPS browser library CVLIMediaPlayer pf_musiclibrary Qt6::Widgets)
endif()
