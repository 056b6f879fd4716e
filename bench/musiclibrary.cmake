# The music folder library over 20,000 files generated once under the build
# tree: a first reading against bare TagLib reads, a start with the cache, and
# one changed file.
if(TARGET pf_musiclibrary)
  practyx_bench(bench_musiclibrary
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/musiclibrary.cpp
    DEPS pf_musiclibrary)
  target_compile_definitions(bench_musiclibrary PRIVATE PRACTYX_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data")
endif()
