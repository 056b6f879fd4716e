# The store names the bridge's item protocol (a header) without linking the bridge.
target_include_directories(store PUBLIC "${PROJECT_SOURCE_DIR}/utilities/MediaPlayer/iTunes Bridge")
# Playlists and songs hold persistent IDs from the process-wide registry.
target_link_libraries(store PUBLIC include)
