# The "Process Audio" thread filling the song ring at 75 % tempo, against the
# same file decoded by libav and stretched by Rubber Band in one bare loop.
if(TARGET engine AND TARGET pf_stretch)
  pkg_check_modules(BENCH_PROCESS_AUDIO_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
  practyx_bench(bench_process_audio
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch/ProcessAudioBench.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/BenchSong.h
            ${CMAKE_CURRENT_LIST_DIR}/stretch/PlayerBench.h ${CMAKE_CURRENT_LIST_DIR}/stretch/BareAv.h
    DEPS engine pf_stretch PkgConfig::BENCH_PROCESS_AUDIO_LIBAV)
  target_include_directories(bench_process_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
