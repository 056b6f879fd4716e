# Analysing a three-minute AAC song (waveform, tempo and loudness) against
# decoding the same file bare with libav, in the same run.
if(TARGET importexport)
  pkg_check_modules(BENCH_ANALYSIS_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
  practyx_bench(bench_analysis
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/BareAv.h
    DEPS importexport pf_audiofile pf_dsp pf_stretch PkgConfig::BENCH_ANALYSIS_LIBAV Qt6::Core)
  target_include_directories(bench_analysis PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/dsp
                                                    ${CMAKE_CURRENT_LIST_DIR}/stretch)
endif()
