# The automatic backup at quit on an unchanged 20,000-song library (the
# configuration export and the equivalence test with the newest backup),
# against the bare export plus a deep comparison of the same dictionaries.
if(TARGET cloud)
  practyx_bench(bench_cloud_controller
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_controller.cpp
    DEPS cloud library Qt6::Widgets)
endif()
