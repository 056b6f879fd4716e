/*
 * Reads a music folder into a snapshot of items, playlist folders and playlists, in two stages. A
 * walk lists the tree into relative paths and stamps without opening the media files; a build then
 * reads the files, assigns ids and matches playlist entries to items. After a change,
 * rewalkMusicFolder updates an earlier walk and patchMusicFolderSnapshot replaces just the edited
 * items, or answers nullopt when a full build is needed. The later stages count on the walk's
 * files being sorted by path. Hooks in the options can supply earlier readings, and a cancel flag
 * can stop the work.
 */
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

using WalkedFile = MusicFolderWalk::File;

// Paths pass through QString and back, so a name that changed on the way would no longer open its
// file or match its key.
bool validUtf8(const QByteArray &bytes)
{
    // Invalid sequences decode to U+FFFD, which does not encode back to them.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Picture files beside items, best first.
int coverRank(const QByteArray &name)
{
    static const char *const names[] = {"cover.jpg",  "cover.jpeg", "cover.png",  "folder.jpg", "folder.jpeg",
                                        "folder.png", "front.jpg",  "front.jpeg", "front.png"};
    // Case does not matter: "Cover.JPG" ranks 0 and "folder.png" ranks 5. A lower rank wins, and
    // -1 means the name is no cover.
    const QByteArray lower = name.toLower();
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (lower == names[i])
            return i;
    }
    return -1;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    // The root is the empty path, so relative paths come out without a leading slash. Stamps rely
    // on that: a key starting with '/' is a file outside the folder.
    return folder.isEmpty() ? name : folder + '/' + name;
}

QByteArray parentOf(const QByteArray &relativePath)
{
    // "a/b.mp3" gives "a"; "b.mp3" gives "", the root. The root also gives "", so code that looks
    // for children must leave the root itself out.
    const qsizetype slash = relativePath.lastIndexOf('/');
    return slash < 0 ? QByteArray() : relativePath.left(slash);
}

// Whether `path` is `folder` or lies below it ("" holds everything).
bool isWithin(const QByteArray &path, const QByteArray &folder)
{
    if (folder.isEmpty())
        return true;
    // The check for '/' keeps siblings with a common prefix apart: "ab/c" starts with "a" but does
    // not lie below it.
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// A folder still to be listed. It holds an open descriptor, which listFolder closes; whoever drops
// an entry unlisted must close it.
struct SubFolder {
    int fd;
    QByteArray relative;
};

// Lists one folder (its descriptor is closed): its files go to `out` (not yet
// in path order), its sub-folders, opened without following links, to
// `subFolders` (or are closed when that is null). False when cancelled.
bool listFolder(int fd, const QByteArray &relative, MusicFolderWalk &out, std::vector<SubFolder> *subFolders,
                QList<QByteArray> *subFolderNames, const std::atomic<bool> *cancel)
{
    // From here the stream owns the descriptor and closedir() closes it. Until then fd stays
    // usable for the fstatat and openat calls below.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        // A folder that cannot be listed is passed over, not taken for a cancel, so the rest of
        // the walk goes on.
        return true;
    }
    // Entered only once the folder could be opened for listing. A rewalk uses this set to tell
    // known folders from new ones.
    out.folders.insert(relative);
    int bestCover = INT_MAX;
    bool cancelled = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Set aside by folder, as raw bytes, so that a rewalk can replace the names of one folder
        // and the build can log them escaped.
        if (!validUtf8(name)) {
            out.skipped[relative].append(name);
            continue;
        }
        struct stat st {};
        // The entry may have vanished since readdir() named it; it is then simply left out.
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QByteArray path = joined(relative, name);
        if (S_ISDIR(st.st_mode)) {
            // Recorded before any attempt to open it, so a folder that exists but cannot be opened
            // is not mistaken for a deleted one by the rewalk.
            if (subFolderNames)
                subFolderNames->append(path);
            if (subFolders) {
                const int sub =
                    ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                if (sub >= 0)
                    subFolders->push_back({sub, path});
            }
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue; // links, FIFOs, devices, sockets
        // The time is held in nanoseconds: 2 s and 5 ns become 2000000005. Size, time and inode
        // together let an edit or a replaced file show as a different stamp.
        const MusicFileStamp stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                   quint64(st.st_ino)};
        switch (musicFileRole(name)) {
        case MusicFileRole::Item:
            out.media.push_back({path, stamp});
            break;
        case MusicFileRole::Playlist:
            out.playlists.push_back({path, stamp});
            break;
        case MusicFileRole::Filtered:
            out.filtered.append(QString::fromUtf8(path));
            break;
        case MusicFileRole::None:
            // readdir() gives no useful order, so the best rank so far is kept: "front.png" gives
            // way to a later "cover.jpg", but not the other way round. Of two names with equal
            // rank the first one listed stays.
            if (const int rank = coverRank(name); rank >= 0 && rank < bestCover) {
                bestCover = rank;
                out.covers.insert(relative, path);
            }
            break;
        }
    }
    ::closedir(dir);
    return !cancelled;
}

// Walks a folder and everything below it into `out`. False when cancelled.
bool walkTree(int fd, const QByteArray &relative, MusicFolderWalk &out, const std::atomic<bool> *cancel)
{
    // An explicit stack in place of recursion, so deep trees do not use up the call stack. The
    // order of visits does not matter, since the walk is sorted afterwards.
    std::vector<SubFolder> pending{{fd, relative}};
    bool cancelled = false;
    while (!pending.empty() && !cancelled) {
        // Copied before the pop, because listFolder pushes onto the same vector and would
        // invalidate a reference into it.
        const SubFolder folder = pending.back();
        pending.pop_back();
        cancelled = !listFolder(folder.fd, folder.relative, out, &pending, nullptr, cancel);
    }
    // Only a cancelled walk leaves folders here; their descriptors were opened but not handed to
    // listFolder.
    for (const SubFolder &left : pending)
        ::close(left.fd);
    return !cancelled;
}

// Opens a folder of the tree one name at a time, following no link on the way.
int openFolderAt(int rootFd, const QByteArray &relative)
{
    // A duplicate lets the caller close the result without losing rootFd. It shares the read
    // position with rootFd, so the root can be listed just once through one rootFd; the rewalk's
    // set of listed folders sees to that.
    int fd = ::dup(rootFd);
    if (fd < 0 || relative.isEmpty())
        return fd;
    for (const QByteArray &name : relative.split('/')) {
        // O_NOFOLLOW covers only the last name of a path, hence one openat per name. Each step
        // closes the descriptor before it, so one is left for the caller, or none when -1 is
        // returned.
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

// Puts the files in byte order of path, which makes results independent of the listing order.
// mergeFiles needs this order, patchMusicFolderSnapshot compares two walks index by index, and on
// a hash collision the order decides which path keeps the plain hash.
void sortWalk(MusicFolderWalk &walk)
{
    const auto byPath = [](const WalkedFile &a, const WalkedFile &b) { return a.relativePath < b.relativePath; };
    std::sort(walk.media.begin(), walk.media.end(), byPath);
    std::sort(walk.playlists.begin(), walk.playlists.end(), byPath);
    walk.filtered.sort();
}

// Adds the files of `added` (in path order) to those of `into` (in path order).
void mergeFiles(std::vector<WalkedFile> &into, std::vector<WalkedFile> &&added)
{
    const auto byPath = [](const WalkedFile &a, const WalkedFile &b) { return a.relativePath < b.relativePath; };
    // insert() may reallocate, so the boundary between the two sorted runs is taken from its
    // result, and begin() and end() are asked for afterwards.
    const auto middle =
        into.insert(into.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    std::inplace_merge(into.begin(), middle, into.end(), byPath);
}

// Gives out the ids of one build, unique across items, playlist folders and playlists. It keeps a
// reference to the hash function, so that must outlive it.
class IdAssigner {
public:
    IdAssigner(const std::function<quint64(const QByteArray &)> &hash, qsizetype expected) : m_hash(hash)
    {
        m_used.reserve(expected);
    }

    // A collision gives the later path the hash of its path, "\0" and a counter.
    quint64 idFor(const QByteArray &prefix, const QByteArray &path)
    {
        // The prefix keeps kinds apart. The id depends on the path alone unless hashes collide, so
        // it stays the same from one build to the next.
        const QByteArray data = prefix + path;
        quint64 id = hash(data);
        // 0 is passed over as well, because a parentID of 0 stands for the top level. If "item:b"
        // hashes to a used id, the next try hashes "item:b", a zero byte and "1", then "2", until
        // one is free.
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

// Resolves links and answers empty when the path cannot be resolved, for instance because the file
// does not exist. Callers take empty as "no such file".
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
    // XSPF entries are read as URLs even without a scheme; in the other formats only a "file:"
    // prefix makes an entry a URL.
    if (looksLikeUrl || format == PlaylistFormat::XSPF) {
        const QUrl url(entry);
        if (!url.isValid())
            return {};
        if (url.isRelative() && format == PlaylistFormat::XSPF) {
            // The trailing slash matters: without it resolved() would replace the last folder
            // name. From "/m/lists/" the entry "../a%20b.mp3" becomes "/m/a b.mp3".
            path = QUrl::fromLocalFile(playlistFolder + QLatin1Char('/')).resolved(url).toLocalFile();
        } else if (url.isLocalFile()) {
            // A host other than localhost names a file on another machine, so the entry has no
            // path here.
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
    // Takes out "." and ".." by text alone, without the disk, so the result can be compared with
    // the root by prefix. Links are resolved later by the build.
    return QDir::cleanPath(path);
}

QString baseNameOf(const QByteArray &relativePath)
{
    QByteArray name = relativePath.mid(relativePath.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // Only the last extension goes, and a leading dot is kept: "a/Mix.v2.m3u" gives "Mix.v2", and
    // ".m3u" stays ".m3u" rather than becoming empty.
    if (dot > 0)
        name.truncate(dot);
    return MusicLibrary::cleanText(QString::fromUtf8(name));
}

// A picture beside the item stands in for the one it lacks.
void useCoverBeside(MusicLibraryItem &item, const QByteArray &root, const QByteArray &relativePath,
                    const QHash<QByteArray, QByteArray> &covers)
{
    // Cleared first, because the item may come from an earlier reading and the cover beside it may
    // have changed or gone since.
    item.artworkFilePath.clear();
    if (item.artworkCount > 0 || covers.isEmpty())
        return;
    // The cover applies to the files directly in its folder; it is not inherited by sub-folders.
    if (const auto cover = covers.constFind(parentOf(relativePath)); cover != covers.constEnd()) {
        item.artworkCount = 1;
        item.artworkFilePath = QFile::decodeName(root + '/' + *cover);
    }
}

// Makes a stamp in the same form as listFolder does, for files reached by path rather than by a
// walk.
MusicFileStamp stampOf(const struct stat &st)
{
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

} // namespace

quint64 musicLibraryHash(const QByteArray &data)
{
    // Takes the first eight bytes of the SHA-256 digest, most significant first, so the value is
    // the same on machines of either byte order.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    quint64 id = 0;
    for (int i = 0; i < 8; ++i)
        id = (id << 8) | quint8(digest[i]);
    return id;
}

// Turns raw bytes into printable ASCII for the log. The backslash is escaped too, so an escape in
// the output cannot be confused with one in the name: byte E9 becomes \xe9 and a backslash \x5c.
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

MusicFolderWalk walkMusicFolder(const QByteArray &root, const std::atomic<bool> *cancel)
{
    MusicFolderWalk walk;
    // The root itself may be a link, as O_NOFOLLOW is left out here; below it links are not
    // followed. If the root cannot be opened, the walk is returned without complete being set.
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (rootFd < 0)
        return walk;
    walk.complete = walkTree(rootFd, QByteArray(), walk, cancel);
    sortWalk(walk);
    return walk;
}

// Kept whole: which folders a change reaches is decided first, then one pass
// drops what they held and one adds what they hold now; split, the sets the
// three share would be passed around by hand.
bool rewalkMusicFolder(const QByteArray &root, MusicFolderWalk &walk, const QSet<QByteArray> &changedPaths,
                       const std::atomic<bool> *cancel)
{
    // An empty changed path means the root itself, so nothing of the old walk can be kept. On
    // false, here and below, `walk` is unchanged and the caller can go on using it.
    if (!walk.complete || changedPaths.contains(QByteArray())) {
        MusicFolderWalk whole = walkMusicFolder(root, cancel);
        if (!whole.complete)
            return false;
        walk = std::move(whole);
        return true;
    }
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (rootFd < 0)
        return false;
    QSet<QByteArray> listed;      // folders listed again, their sub-folders left as they are
    QSet<QByteArray> walkedWhole; // folders (or what were folders) walked again with all below
    for (const QByteArray &path : changedPaths) {
        const QByteArray parent = parentOf(path);
        // A folder the walk does not know yet is walked whole from the first unknown one down.
        QByteArray known;
        QByteArray unknown;
        // Goes down the changed path's parents as far as the old walk knows them. With "a" known
        // and "a/b" not, a change at "a/b/c.mp3" walks "a/b" whole, and "a" need not be listed.
        for (const QByteArray &name : parent.isEmpty() ? QList<QByteArray>() : parent.split('/')) {
            const QByteArray next = joined(known, name);
            if (!walk.folders.contains(next)) {
                unknown = next;
                break;
            }
            known = next;
        }
        if (!unknown.isEmpty()) {
            walkedWhole.insert(unknown);
            continue;
        }
        listed.insert(parent);
        // The path was a folder, or is one now. The parent is listed as well, so a folder replaced
        // by a file loses its contents in the walk and the new file is still found.
        if (walk.folders.contains(path)) {
            walkedWhole.insert(path);
        } else if (const int fd = openFolderAt(rootFd, path); fd >= 0) {
            ::close(fd);
            walkedWhole.insert(path);
        }
    }
    // A folder walked whole is not listed as well: its files would come twice.
    listed.removeIf([&](const QByteArray &folder) {
        return std::any_of(walkedWhole.cbegin(), walkedWhole.cend(),
                           [&](const QByteArray &whole) { return isWithin(folder, whole); });
    });
    MusicFolderWalk added;
    QSet<QByteArray> gone; // folders the walk knew that are no longer there
    bool cancelled = false;
    for (const QByteArray &folder : std::as_const(listed)) {
        const int fd = openFolderAt(rootFd, folder);
        if (fd < 0) {
            // The folder cannot be opened any more, so all that the walk held below it is dropped
            // further down.
            gone.insert(folder);
            continue;
        }
        QList<QByteArray> subFolders;
        if (!listFolder(fd, folder, added, nullptr, &subFolders, cancel)) {
            cancelled = true;
            break;
        }
        // A sub-folder the walk does not know may have come without a change of its own being
        // reported, so it is walked whole.
        for (const QByteArray &sub : std::as_const(subFolders)) {
            if (!walk.folders.contains(sub))
                walkedWhole.insert(sub);
        }
        for (const QByteArray &known : std::as_const(walk.folders)) {
            // The root is left out because parentOf("") is "" too: it would count as its own
            // missing child and take the whole walk with it.
            if (!known.isEmpty() && parentOf(known) == folder && !subFolders.contains(known))
                gone.insert(known);
        }
    }
    // Folders inside others walked whole are walked with them.
    QList<QByteArray> roots;
    // Keeps only the outermost folders: of "a" and "a/b" just "a" is walked. Walking both would
    // add the files of "a/b" twice.
    for (const QByteArray &folder : std::as_const(walkedWhole)) {
        bool inside = false;
        for (const QByteArray &other : std::as_const(walkedWhole))
            inside = inside || (other != folder && isWithin(folder, other));
        if (!inside)
            roots.append(folder);
    }
    for (qsizetype i = 0; !cancelled && i < roots.size(); ++i) {
        // A folder that cannot be opened adds nothing; it stays in `roots`, so the pass below
        // still removes what it held.
        const int fd = openFolderAt(rootFd, roots[i]);
        if (fd >= 0)
            cancelled = !walkTree(fd, roots[i], added, cancel);
    }
    ::close(rootFd);
    // Up to here only `added` and the local sets were filled. Changes to `walk` start below this
    // point, which is what leaves it whole on a cancel.
    if (cancelled)
        return false;

    // What the listed folders held, and all below the folders walked whole or gone, goes.
    const auto inListedFolder = [&](const QByteArray &path) {
        for (const QByteArray &folder : listed) {
            // Matches direct children only. For folder "a/b", `from` is 4: "a/b/c.mp3" has no
            // slash from there on and matches, while "a/b/d/c.mp3" does not, since the files of
            // "a/b/d" were not listed again.
            const qsizetype from = folder.isEmpty() ? 0 : folder.size() + 1;
            if ((folder.isEmpty() || (path.size() > from && path.startsWith(folder) && path[folder.size()] == '/')) &&
                path.indexOf('/', from) < 0)
                return true;
        }
        return false;
    };
    const auto dropped = [&](const QByteArray &path, bool isFolder) {
        // A listed folder loses its files but keeps its sub-folders, whose contents were not read
        // again. Folders are therefore tested only against the whole and gone sets.
        if (!isFolder && inListedFolder(path))
            return true;
        for (const QByteArray &folder : roots) {
            if (isWithin(path, folder))
                return true;
        }
        for (const QByteArray &folder : gone) {
            if (isWithin(path, folder))
                return true;
        }
        return false;
    };
    const auto droppedFile = [&](const WalkedFile &file) { return dropped(file.relativePath, false); };
    std::erase_if(walk.media, droppedFile);
    std::erase_if(walk.playlists, droppedFile);
    walk.filtered.removeIf([&](const QString &path) { return dropped(path.toUtf8(), false); });
    walk.folders.removeIf([&](const QByteArray &folder) { return dropped(folder, true); });
    // A folder's cover and skipped names are of its files: they go with it, or come again with its listing.
    for (auto it = walk.covers.begin(); it != walk.covers.end();)
        it = listed.contains(it.key()) || dropped(it.key(), true) ? walk.covers.erase(it) : std::next(it);
    for (auto it = walk.skipped.begin(); it != walk.skipped.end();)
        it = listed.contains(it.key()) || dropped(it.key(), true) ? walk.skipped.erase(it) : std::next(it);

    // Sorted before the merge, which needs both sides in order. Additions come after the removals,
    // or the new entries would be dropped with the old.
    sortWalk(added);
    mergeFiles(walk.media, std::move(added.media));
    mergeFiles(walk.playlists, std::move(added.playlists));
    walk.filtered += added.filtered;
    walk.filtered.sort();
    walk.folders.unite(added.folders);
    walk.covers.insert(added.covers);
    walk.skipped.insert(added.skipped);
    return true;
}

// Kept whole: the items, the playlist folders, the playlists and the files
// outside the folder that playlists name are built into one snapshot in that
// order, each pass reading the maps the previous one filled (paths to items,
// the outside files, the parents), which a split would pass around by hand.
MusicFolderSnapshot buildMusicFolderSnapshot(const QString &folderPath, const MusicFolderWalk &walked,
                                             const MusicFolderScanOptions &options)
{
    MusicFolderSnapshot snapshot;
    const QString folder = QDir::cleanPath(folderPath);
    // The encoded form is compared with what entries say, the resolved form below with where their
    // links lead; the two differ when the root path itself contains a link.
    const QByteArray root = QFile::encodeName(folder);
    const QByteArray rootReal = realPath(root);
    int skippedNames = 0;
    QStringList skippedSamples;
    for (auto it = walked.skipped.cbegin(); it != walked.skipped.cend(); ++it) {
        skippedNames += int(it->size());
        for (qsizetype i = 0; i < it->size() && skippedSamples.size() < 5; ++i)
            skippedSamples.append(hexEscapedName(joined(it.key(), it->at(i))));
    }
    if (skippedNames > 0)
        pf::log(__func__, QStringLiteral("Skipped %1 names that are not UTF-8: %2")
                              .arg(skippedNames)
                              .arg(skippedSamples.join(QLatin1String(", "))));
    snapshot.skippedNames = skippedNames;
    snapshot.filteredFiles = walked.filtered;
    const auto cancelled = [&] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };

    // One assigner serves the whole build, so items, folders, playlists and outside files cannot
    // share an id.
    IdAssigner ids(options.hash, qsizetype(walked.media.size() + walked.playlists.size()));
    QHash<QByteArray, quint64> itemByRelative;
    itemByRelative.reserve(qsizetype(walked.media.size()));
    snapshot.items.reserve(qsizetype(walked.media.size()));
    snapshot.relativePaths.reserve(qsizetype(walked.media.size()));
    snapshot.stamps.reserve(qsizetype(walked.media.size() + walked.playlists.size()));
    // Items are appended in walk order, ahead of any outside file. patchMusicFolderSnapshot relies
    // on this to find an item by its index in the walk.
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
            // Called before path, id and neighbouring cover are set, so the hook gets only what
            // was read from the file. Those three depend on the folder and are set anew for known
            // items too.
            if (options.didRead)
                options.didRead(file.relativePath, file.stamp, *item);
        }
        item->filePath = QFile::decodeName(root + '/' + file.relativePath);
        item->persistentID = ids.idFor("item:", file.relativePath);
        useCoverBeside(*item, root, file.relativePath, walked.covers);
        // Only files that became items reach this point, so an unreadable one leaves no stamp, id
        // or path behind.
        snapshot.stamps.insert(file.relativePath, file.stamp);
        snapshot.relativePaths.insert(item->persistentID, file.relativePath);
        itemByRelative.insert(file.relativePath, item->persistentID);
        snapshot.items.append(std::move(*item));
    }

    // Playlist folders: every folder on the way to a playlist file.
    std::map<QByteArray, MusicLibraryPlaylist> byPath;
    // Answers the id of a playlist folder, 0 for the top level. It works because the loop below
    // enters a parent before its children.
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
        // Stops before the last part, the file name. "a/b/x.m3u" makes "a" with parent 0, then "b"
        // with the id of "a" as parent; a second playlist in "a/b" finds both there.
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
        // Remembers whether the file was read just now, so that overlong or cut-off playlists are
        // not logged again on each build that uses a known reading.
        const bool fresh = !known;
        if (fresh) {
            const std::optional<QByteArray> bytes = readSmallFile(path, kPlaylistFileSizeLimit);
            if (!bytes) {
                pf::log(__func__, QStringLiteral("Skipped playlist %1: unreadable or larger than %2 bytes")
                                      .arg(QString::fromUtf8(file.relativePath))
                                      .arg(kPlaylistFileSizeLimit));
                continue;
            }
            known = parsePlaylistFile(format, *bytes);
            // A refused file gets neither a stamp nor a call of didReadPlaylist, so it is not
            // handed on as a reading.
            if (known->refused) {
                pf::log(__func__, QStringLiteral("Skipped playlist %1: not a readable playlist (%2)")
                                      .arg(QString::fromUtf8(file.relativePath), known->refusal));
                continue;
            }
            if (options.didReadPlaylist)
                options.didReadPlaylist(file.relativePath, file.stamp, *known);
        }
        const PlaylistFileContents &contents = *known;
        snapshot.stamps.insert(file.relativePath, file.stamp);
        if (fresh && (contents.skippedLines > 0 || contents.truncated))
            pf::log(__func__,
                    QStringLiteral("Playlist %1: skipped %2 overlong lines%3")
                        .arg(QString::fromUtf8(file.relativePath))
                        .arg(contents.skippedLines)
                        .arg(contents.truncated ? QStringLiteral(", entries after %1 left out").arg(kPlaylistEntryLimit)
                                                : QString()));
        const qsizetype slash = file.relativePath.lastIndexOf('/');
        const QByteArray relativeFolder = slash < 0 ? QByteArray() : file.relativePath.left(slash);
        const QString playlistFolder = QFile::decodeName(relativeFolder.isEmpty() ? root : root + '/' + relativeFolder);

        MusicLibraryPlaylist playlist;
        playlist.persistentID = ids.idFor("playlist:", file.relativePath);
        playlist.parentID = folderID(relativeFolder);
        playlist.filePath = QFile::decodeName(path);
        playlist.name =
            contents.title.isEmpty() ? baseNameOf(file.relativePath) : MusicLibrary::cleanText(contents.title);
        // Ids are appended in entry order and repeats are kept, so a track listed twice plays
        // twice. Entries that lead to no item are left out.
        for (const QString &entry : contents.entries) {
            const QString absolute = entryPath(entry, playlistFolder, format);
            if (absolute.isEmpty())
                continue;
            const QByteArray absoluteBytes = QFile::encodeName(absolute);
            const QByteArray entryName = absoluteBytes.mid(absoluteBytes.lastIndexOf('/') + 1);
            if (musicFileRole(entryName) == MusicFileRole::Playlist)
                continue; // no nesting, no loops
            // The cheap way first: a path written below the root is looked up as it stands, with
            // no system call.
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
            // Ends here even when no item is found. A file inside the folder that the walk did not
            // take as an item must not come in as an outside one.
            if (!rootReal.isEmpty() && resolved.startsWith(rootReal + '/')) {
                if (const auto it = itemByRelative.constFind(resolved.mid(rootReal.size() + 1));
                    it != itemByRelative.constEnd())
                    playlist.itemIDs.append(*it);
                continue;
            }
            // Outside the folder only existing regular files with a media name become items.
            const QByteArray resolvedName = resolved.mid(resolved.lastIndexOf('/') + 1);
            // Judged by the name of the link's target, which can differ from the name in the
            // playlist.
            if (musicFileRole(resolvedName) != MusicFileRole::Item)
                continue;
            // Keyed by resolved path, so a file named by several playlists, or through different
            // links, is read once and becomes one item.
            auto found = outside.find(resolved);
            if (found == outside.end()) {
                struct stat st {};
                if (::stat(resolved.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                const MusicFileStamp stamp = stampOf(st);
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
                // The absolute key marks the file as an outside one. No entry is made in
                // relativePaths, which holds folder items only.
                snapshot.stamps.insert(resolved, stamp);
                found = outside.emplace(resolved, std::move(*item)).first;
            }
            playlist.itemIDs.append(found->second.persistentID);
        }
        byPath.emplace(file.relativePath, std::move(playlist));
    }
    // Appended only after all playlists are done, both to keep folder items first and because the
    // playlists above still read ids from these entries.
    for (auto &[path, item] : outside)
        snapshot.items.append(std::move(item));
    // The map sorts by path and a prefix sorts before what extends it, so each folder comes ahead
    // of the folders and playlists inside it.
    for (auto &[path, playlist] : byPath)
        snapshot.playlists.append(std::move(playlist));
    // The flag is read once more, as a cancel during the last playlist or item would pass the
    // checks at the top of the loops.
    snapshot.complete = walked.complete && !cancelled();
    return snapshot;
}

std::optional<MusicFolderSnapshot> patchMusicFolderSnapshot(const QString &folderPath,
                                                            const MusicFolderSnapshot &previous,
                                                            const MusicFolderWalk &before, const MusicFolderWalk &walk,
                                                            const MusicFolderScanOptions &options)
{
    // A patch is possible only if nothing but media stamps changed. Any difference in playlists,
    // covers, filtered or skipped names needs a build, as does a snapshot with fewer items than
    // media files, whose indexes cannot match the walk.
    if (!previous.complete || !before.complete || !walk.complete || before.media.size() != walk.media.size() ||
        before.playlists != walk.playlists || before.filtered != walk.filtered || before.covers != walk.covers ||
        before.skipped != walk.skipped || qsizetype(walk.media.size()) > previous.items.size())
        return std::nullopt;
    std::vector<size_t> edited;
    for (size_t i = 0; i < walk.media.size(); ++i) {
        // Both walks are sorted, so equal paths at each index mean the same set of files. One file
        // added and another removed leaves the size equal but is caught here.
        if (before.media[i].relativePath != walk.media[i].relativePath)
            return std::nullopt;
        if (!(before.media[i].stamp == walk.media[i].stamp))
            edited.push_back(i);
    }
    // The files outside that playlists name are not watched: a build would look at them again.
    for (auto it = previous.stamps.cbegin(); it != previous.stamps.cend(); ++it) {
        // Outside files are the stamps with an absolute key; testing the slash first spares a stat
        // for each folder file. If one is gone or differs, the patch is given up.
        struct stat st {};
        if (it.key().startsWith('/') &&
            (::stat(it.key().constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(stampOf(st) == *it)))
            return std::nullopt;
    }
    const QByteArray root = QFile::encodeName(QDir::cleanPath(folderPath));
    // Works on a copy, so `previous` stays valid for its readers and a patch given up halfway
    // leaves no trace.
    MusicFolderSnapshot snapshot = previous;
    for (const size_t i : edited) {
        const WalkedFile &file = walk.media[i];
        // The size test above does not prove that indexes match: an outside item can make up for
        // an unread file. The path recorded for this id settles it.
        const MusicLibraryItem &old = previous.items[qsizetype(i)];
        // Folder items come first, in walk order, unless one could not be read.
        if (previous.relativePaths.value(old.persistentID) != file.relativePath)
            return std::nullopt;
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        if (options.beforeRead)
            options.beforeRead(file.relativePath);
        std::optional<MusicLibraryItem> item;
        if (options.known)
            item = options.known(file.relativePath, file.stamp);
        if (!item) {
            item = readMusicFile(root + '/' + file.relativePath);
            if (!item)
                return std::nullopt;
            if (options.didRead)
                options.didRead(file.relativePath, file.stamp, *item);
        }
        // Keeping the old id keeps the playlists right without rebuilding them, since they refer
        // to items by id.
        item->filePath = old.filePath;
        item->persistentID = old.persistentID;
        useCoverBeside(*item, root, file.relativePath, walk.covers);
        snapshot.items[qsizetype(i)] = std::move(*item);
        snapshot.stamps.insert(file.relativePath, file.stamp);
    }
    return snapshot;
}

MusicFolderSnapshot scanMusicFolder(const QString &folder, const MusicFolderScanOptions &options)
{
    // The path is cleaned the same way as in the build, so the walk and the later reads use the
    // same root.
    return buildMusicFolderSnapshot(folder, walkMusicFolder(QFile::encodeName(QDir::cleanPath(folder)), options.cancel),
                                    options);
}

} // namespace pf
