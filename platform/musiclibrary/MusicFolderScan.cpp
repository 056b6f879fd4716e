#include "MusicFolderScan.h"

#include "Log.h"
#include "MusicFileAccess.h"
#include "PlaylistFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

namespace pf {

namespace {

struct WalkedFile {
    QByteArray relativePath;
    MusicFileStamp stamp;
};

struct WalkResult {
    std::vector<WalkedFile> media;
    std::vector<WalkedFile> playlists;
    QStringList filtered;
    QHash<QByteArray, QByteArray> covers; // relative folder → relative picture path
    int skippedNames = 0;
    QStringList skippedSamples;
    bool complete = false;
};

bool validUtf8(const QByteArray &bytes)
{
    // Invalid sequences decode to U+FFFD, which does not encode back to them.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Picture files beside items, best first.
int coverRank(const QByteArray &name)
{
    static const char *const names[] = {"cover.jpg", "cover.jpeg", "cover.png",  "folder.jpg",
                                        "folder.jpeg", "folder.png", "front.jpg", "front.jpeg", "front.png"};
    const QByteArray lower = name.toLower();
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (lower == names[i])
            return i;
    }
    return -1;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

WalkResult walk(const QByteArray &root, const std::atomic<bool> *cancel)
{
    WalkResult result;
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (rootFd < 0)
        return result;
    struct Pending {
        int fd;
        QByteArray relative;
    };
    std::vector<Pending> pending{{rootFd, QByteArray()}};
    std::map<QByteArray, int> coverRanks;
    bool cancelled = false;
    while (!pending.empty()) {
        Pending folder = pending.back();
        pending.pop_back();
        DIR *dir = ::fdopendir(folder.fd);
        if (!dir) {
            ::close(folder.fd);
            continue;
        }
        while (const dirent *entry = ::readdir(dir)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                cancelled = true;
                break;
            }
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (!validUtf8(name)) {
                ++result.skippedNames;
                if (result.skippedSamples.size() < 5)
                    result.skippedSamples.append(hexEscapedName(joined(folder.relative, name)));
                continue;
            }
            struct stat st {};
            if (::fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QByteArray relative = joined(folder.relative, name);
            if (S_ISDIR(st.st_mode)) {
                const int fd = ::openat(folder.fd, name.constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                if (fd >= 0)
                    pending.push_back({fd, relative});
                continue;
            }
            if (!S_ISREG(st.st_mode))
                continue; // links, FIFOs, devices, sockets
            const MusicFileStamp stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                       quint64(st.st_ino)};
            switch (musicFileRole(name)) {
            case MusicFileRole::Item:
                result.media.push_back({relative, stamp});
                break;
            case MusicFileRole::Playlist:
                result.playlists.push_back({relative, stamp});
                break;
            case MusicFileRole::Filtered:
                result.filtered.append(QString::fromUtf8(relative));
                break;
            case MusicFileRole::None:
                if (const int rank = coverRank(name); rank >= 0) {
                    auto it = coverRanks.find(folder.relative);
                    if (it == coverRanks.end() || rank < it->second) {
                        coverRanks[folder.relative] = rank;
                        result.covers.insert(folder.relative, relative);
                    }
                }
                break;
            }
        }
        ::closedir(dir);
        if (cancelled)
            break;
    }
    for (const Pending &left : pending)
        ::close(left.fd);
    const auto byPath = [](const WalkedFile &a, const WalkedFile &b) { return a.relativePath < b.relativePath; };
    std::sort(result.media.begin(), result.media.end(), byPath);
    std::sort(result.playlists.begin(), result.playlists.end(), byPath);
    result.filtered.sort();
    result.complete = !cancelled;
    return result;
}

class IdAssigner {
public:
    explicit IdAssigner(const std::function<quint64(const QByteArray &)> &hash) : m_hash(hash) {}

    // A collision gives the later path the hash of its path, "\0" and a counter.
    quint64 idFor(const QByteArray &prefix, const QByteArray &path)
    {
        const QByteArray data = prefix + path;
        quint64 id = hash(data);
        for (int counter = 1; id == 0 || m_used.contains(id); ++counter)
            id = hash(data + '\0' + QByteArray::number(counter));
        m_used.insert(id);
        return id;
    }

private:
    quint64 hash(const QByteArray &data) const { return m_hash ? m_hash(data) : musicLibraryHash(data); }

    const std::function<quint64(const QByteArray &)> &m_hash;
    QSet<quint64> m_used;
};

QByteArray realPath(const QByteArray &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer))
        return {};
    return QByteArray(buffer);
}

// The absolute, lexically clean path an entry names; empty when it names none.
QString entryPath(const QString &entry, const QString &playlistFolder, PlaylistFormat format)
{
    QString path;
    const bool looksLikeUrl = entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
    if (looksLikeUrl || format == PlaylistFormat::XSPF) {
        const QUrl url(entry);
        if (!url.isValid())
            return {};
        if (url.isRelative() && format == PlaylistFormat::XSPF) {
            path = QUrl::fromLocalFile(playlistFolder + QLatin1Char('/')).resolved(url).toLocalFile();
        } else if (url.isLocalFile()) {
            if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
                return {};
            path = url.toLocalFile();
        } else {
            return {};
        }
    } else if (entry.contains(QLatin1String("://"))) {
        return {}; // streams and other places
    } else {
        path = entry.startsWith(QLatin1Char('/')) ? entry : playlistFolder + QLatin1Char('/') + entry;
    }
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(path);
}

QString baseNameOf(const QByteArray &relativePath)
{
    QByteArray name = relativePath.mid(relativePath.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0)
        name.truncate(dot);
    return MusicLibrary::cleanText(QString::fromUtf8(name));
}

} // namespace

quint64 musicLibraryHash(const QByteArray &data)
{
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    quint64 id = 0;
    for (int i = 0; i < 8; ++i)
        id = (id << 8) | quint8(digest[i]);
    return id;
}

QString hexEscapedName(const QByteArray &name)
{
    QString out;
    for (const char c : name) {
        const auto byte = quint8(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')));
    }
    return out;
}

// Kept whole: the items, the playlist folders, the playlists and the files
// outside the folder that playlists name are built into one snapshot in that
// order, each pass reading the maps the previous one filled (paths to items,
// the outside files, the parents), which a split would pass around by hand.
MusicFolderSnapshot scanMusicFolder(const QString &folderPath, const MusicFolderScanOptions &options)
{
    MusicFolderSnapshot snapshot;
    const QString folder = QDir::cleanPath(folderPath);
    const QByteArray root = QFile::encodeName(folder);
    const QByteArray rootReal = realPath(root);
    WalkResult walked = walk(root, options.cancel);
    if (walked.skippedNames > 0)
        pf::log("scanMusicFolder", QStringLiteral("Skipped %1 names that are not UTF-8: %2")
                                       .arg(walked.skippedNames)
                                       .arg(walked.skippedSamples.join(QLatin1String(", "))));
    snapshot.skippedNames = walked.skippedNames;
    snapshot.filteredFiles = walked.filtered;
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };

    IdAssigner ids(options.hash);
    QHash<QByteArray, quint64> itemByRelative;
    for (const WalkedFile &file : walked.media) {
        if (cancelled())
            return snapshot;
        if (options.beforeRead)
            options.beforeRead(file.relativePath);
        std::optional<MusicLibraryItem> item;
        if (options.known)
            item = options.known(file.relativePath, file.stamp);
        if (!item) {
            item = readMusicFile(root + '/' + file.relativePath);
            if (!item)
                continue; // gone or no longer a regular file
            if (options.didRead)
                options.didRead(file.relativePath, file.stamp, *item);
        }
        item->filePath = QFile::decodeName(root + '/' + file.relativePath);
        item->persistentID = ids.idFor("item:", file.relativePath);
        item->artworkFilePath.clear();
        snapshot.stamps.insert(file.relativePath, file.stamp);
        snapshot.relativePaths.insert(item->persistentID, file.relativePath);
        itemByRelative.insert(file.relativePath, item->persistentID);
        snapshot.items.append(std::move(*item));
    }
    // Pictures beside the items stand in for the ones they lack.
    for (MusicLibraryItem &item : snapshot.items) {
        if (item.artworkCount > 0)
            continue;
        const QByteArray relative = snapshot.relativePaths.value(item.persistentID);
        const qsizetype slash = relative.lastIndexOf('/');
        const QByteArray parent = slash < 0 ? QByteArray() : relative.left(slash);
        if (const auto cover = walked.covers.constFind(parent); cover != walked.covers.constEnd()) {
            item.artworkCount = 1;
            item.artworkFilePath = QFile::decodeName(root + '/' + *cover);
        }
    }

    // Playlist folders: every folder on the way to a playlist file.
    std::map<QByteArray, MusicLibraryPlaylist> byPath;
    const auto folderID = [&](const QByteArray &relativeFolder) -> quint64 {
        if (relativeFolder.isEmpty())
            return 0;
        auto it = byPath.find(relativeFolder);
        if (it != byPath.end())
            return it->second.persistentID;
        return 0;
    };
    for (const WalkedFile &file : walked.playlists) {
        const QList<QByteArray> parts = file.relativePath.split('/');
        QByteArray prefix;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const QByteArray parent = prefix;
            prefix = joined(prefix, parts[i]);
            if (byPath.count(prefix))
                continue;
            MusicLibraryPlaylist playlistFolder;
            playlistFolder.kind = MusicPlaylistKind::Folder;
            playlistFolder.name = MusicLibrary::cleanText(QString::fromUtf8(parts[i]));
            playlistFolder.persistentID = ids.idFor("folder:", prefix);
            playlistFolder.parentID = folderID(parent);
            byPath.emplace(prefix, std::move(playlistFolder));
        }
    }

    std::map<QByteArray, MusicLibraryItem> outside; // resolved absolute path → item
    for (const WalkedFile &file : walked.playlists) {
        if (cancelled())
            return snapshot;
        if (options.beforeRead)
            options.beforeRead(file.relativePath);
        const QByteArray path = root + '/' + file.relativePath;
        const PlaylistFormat format = playlistFormatForName(file.relativePath);
        std::optional<PlaylistFileContents> known;
        if (options.knownPlaylist)
            known = options.knownPlaylist(file.relativePath, file.stamp);
        const bool fresh = !known;
        if (fresh) {
            const std::optional<QByteArray> bytes = readSmallFile(path, kPlaylistFileSizeLimit);
            if (!bytes) {
                pf::log("scanMusicFolder", QStringLiteral("Skipped playlist %1: unreadable or larger than %2 bytes")
                                               .arg(QString::fromUtf8(file.relativePath))
                                               .arg(kPlaylistFileSizeLimit));
                continue;
            }
            known = parsePlaylistFile(format, *bytes);
            if (known->refused) {
                pf::log("scanMusicFolder", QStringLiteral("Skipped playlist %1: not a readable playlist")
                                               .arg(QString::fromUtf8(file.relativePath)));
                continue;
            }
            if (options.didReadPlaylist)
                options.didReadPlaylist(file.relativePath, file.stamp, *known);
        }
        const PlaylistFileContents &contents = *known;
        snapshot.stamps.insert(file.relativePath, file.stamp);
        if (fresh && (contents.skippedLines > 0 || contents.truncated))
            pf::log("scanMusicFolder", QStringLiteral("Playlist %1: skipped %2 overlong lines%3")
                                           .arg(QString::fromUtf8(file.relativePath))
                                           .arg(contents.skippedLines)
                                           .arg(contents.truncated
                                                    ? QStringLiteral(", entries after %1 left out")
                                                          .arg(kPlaylistEntryLimit)
                                                    : QString()));
        const qsizetype slash = file.relativePath.lastIndexOf('/');
        const QByteArray relativeFolder = slash < 0 ? QByteArray() : file.relativePath.left(slash);
        const QString playlistFolder = QFile::decodeName(relativeFolder.isEmpty() ? root : root + '/' + relativeFolder);

        MusicLibraryPlaylist playlist;
        playlist.persistentID = ids.idFor("playlist:", file.relativePath);
        playlist.parentID = folderID(relativeFolder);
        playlist.filePath = QFile::decodeName(path);
        playlist.name = contents.title.isEmpty() ? baseNameOf(file.relativePath) : MusicLibrary::cleanText(contents.title);
        for (const QString &entry : contents.entries) {
            const QString absolute = entryPath(entry, playlistFolder, format);
            if (absolute.isEmpty())
                continue;
            const QByteArray absoluteBytes = QFile::encodeName(absolute);
            const QByteArray entryName = absoluteBytes.mid(absoluteBytes.lastIndexOf('/') + 1);
            if (musicFileRole(entryName) == MusicFileRole::Playlist)
                continue; // no nesting, no loops
            if (absoluteBytes.startsWith(root + '/')) {
                if (const auto it = itemByRelative.constFind(absoluteBytes.mid(root.size() + 1));
                    it != itemByRelative.constEnd()) {
                    playlist.itemIDs.append(*it);
                    continue;
                }
            }
            // Links resolved, the entry may still lead into the folder.
            const QByteArray resolved = realPath(absoluteBytes);
            if (resolved.isEmpty())
                continue;
            if (!rootReal.isEmpty() && resolved.startsWith(rootReal + '/')) {
                if (const auto it = itemByRelative.constFind(resolved.mid(rootReal.size() + 1));
                    it != itemByRelative.constEnd())
                    playlist.itemIDs.append(*it);
                continue;
            }
            // Outside the folder only existing regular files with a media name become items.
            const QByteArray resolvedName = resolved.mid(resolved.lastIndexOf('/') + 1);
            if (musicFileRole(resolvedName) != MusicFileRole::Item)
                continue;
            auto found = outside.find(resolved);
            if (found == outside.end()) {
                struct stat st {};
                if (::stat(resolved.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const MusicFileStamp stamp{qint64(st.st_size),
                                           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                           quint64(st.st_ino)};
                std::optional<MusicLibraryItem> item;
                if (options.known)
                    item = options.known(resolved, stamp);
                if (!item) {
                    item = readMusicFile(resolved);
                    if (!item)
                        continue;
                    if (options.didRead)
                        options.didRead(resolved, stamp, *item);
                }
                item->filePath = QFile::decodeName(resolved);
                item->artworkFilePath.clear();
                item->persistentID = ids.idFor("item:", resolved);
                snapshot.stamps.insert(resolved, stamp);
                found = outside.emplace(resolved, std::move(*item)).first;
            }
            playlist.itemIDs.append(found->second.persistentID);
        }
        byPath.emplace(file.relativePath, std::move(playlist));
    }
    for (auto &[path, item] : outside)
        snapshot.items.append(std::move(item));
    for (auto &[path, playlist] : byPath)
        snapshot.playlists.append(std::move(playlist));
    snapshot.complete = walked.complete && !cancelled();
    return snapshot;
}

} // namespace pf
