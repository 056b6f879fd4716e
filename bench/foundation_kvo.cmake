practyx_bench(bench_foundation_kvo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/foundation/KvoBench.cpp
  DEPS pf_foundation)
