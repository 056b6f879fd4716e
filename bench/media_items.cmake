# The bridge's media items built from 20,000 library records, each given its
# status by a stand-in controller, against copying the same records into a vector.
if(TARGET CVLIMediaPlayer)
  practyx_bench(bench_media_items
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_items.cpp
    DEPS CVLIMediaPlayer)
endif()
