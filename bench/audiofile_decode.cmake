# Decoding a three-minute AAC, MP3 and Ogg Vorbis file to 44.1 kHz float, against a
# bare libav decode-and-resample loop doing the same work in the same process.
if(TARGET pf_audiofile)
  pkg_check_modules(BENCH_AUDIOFILE_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
  practyx_bench(bench_audiofile_decode
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audiofile_decode.cpp
    DEPS pf_audiofile PkgConfig::BENCH_AUDIOFILE_LIBAV)
endif()
