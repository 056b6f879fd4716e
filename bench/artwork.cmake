# A toolbar of twenty glyphs at ratio 2: painted from the glyph image cache
# against the same glyphs drawn by their routines.
if(TARGET artwork)
  practyx_bench(bench_artwork
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/artwork.cpp
    DEPS artwork Qt6::Widgets)
endif()
