#pragma once
// The library data export's view of the media-library bridge: what the
// library manager's synced copy holds at the moment the export runs.
#include "ExportLibraryController.h"

#include <memory>

class CVLITunesManager;

namespace ExportLibraryBridgeProvider {

// The synced items by title, the library's items of kinds the sync leaves
// out (read now), the synced playlists and the number of artists and albums.
ExportLibraryContents contentsOfLibrary(const CVLITunesManager &manager);

// Makes the export read the shared manager.
void install();

} // namespace ExportLibraryBridgeProvider
