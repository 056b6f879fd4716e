practyx_fuzz(fuzz_midi_parser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MidiParserFuzz.cpp
  DEPS pf_midi)
