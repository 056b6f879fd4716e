# The player's offline export of the generated song at 75 % tempo to M4A at
# 256 kbit/s, against decoding, stretching and encoding it in one bare loop.
if(TARGET engine AND TARGET pf_stretch AND TARGET pf_audiofile)
  practyx_bench(bench_export
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch/ExportBench.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/BenchSong.h
            ${CMAKE_CURRENT_LIST_DIR}/stretch/PlayerBench.h
    DEPS engine pf_stretch pf_audiofile)
endif()
