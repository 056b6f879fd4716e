# The Lessons menu rebuilt for 50 partners of 20 lessons against a bare menu
# of as many plain items, and a 1 MB promotion feed read into its model
# against a bare JSON parse of the same bytes; ratios printed beside goals.
if(TARGET promotions)
  practyx_bench(bench_promotions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/promotions.cpp
    DEPS promotions Qt6::Widgets)
endif()
