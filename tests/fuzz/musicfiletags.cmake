# Tags of the music folder's files, grown with holes to gigabytes: no crash,
# and no read past the tag reader's bounds of memory and time.
if(TARGET pf_musiclibrary)
  practyx_fuzz(fuzz_musicfiletags SOURCES ${CMAKE_CURRENT_LIST_DIR}/MusicFileTagsFuzz.cpp DEPS pf_musiclibrary)
endif()
