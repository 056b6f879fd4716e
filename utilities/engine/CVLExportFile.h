#pragma once
// The rules an offline export of the song player follows that need no player:
// its status and process values, the progress it shows in each status, the
// written formats, and the working file it writes before the user's copy.
#include "Error.h"

#include <QString>

// Posted by the song player after every change of its export status and of
// its export progress: "status" (unsigned) and "percentage" (signed).
inline const QString kCVLTimeStretchAudioPlayerExportStatusNotification =
    QStringLiteral("CVLTimeStretchAudioPlayerExportStatusNotification");

enum CVLExportStatus : int {
    CVLExportStatusNone = 0,
    CVLExportStatusInitialized = 1,
    CVLExportStatusRendering = 2,
    CVLExportStatusConverting = 3,
    CVLExportStatusCopying = 4,
    CVLExportStatusFailed = 5,
    CVLExportStatusCompleted = 6,
    CVLExportStatusCancelled = 7,
    CVLExportStatusSent = 8,
};

enum CVLExportProcess : quint32 {
    CVLExportProcessConversion = 1,
    CVLExportProcessTempo = 2,
    CVLExportProcessPitch = 4,
    CVLExportProcessSegue = 8,
    CVLExportProcessLoop = 16,
    CVLExportProcessEqualizer = 32,
    CVLExportProcessGain = 64,
    CVLExportProcessPan = 128,
    CVLExportProcessSkipParts = 256,
    CVLExportProcessStereoSeparation = 512,
};

// The progress shown in a status: none before the work and after a failure
// or a cancel, 99 once the file is complete, else the value within 0..99.
int exportPercentageDoneForStatusAndValue(int status, int value);

// A song file without an extension, or a "caf" file, is converted rather
// than copied.
bool fileNeedsConversionForExportWithSrcExtension(const QString &extension);

// "m4a", "aiff" or "wav" for formats 0, 1 and 2; empty for any other.
QString exportFileExtensionForFormat(quint64 format);

// The AAC bit rate of index 0..3 (128, 192, 256, 320 kbit/s); 128 kbit/s for any other.
int exportBitRateForIndex(quint64 index);

// Creates the working file of an export: an empty file with the extension,
// under a name no other run can hold, made exclusively in `folder` (none: the
// program's private temporary folder), which must be a real folder of this
// user and is closed to everybody else. A link planted in its place is never
// followed, so an export neither overwrites nor, on cleanup, deletes a file
// it did not make.
[[nodiscard]] pf::Result<QString> createExportWorkingFile(const QString &extension, const QString &folder = {});

// Removes the working files that exports of processes no longer running left
// in `folder` (none: the program's private temporary folder), as a kill
// leaves them; a start calls it. Files of running processes, links and
// anything not named as a working file stay; a name without its process (an
// earlier version's) goes once a day has passed since it was last written.
// Answers how many went.
int removeStaleExportWorkingFiles(const QString &folder = {});
