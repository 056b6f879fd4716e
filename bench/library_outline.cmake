# The playlist outline over 2,000 playlists in 200 folders: arranging the tree
# and walking its item model, against a QStandardItemModel built and walked
# from the same rows; and one move with renumbering.
if(TARGET browser)
  practyx_bench(bench_library_outline
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_outline.cpp
    DEPS browser store Qt6::Gui)
endif()
