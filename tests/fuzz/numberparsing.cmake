practyx_fuzz(fuzz_numberparsing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NumberParsingFuzz.cpp
  DEPS controls_base)
