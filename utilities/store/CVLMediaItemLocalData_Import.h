#pragma once
// The song's import state: status, failure reason and progress, stored together
// with the song's configuration object, and the texts shown for a song (status
// message, log names, duration, tempo in beats per minute).
//
// Each status fixes the progress except copying (2), analysing (6) and analysis
// paused (10); a song without configuration object has status 0.
#include "ManagedObject.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace CVLMediaItemLocalData_Import {

using Song = pf::ManagedObject;

// Routes `importStatusNumber`, `importProgress` and `importFailedReasonNumber`
// to the stores below, which announce (or, for the reason, deliberately do not
// announce) themselves. The relationship `configData` stays with the record,
// whose setter wraps `setConfigData` below in its membership upkeep.
void addKeyRules(pf::KeyTable &table);
QStringList keysWithRules();

enum ImportStatus : unsigned {
    ImportStatusUninitialized = 0,
    ImportStatusNotImported = 1,
    ImportStatusCopyingFile = 2,
    ImportStatusInvalidFile = 3,
    ImportStatusFailed = 4,
    ImportStatusNeedsAnalysis = 5,
    ImportStatusAnalyzing = 6,
    ImportStatusReadyToPlay = 7,
    ImportStatusRedoAnalysis = 8,
    ImportStatusDeniedPermissions = 9,
    ImportStatusAnalysisPaused = 10,
};

enum ImportFailedReason : unsigned {
    ImportFailedReasonNone = 0,
    ImportFailedReasonMissing = 1,
    ImportFailedReasonProtectedAsset = 2,
    ImportFailedReasonCloudItem = 3,
    ImportFailedReasonUnreadable = 4,
    ImportFailedReasonLast = 5,
};

// ---- class operations (pure) ----
unsigned importStatusFromConfigData(const pf::ManagedObjectRef &configData, unsigned importStatus);
float importProgressForImportProgress(float importProgress, unsigned importStatus);
QString stringFromImportStatus(unsigned importStatus);
// A null text when the status has nothing to say.
QString userMessageForImportStatus(unsigned importStatus, float progress);
float bpmForBPM(float bpm, float tempoChange);
QString stringForBPM(float bpm);
QString stringValueForBPM(float bpm);

// ---- stores ----
void setImportStatusNumber(Song &song, const QVariant &status);
void setImportProgress(Song &song, const QVariant &progress);
// Stored without an announcement: the status change that follows tells readers.
void setImportFailedReasonNumber(Song &song, const QVariant &reason);
// The import-state half of attaching a song to (or detaching it from) a
// configuration; the record's membership upkeep wraps it.
void setConfigData(Song &song, const pf::ManagedObjectRef &configData);
void checkAndSetOldConfigData(Song &song, const pf::ManagedObjectRef &oldConfigData,
                              const pf::ManagedObjectRef &newConfigData, unsigned oldImportStatus,
                              unsigned newImportStatus, float oldImportProgess, float newImportProgress);

void setImportStatus(Song &song, unsigned status);
void setImportStatus(Song &song, unsigned status, unsigned failedReason);

// ---- typed readings ----
unsigned importStatus(const Song &song);       // above 10 reads 0
unsigned importFailedReason(const Song &song); // above 5 reads 0
float importProgressAsFloat(const Song &song);
void setImportProgressAsFloat(Song &song, float progress);

bool couldPlay(const Song &song);
bool canPlay(const Song &song);
bool canReimport(const Song &song);
QString userMessageForImportStatus(const Song &song);

// ---- duration ----
double playbackDurationAsInterval(const Song &song);
void setPlaybackDurationAsInterval(Song &song, double duration);
bool hasPlaybackDuration(const Song &song);
QString playbackDurationDisplayString(const Song &song);
// A length as time text, minutes always shown ("0:05", "1:02:05").
QString durationText(double seconds);

} // namespace CVLMediaItemLocalData_Import
