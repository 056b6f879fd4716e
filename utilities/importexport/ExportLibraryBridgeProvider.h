#pragma once
// The library data export's view of the media-library bridge: what the
// bridge's library holds at the moment the export runs.
#include "ExportLibraryController.h"

#include <memory>

class CVLIMediaLibrary;
class CVLITunesManager;

namespace ExportLibraryBridgeProvider {

// The bridge's items (all, and those with a local file the program can play),
// and from the library manager's synced copy its playlists and the number of
// its artists and albums.
ExportLibraryContents contentsOfLibrary(const std::shared_ptr<CVLIMediaLibrary> &library,
                                        const CVLITunesManager &manager);

// Makes the export read the bridge's default library and shared manager.
void install();

} // namespace ExportLibraryBridgeProvider
