# Arranging 20,000 objects by a key path under a filter through the array
# controller, against plain C++ doing the same filter and sort; ratio printed.
practyx_bench(bench_array_controller
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/array_controller.cpp
  DEPS controls_base Qt6::Core)
