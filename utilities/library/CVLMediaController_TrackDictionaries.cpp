// Songs from the track dictionaries of a backup or an exported
// configuration, and the configuration's equalizer presets.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLPersistentIDManager.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupItem.h"

namespace ctx = NSManagedObjectContext_Enhancements;
using Song = CVLMediaController::Song;
using Item = PractyxCloudBackupItem;

using namespace CVLMediaController_Helpers;

namespace {

// A missing key, JSON null and a property list's null marker all come out as an invalid QVariant,
// so callers need only test isValid().
QVariant present(const QVariantMap &dictionary, const QString &key)
{
    // JSON's null arrives as a null pointer, a property list's as the null marker.
    const QVariant value = dictionary.value(key);
    return pf::isNilOrNull(value) || value.typeId() == QMetaType::Nullptr ? QVariant() : value;
}

// Gives a null QString when there is no value, rather than whatever text a null marker would
// convert to.
QString textOf(const QVariantMap &dictionary, const QString &key)
{
    const QVariant value = present(dictionary, key);
    return value.isValid() ? value.toString() : QString();
}

} // namespace

// Finds the stored song that best fits the track, then copies the track's values onto it. Returns
// null when nothing matches or the match has no song. Values that were refused are only logged,
// and the song is still returned.
Song CVLMediaController::mediaItemLocalDataFromTrackDictionary(const QVariantMap &track, bool autoImportIfNecessary)
{
    QVariant persistentID = present(track, Item::kPersistentIDKey);
    // The ID's string form replaces the plain one when both are present.
    if (const QVariant text = present(track, Item::kPersistentIDAsStringKey); text.isValid())
        persistentID = CVLPersistentIDManager::persisentIDFromString(text.toString());
    const QVariantList candidates =
        persistentIdsForPersistentID(persistentID, textOf(track, Item::kArtistKey), textOf(track, Item::kAlbumTitleKey),
                                     textOf(track, Item::kTitleKey), present(track, Item::kPlaybackDurationKey),
                                     textOf(track, Item::kCachedAudioDataURLKey), autoImportIfNecessary);
    if (candidates.isEmpty())
        return nullptr;
    // Only the first candidate is tried; if it yields no song, the later ones are not consulted.
    const QVariantMap best = candidates.first().toMap();
    const QVariant bestID = best.value(kCandidatePersistentIDKey);
    const Song song = autoImportIfNecessary && best.value(kCandidateMatchTypeKey).toString() == kMatchTypeITunes
                          ? mediaItemLocalDataForPersistentID(bestID)
                          : songCachedForPersistentID(bestID);
    if (!song)
        return nullptr;
    // The dictionary gives the song an ID only when no other song holds it.
    QStringList refused;
    // refused is captured by reference and read straight afterwards, so this relies on onQueueOf
    // finishing the work before it returns.
    onQueueOf(song, [&] { CVLMediaItemLocalData_Dictionary::updateWithDictionary(*song, track, &refused); });
    if (!refused.isEmpty())
        PF_LOG(QStringLiteral("Song %1: values not applied: %2")
                   .arg(bestID.toString(), refused.join(QStringLiteral(", "))));
    return song;
}

// One failed track does not stop the rest. Three tracks, one without a song, give 2 updated and 1
// failed; absent track data gives 0 and 0.
QVariantMap CVLMediaController::updateMediaItemLocalDataWithDictionary(const QVariantMap &dictionary,
                                                                       bool autoImportIfNecessary)
{
    qint64 updated = 0, failed = 0;
    for (const QVariant &track : dictionary.value(PractyxCloudBackupData::kTrackDataKey).toList()) {
        if (mediaItemLocalDataFromTrackDictionary(track.toMap(), autoImportIfNecessary))
            ++updated;
        else
            ++failed;
    }
    // One save covers the whole batch, and none is requested when no track found its song.
    if (updated > 0)
        saveContextAsync();
    return {{kTracksUpdatedKey, updated}, {kTracksFailedKey, failed}};
}

void CVLMediaController::updateEqualizerPresetsFromDictionary(const QVariant &dictionary)
{
    if (!dictionary.isValid() || pf::isNilOrNull(dictionary))
        return;
    const auto config = configData();
    if (!config)
        return;
    // The context is fetched and its save requested in the same queued block as the update.
    onQueueOf(config, [&] {
        config->updateEqualizerPresetsFromDictionary(dictionary);
        ctx::cvlSaveContextAsync(config->managedObjectContext());
    });
}
