#pragma once
// The copy behind the library's import requests: each song the library hands
// on gets a tracker, and its source is copied (or linked in place) on the
// serial "import" queue, one copy at a time. Success leaves the song with its
// file size, location, duration and lyrics in status 8 (redo analysis); a
// failure ends in 3 (invalid file), 4 (failed) or 9 (denied permissions),
// with a line in the support text.
#include "AudioImportTracker.h"
#include "Error.h"

#include <QString>

#include <optional>

class CVLMediaController;

namespace AudioImportController_Copy {

// Makes the library's import controller hand its songs to the copy below.
// Without a controller the shared library controller is used.
void install(const std::shared_ptr<CVLMediaController> &controller = nullptr);

// Starts the copy of a tracked song; runs on the "import" queue. Nothing
// happens unless the song is still waiting for its import (status 1).
void doImportForImportTracker(const AudioImportTracker::Ref &tracker);

// The status a failed copy leaves, and the support line that goes with it (null: none).
struct FailureStatus {
    unsigned status;
    QString supportLine;
};
FailureStatus failureStatusForImportError(const std::optional<pf::Error> &error);

} // namespace AudioImportController_Copy
