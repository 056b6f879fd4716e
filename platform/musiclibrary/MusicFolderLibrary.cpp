#include "MusicFolderLibrary.h"

#include "DispatchQueue.h"
#include "Log.h"
#include "MusicFileAccess.h"
#include "MusicFolderWatch.h"
#include "MusicLibraryCache.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace pf {

namespace {
// A change run's snapshot is kept in the cache this long after the run, so
// that a burst of runs writes it once; the files read are kept at once.
constexpr std::chrono::seconds kSnapshotSaveDelay{2};
} // namespace

const QString MusicFolderLibrary::kFolderPathDefaultsKey = QStringLiteral("com.corvellasoft.Practyx.musicFolderPath");

struct MusicFolderLibrary::State {
    QString folder;
    Options options;
    std::atomic<bool> cancel{false};

    mutable std::mutex mutex;
    std::shared_ptr<const MusicFolderSnapshot> snapshot; // the last complete reading
    bool deviceKnown = false;
    dev_t device = 0;
    quint64 generation = 0;
    int filesRead = 0;
    std::atomic<int> changeRuns{0};
    EventObserver observer; // under mutex

    std::shared_ptr<DispatchQueue> queue;

    // Change runs handed on and not yet read, merged into one.
    std::mutex runMutex;
    MusicFolderChangeRun pendingRun;
    int pendingRunCount = 0; // runs merged into pendingRun, told once read
    bool runScheduled = false;

    // Only on the queue.
    std::unique_ptr<MusicLibraryCache> cache;
    bool opened = false;
    std::unique_ptr<MusicFolderWatch> watch;
    std::unique_ptr<MusicFolderAncestorWatch> ancestorWatch;
    bool polling = false;
    bool gone = false;    // the observer heard Gone and not yet Back
    MusicFolderWalk walk; // the last walk; complete when a change run may walk only what it names
    // The hashes behind IDs, by what was hashed: a run hashes only new paths.
    QHash<QByteArray, quint64> hashes;
    bool snapshotUnsaved = false; // the published snapshot is not yet the cache's
    bool saveScheduled = false;
    std::weak_ptr<State> weakSelf;

    // The folder is there, on the device it was on when the library was made.
    bool folderPresent()
    {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        std::lock_guard lock(mutex);
        if (!deviceKnown) {
            deviceKnown = true;
            device = st.st_dev;
        }
        return st.st_dev == device;
    }

    static void merge(MusicFolderChangeRun &into, const MusicFolderChangeRun &run)
    {
        into.paths.unite(run.paths);
        into.walkAll = into.walkAll || run.walkAll;
        into.folderGone = into.folderGone || run.folderGone;
    }

    MusicFolderChangeRun takePendingRun(int *runs = nullptr)
    {
        std::lock_guard lock(runMutex);
        MusicFolderChangeRun run = std::move(pendingRun);
        pendingRun = MusicFolderChangeRun();
        runScheduled = false;
        if (runs)
            *runs = std::exchange(pendingRunCount, 0);
        return run;
    }

    void tell(MusicFolderEvent event)
    {
        EventObserver heard;
        {
            std::lock_guard lock(mutex);
            heard = observer;
        }
        if (heard)
            heard(event);
    }

    // Reads what the runs handed on name, then tells of each run.
    static void readPendingRuns(const std::shared_ptr<State> &self)
    {
        int runs = 0;
        const MusicFolderChangeRun run = self->takePendingRun(&runs);
        const bool wasGone = self->gone;
        readChanges(self, run);
        if (self->cancel.load() || self->gone || wasGone)
            return;
        for (int i = 0; i < runs; ++i)
            self->tell(MusicFolderEvent::Changed);
    }

    // Watches the folder; a change run reads what it names again.
    static void startWatch(const std::shared_ptr<State> &self)
    {
        if (!self->options.watch || self->watch)
            return;
        self->ancestorWatch.reset();
        std::weak_ptr<State> weak = self;
        self->watch = std::make_unique<MusicFolderWatch>(
            self->folder,
            [weak](const MusicFolderChangeRun &run) {
                const auto state = weak.lock();
                if (!state || state->cancel.load())
                    return;
                state->changeRuns.fetch_add(1);
                std::lock_guard lock(state->runMutex);
                merge(state->pendingRun, run);
                ++state->pendingRunCount;
                if (state->runScheduled)
                    return;
                state->runScheduled = true;
                state->queue->async([state] { readPendingRuns(state); });
            },
            self->options.watchCalls);
    }

    // While the folder is gone (deleted, or its disk unmounted), watches the
    // nearest folder on its path and looks for it every few seconds; when it
    // is back, watches and reads it again.
    static void waitForFolder(const std::shared_ptr<State> &self)
    {
        if (!self->gone && self->opened) {
            self->gone = true;
            self->tell(MusicFolderEvent::Gone);
        }
        self->watch.reset();
        self->walk = MusicFolderWalk();
        std::weak_ptr<State> weak = self;
        if (self->options.watch && !self->ancestorWatch) {
            self->ancestorWatch = std::make_unique<MusicFolderAncestorWatch>(self->folder, [weak] {
                if (const auto state = weak.lock(); state && !state->cancel.load())
                    state->queue->async([state] { lookForFolder(state); });
            });
            // It may have come before the watch began.
            self->queue->async([weak] {
                if (const auto state = weak.lock(); state && !state->cancel.load())
                    lookForFolder(state);
            });
        }
        if (self->polling || self->cancel.load())
            return;
        self->polling = true;
        self->queue->after(self->options.folderPollInterval, [weak] {
            const auto state = weak.lock();
            if (!state || state->cancel.load())
                return;
            state->polling = false;
            if (!lookForFolder(state))
                waitForFolder(state);
        });
    }

    // Whether the folder is there (then watched and read again).
    static bool lookForFolder(const std::shared_ptr<State> &self)
    {
        if (self->watch)
            return true; // back already
        if (!self->folderPresent())
            return false;
        pf::log("MusicFolderLibrary", QStringLiteral("%1 is back").arg(self->folder));
        self->ancestorWatch.reset();
        startWatch(self);
        self->scan(nullptr);
        if (self->gone) {
            self->gone = false;
            self->tell(MusicFolderEvent::Back);
        }
        return true;
    }

    void publish(MusicFolderSnapshot next)
    {
        auto shared = std::make_shared<const MusicFolderSnapshot>(std::move(next));
        std::shared_ptr<const MusicFolderSnapshot> old;
        {
            std::lock_guard lock(mutex);
            old = std::exchange(snapshot, std::move(shared));
            ++generation;
        }
        // Freeing a large snapshot takes a while: not before the reading that replaced it ends.
        if (old && queue)
            queue->async([old = std::move(old)]() mutable { old.reset(); });
    }

    std::shared_ptr<const MusicFolderSnapshot> current() const
    {
        std::lock_guard lock(mutex);
        return snapshot;
    }

    // The cache's snapshot first, so that readers have the library at once.
    void openCache()
    {
        opened = true;
        if (!options.useCache || !deviceKnown)
            return;
        const QString directory =
            options.cacheDirectory.isEmpty() ? MusicLibraryCache::defaultDirectory() : options.cacheDirectory;
        cache = MusicLibraryCache::open(directory, folder, quint64(device));
        if (!cache) {
            pf::log("MusicFolderLibrary", QStringLiteral("No cache for %1: every start reads every file").arg(folder));
            return;
        }
        if (std::optional<MusicFolderSnapshot> cached = cache->snapshot())
            publish(std::move(*cached));
    }

    void saveSnapshot()
    {
        if (!cache || !snapshotUnsaved)
            return;
        snapshotUnsaved = false;
        if (const auto snapshot = current(); snapshot && !cache->saveSnapshot(*snapshot))
            pf::log("MusicFolderLibrary", QStringLiteral("Could not save the snapshot in %1").arg(cache->filePath()));
    }

    void scheduleSnapshotSave()
    {
        snapshotUnsaved = true;
        if (saveScheduled)
            return;
        saveScheduled = true;
        queue->after(kSnapshotSaveDelay, [weak = weakSelf] {
            if (const auto state = weak.lock()) {
                state->saveScheduled = false;
                state->saveSnapshot();
            }
        });
    }

    // Reads what a change run names; the whole folder when the run or the
    // watch may have missed something.
    static void readChanges(const std::shared_ptr<State> &self, const MusicFolderChangeRun &run)
    {
        if (self->cancel.load())
            return;
        if (run.folderGone && !self->folderPresent()) {
            waitForFolder(self);
            return;
        }
        if (run.folderGone) {
            // Deleted and made again, or moved away and back: a new folder to watch.
            self->watch.reset();
            startWatch(self);
            if (!self->gone) {
                self->gone = true;
                self->tell(MusicFolderEvent::Gone);
            }
            self->scan(nullptr);
            self->gone = false;
            self->tell(MusicFolderEvent::Back);
            return;
        }
        const bool walkAll = run.walkAll || run.folderGone || !self->watch || !self->watch->followsEvents();
        if (!walkAll && run.paths.isEmpty() && self->walk.complete)
            return;
        self->scan(walkAll ? nullptr : &run.paths);
    }

    // Reads the folder (or, with `changed`, what changed of it since the last
    // walk), files unchanged since the cache saw them excepted; a reading
    // stopped midway leaves the last snapshot (and the files it read in the
    // cache, for the next one).
    void scan(const QSet<QByteArray> *changed)
    {
        if (folder.isEmpty() || cancel.load())
            return;
        if (!opened && folderPresent())
            openCache();
        MusicFolderScanOptions scanOptions = options.scan;
        scanOptions.cancel = &cancel;
        scanOptions.hash = [this, hash = options.scan.hash](const QByteArray &data) {
            if (const auto it = hashes.constFind(data); it != hashes.constEnd())
                return *it;
            const quint64 value = hash ? hash(data) : musicLibraryHash(data);
            hashes.insert(data, value);
            return value;
        };
        int read = 0;
        if (cache) {
            MusicLibraryCache *c = cache.get();
            scanOptions.known = [c](const QByteArray &path, const MusicFileStamp &stamp) {
                return c->item(path, stamp);
            };
            scanOptions.knownPlaylist = [c](const QByteArray &path, const MusicFileStamp &stamp) {
                return c->playlist(path, stamp);
            };
            scanOptions.didRead = [c, &read](const QByteArray &path, const MusicFileStamp &stamp,
                                             const MusicLibraryItem &item) {
                ++read;
                c->noteItem(path, stamp, item);
            };
            scanOptions.didReadPlaylist = [c, &read](const QByteArray &path, const MusicFileStamp &stamp,
                                                     const PlaylistFileContents &contents) {
                ++read;
                c->notePlaylist(path, stamp, contents);
            };
        } else {
            scanOptions.didRead = [&read](const QByteArray &, const MusicFileStamp &, const MusicLibraryItem &) {
                ++read;
            };
            scanOptions.didReadPlaylist = [&read](const QByteArray &, const MusicFileStamp &,
                                                  const PlaylistFileContents &) { ++read; };
        }
        const QByteArray root = QFile::encodeName(folder);
        bool walked = false;
        std::optional<MusicFolderWalk> before;
        if (changed && walk.complete) {
            before = walk;
            walked = rewalkMusicFolder(root, walk, *changed, &cancel);
        } else {
            walk = walkMusicFolder(root, &cancel);
            walked = walk.complete;
        }
        if (!walked) {
            walk.complete = false;
            return;
        }
        // Files written in place (tags edited): the last snapshot with those read again.
        std::optional<MusicFolderSnapshot> patched;
        if (before) {
            if (const auto previous = current())
                patched = patchMusicFolderSnapshot(folder, *previous, *before, walk, scanOptions);
        }
        MusicFolderSnapshot next = patched ? std::move(*patched) : buildMusicFolderSnapshot(folder, walk, scanOptions);
        {
            std::lock_guard lock(mutex);
            filesRead += read;
        }
        if (!next.complete) {
            walk.complete = false; // files deleted under the reading may still be in it
            if (cache && !cache->flush())
                pf::log("MusicFolderLibrary", QStringLiteral("Could not keep the files read in the cache"));
            return;
        }
        pf::log("MusicFolderLibrary", QStringLiteral("Read %1 files of %2 (%3 items, %4 playlists)")
                                          .arg(read)
                                          .arg(folder)
                                          .arg(next.items.size())
                                          .arg(next.playlists.size()));
        // Nothing read and the same files as before: the cache holds this snapshot already.
        const bool unchanged = read == 0 && [&] {
            const auto previous = current();
            return previous && previous->stamps == next.stamps;
        }();
        if (hashes.size() > 2 * (next.items.size() + next.playlists.size()) + 1024)
            hashes.clear(); // paths long gone
        if (!cache || unchanged) {
            publish(std::move(next));
        } else if (changed) {
            // Readers first; the whole snapshot is written a little later.
            if (!cache->flush())
                pf::log("MusicFolderLibrary", QStringLiteral("Could not keep the files read in the cache"));
            publish(std::move(next));
            scheduleSnapshotSave();
        } else {
            snapshotUnsaved = false;
            if (!cache->saveSnapshot(next))
                pf::log("MusicFolderLibrary",
                        QStringLiteral("Could not save the snapshot in %1").arg(cache->filePath()));
            publish(std::move(next));
        }
    }
};

QString MusicFolderLibrary::configuredFolderPath()
{
    QString path = UserDefaults::standardUserDefaults()->stringForKey(kFolderPathDefaultsKey);
    if (path.size() > PATH_MAX) {
        // No folder has such a name; the text itself is not worth a log line.
        pf::log("configuredFolderPath",
                QStringLiteral("Refused a music folder default of %1 characters").arg(path.size()));
        return {};
    }
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/Music");
    path = QDir::cleanPath(path);
    if (isRefusedFolder(path)) {
        pf::log("configuredFolderPath", QStringLiteral("Refused %1 as the music folder").arg(path));
        return {};
    }
    return path;
}

bool MusicFolderLibrary::isRefusedFolder(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/") || !clean.startsWith(QLatin1Char('/')))
        return true;
    const QString home = QDir::cleanPath(QDir::homePath());
    if (clean == home)
        return true;
    // The same folders reached through links.
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return !canonical.isEmpty() &&
           (canonical == QLatin1String("/") || canonical == QFileInfo(home).canonicalFilePath());
}

std::shared_ptr<MusicFolderLibrary> MusicFolderLibrary::create(const QString &folder, Options options)
{
    return std::shared_ptr<MusicFolderLibrary>(new MusicFolderLibrary(folder, std::move(options)));
}

MusicFolderLibrary::MusicFolderLibrary(const QString &folder, Options options)
    : m_state(std::make_shared<State>()),
      m_queue(DispatchQueue::create(QStringLiteral("MusicFolderLibrary"), DispatchQueue::Priority::Background))
{
    m_state->options = std::move(options);
    if (!folder.isEmpty() && isRefusedFolder(folder)) {
        pf::log("MusicFolderLibrary", QStringLiteral("Refused %1 as the music folder").arg(folder));
    } else if (!folder.isEmpty()) {
        m_state->folder = QDir::cleanPath(QDir(folder).absolutePath());
        struct stat st {};
        if (::stat(QFile::encodeName(m_state->folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            m_state->deviceKnown = true;
            m_state->device = st.st_dev;
        }
    }
    m_state->queue = m_queue;
    m_state->weakSelf = m_state;
    std::shared_ptr<State> state = m_state;
    m_queue->async([state] {
        if (state->folder.isEmpty())
            return;
        // Watching first: what changes while the folder is read is read next.
        if (state->folderPresent())
            State::startWatch(state);
        else
            State::waitForFolder(state);
        state->scan(nullptr);
    });
}

MusicFolderLibrary::~MusicFolderLibrary()
{
    m_state->cancel.store(true);
    // The reading running now stops at its next file; wait for it, then stop
    // the watch and close the cache (writing what it noted).
    std::shared_ptr<State> state = m_state;
    m_queue->sync([state] {
        state->watch.reset();
        state->ancestorWatch.reset();
        state->saveSnapshot();
        state->cache.reset();
    });
}

bool MusicFolderLibrary::isAvailable() const
{
    return m_state->current() && canBeRead();
}

bool MusicFolderLibrary::canBeRead() const
{
    if (m_state->folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(m_state->folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(path.constData(), R_OK | X_OK) != 0)
        return false;
    // An empty mount point left by an unmounted disk is another device.
    std::lock_guard lock(m_state->mutex);
    return !m_state->deviceKnown || st.st_dev == m_state->device;
}

QList<MusicLibraryItem> MusicFolderLibrary::items() const
{
    const auto snapshot = m_state->current();
    return snapshot && isAvailable() ? snapshot->items : QList<MusicLibraryItem>();
}

QList<MusicLibraryPlaylist> MusicFolderLibrary::allPlaylists() const
{
    const auto snapshot = m_state->current();
    return snapshot && isAvailable() ? snapshot->playlists : QList<MusicLibraryPlaylist>();
}

QString MusicFolderLibrary::mediaFolderLocation() const
{
    return m_state->folder;
}

bool MusicFolderLibrary::reloadData()
{
    std::shared_ptr<State> state = m_state;
    m_queue->sync([state] {
        MusicFolderChangeRun run = state->takePendingRun();
        if (state->watch)
            State::merge(run, state->watch->takePending());
        State::readChanges(state, run);
    });
    return isAvailable();
}

QImage MusicFolderLibrary::artworkImage(const MusicLibraryItem &item) const
{
    if (item.artworkCount <= 0 || item.filePath.isEmpty())
        return {};
    if (!item.artworkFilePath.isEmpty()) {
        // Pictures beside songs are small; a huge one is no cover.
        const std::optional<QByteArray> bytes = readSmallFile(QFile::encodeName(item.artworkFilePath), 64 << 20);
        return bytes ? decodeArtwork(*bytes) : QImage();
    }
    return decodeArtwork(readEmbeddedArtwork(QFile::encodeName(item.filePath)));
}

quint64 MusicFolderLibrary::generation() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->generation;
}

int MusicFolderLibrary::filesReadSinceOpen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->filesRead;
}

int MusicFolderLibrary::changeRuns() const
{
    return m_state->changeRuns.load();
}

void MusicFolderLibrary::setEventObserver(EventObserver observer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->observer = std::move(observer);
}

QStringList MusicFolderLibrary::filteredFiles() const
{
    const auto snapshot = m_state->current();
    return snapshot ? snapshot->filteredFiles : QStringList();
}

void MusicFolderLibrary::setAvailable(bool)
{
    pf::log("setAvailable", QStringLiteral("The music folder library keeps its own state"));
}

void MusicFolderLibrary::setItems(QList<MusicLibraryItem>)
{
    pf::log("setItems", QStringLiteral("The music folder library keeps its own state"));
}

void MusicFolderLibrary::addItem(MusicLibraryItem)
{
    pf::log("addItem", QStringLiteral("The music folder library keeps its own state"));
}

void MusicFolderLibrary::setPlaylists(QList<MusicLibraryPlaylist>)
{
    pf::log("setPlaylists", QStringLiteral("The music folder library keeps its own state"));
}

void MusicFolderLibrary::setMediaFolderLocation(const QString &)
{
    pf::log("setMediaFolderLocation", QStringLiteral("The music folder library keeps its own state"));
}

} // namespace pf
