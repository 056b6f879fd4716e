# The object store against the bare SQLite C API on the same 20,000 songs with
# 5 marks each: insert and save, reopen and fetch all, a four-field filter,
# one change saved.
practyx_bench(bench_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  DEPS pf_store)
