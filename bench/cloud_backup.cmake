# Reading a whole library's backup file to its songs and playlist tree,
# against bare zlib inflation plus a libplist parse of the same file; the read
# from the decompressed cache beside them.
if(TARGET cloud_base)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(LIBPLIST IMPORTED_TARGET libplist-2.0)
  if(LIBPLIST_FOUND)
    practyx_bench(bench_cloud_backup
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_backup.cpp
      DEPS cloud_base ZLIB::ZLIB PkgConfig::LIBPLIST)
  endif()
endif()
