# Settings files from outside the process, read and applied to a song: no
# crash, no runaway work, and no time that is not a number.
if(TARGET cloud_base AND TARGET store)
  practyx_fuzz(fuzz_settingsfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsFileFuzz.cpp DEPS cloud_base store)
endif()
