/*
 * Keeps a song's import status, progress and configuration object in step with each other, and
 * derives from them the texts and yes/no answers shown for the song. The setters for status,
 * progress and configuration object each change one of the three, read the other two back from the
 * song and hand everything to `checkAndSetOldConfigData`, which adjusts the new values to one
 * another, then announces and stores those that differ. The failure reason is stored on its own
 * without an announcement, so it has to be written before the status. Writes by key reach the same
 * setters through `addKeyRules`. The typed readings map numbers outside the enums to 0, and the
 * play and reimport tests build on them.
 */
#include "CVLMediaItemLocalData_Import.h"

#include "CVLEntityKeyTable.h"
#include "CVLMediaItemLocalData.h"

#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaItemLocalData_Values.h"
#include "Format.h"
#include "TempoChange.h"

#include <cmath>
#include <limits>

using Keys = CVLMediaItemLocalData::Keys;

namespace CVLMediaItemLocalData_Import {

using namespace CVLMediaItemLocalData_Values;

namespace {

// Lower bound of a reported progress and also the threshold from which messages show a percentage.
// A report of 0 is stored as 0.001, so a copy that has begun reads "Importing 0%" and no longer
// "Queued for Import".
constexpr float kMinimumProgress = 0.001f;
// A reported progress stops here; 100 comes with the ready-to-play status in
// `importProgressForImportProgress`.
constexpr float kMaximumProgress = 99.0f;

// Looked up with the key as its own fallback, so an untranslated key shows as itself.
QString localizedKey(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// The raw number, not limited to the enum as in `importStatus`, so that a change is judged against
// what is really stored. The cast keeps the low 32 bits: a stored -1 becomes 4294967295.
unsigned storedStatus(const Song &song)
{
    return unsigned(quint32(integerValue(song, Keys::importStatusNumber)));
}

// The stored progress as the old value of a change: NaN when none is stored,
// which always counts as a change.
float storedProgress(const Song &song)
{
    return hasValue(song, Keys::importProgress) ? floatValue(song, Keys::importProgress)
                                                : std::numeric_limits<float>::quiet_NaN();
}

// The stored progress carried on as the new value: none reads 0, so that no NaN
// is ever stored for a status that keeps its progress.
float keptProgress(const Song &song)
{
    return floatValue(song, Keys::importProgress);
}

// Minutes always shown: 5 s reads "0:05", an hour and more "1:02:03".
QString timeText(double seconds)
{
    // The sign is taken off before rounding down, so a negative time is cut towards zero: -5.7
    // gives "-0:05", where flooring it directly would give 6 seconds. 3723.9 becomes 3723, then 1
    // h, 62 % 60 = 2 min and 3 s: "1:02:03".
    const bool negative = seconds < 0;
    const qint64 total = qint64(std::floor(std::abs(seconds)));
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const QString text = h > 0 ? pf::format("%lld:%02lld:%02lld", h, m, s) : pf::format("%lld:%02lld", m, s);
    return negative ? QStringLiteral("-") + text : text;
}

} // namespace

// ---- class operations ----

unsigned importStatusFromConfigData(const pf::ManagedObjectRef &configData, unsigned importStatus)
{
    // A status set while the song has no configuration object is lost, not postponed: the song
    // stores 0. Attach the configuration first, then set the status.
    return configData ? importStatus : ImportStatusUninitialized;
}

// -1 stands for a status without progress and 0 for one still waiting for analysis; both lie below
// `kMinimumProgress`, so messages show no percentage. Copying, analyzing, paused and numbers
// outside the enum keep the progress given.
float importProgressForImportProgress(float importProgress, unsigned importStatus)
{
    switch (importStatus) {
    case ImportStatusUninitialized:
    case ImportStatusNotImported:
    case ImportStatusInvalidFile:
    case ImportStatusFailed:
    case ImportStatusDeniedPermissions:
        return -1.0f;
    case ImportStatusNeedsAnalysis:
    case ImportStatusRedoAnalysis:
        return 0.0f;
    case ImportStatusReadyToPlay:
        return 100.0f;
    default:
        return importProgress;
    }
}

QString stringFromImportStatus(unsigned importStatus)
{
    // Indexed by the status number, so the order must follow the `ImportStatus` enum; a new status
    // needs its name at the same position.
    static const char *const names[] = {"uninitialized", "not imported",       "copying file",   "invalid file",
                                        "failed",        "needs analysis",     "analyzing",      "ready to play",
                                        "redo analysis", "denied permissions", "analysis paused"};
    if (importStatus < std::size(names))
        return QString::fromLatin1(names[importStatus]);
    return QStringLiteral("unknown");
}

// Uninitialized, ready to play and unknown numbers fall to the default and give a null text.
QString userMessageForImportStatus(unsigned importStatus, float progress)
{
    const bool showProgress = progress >= kMinimumProgress;
    // Rounds to whole percents: 42.6 reads "Importing 43%".
    auto withProgress = [&](const QString &text) { return pf::format("%@ %0.f%%", text, double(progress)); };
    switch (importStatus) {
    case ImportStatusNotImported:
        return localizedKey(QStringLiteral("Queued for Import"));
    case ImportStatusCopyingFile:
        return showProgress ? withProgress(localizedKey(QStringLiteral("Importing")))
                            : localizedKey(QStringLiteral("Queued for Import"));
    case ImportStatusInvalidFile:
        return localizedKey(QStringLiteral("Unsupported File Type"));
    case ImportStatusFailed:
        return localizedKey(QStringLiteral("Import Failed"));
    case ImportStatusNeedsAnalysis:
    case ImportStatusAnalyzing:
    case ImportStatusRedoAnalysis:
        // Does not use `localizedKey`, because key and fallback differ here by a trailing space.
        // Needs-analysis and redo-analysis are stored with progress 0 and so read "Queued for
        // Analysis".
        return showProgress
                   ? withProgress(CVLBundleStrings::localizedString(
                         QStringLiteral("Analyzing "), QStringLiteral("Analyzing"), QStringLiteral("Localizable")))
                   : localizedKey(QStringLiteral("Queued for Analysis"));
    case ImportStatusDeniedPermissions:
        return localizedKey(QStringLiteral("User denied access to media."));
    case ImportStatusAnalysisPaused:
        return localizedKey(QStringLiteral("Analysis Paused"));
    default:
        return {};
    }
}

// A tempo of zero or below gives 0 whatever the tempo change.
float bpmForBPM(float bpm, float tempoChange)
{
    if (bpm <= 0.0f)
        return 0.0f;
    return bpm * float(pf::TempoChange::fromPercent(tempoChange).rate());
}

QString stringForBPM(float bpm)
{
    // The format comes from a translation table; pf::format never reads past its arguments.
    return pf::format(localizedKey(QStringLiteral("%.0f BPM")), double(bpm));
}

// The bare number without unit or translation: 127.6 gives "128".
QString stringValueForBPM(float bpm)
{
    return pf::format("%.0f", double(bpm));
}

// ---- stores ----

void checkAndSetOldConfigData(Song &song, const pf::ManagedObjectRef &oldConfigData,
                              const pf::ManagedObjectRef &newConfigData, unsigned oldImportStatus,
                              unsigned newImportStatus, float oldImportProgess, float newImportProgress)
{
    // The status must be settled first, because the progress follows from it. Ready to play with
    // progress 40 stores 7 and 100; the same call without a configuration stores 0 and -1.
    const unsigned status = importStatusFromConfigData(newConfigData, newImportStatus);
    const float progress = importProgressForImportProgress(newImportProgress, status);
    // Exact comparison is enough to keep a repeated status quiet, since the fixed values -1, 0 and
    // 100 are exact floats.
    const bool progressChanges = std::isnan(oldImportProgess) || std::isnan(progress) || oldImportProgess != progress;
    const bool configChanges = oldConfigData != newConfigData;
    const bool statusChanges = oldImportStatus != status;

    // Every announcement opens before anything is stored and closes after all
    // is stored, each in the order progress, configuration object, status: an
    // observer that hears any of them finish finds the song wholly changed.
    const bool storesConfig = configChanges && song.entity().relationship(Keys::configData);
    if (progressChanges)
        song.willChangeValueForKey(Keys::importProgress);
    if (storesConfig)
        song.willChangeValueForKey(Keys::configData);
    if (statusChanges)
        song.willChangeValueForKey(Keys::importStatusNumber);
    // Stored beneath the key rule: `setImportProgress` would raise a -1 to 0.001 and call back
    // into this function.
    if (progressChanges)
        CVLStoredValues::setPrimitive(song, Keys::importProgress, progress); // the model's own float attribute
    // The configuration of the song's own context: the relation cannot be refused.
    if (storesConfig)
        (void)song.setPrimitiveObjectForKey(Keys::configData,
                                            newConfigData); // objects of the song's own context
    if (statusChanges)
        CVLStoredValues::setPrimitive(song, Keys::importStatusNumber,
                                      qint64(status)); // the model's own integer attribute
    if (progressChanges)
        song.didChangeValueForKey(Keys::importProgress);
    if (storesConfig)
        song.didChangeValueForKey(Keys::configData);
    if (statusChanges)
        song.didChangeValueForKey(Keys::importStatusNumber);
}

void setImportStatusNumber(Song &song, const QVariant &status)
{
    const unsigned oldStatus = storedStatus(song);
    const unsigned newStatus = unsigned(quint32(status.toULongLong()));
    float progress = keptProgress(song);
    // Entering copying or analyzing starts again at 0, except from paused: an analysis paused at
    // 42 resumes at 42. Setting the same status again keeps the progress too.
    if (newStatus != oldStatus && (newStatus == ImportStatusCopyingFile || newStatus == ImportStatusAnalyzing) &&
        oldStatus != ImportStatusAnalysisPaused)
        progress = 0.0f;
    const pf::ManagedObjectRef config = relatedObject(song, Keys::configData);
    checkAndSetOldConfigData(song, config, config, oldStatus, newStatus, storedProgress(song), progress);
}

void setImportProgress(Song &song, const QVariant &progress)
{
    // Clamps the report, 0 to 0.001 and 99.6 to 99. The status still has the last word: a report
    // that arrives when the song is ready to play ends as 100.
    float value = progress.toFloat();
    if (value <= kMinimumProgress)
        value = kMinimumProgress;
    else if (value >= kMaximumProgress)
        value = kMaximumProgress;
    const pf::ManagedObjectRef config = relatedObject(song, Keys::configData);
    const unsigned status = storedStatus(song);
    checkAndSetOldConfigData(song, config, config, status, status, storedProgress(song), value);
}

void setImportFailedReasonNumber(Song &song, const QVariant &reason)
{
    // The song's own number key takes a number or nothing: never refused.
    CVLStoredValues::setPrimitive(song, Keys::importFailedReasonNumber,
                                  pf::isNilOrNull(reason) ? QVariant() : QVariant(reason.toLongLong()));
}

void setConfigData(Song &song, const pf::ManagedObjectRef &configData)
{
    // Detaching with a null configuration resets the status to 0 and the progress to -1, and
    // attaching one later does not bring the old values back. Moving between two configurations
    // keeps both.
    const unsigned status = storedStatus(song);
    checkAndSetOldConfigData(song, relatedObject(song, Keys::configData), configData, status, status,
                             storedProgress(song), keptProgress(song));
}

void setImportStatus(Song &song, unsigned status)
{
    // Passing no reason clears the one left by an earlier failure.
    setImportStatus(song, status, ImportFailedReasonNone);
}

void setImportStatus(Song &song, unsigned status, unsigned failedReason)
{
    // The reason goes first, so that observers of the status change already read the matching
    // reason.
    setImportFailedReasonNumber(song, qint64(failedReason));
    setImportStatusNumber(song, qint64(status));
}

void addKeyRules(pf::KeyTable &table)
{
    // The stored getter is fetched before `add` enters the new rule, and the returned lambda owns
    // it, so it does not depend on `table` later. Reading by key gives the stored number
    // unchecked, unlike the typed readings.
    const auto stored = [&table](const QString &key) {
        return [get = CVLEntityKeyTable::storedValueGetter(table, key)](const Song &song) { return get(song); };
    };
    table.add<Song>(Keys::importStatusNumber, stored(Keys::importStatusNumber),
                    [](Song &song, const QVariant &v) { setImportStatusNumber(song, v); });
    table.add<Song>(Keys::importProgress, stored(Keys::importProgress),
                    [](Song &song, const QVariant &v) { setImportProgress(song, v); });
    table.add<Song>(Keys::importFailedReasonNumber, stored(Keys::importFailedReasonNumber),
                    [](Song &song, const QVariant &v) { setImportFailedReasonNumber(song, v); });
}

// Must name the same keys that `addKeyRules` enters.
QStringList keysWithRules()
{
    return {Keys::importStatusNumber, Keys::importProgress, Keys::importFailedReasonNumber};
}

// ---- typed readings ----

unsigned importStatus(const Song &song)
{
    const unsigned status = storedStatus(song);
    // A stored 11 reads as uninitialized, so such a song cannot play but can be reimported. A
    // status added to the end of the enum needs this bound moved.
    return status > ImportStatusAnalysisPaused ? ImportStatusUninitialized : status;
}

unsigned importFailedReason(const Song &song)
{
    const unsigned reason = unsigned(quint32(integerValue(song, Keys::importFailedReasonNumber)));
    return reason > ImportFailedReasonLast ? ImportFailedReasonNone : reason;
}

float importProgressAsFloat(const Song &song)
{
    // Can be -1 for a status without progress, so check the range before using it as a percentage.
    return floatValue(song, Keys::importProgress);
}

void setImportProgressAsFloat(Song &song, float progress)
{
    setImportProgress(song, progress);
}

// Wider than `canPlay`: it rules out the two statuses where the file itself failed, and still
// accepts songs that are queued, copying or denied permission.
bool couldPlay(const Song &song)
{
    const unsigned s = importStatus(song);
    return s != ImportStatusInvalidFile && s != ImportStatusFailed;
}

// Playing does not wait for the analysis; a song qualifies from needs-analysis onwards, even with
// the analysis paused.
bool canPlay(const Song &song)
{
    switch (importStatus(song)) {
    case ImportStatusNeedsAnalysis:
    case ImportStatusAnalyzing:
    case ImportStatusReadyToPlay:
    case ImportStatusRedoAnalysis:
    case ImportStatusAnalysisPaused:
        return true;
    default:
        return false;
    }
}

// Not-imported is left out because that song is already queued, and copying because its import is
// running.
bool canReimport(const Song &song)
{
    switch (importStatus(song)) {
    case ImportStatusUninitialized:
    case ImportStatusInvalidFile:
    case ImportStatusFailed:
    case ImportStatusDeniedPermissions:
        return true;
    default:
        return false;
    }
}

QString userMessageForImportStatus(const Song &song)
{
    return userMessageForImportStatus(importStatus(song), importProgressAsFloat(song));
}

// ---- duration ----

double playbackDurationAsInterval(const Song &song)
{
    return doubleValue(song, Keys::playbackDuration);
}

void setPlaybackDurationAsInterval(Song &song, double duration)
{
    CVLMediaItemLocalData_Loop::setPlaybackDuration(song, duration);
}

bool hasPlaybackDuration(const Song &song)
{
    // A stored duration of 0 counts as none, so `playbackDurationDisplayString` shows "Analysis
    // Required" for it, while `durationText` turns 0 into "0:00".
    return hasValue(song, Keys::playbackDuration) && playbackDurationAsInterval(song) > 0.0;
}

QString playbackDurationDisplayString(const Song &song)
{
    if (hasPlaybackDuration(song))
        return timeText(playbackDurationAsInterval(song));
    return localizedKey(QStringLiteral("Analysis Required"));
}

QString durationText(double seconds)
{
    return timeText(seconds);
}

} // namespace CVLMediaItemLocalData_Import
