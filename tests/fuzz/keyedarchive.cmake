# Keyed archives from outside the process: the decoder must never crash or run away.
if(TARGET core)
  practyx_fuzz(fuzz_keyedarchive SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyedArchiveFuzz.cpp DEPS core)
endif()
