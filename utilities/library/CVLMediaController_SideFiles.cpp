// Side files of a media file: the lyrics text and the exported settings
// that travel beside it under the same name.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLConfigData.h"
#include "CVLLyricsDocument.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Files.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PractyxSettingsFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
using Song = CVLMediaController::Song;
using Keys = CVLMediaItemLocalData::Keys;

using namespace CVLMediaController_Helpers;

namespace {

// The file's path with the extension of its last component cut off; null for no URL.
QString pathWithoutExtension(const QUrl &url)
{
    if (url.isEmpty())
        return {};
    // A URL that is not a local file is compared by its path part alone.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot counts only in the last component: "/a.b/song" stays whole, as its last slash comes
    // after the dot, and "/a/song.v2.mp3" gives "/a/song.v2".
    return dot > slash ? path.left(dot) : path;
}

// Folder and name must both agree, letter case included: "/m/Song.mp3" finds "/m/Song.txt" but not
// "/n/Song.txt". The first match in the list's order wins; an empty URL means none.
QUrl sideFileFor(const QUrl &mediaURL, const QList<QUrl> &sideFiles)
{
    const QString base = pathWithoutExtension(mediaURL);
    if (base.isNull())
        return {};
    for (const QUrl &candidate : sideFiles)
        if (pathWithoutExtension(candidate) == base)
            return candidate;
    return {};
}

void setError(pf::Error *error, const pf::Error &value)
{
    if (error)
        *error = value;
}

pf::Error invalidArgument()
{
    return pf::Error::make(pf::kPOSIXErrorDomain, EINVAL);
}

} // namespace

QUrl CVLMediaController::lyricFileURLforMediaFile(const QUrl &mediaURL, const QList<QUrl> &lyricFiles)
{
    return sideFileFor(mediaURL, lyricFiles);
}

QUrl CVLMediaController::configFileURLforMediaFile(const QUrl &mediaURL, const QList<QUrl> &configFiles)
{
    return sideFileFor(mediaURL, configFiles);
}

// The checks run from cheap to costly, each with its own error, and the song is touched only after
// the text has been read and decoded. A failure at any earlier step leaves its lyrics as they
// were.
bool CVLMediaController::addLyricsFromURL(const QUrl &lyricsURL, const Song &song, pf::Error *error)
{
    if (!song) {
        setError(error, invalidArgument());
        return false;
    }
    // A URL that is not a local file gives an empty path and so ends as "No such file".
    const QString path = lyricsURL.isLocalFile() ? lyricsURL.toLocalFile() : QString();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        setError(error, pf::Error::make(pf::kPOSIXErrorDomain, ENOENT,
                                        QStringLiteral("No such file: %1").arg(info.fileName())));
        return false;
    }
    // Folders and other things that are not plain files are refused, and so is a file over the
    // limit before any of it is read. One of exactly the limit's size passes.
    if (!info.isFile() || info.size() > CVLLyricsDocument::kMaximumSize) {
        setError(error, invalidArgument());
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, pf::Error::make(pf::kPOSIXErrorDomain, EACCES, file.errorString()));
        return false;
    }
    // Never more than the limit, even when the file grew since it was measured.
    const QByteArray data = file.read(CVLLyricsDocument::kMaximumSize + 1);
    QString whyNot;
    const std::optional<QString> text = CVLLyricsDocument::plainTextFromData(data, &whyNot);
    if (!text) {
        setError(error,
                 pf::Error::make(pf::kPOSIXErrorDomain, EINVAL, QStringLiteral("%1: %2").arg(info.fileName(), whyNot)));
        return false;
    }
    bool applied = false;
    onQueueOf(song, [&] {
        QVariant value = *text;
        // Validating first keeps refused text away from the song and hands the caller the
        // validator's own error. The return leaves only the block, with applied still false.
        const pf::Status valid = song->validateValueForKey(value, Keys::lyrics);
        if (!valid.ok()) {
            setError(error, valid.error());
            return;
        }
        applied = song->setValueForKey(Keys::lyrics, value).ok();
        if (!applied)
            setError(error, invalidArgument());
    });
    return applied;
}

// Finds the song whose local asset has the same folder and name as the lyrics file, apart from the
// extension. The first such song is taken, and it is returned only if the lyrics were applied.
Song CVLMediaController::addLyricsFromMatchingAssetURL(const QUrl &lyricsURL, pf::Error *error)
{
    const QString base = pathWithoutExtension(lyricsURL);
    Song match;
    if (const auto config = configData(); config && !base.isNull()) {
        ctx::cvlPerformBlockAndWait(managedObjectContext(), [&] {
            for (const Song &song : config->mediaItems()) {
                const QUrl source(song->primitiveValueForKey(Keys::assetURL).toString());
                if (source.isLocalFile() && pathWithoutExtension(source) == base) {
                    match = song;
                    return;
                }
            }
        });
    }
    // With no match a null song is passed on, and addLyricsFromURL turns it into the
    // invalid-argument error, so the caller gets an error in that case too.
    return addLyricsFromURL(lyricsURL, match, error) ? match : nullptr;
}

// Looks through the file's entries for the one that resolves to the given song and applies its
// settings. False means that the file could not be read or held no songs.
bool CVLMediaController::readConfig(const QUrl &configURL, const Song &song, const QUrl &, pf::Error *error)
{
    const QString name = QFileInfo(configURL.path()).completeBaseName();
    pf::Error readError;
    const auto backup = PractyxSettingsFile::importUserConfig(configURL, name, &readError);
    if (!backup) {
        // A file read without error but holding no songs still failed.
        setError(error, readError.domain.isEmpty()
                            ? pf::Error::make(pf::kPOSIXErrorDomain, EINVAL, QStringLiteral("No songs in %1").arg(name))
                            : readError);
        return false;
    }
    for (const auto &entry : backup->backupItems()) {
        // An entry may come from another library, so its artist, album, title, duration and file
        // are handed over along with its ID, and each candidate is looked up in turn.
        const QVariantList candidates =
            persistentIdsForPersistentID(entry->persistentIDAsVariant(), entry->artist(), entry->albumTitle(),
                                         entry->title(), entry->playbackDuration(), entry->cachedAudioDataURL(), false);
        for (const QVariant &candidate : candidates) {
            const Song found = songCachedForPersistentID(candidate.toMap().value(kCandidatePersistentIDKey));
            // Songs are compared by identity: the candidate must be the very object that was
            // passed in, not one with like values.
            if (found && song && found == song) {
                // The dictionary adopts a persistent ID only when no other song holds it.
                QStringList refused;
                onQueueOf(song, [&] {
                    CVLMediaItemLocalData_Dictionary::updateWithDictionary(*song, entry->itemDictionary(), &refused);
                });
                if (!refused.isEmpty())
                    PF_LOG(QStringLiteral("%1: values not applied: %2").arg(name, refused.join(QStringLiteral(", "))));
                // The first entry that fits ends the search. Values the song refused are logged
                // and do not make the import fail.
                return true;
            }
        }
    }
    // A readable file with no entry for this song counts as a success and leaves the song
    // unchanged.
    return true;
}
