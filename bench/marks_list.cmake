# Showing a song of 2,000 marks with notes in the marks list (rows, heights,
# the first frame at ratio 2) against a bare QTableView over the same texts
# with heights measured by QFontMetricsF, in the same run; and one step of the
# selection following the current mark among those rows. Both printed, with
# the goals.
if(TARGET views)
  practyx_bench(bench_marks_list
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/marks_list.cpp
    DEPS views store playback Qt6::Widgets)
endif()
