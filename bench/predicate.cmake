practyx_bench(bench_predicate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PredicateBench.cpp
  DEPS pf_store)
