# The time-stretch kit against Rubber Band used directly, on one generated song.
if(TARGET pf_stretch)
  practyx_bench(bench_stretch
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch/StretchBench.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/BenchSong.h
    DEPS pf_stretch)
endif()
