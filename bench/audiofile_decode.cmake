# Decoding a three-minute AAC and MP3 file to 44.1 kHz float, against the ffmpeg tool
# decoding the same file to nothing.
if(TARGET pf_audiofile)
  practyx_bench(bench_audiofile_decode
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/audiofile_decode.cpp
    DEPS pf_audiofile)
endif()
