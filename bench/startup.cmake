# The program from its start to its first window and to its library ready,
# with an empty library and with 20,000 songs, against a bare application
# that shows an empty main window; both are started as processes the same way.
if(TARGET Practyx)
  practyx_bench(bench_startup
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    DEPS shell library Qt6::Widgets)
  add_dependencies(bench_startup Practyx)
  target_compile_definitions(bench_startup PRIVATE PRACTYX_PROGRAM="$<TARGET_FILE:Practyx>")
endif()
