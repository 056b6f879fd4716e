#pragma once
// The library data export's view of the media-library bridge: what the
// bridge's library holds at the moment the export runs.
#include "ExportLibraryController.h"

#include <memory>

class CVLIMediaLibrary;

namespace ExportLibraryBridgeProvider {

// The bridge's items (all, and those with a local file the program can play),
// its playlists and the number of distinct artists and albums.
ExportLibraryContents contentsOfLibrary(const std::shared_ptr<CVLIMediaLibrary> &library);

// Makes the export read the bridge's default library.
void install();

} // namespace ExportLibraryBridgeProvider
