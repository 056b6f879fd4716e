# The player's offline export of the generated song at 75 % tempo to M4A at
# 256 kbit/s, against libav decoding, Rubber Band stretching and libavcodec
# encoding it in one bare loop.
if(TARGET engine AND TARGET pf_stretch AND TARGET pf_audiofile)
  pkg_check_modules(BENCH_EXPORT_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
  practyx_bench(bench_export
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch/ExportBench.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/BenchSong.h
            ${CMAKE_CURRENT_LIST_DIR}/stretch/PlayerBench.h ${CMAKE_CURRENT_LIST_DIR}/stretch/BareAv.h
    DEPS engine pf_stretch pf_audiofile PkgConfig::BENCH_EXPORT_LIBAV)
  target_include_directories(bench_export PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
