# Backup files from outside the process (another computer's, a damaged
# download): read as a document, decoded into songs and a playlist tree.
if(TARGET cloud_base)
  practyx_fuzz(fuzz_cloudbackup SOURCES ${CMAKE_CURRENT_LIST_DIR}/CloudBackupFuzz.cpp DEPS cloud_base)
endif()
