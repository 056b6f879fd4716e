# Pasting a copied song's 2,000 marks into an empty song from the clipboard
# (read, bounded, checked, applied) against applying the same marks, already
# parsed, to an empty song with the store's dictionary update; the ratio is printed.
if(TARGET views)
  practyx_bench(bench_marks_clipboard
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/marks_clipboard.cpp
    DEPS views Qt6::Widgets)
endif()
