# Hostile inputs from outside beside plain inputs of the same size: lyrics
# pages, rich text and UTF-16, settings files and their entries, preset
# pictures, the music folder's playlists, tags and huge files, and files
# given for import; time and peak memory of each side.
if(TARGET library AND TARGET cloud_base AND TARGET pf_musiclibrary AND TARGET importexport)
  find_package(ZLIB REQUIRED)
  practyx_bench(bench_outside_input
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/outside_input.cpp
    DEPS library cloud_base store pf_musiclibrary importexport Qt6::Gui ZLIB::ZLIB)
endif()
