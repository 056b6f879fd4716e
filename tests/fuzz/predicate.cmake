practyx_fuzz(fuzz_predicate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PredicateFuzz.cpp
  DEPS pf_store)
