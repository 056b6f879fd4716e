# Async throughput of a serial queue against a bare thread + condition-variable queue.
practyx_bench(bench_dispatch_async
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_async.cpp
  DEPS pf_dispatch)
