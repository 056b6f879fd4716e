/*
 * Keeps what was read from one music folder in memory and in an SQLite file. Opening checks the
 * file and its identity rows, then loads the usable rows into hashes, and lookups answer from
 * those hashes without touching the database. A newly read file enters the hashes at once and also
 * a pending map, which is written in batches, one transaction each. Saving a snapshot first writes
 * what is pending, then removes the rows of vanished files and stores the encoded snapshot in a
 * second transaction. Rows that are stale or lost only cost another reading of their files.
 */
#include "MusicLibraryCache.h"

#include "Log.h"
#include "MusicFileAccess.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStandardPaths>

#include <QSet>

#include <sqlite3.h>
#include <taglib.h>

namespace pf {

// The snapshot's parts as the cache keeps them.
static QDataStream &operator<<(QDataStream &out, const MusicLibraryItem &item)
{
    // The order and width of these fields are the stored format: the reading operator must follow
    // the same sequence, and a change needs a new kCacheFormat. Plain ints go out as qint32 to fix
    // their width. beatsPerMinute, lyrics, isCloudItem, hasProtectedAsset and artworkData are not
    // written, so a decoded item has their defaults.
    out << item.persistentID << item.title << item.artist << item.album << item.albumArtist << qint32(item.trackNumber)
        << item.totalTime << item.playbackDuration << item.filePath << qint32(item.mediaKind) << item.mediaType
        << qint32(item.artworkCount) << item.artworkFilePath;
    return out;
}

// These operators stand in pf itself because Qt's QList operators find them by argument-dependent
// lookup in the namespace of the element type. In the unnamed namespace below they would not be
// found.
static QDataStream &operator>>(QDataStream &in, MusicLibraryItem &item)
{
    qint32 track = 0, kind = 0, artwork = 0;
    in >> item.persistentID >> item.title >> item.artist >> item.album >> item.albumArtist >> track >> item.totalTime >>
        item.playbackDuration >> item.filePath >> kind >> item.mediaType >> artwork >> item.artworkFilePath;
    item.trackNumber = track;
    item.mediaKind = kind;
    item.artworkCount = artwork;
    // Derived rather than stored: the 0x800 of a music video lies within 0xFF00 and gives true,
    // the 0x1 of music gives false.
    item.isVideo = (item.mediaType & 0xFF00) != 0;
    return in;
}

static QDataStream &operator<<(QDataStream &out, const MusicLibraryPlaylist &playlist)
{
    out << playlist.persistentID << playlist.parentID << playlist.name << qint32(playlist.kind)
        << qint32(playlist.distinguishedKind) << playlist.isVisible << playlist.itemIDs << playlist.filePath;
    return out;
}

static QDataStream &operator>>(QDataStream &in, MusicLibraryPlaylist &playlist)
{
    // Read into 32-bit locals to match the qint32 casts of the writing side, then widened to the
    // int fields.
    qint32 kind = 0, distinguished = 0;
    in >> playlist.persistentID >> playlist.parentID >> playlist.name >> kind >> distinguished >> playlist.isVisible >>
        playlist.itemIDs >> playlist.filePath;
    playlist.kind = kind;
    playlist.distinguishedKind = distinguished;
    return in;
}

namespace {

// Grows when what the cache holds or how fields are read changes.
constexpr int kCacheFormat = 1;
// Pinned so that stored bytes keep their meaning when the program is built with a newer Qt, whose
// default encoding may differ.
constexpr int kStreamVersion = QDataStream::Qt_6_0;
// Counts items and playlists together. It bounds how many readings an abrupt end can lose, without
// paying for a transaction per file.
constexpr int kPendingBatch = 256;

// The version of the headers this was compiled with. It is one of the identity values in meta, so
// a build with another TagLib, which may read tags differently, starts the cache anew.
QByteArray tagLibVersion()
{
    return QByteArray::number(TAGLIB_MAJOR_VERSION) + '.' + QByteArray::number(TAGLIB_MINOR_VERSION) + '.' +
           QByteArray::number(TAGLIB_PATCH_VERSION);
}

// Owns one prepared statement for the length of a scope. Callers test ok() first, number
// parameters from 1 but result columns from 0, and call reset() before running the statement
// again.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    void bind(int i, const QByteArray &blob)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the array may go away
        // before the statement runs.
        sqlite3_bind_blob(m_statement, i, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_statement, i, value); }
    void bindText(int i, const QString &text)
    {
        // Null and empty stay apart in the table: a null text means that the file states none, and
        // text() turns NULL back into a null string.
        if (text.isNull()) {
            sqlite3_bind_null(m_statement, i);
        } else {
            const QByteArray utf8 = text.toUtf8();
            sqlite3_bind_text(m_statement, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }
    // For statements that return no rows. row() is for queries, and is false at the end of the
    // result and on an error alike.
    bool step() { return sqlite3_step(m_statement) == SQLITE_DONE; }
    bool row() { return sqlite3_step(m_statement) == SQLITE_ROW; }
    void reset()
    {
        // sqlite3_reset leaves the bound values in place. They are cleared as well, so that no
        // value of one row can carry over into the next.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    QByteArray blob(int i) const
    {
        // SQLite answers a null pointer for a zero-length blob as well as for NULL, so both come
        // back as an empty array.
        const void *data = sqlite3_column_blob(m_statement, i);
        return data ? QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_statement, i)) : QByteArray();
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_statement, i); }
    QString text(int i) const
    {
        // The type is asked before the text is fetched, because fetching may convert the column
        // and the type is undefined after that.
        if (sqlite3_column_type(m_statement, i) == SQLITE_NULL)
            return {};
        // Fetched before the byte count, so that the count is that of the UTF-8 form.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, i));
        return QString::fromUtf8(data ? data : "", sqlite3_column_bytes(m_statement, i));
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// Flattens the two maps into parallel lists: the key at index i belongs to the value at index i.
// decodeSnapshot() reads the seven parts back in the same order.
QByteArray encodeSnapshot(const MusicFolderSnapshot &snapshot)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << snapshot.items << snapshot.playlists << snapshot.filteredFiles;
    QList<QByteArray> paths;
    QList<quint64> ids;
    for (auto it = snapshot.relativePaths.cbegin(); it != snapshot.relativePaths.cend(); ++it) {
        ids.append(it.key());
        paths.append(it.value());
    }
    out << ids << paths;
    QList<QByteArray> stampPaths;
    QList<qint64> stampValues;
    for (auto it = snapshot.stamps.cbegin(); it != snapshot.stamps.cend(); ++it) {
        stampPaths.append(it.key());
        // Three numbers per path, so two stamps give six. The unsigned inode is stored as signed;
        // the cast back on reading restores the same 64 bits, even for values above 2^63.
        stampValues << it->size << it->mtimeNs << qint64(it->inode);
    }
    out << stampPaths << stampValues;
    return bytes;
}

std::optional<MusicFolderSnapshot> decodeSnapshot(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    MusicFolderSnapshot snapshot;
    QList<quint64> ids;
    QList<QByteArray> paths;
    QList<QByteArray> stampPaths;
    QList<qint64> stampValues;
    in >> snapshot.items >> snapshot.playlists >> snapshot.filteredFiles >> ids >> paths >> stampPaths >> stampValues;
    // Damaged bytes may still decode into lists of unequal length, so the sizes are compared
    // before the loops below index one list by the other.
    if (in.status() != QDataStream::Ok || ids.size() != paths.size() || stampValues.size() != 3 * stampPaths.size())
        return std::nullopt;
    for (qsizetype i = 0; i < ids.size(); ++i)
        snapshot.relativePaths.insert(ids[i], paths[i]);
    // The stamp of path i starts at 3 * i: for the second path, i = 1, size, mtime and inode are
    // at 3, 4 and 5.
    for (qsizetype i = 0; i < stampPaths.size(); ++i)
        snapshot.stamps.insert(stampPaths[i],
                               {stampValues[3 * i], stampValues[3 * i + 1], quint64(stampValues[3 * i + 2])});
    // The flag is not part of the encoding and is set here for whatever was stored, so only
    // complete snapshots may be given to saveSnapshot().
    snapshot.complete = true;
    return snapshot;
}

// Tells whether a stored row could have come from a proper reading. Ringtones and unknown kinds
// fail, as does a text longer than kMaximumTextLength.
bool inRange(const MusicLibraryCache::ItemRow &row)
{
    const MusicLibraryItem &item = row.item;
    const auto textOk = [](const QString &text) { return text.size() <= MusicLibrary::kMaximumTextLength; };
    const bool kindOk = item.mediaKind == MusicMediaKind::Song || item.mediaKind == MusicMediaKind::Audiobook ||
                        item.mediaKind == MusicMediaKind::MusicVideo;
    // The limit of 2^40 milliseconds is about 34 years of playing time.
    return row.stamp.size >= 0 && kindOk && item.trackNumber >= 0 && item.trackNumber <= (1 << 30) &&
           item.totalTime >= 0 && item.totalTime < qint64(1) << 40 &&
           (item.artworkCount == 0 || item.artworkCount == 1) && textOk(item.title) && textOk(item.artist) &&
           textOk(item.album) && textOk(item.albumArtist);
}

} // namespace

QString MusicLibraryCache::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Practyx/MusicLibrary");
}

QString MusicLibraryCache::filePathFor(const QString &directory, const QString &folder)
{
    // The name is the first 32 hex digits, 128 bits, of the hash of the folder's path as given, so
    // "/a" and "/a/" lead to different files. Should two folders ever share a name, the "folder"
    // row in meta tells them apart.
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(32);
    return directory + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".sqlite");
}

MusicLibraryCache::MusicLibraryCache(QString path, sqlite3 *db) : m_path(std::move(path)), m_db(db) {}

MusicLibraryCache::~MusicLibraryCache()
{
    // A destructor cannot report failure, so it is logged. The files concerned are simply read
    // again next time.
    if (!flush())
        pf::log("~MusicLibraryCache", QStringLiteral("Could not write the last files read to %1").arg(m_path));
    sqlite3_close_v2(m_db);
}

bool MusicLibraryCache::exec(const char *sql)
{
    // Runs several statements separated by semicolons and stops at the first that fails. Result
    // rows are dropped.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::unique_ptr<MusicLibraryCache> MusicLibraryCache::open(const QString &directory, const QString &folder,
                                                           quint64 device)
{
    if (!QDir().mkpath(directory))
        return nullptr;
    const QString path = filePathFor(directory, folder);
    const QByteArray folderBytes = QFile::encodeName(folder);
    // An absent file counts as rebuilt too, as the caller has to read everything in both cases.
    bool rebuilt = !QFile::exists(path);
    // The first round takes the file as it is. If any step fails, the file is deleted and the
    // second round starts from an empty one; a second failure means that no cache can be had here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The object takes the handle before rc is looked at, because SQLite usually hands one out
        // even when opening fails, and it has to be closed.
        std::unique_ptr<MusicLibraryCache> cache(new MusicLibraryCache(path, db));
        bool ok = rc == SQLITE_OK;
        if (ok) {
            // Waits up to 2000 ms for another connection's lock before a statement fails as busy.
            sqlite3_busy_timeout(db, 2000);
            // A sound database answers a single row, "ok"; otherwise the rows describe the damage.
            // The statement ends with this block, before the journal mode changes, which cannot
            // happen while a read is open.
            Statement check(db, "PRAGMA quick_check");
            ok = check.ok() && check.row() && check.text(0) == QLatin1String("ok");
        }
        // With WAL and NORMAL, a power cut may lose the last commits but does not damage the file.
        // A lost commit only means reading those files again.
        ok = ok && cache->exec("PRAGMA journal_mode=WAL") && cache->exec("PRAGMA synchronous=NORMAL") &&
             cache->exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB);"
                         "CREATE TABLE IF NOT EXISTS items(path BLOB PRIMARY KEY, size INTEGER, mtime INTEGER,"
                         " inode INTEGER, kind INTEGER, title TEXT, artist TEXT, album TEXT, album_artist TEXT,"
                         " track INTEGER, total_ms INTEGER, artwork INTEGER);"
                         "CREATE TABLE IF NOT EXISTS playlists(path BLOB PRIMARY KEY, size INTEGER, mtime INTEGER,"
                         " inode INTEGER, title TEXT, entries BLOB);");
        if (ok) {
            // The identity of the cache. If one value differs, say the device after another disk
            // was mounted at the same path, the whole file is discarded, since stamps and inodes
            // of one device say nothing about another.
            const QHash<QByteArray, QByteArray> expected{{"format", QByteArray::number(kCacheFormat)},
                                                         {"taglib", tagLibVersion()},
                                                         {"folder", folderBytes},
                                                         {"device", QByteArray::number(device)}};
            QHash<QByteArray, QByteArray> found;
            Statement meta(db, "SELECT key, value FROM meta WHERE key != 'snapshot'");
            while (meta.ok() && meta.row())
                found.insert(meta.text(0).toUtf8(), meta.blob(1));
            // No rows means a new file, which gets its identity now. The rows are inserted one by
            // one, so an interruption can leave only some of them; the next open then finds them
            // unequal to the expected ones and rebuilds.
            if (found.isEmpty()) {
                Statement insert(db, "INSERT INTO meta(key, value) VALUES(?, ?)");
                for (auto it = expected.cbegin(); ok && it != expected.cend(); ++it) {
                    insert.bindText(1, QString::fromLatin1(it.key()));
                    insert.bind(2, it.value());
                    ok = insert.step();
                    insert.reset();
                }
            } else {
                ok = found == expected;
            }
        }
        ok = ok && cache->load();
        if (ok) {
            cache->m_rebuilt = rebuilt;
            return cache;
        }
        pf::log("MusicLibraryCache::open", QStringLiteral("Rebuilding the music library cache %1").arg(path));
        // Closes the connection before the files are removed. The -wal and -shm files must go too,
        // or SQLite could apply an old log to the new database.
        cache.reset();
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        rebuilt = true;
    }
    return nullptr;
}

// Fills the hashes from the tables. A bad row is skipped and costs one reading, whereas a query
// that cannot be prepared makes open() rebuild the file.
bool MusicLibraryCache::load()
{
    Statement items(m_db, "SELECT path, size, mtime, inode, kind, title, artist, album, album_artist, track,"
                          " total_ms, artwork FROM items");
    if (!items.ok())
        return false;
    while (items.row()) {
        ItemRow row;
        row.stamp = {items.integer(1), items.integer(2), quint64(items.integer(3))};
        row.item.mediaKind = int(items.integer(4));
        // Type and video flag follow from the kind, so they have no columns that could contradict
        // it.
        row.item.mediaType = musicMediaTypeForKind(row.item.mediaKind);
        row.item.isVideo = (row.item.mediaType & 0xFF00) != 0;
        row.item.title = items.text(5);
        row.item.artist = items.text(6);
        row.item.album = items.text(7);
        row.item.albumArtist = items.text(8);
        // Clamped before narrowing, because 2^32 + 5 would otherwise shrink to a believable track
        // 5. Clamped to 2^31 it becomes a negative int, which inRange() rejects.
        row.item.trackNumber = int(qBound(qint64(-1), items.integer(9), qint64(1) << 31));
        row.item.totalTime = items.integer(10);
        // Seconds from the stored milliseconds: 215500 gives 215.5.
        row.item.playbackDuration = double(row.item.totalTime) / 1000.0;
        row.item.artworkCount = int(qBound(qint64(-1), items.integer(11), qint64(2)));
        if (inRange(row)) // an out-of-range row is stale: the file is read again
            m_items.insert(items.blob(0), std::move(row));
    }
    Statement playlists(m_db, "SELECT path, size, mtime, inode, title, entries FROM playlists");
    if (!playlists.ok())
        return false;
    while (playlists.row()) {
        PlaylistRow row;
        row.stamp = {playlists.integer(1), playlists.integer(2), quint64(playlists.integer(3))};
        row.contents.title = playlists.text(4);
        QDataStream in(playlists.blob(5));
        in.setVersion(kStreamVersion);
        in >> row.contents.entries;
        // A blob that is cut short leaves the stream in an error state. The playlist is then left
        // out, and its file is parsed again.
        if (in.status() == QDataStream::Ok && row.contents.entries.size() <= kPlaylistEntryLimit)
            m_playlists.insert(playlists.blob(0), std::move(row));
    }
    Statement snapshot(m_db, "SELECT value FROM meta WHERE key = 'snapshot'");
    // A missing snapshot is no error: it is the normal state until a first reading has been
    // completed.
    if (snapshot.ok() && snapshot.row())
        m_snapshot = snapshot.blob(0);
    return true;
}

std::optional<MusicFolderSnapshot> MusicLibraryCache::snapshot() const
{
    // Decoded afresh on each call. Bytes that cannot be decoded give none, while the rows per file
    // stay usable.
    return decodeSnapshot(m_snapshot);
}

std::optional<MusicLibraryItem> MusicLibraryCache::item(const QByteArray &path, const MusicFileStamp &stamp) const
{
    const auto it = m_items.constFind(path);
    // The stamp must match as well as the path: a file changed since its reading counts as
    // unknown, so that the caller reads it again.
    if (it == m_items.constEnd() || !(it->stamp == stamp))
        return std::nullopt;
    return it->item;
}

std::optional<PlaylistFileContents> MusicLibraryCache::playlist(const QByteArray &path,
                                                                const MusicFileStamp &stamp) const
{
    const auto it = m_playlists.constFind(path);
    if (it == m_playlists.constEnd() || !(it->stamp == stamp))
        return std::nullopt;
    return it->contents;
}

void MusicLibraryCache::noteItem(const QByteArray &path, const MusicFileStamp &stamp, const MusicLibraryItem &item)
{
    ++m_notedFiles;
    ItemRow row{stamp, item};
    // Lookups see the new fields at once, before they are written. Noting the same path again
    // replaces both entries, so only the latest reading reaches the table.
    m_items.insert(path, row);
    m_pendingItems.insert(path, std::move(row));
    // For example, 200 items and 56 playlists make 256 and start a write. If it fails, the entries
    // stay pending and the next noted file tries again.
    if (m_pendingItems.size() + m_pendingPlaylists.size() >= kPendingBatch && !flush())
        pf::log("noteItem", QStringLiteral("Could not write to %1").arg(m_path));
}

void MusicLibraryCache::notePlaylist(const QByteArray &path, const MusicFileStamp &stamp,
                                     const PlaylistFileContents &contents)
{
    ++m_notedFiles;
    PlaylistRow row{stamp, contents};
    m_playlists.insert(path, row);
    m_pendingPlaylists.insert(path, std::move(row));
    if (m_pendingItems.size() + m_pendingPlaylists.size() >= kPendingBatch && !flush())
        pf::log("notePlaylist", QStringLiteral("Could not write to %1").arg(m_path));
}

bool MusicLibraryCache::flush()
{
    if (m_pendingItems.isEmpty() && m_pendingPlaylists.isEmpty())
        return true;
    // Takes the write lock at the start, so that a competing writer shows up here and not halfway
    // through the rows.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    {
        // The block ends both statements before COMMIT or ROLLBACK runs. REPLACE works on the
        // path, the primary key, so a file read again overwrites its old row.
        Statement insertItem(m_db, "INSERT OR REPLACE INTO items(path, size, mtime, inode, kind, title, artist, album,"
                                   " album_artist, track, total_ms, artwork) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
        ok = insertItem.ok();
        for (auto it = m_pendingItems.cbegin(); ok && it != m_pendingItems.cend(); ++it) {
            const MusicLibraryItem &item = it->item;
            insertItem.bind(1, it.key());
            insertItem.bind(2, it->stamp.size);
            insertItem.bind(3, it->stamp.mtimeNs);
            insertItem.bind(4, qint64(it->stamp.inode));
            insertItem.bind(5, qint64(item.mediaKind));
            insertItem.bindText(6, item.title);
            insertItem.bindText(7, item.artist);
            insertItem.bindText(8, item.album);
            insertItem.bindText(9, item.albumArtist);
            insertItem.bind(10, qint64(item.trackNumber));
            insertItem.bind(11, item.totalTime);
            // Pictures beside the file are found by the walk, not kept here.
            insertItem.bind(12, qint64(item.artworkFilePath.isEmpty() ? item.artworkCount : 0));
            ok = insertItem.step();
            insertItem.reset();
        }
        Statement insertPlaylist(m_db, "INSERT OR REPLACE INTO playlists(path, size, mtime, inode, title, entries)"
                                       " VALUES(?,?,?,?,?,?)");
        ok = ok && insertPlaylist.ok();
        for (auto it = m_pendingPlaylists.cbegin(); ok && it != m_pendingPlaylists.cend(); ++it) {
            QByteArray entries;
            QDataStream out(&entries, QIODevice::WriteOnly);
            out.setVersion(kStreamVersion);
            out << it->contents.entries;
            insertPlaylist.bind(1, it.key());
            insertPlaylist.bind(2, it->stamp.size);
            insertPlaylist.bind(3, it->stamp.mtimeNs);
            insertPlaylist.bind(4, qint64(it->stamp.inode));
            insertPlaylist.bindText(5, it->contents.title);
            insertPlaylist.bind(6, entries);
            ok = insertPlaylist.step();
            insertPlaylist.reset();
        }
    }
    // After a failed row COMMIT is not even tried. The rollback undoes the rows already inserted,
    // and the pending maps stay whole for the next flush.
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    // Emptied only after the commit; clearing them earlier would lose entries if it failed.
    m_pendingItems.clear();
    m_pendingPlaylists.clear();
    return true;
}

bool MusicLibraryCache::saveSnapshot(const MusicFolderSnapshot &snapshot)
{
    // Pending rows go first: left pending, the row of a vanished file could be written back by a
    // later flush, after its deletion below.
    if (!flush())
        return false;
    // Rows of files the snapshot no longer holds go.
    QList<QByteArray> goneItems;
    // Keys are only collected here, since removing from the hash would upset the iteration, and
    // memory should change only once the database has. A snapshot without stamps clears every row.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (!snapshot.stamps.contains(it.key()))
            goneItems.append(it.key());
    }
    QList<QByteArray> gonePlaylists;
    for (auto it = m_playlists.cbegin(); it != m_playlists.cend(); ++it) {
        if (!snapshot.stamps.contains(it.key()))
            gonePlaylists.append(it.key());
    }
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    {
        // Deletions and the new snapshot share one transaction, so the file never holds the one
        // without the other.
        Statement deleteItem(m_db, "DELETE FROM items WHERE path = ?");
        ok = deleteItem.ok();
        for (qsizetype i = 0; ok && i < goneItems.size(); ++i) {
            deleteItem.bind(1, goneItems[i]);
            ok = deleteItem.step();
            deleteItem.reset();
        }
        Statement deletePlaylist(m_db, "DELETE FROM playlists WHERE path = ?");
        ok = ok && deletePlaylist.ok();
        for (qsizetype i = 0; ok && i < gonePlaylists.size(); ++i) {
            deletePlaylist.bind(1, gonePlaylists[i]);
            ok = deletePlaylist.step();
            deletePlaylist.reset();
        }
        const QByteArray encoded = encodeSnapshot(snapshot);
        Statement save(m_db, "INSERT OR REPLACE INTO meta(key, value) VALUES('snapshot', ?)");
        ok = ok && save.ok();
        if (ok) {
            save.bind(1, encoded);
            ok = save.step();
        }
        if (ok)
            m_snapshot = encoded;
    }
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    // Done after the commit, so that after a failure the hashes still match the tables.
    for (const QByteArray &path : goneItems)
        m_items.remove(path);
    for (const QByteArray &path : gonePlaylists)
        m_playlists.remove(path);
    return true;
}

} // namespace pf
