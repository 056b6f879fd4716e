# The library sync after one changed file of a 20,000-file music folder with
# 200 playlists, against a bare loop building the same records into a hash
# map; and the song locator's recommendation search over 20,000 synced items,
# against a bare classic edit-distance loop over the same words.
if(TARGET CVLIMediaPlayer)
  practyx_bench(bench_library_sync
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_sync.cpp
    DEPS CVLIMediaPlayer pf_musiclibrary)
  target_compile_definitions(bench_library_sync PRIVATE PRACTYX_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data")
endif()
