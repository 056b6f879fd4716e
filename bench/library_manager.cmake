# The library manager's artist and album lists over 20,000 synced items with
# 3,000 artists, against a bare distinct pass over the same names; and its
# sorted playlist list over 1,000 playlists.
if(TARGET CVLIMediaPlayer)
  practyx_bench(bench_library_manager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_manager.cpp
    DEPS CVLIMediaPlayer)
endif()
