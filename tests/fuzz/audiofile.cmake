# Audio files from outside the process: the reader must never crash, hang or run away.
if(TARGET pf_audiofile)
  practyx_fuzz(fuzz_audiofile SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioFileFuzz.cpp DEPS pf_audiofile)
endif()
