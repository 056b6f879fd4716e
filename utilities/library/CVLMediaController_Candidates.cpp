// Songs, and music-library items, that could be the song an entry from
// elsewhere describes (a backup, a settings file, a track dictionary) when its
// persistent ID names none of ours: candidates ordered by how close their
// duration is to the entry's.
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLIMediaItem.h"
#include "CVLIMediaQuery.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "Format.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSString_CVLDrawing.h"
#include "PractyxCloudBackupItem.h"

#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ctx = NSManagedObjectContext_Enhancements;
namespace import = CVLMediaItemLocalData_Import;
using Song = CVLMediaController::Song;
using MediaItem = CVLMediaController::MediaItem;

using namespace CVLMediaController_Helpers;

namespace {

// Texts the music library and tag readers put where an artist or album is
// missing; searching for them would narrow the search to nothing useful.
const QStringList &artistPlaceholders()
{
    // Built on the first call and shared by reference from then on. Several languages stand side
    // by side, so the match does not depend on the language in use when the search runs.
    static const QStringList texts = {
        QStringLiteral("Unknown Artist"),
        QStringLiteral("Artiste inconnu"),
        QStringLiteral("Unbekannter Künstler"),
        QStringLiteral("未知のアーティスト"),
        QStringLiteral("Artista desconocido"),
        QStringLiteral("Unknown"),
        QStringLiteral("(null)"),
        QStringLiteral(""),
    };
    return texts;
}

const QStringList &albumPlaceholders()
{
    static const QStringList texts = {
        QStringLiteral("Unknown Album"),
        QStringLiteral("Album inconnu"),
        QStringLiteral("Unbekanntes Album"),
        QStringLiteral("不明のアルバム"),
        QStringLiteral("Álbum desconocido"),
        QStringLiteral("Unknown"),
        QStringLiteral("(null)"),
        QStringLiteral(""),
    };
    return texts;
}

// Answers a null string for a placeholder because both searches below test isNull() to decide
// whether a condition on artist or album goes in at all. A real name comes back unchanged.
QString withoutPlaceholder(const QString &text, const QStringList &placeholders)
{
    if (text.isNull())
        return {};
    for (const QString &placeholder : placeholders)
        if (text == placeholder) // exact: the same words in another case are a real name
            return {};
    return text;
}

// One shape for the results of both searches, which the sort reads back by key. Without a delta
// the key is left out rather than set to 0, so "not measured" can be told from "exact match".
QVariantMap candidate(const QVariant &persistentID, const QString &matchType, std::optional<double> delta)
{
    QVariantMap c{{CVLMediaController::kCandidatePersistentIDKey, persistentID},
                  {CVLMediaController::kCandidateMatchTypeKey, matchType}};
    if (delta)
        c.insert(CVLMediaController::kCandidateDeltaDurationKey, *delta);
    return c;
}

// How far a song of ours is from the expected duration, by how far its
// import got: a song that never imported stays a candidate but sorts last.
double distanceForSong(const Song &song, double expected)
{
    const unsigned status = import::importStatus(*song);
    const double duration = import::playbackDurationAsInterval(*song);
    const double d = std::fabs(duration - expected);
    switch (status) {
    case import::ImportStatusReadyToPlay:
        return d;
    case import::ImportStatusUninitialized:
    case import::ImportStatusInvalidFile:
    case import::ImportStatusFailed:
        // DBL_MAX is finite and survives the rounding in the sort: such songs tie with each other
        // behind those with a real distance, and keep their order.
        return DBL_MAX;
    default:
        // In the remaining states a duration of 0 is not held against the song: with 200 seconds
        // expected it scores 0, not 200. A duration of 198 gives the usual distance of 2.
        return duration != 0 ? d : 0;
    }
}

} // namespace

QString CVLMediaController::artistToSearchForFromString(const QString &artist)
{
    return withoutPlaceholder(artist, artistPlaceholders());
}

QString CVLMediaController::albumToSearchForFromString(const QString &album)
{
    return withoutPlaceholder(album, albumPlaceholders());
}

// Has to run on the context's queue; persistentIdsForPersistentID sees to that. The candidates
// come back in the order of the fetch, each with its distance, and the caller sorts them. Without
// a title there is no search, since artist and album alone would match every song of an album.
QVariantList CVLMediaController::persistentIdsFromLocalDataForArtist(const QString &artist, const QString &album,
                                                                     const QString &title,
                                                                     const QVariant &expectedDuration,
                                                                     const QString &cachedAudioDataURL,
                                                                     const Context &context)
{
    if (title.isNull() || !context)
        return {};
    QString format = QStringLiteral("(title ==[cd] %@)");
    QVariantList arguments{title};
    // Each condition adds its %@ and its argument together, so the two stay in the same order. A
    // null artist or album adds neither. The [cd] ignores case and accents: "Cafe" also finds
    // "Café".
    if (!artist.isNull()) {
        format += QStringLiteral(" AND (artist ==[cd] %@)");
        arguments.append(artist);
    }
    if (!album.isNull()) {
        format += QStringLiteral(" AND (albumTitle ==[cd] %@)");
        arguments.append(album);
    }
    const auto predicate = pf::Predicate::predicateWithFormat(format, arguments);
    if (!predicate.ok()) {
        pf::log(__func__,
                pf::format("fetchRequest: %@\nException: %@\nArtist: %@\nAlbum: %@\nPredicate: %@",
                           CVLMediaItemLocalData::kEntityName, predicate.error().description(), artist, album, format));
        return {};
    }
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    request.predicate = predicate.value();
    auto fetched = context->executeFetchRequest(request);
    if (!fetched.ok())
        return {};
    QList<pf::ManagedObjectRef> objects = fetched.value();
    if (objects.isEmpty() && !cachedAudioDataURL.isEmpty()) {
        // The title may have changed since; the library file's name has not.
        const QString fileName =
            QLatin1Char('/') + cachedAudioDataURL.mid(cachedAudioDataURL.lastIndexOf(QLatin1Char('/')) + 1);
        // The slash in front makes the whole file name count: "/song.m4a" finds a path ending in
        // "/song.m4a" but not one ending in "/mysong.m4a". If the URL has no slash, lastIndexOf
        // gives -1 and mid(0) takes all of it.
        pf::FetchRequest byName;
        byName.entityName = CVLMediaItemLocalData::kEntityName;
        byName.predicate = cachedPredicate(QStringLiteral("kCachedAudioDataURLEndsWithPredicate"),
                                           QStringLiteral("cachedAudioDataURL endswith $FILENAME"))
                               .predicateWithSubstitutionVariables({{QStringLiteral("FILENAME"), fileName}});
        fetched = context->executeFetchRequest(byName);
        if (!fetched.ok())
            return {};
        objects = fetched.value();
    }
    // An entry without a duration counts as 0 seconds, so for a song that is ready to play the
    // distance becomes its own length and shorter songs sort first.
    const double expected =
        expectedDuration.isValid() && !pf::isNilOrNull(expectedDuration) ? expectedDuration.toDouble() : 0.0;
    QVariantList candidates;
    for (const auto &object : objects) {
        const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object);
        if (song)
            candidates.append(candidate(song->persistentID(), kMatchTypeMild, distanceForSong(song, expected)));
    }
    return candidates;
}

QVariantList CVLMediaController::persistentIdsForPersistentID(const QVariant &persistentID, const QString &artist,
                                                              const QString &album, const QString &title,
                                                              const QVariant &expectedDuration,
                                                              const QString &cachedAudioDataURL, bool searchiTunes)
{
    // An ID that is already one of ours settles the matter: one candidate, no delta, no search.
    if (persistentID.isValid() && !pf::isNilOrNull(persistentID) && songCachedForPersistentID(persistentID))
        return {candidate(persistentID, kMatchTypeMild, std::nullopt)};

    const QString cleanArtist = artistToSearchForFromString(artist);
    const QString cleanAlbum = albumToSearchForFromString(album);
    QVariantList local;
    // The block fills `local` by reference and the list is used further down, so this has to be
    // the waiting form of the call.
    if (const auto context = managedObjectContext())
        ctx::cvlPerformBlockAndWait(context, [&] {
            local = persistentIdsFromLocalDataForArtist(cleanArtist, cleanAlbum, title, expectedDuration,
                                                        cachedAudioDataURL, context);
        });

    QVariantList candidates;
    if (searchiTunes) {
        const double expected =
            expectedDuration.isValid() && !pf::isNilOrNull(expectedDuration) ? expectedDuration.toDouble() : 0.0;
        const MediaItem known = mpMediaItemFromPersistentID(persistentID);
        std::lock_guard lock(m_mpMediaLibraryLock);
        QList<MediaItem> items;
        // The item the ID names is taken without a query only while its title, artist and album
        // still agree with the entry. An ID that now belongs to another song, or to a cloud item,
        // falls through to the search by text.
        if (known && !known->cvlIsCloudItem() && known->cvlTitleAsString() == title &&
            NSString_CVLDrawing::string(known->cvlArtistAsString(), cleanArtist) &&
            NSString_CVLDrawing::string(known->cvlAlbumAsString(), cleanAlbum)) {
            items.append(known);
        } else if (!title.isNull()) {
            CVLIMediaQuery::Predicates predicates;
            predicates.append(CVLIMediaPropertyPredicate::predicateWithValue(title, CVLIMediaItemPropertyTitle, 0));
            if (!cleanArtist.isNull())
                predicates.append(
                    CVLIMediaPropertyPredicate::predicateWithValue(cleanArtist, CVLIMediaItemPropertyArtist, 0));
            if (!cleanAlbum.isNull())
                predicates.append(
                    CVLIMediaPropertyPredicate::predicateWithValue(cleanAlbum, CVLIMediaItemPropertyAlbumTitle, 0));
            items = CVLIMediaQuery::initWithFilterPredicates(predicates)->items();
        }
        for (const MediaItem &item : items) {
            // Cloud items are dropped here too, because the query can return them although the
            // shortcut above refuses them.
            if (!item || item->cvlIsCloudItem())
                continue;
            const double duration = item->valueForProperty(CVLIMediaItemPropertyPlaybackDuration).toDouble();
            candidates.append(
                candidate(item->cvlPersistentIDAsNumber(), kMatchTypeITunes, std::fabs(duration - expected)));
        }
    }
    candidates.append(local);

    // Whole seconds decide; within a second our own songs come first.
    const auto rounded = [](const QVariant &c) {
        return std::round(c.toMap().value(kCandidateDeltaDurationKey).toDouble());
    };
    // Rounding puts the candidates into fixed groups, which keeps the order consistent; a test
    // such as "less than a second apart" would not be transitive. A song of ours off by 0.6 and a
    // library item off by 1.4 both round to 1, so ours goes first, but a library item off by 0.4
    // rounds to 0 and beats both. The stable sort leaves ties in the order found.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QVariant &a, const QVariant &b) {
        const double ra = rounded(a), rb = rounded(b);
        if (ra != rb)
            return ra < rb;
        const bool mildA = a.toMap().value(kCandidateMatchTypeKey).toString() == kMatchTypeMild;
        const bool mildB = b.toMap().value(kCandidateMatchTypeKey).toString() == kMatchTypeMild;
        return mildA && !mildB;
    });
    return candidates;
}

std::function<QVariantList(const PractyxCloudBackupItem &, bool)> CVLMediaController::backupSongMatcher()
{
    // The matcher can outlive the controller, so it holds a weak reference and answers with an
    // empty list once the controller is gone. shared_from_this() needs the controller to be owned
    // by a shared_ptr already.
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    return [weakSelf](const PractyxCloudBackupItem &entry, bool searchMusicLibrary) {
        const auto self = weakSelf.lock();
        if (!self)
            return QVariantList();
        return self->persistentIdsForPersistentID(entry.persistentIDAsVariant(), entry.artist(), entry.albumTitle(),
                                                  entry.title(), entry.playbackDuration(), entry.cachedAudioDataURL(),
                                                  searchMusicLibrary);
    };
}
