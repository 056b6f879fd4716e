# The store names the bridge's item protocol (a header) without linking the bridge.
target_link_libraries(store PUBLIC CVLIMediaProtocols)
# Playlists and songs hold persistent IDs from the process-wide registry.
target_link_libraries(store PUBLIC include)
