# The library answers the song record's questions about files and IDs.
target_link_libraries(include PUBLIC store)
