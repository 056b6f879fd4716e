# The "Process Audio" thread filling the song ring at 75 % tempo, against the
# bare stretch kit fed the same file in one loop.
if(TARGET engine AND TARGET pf_stretch)
  practyx_bench(bench_process_audio
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch/ProcessAudioBench.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/BenchSong.h
            ${CMAKE_CURRENT_LIST_DIR}/stretch/PlayerBench.h
    DEPS engine pf_stretch)
endif()
