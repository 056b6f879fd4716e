/*
 * Turns a backup's dictionary into songs and playlists on demand and works out in the background
 * which songs can be restored. Data flows from track maps to unique items to playlist nodes, each
 * stage cached in an optional field and built under m_lock. Decoding the items triggers a status
 * pass, but only while needRestorableStatus is above zero. The pass takes its inputs under the
 * lock, asks the matcher about the songs without it, and gives up as soon as the generation number
 * has moved on. Hooks shared by all backups have a lock of their own.
 */
#include "PractyxCloudBackupData.h"

#include "PractyxCloudBackupDocument.h"

#include "Assert.h"
#include "Log.h"
#include "NSData_HMAC.h"
#include "Object.h"
#include "UserDefaults.h"

#include <QLocale>

namespace {

bool dataValueAbsent(const QVariant &value)
{
    // A QVariant that holds a nullptr counts as absent too, besides what isNilOrNull recognises.
    return pf::isNilOrNull(value) || value.typeId() == QMetaType::Nullptr;
}

std::mutex &hooksLock()
{
    // Guards both shared hooks below; like them it is a function-local static, built on first use
    // and so independent of start-up order.
    static std::mutex lock;
    return lock;
}

PractyxCloudBackupData::SongMatcher &defaultMatcher()
{
    static PractyxCloudBackupData::SongMatcher matcher;
    return matcher;
}

PractyxCloudBackupData::BadDocumentHandler &badDocumentHandler()
{
    static PractyxCloudBackupData::BadDocumentHandler handler;
    return handler;
}

QList<QVariantMap> mapsOf(const QVariant &value)
{
    QList<QVariantMap> tracks;
    // The type must match exactly: a value of another type gives an empty list and is not
    // converted.
    if (value.typeId() != QMetaType::QVariantList)
        return tracks;
    for (const QVariant &entry : value.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            tracks.append(entry.toMap());
    return tracks;
}

} // namespace

std::shared_ptr<PractyxCloudBackupData>
PractyxCloudBackupData::practyxCloudBackupDataWithKey(const QString &key, const QVariantMap &dictionary)
{
    // The object must be owned by a shared_ptr, because starting a status pass calls
    // shared_from_this.
    auto data = std::make_shared<PractyxCloudBackupData>();
    data->m_key = key;
    data->m_dictionary = dictionary;
    // The songs are the bulk of a backup: one that can read them again from
    // its file does not hold them.
    if (dictionary.contains(kCompressedFileURLKey))
        data->m_dictionary.remove(kTrackDataKey);
    const QVariant autoImport = pf::UserDefaults::standardUserDefaults()->objectForKey(kAutoImportDefaultsKey);
    // The default is read once, here; later changes to it reach this backup only through
    // setAutoImportIfNecessary.
    data->m_autoImport = dataValueAbsent(autoImport) || autoImport.toBool();
    return data;
}

std::shared_ptr<pf::DispatchQueue> PractyxCloudBackupData::updateStatusBackgroundQueue()
{
    static const auto queue = pf::DispatchQueue::create(QStringLiteral("updateStatusBackgroundQueue"));
    return queue;
}

void PractyxCloudBackupData::setDefaultSongMatcher(SongMatcher matcher)
{
    std::lock_guard lock(hooksLock());
    defaultMatcher() = std::move(matcher);
}

void PractyxCloudBackupData::setBadDocumentHandler(BadDocumentHandler handler)
{
    std::lock_guard lock(hooksLock());
    badDocumentHandler() = std::move(handler);
}

void PractyxCloudBackupData::setSongMatcher(SongMatcher matcher)
{
    std::lock_guard lock(m_lock);
    m_matcher = std::move(matcher);
}

void PractyxCloudBackupData::setChangeObserver(ChangeObserver observer)
{
    std::lock_guard lock(m_lock);
    m_observer = std::move(observer);
}

void PractyxCloudBackupData::announce(const QString &key)
{
    ChangeObserver observer;
    {
        // The observer is copied and called after this lock is released, so a slow one does not
        // hold up other threads, and it may replace itself.
        std::lock_guard lock(m_lock);
        observer = m_observer;
    }
    if (observer)
        observer(key);
}

QString PractyxCloudBackupData::backupName() const
{
    const QVariant value = m_dictionary.value(kBackupNameKey);
    return dataValueAbsent(value) ? QString() : value.toString();
}

QString PractyxCloudBackupData::hostName() const
{
    const QVariant value = m_dictionary.value(kHostNameKey);
    return dataValueAbsent(value) ? QString() : value.toString();
}

QDateTime PractyxCloudBackupData::dateCreated() const
{
    // The stored number is seconds since the start of 2001 in UTC: 86400.5 gives 2 January 2001,
    // 00:00:00.500. A missing date reads as the reference itself.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QVariant value = m_dictionary.value(kDateCreatedKey);
    return dataValueAbsent(value) ? reference : reference.addMSecs(qint64(value.toDouble() * 1000.0));
}

QString PractyxCloudBackupData::dateCreatedFormatted() const
{
    return QLocale().toString(dateCreated().toLocalTime(), QLocale::ShortFormat);
}

QVariantMap PractyxCloudBackupData::configDataDictionary() const
{
    const QVariant value = m_dictionary.value(kConfigDataKey);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

quint64 PractyxCloudBackupData::numberOfEqualizerPresets() const
{
    const QVariant presets = configDataDictionary().value(kEqualizerPresetsKey);
    return presets.typeId() == QMetaType::QVariantList ? quint64(presets.toList().size()) : 0;
}

// Needs m_lock held by the caller. Looks in the cache, then the dictionary, then the file. No
// value means the songs could not be had, which differs from an empty list, a valid result that is
// cached.
std::optional<QList<QVariantMap>> PractyxCloudBackupData::trackDataLocked()
{
    if (m_trackData)
        return m_trackData;
    // Holds for a backup without a file location, since the factory drops the songs only when
    // there is one.
    if (m_dictionary.contains(kTrackDataKey)) {
        m_trackData = mapsOf(m_dictionary.value(kTrackDataKey));
        return m_trackData;
    }
    const QVariant location = m_dictionary.value(kCompressedFileURLKey);
    if (!location.isValid())
        return std::nullopt;
    const QUrl url = location.toUrl();
    auto document = std::make_shared<PractyxCloudBackupDocument>(url);
    pf::Error error;
    // Only a successful read fills m_trackData, so after a failure the next call here opens the
    // file again.
    if (document->readFromURL(url, &error, pf::DispatchQueue::global(pf::DispatchQueue::Priority::Background))) {
        m_trackData = mapsOf(document->backupDictionary()->value(kTrackDataKey));
        return m_trackData;
    }
    // Only a file whose inflation or decoding failed just now is bad; one
    // another process is inflating, or one that cannot be read at all right
    // now, is tried again later.
    const bool damaged = error.domain == pf::kPOSIXErrorDomain &&
                         (error.code == PractyxCloudBackupDocument::kCouldNotDecompressErrorCode ||
                          error.userInfo.contains(NSData_HMAC::kZlibErrorKey));
    PF_LOG(QStringLiteral("Cannot read the songs of %1: %2").arg(m_key, error.description()));
    if (damaged) {
        // The handler is copied so that it runs outside hooksLock. The caller's m_lock is still
        // held at that point; being recursive, it lets the handler call back into this backup on
        // the same thread.
        BadDocumentHandler handler;
        {
            std::lock_guard lock(hooksLock());
            handler = badDocumentHandler();
        }
        if (handler)
            handler(document, error);
    }
    return std::nullopt;
}

QList<QVariantMap> PractyxCloudBackupData::trackDataArray()
{
    std::lock_guard lock(m_lock);
    return trackDataLocked().value_or(QList<QVariantMap>());
}

QList<PractyxCloudBackupItemRef> PractyxCloudBackupData::backupItemsLocked(bool *decodedNow)
{
    // Needs m_lock held by the caller. decodedNow is set only if this call did the decoding, and
    // may be null.
    if (!m_items) {
        QList<PractyxCloudBackupItemRef> items;
        PractyxCloudBackupPlaylist::ItemIndex seen;
        for (const QVariantMap &track : trackDataLocked().value_or(QList<QVariantMap>())) {
            auto item = PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(track);
            // The first of equal songs wins and keeps its place: tracks A, B, A give A, B.
            if (seen.insert(item).second)
                items.append(std::move(item));
        }
        m_items = std::move(items);
        if (decodedNow)
            *decodedNow = true;
    }
    return *m_items;
}

QList<PractyxCloudBackupItemRef> PractyxCloudBackupData::backupItems()
{
    bool decodedNow = false;
    QList<PractyxCloudBackupItemRef> items;
    {
        std::lock_guard lock(m_lock);
        items = backupItemsLocked(&decodedNow);
    }
    // The pass is requested after the lock is released, and only by the call that decoded, so
    // repeated reads do not restart it.
    if (decodedNow)
        updateIsRestorableStatusOnBackupItems();
    return items;
}

void PractyxCloudBackupData::buildPlaylistsLocked()
{
    if (m_playlists)
        return;
    bool decodedNow = false;
    const auto items = backupItemsLocked(&decodedNow);
    m_playlists = PractyxCloudBackupPlaylist::playlistsFromConfigDictionary(m_dictionary, items);
    // Works on a copy, so m_playlists keeps the All Tunes node: from [All Tunes, P1, P2] it holds
    // all three, while the rest becomes [P1, P2]. Without such a node allTunes stays null.
    QList<PractyxCloudBackupPlaylistRef> rest = *m_playlists;
    PractyxCloudBackupPlaylistRef allTunes;
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i]->playlistType() == PractyxCloudBackupPlaylist::TypeAllTunes) {
            allTunes = rest.takeAt(i);
            break;
        }
    // Nodes handed out before a flush stay the ones the window shows.
    if (!m_allTunes)
        m_allTunes = allTunes;
    if (!m_playlistsNoAllTunes)
        m_playlistsNoAllTunes = rest;
    if (decodedNow)
        updateIsRestorableStatusOnBackupItems(); // only posts the pass
}

QList<PractyxCloudBackupPlaylistRef> PractyxCloudBackupData::backupPlaylists()
{
    std::lock_guard lock(m_lock);
    buildPlaylistsLocked();
    return *m_playlists;
}

PractyxCloudBackupPlaylistRef PractyxCloudBackupData::allTunesPlaylist()
{
    std::lock_guard lock(m_lock);
    // After a flush the kept node is returned without decoding the backup again.
    if (!m_allTunes)
        buildPlaylistsLocked();
    return m_allTunes;
}

QList<PractyxCloudBackupPlaylistRef> PractyxCloudBackupData::backupPlaylistsNoAllTunes()
{
    std::lock_guard lock(m_lock);
    if (!m_playlistsNoAllTunes)
        buildPlaylistsLocked();
    return *m_playlistsNoAllTunes;
}

void PractyxCloudBackupData::flushBackupItems()
{
    std::lock_guard lock(m_lock);
    // Without a file nothing is released, and the cached lists stay as they are.
    if (!hasCompressedFile())
        return;
    m_trackData.reset();
    m_items.reset();
    m_playlists.reset();
}

std::optional<pf::Predicate> PractyxCloudBackupData::backupItemFilterPredicateForString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The template is parsed once and the typed text only fills $FILTER, so quotes or operators in
    // it are matched as plain characters.
    static const pf::Result<pf::Predicate> parsed = pf::Predicate::predicateWithFormat(kFilterTemplate);
    if (!PF_ASSERT(parsed.ok(), "the filter template does not parse: %@", parsed.error().description()))
        return std::nullopt;
    return parsed->predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), text}});
}

QList<PractyxCloudBackupItemRef> PractyxCloudBackupData::backupItemsMatching(const QString &text)
{
    const QList<PractyxCloudBackupItemRef> items = backupItems();
    const auto predicate = backupItemFilterPredicateForString(text);
    if (!predicate)
        return items;
    QList<PractyxCloudBackupItemRef> matching;
    for (const auto &item : items) {
        // The keys have to be the names used in the filter template, or the predicate finds no
        // values to compare.
        const QVariantMap fields{{PractyxCloudBackupItem::kTitleKey, item->title()},
                                 {PractyxCloudBackupItem::kArtistKey, item->artist()},
                                 {PractyxCloudBackupItem::kAlbumTitleKey, item->albumTitle()}};
        if (predicate->evaluateWithObject(fields))
            matching.append(item);
    }
    return matching;
}

void PractyxCloudBackupData::setAutoImportIfNecessary(bool value)
{
    // exchange returns the previous value, so setting the same value again ends here.
    if (m_autoImport.exchange(value) == value)
        return;
    bool decoded;
    {
        std::lock_guard lock(m_lock);
        decoded = m_items.has_value();
    }
    // Undecoded songs have no status to renew; decoding them later requests a pass with the new
    // setting.
    if (decoded)
        updateIsRestorableStatusOnBackupItems();
}

void PractyxCloudBackupData::setNeedRestorableStatus(qint64 count)
{
    // With 0 stored, a given -1 is clamped to 0, equals the stored value and changes nothing. The
    // new count must be stored before a pass is requested, because the request is ignored while
    // the count is 0.
    const qint64 stored = std::max<qint64>(count, 0);
    if (m_needRestorableStatus.exchange(stored) == stored)
        return;
    announce(kNeedRestorableStatusKey);
    // The value counts, not the direction: going from 2 down to 1 starts a pass as well, while
    // going from 1 up to 2 does not.
    if (count == 1)
        updateIsRestorableStatusOnBackupItems();
    else if (count <= 0)
        ++m_generation;
}

void PractyxCloudBackupData::setProgress(float value)
{
    if (m_progress.exchange(value) != value)
        announce(kRestorableStatusUpdateProgressKey);
}

void PractyxCloudBackupData::updateIsRestorableStatusOnBackupItems()
{
    if (m_needRestorableStatus.load() == 0)
        return;
    // Raising the number makes passes already queued or running out of date. The captured
    // shared_ptr keeps the backup alive until the queued one has finished.
    const quint64 generation = ++m_generation;
    updateStatusBackgroundQueue()->async([self = shared_from_this(), generation] { self->runStatusPass(generation); });
}

void PractyxCloudBackupData::runStatusPass(quint64 generation)
{
    const auto current = [&] { return m_generation.load() == generation; };
    // A pass overtaken while it waited in the queue ends before it touches even the progress.
    if (!current())
        return;
    setProgress(0);
    SongMatcher matcher;
    {
        std::lock_guard lock(m_lock);
        matcher = m_matcher;
    }
    // The backup's own matcher goes first; the shared one is the fallback. With neither, all songs
    // end up as unavailable.
    if (!matcher) {
        std::lock_guard lock(hooksLock());
        matcher = defaultMatcher();
    }
    QList<PractyxCloudBackupItemRef> items;
    {
        std::lock_guard lock(m_lock);
        // Passes null because this pass is already the one that sets the status; requesting
        // another would raise the generation and cancel it.
        items = backupItemsLocked(nullptr);
    }
    const bool searchMusicLibrary = m_autoImport.load();
    const qsizetype n = items.size();
    qsizetype done = 0;
    for (const auto &item : items) {
        const QVariantList matches = matcher ? matcher(*item, searchMusicLibrary) : QVariantList();
        int type = PractyxCloudBackupItem::RestorationUnavailable;
        // Only the first match decides, and one without a "matchType" counts as coming from the
        // music folder.
        if (!matches.isEmpty())
            type = matches.first().toMap().value(QStringLiteral("matchType")).toString() == QLatin1String("mild")
                       ? PractyxCloudBackupItem::RestorationInLibrary
                       : PractyxCloudBackupItem::RestorationFromMusicLibrary;
        // Checked again after the matcher, which may take long, so that an outdated result is not
        // written over a newer pass's work.
        if (!current())
            return;
        item->setRestorationType(type);
        ++done;
        // The division is never by zero, as the loop runs only with songs present: four songs give
        // 0.25, 0.5, 0.75 and 1.
        setProgress(float(done) / float(n));
    }
    if (!current())
        return;
    const QList<PractyxCloudBackupPlaylistRef> top = backupPlaylists();
    // Done for the whole top level before the counting starts, since the restoration types the
    // counts depend on have just been written.
    for (const auto &node : top)
        node->setItemsCounted(false);
    // A playlist counts as one, however many of its songs are missing; a folder or group adds its
    // own totals. One playlist with 3 missing songs and a folder reporting 4 and 2 make 5
    // playlists, 3 of them incomplete. Other node types add nothing.
    quint64 playlists = 0, incomplete = 0;
    for (const auto &node : top) {
        if (!current())
            return;
        const int type = node->playlistType();
        if (type == PractyxCloudBackupPlaylist::TypePlaylist || type == PractyxCloudBackupPlaylist::TypeAllTunes ||
            type == PractyxCloudBackupPlaylist::TypeAllTunesWithMarks) {
            playlists += 1;
            incomplete += node->incompleteItemsCount() != 0 ? 1 : 0;
        } else if (type == PractyxCloudBackupPlaylist::TypeFolder || type == PractyxCloudBackupPlaylist::TypeGroup) {
            playlists += node->itemsCount();
            incomplete += node->incompleteItemsCount();
        }
    }
    if (!current())
        return;
    // Each count is stored before its announcement, so the observer reads the new value. Both are
    // announced at the end of a completed pass even if unchanged.
    m_playlistCount = playlists;
    announce(kPlaylistCountKey);
    m_incompletePlaylistsCount = incomplete;
    announce(kIncompletePlaylistsCountKey);
    // Matters for a backup without songs, whose progress would otherwise stay at 0; after a loop
    // over songs it is already 1 and nothing is announced.
    setProgress(1);
}

QList<PractyxCloudBackupTreeItemRef> PractyxCloudBackupData::treeChildren()
{
    // An unselected backup shows no children, and asking for them does not cause its songs to be
    // decoded.
    if (!selected())
        return {};
    const auto nodes = backupPlaylistsNoAllTunes();
    return QList<PractyxCloudBackupTreeItemRef>(nodes.cbegin(), nodes.cend());
}
