# Lyrics files from outside the process (plain text, UTF-16, rich text, web
# pages): no crash, no runaway parse, and only valid text comes back.
if(TARGET library)
  practyx_fuzz(fuzz_lyrics SOURCES ${CMAKE_CURRENT_LIST_DIR}/LyricsFuzz.cpp DEPS library Qt6::Gui)
endif()
