# The marks engine with 1,000 marks and Segue ramps: a full rebuild, and the
# input side's share of the "Process Audio" thread's work per 2048-frame read.
if(TARGET engine AND TARGET pf_stretch)
  practyx_bench(bench_engine_marks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch/EngineMarksBench.cpp ${CMAKE_CURRENT_LIST_DIR}/stretch/PlayerBench.h
            ${CMAKE_CURRENT_LIST_DIR}/stretch/BenchSong.h
    DEPS engine store pf_stretch)
endif()
