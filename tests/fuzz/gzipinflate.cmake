# Compressed documents from outside the process: inflation must end and stay bounded.
if(TARGET core)
  practyx_fuzz(fuzz_gzipinflate SOURCES ${CMAKE_CURRENT_LIST_DIR}/GzipInflateFuzz.cpp DEPS core)
endif()
