# The usage-event uploader: recording, encoding and signing 100 events
# against a bare QJsonDocument and QMessageAuthenticationCode of the same
# events, in the same run.
if(TARGET cloud)
  practyx_bench(bench_usage_events SOURCES ${CMAKE_CURRENT_LIST_DIR}/usage_events.cpp DEPS cloud)
endif()
