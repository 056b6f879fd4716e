# Analysing a three-minute AAC song (waveform and tempo) against decoding the
# same file alone with the audio-file reader, in the same run.
if(TARGET importexport)
  practyx_bench(bench_analysis
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis.cpp
    DEPS importexport pf_audiofile pf_dsp Qt6::Core)
  target_include_directories(bench_analysis PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/dsp)
endif()
