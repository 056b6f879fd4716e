# A 200 MB download over loopback HTTPS through the download class, against
# a bare QNetworkAccessManager GET writing the same file, in the same run.
if(TARGET promotions AND TARGET practyx_https_support)
  practyx_bench(bench_downloads SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloads.cpp DEPS promotions practyx_https_support)
endif()
