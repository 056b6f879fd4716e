/*
 * Turns inotify events into runs of changed relative paths, and follows the nearest existing
 * ancestor while the folder is absent. A watch maps each kernel descriptor to a folder; its thread
 * sleeps in poll, reads events into one pending run under a mutex, and hands that run to the
 * handler once it falls due. takePending can take the same run early from another thread. Whatever
 * makes events unreliable sets a flag that stays set and marks later runs for a full walk. Both
 * classes are stopped by setting a flag, writing to an eventfd and joining the thread before the
 * descriptors are closed.
 */
#include "MusicFolderWatch.h"

#include "Log.h"
#include "Thread.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pf {

namespace {

// Writes are reported when the file is closed, not one by one, so a long copy does not keep
// extending a run. IN_ONLYDIR makes adding the watch fail if the path is no longer a folder.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR | IN_DONT_FOLLOW;

// IN_ATTRIB matters because stat on a child fails without search permission here: a change of mode
// alone can bring a nearer folder into reach. Links are followed, as the stat in rewatch does.
constexpr uint32_t kAncestorEvents =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;

std::optional<unsigned long> realFileSystemType(const QByteArray &path)
{
    struct statfs fs {};
    if (::statfs(path.constData(), &fs) != 0)
        return std::nullopt;
    // 0xFF534D42 has the top bit of 32 set, so where f_type is a signed 32-bit value it would be
    // negative; the cast lets it match the constants below.
    return static_cast<unsigned long>(fs.f_type);
}

// File systems whose changes made elsewhere raise no events here.
bool isNetworkFileSystem(std::optional<unsigned long> type)
{
    // An unknown type counts as local, so a failed statfs alone does not force full walks.
    if (!type)
        return false;
    switch (*type) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
        return true;
    default:
        return false;
    }
}

// The music folder itself is the empty path, so its children get no leading slash: "" and "Rock"
// give "Rock", "Rock" and "Live" give "Rock/Live".
QByteArray joinedPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

} // namespace

struct MusicFolderWatch::Watches {
    using Clock = std::chrono::steady_clock;
    // Watch descriptor to folder path relative to the root, "" for the root. Once the thread runs,
    // it is touched only with the mutex held.
    QHash<int, QByteArray> byDescriptor;
    std::mutex mutex; // the run being gathered, and reading the events
    MusicFolderChangeRun pending;
    bool gathering = false;
    // Meaningful only while gathering is true; the first event of a run sets both.
    Clock::time_point first, last;
};

MusicFolderWatch::MusicFolderWatch(const QString &folder, Handler handler, MusicFolderWatchCalls calls)
    : m_root(QFile::encodeName(QDir::cleanPath(folder))), m_handler(std::move(handler)), m_calls(std::move(calls)),
      m_watches(std::make_unique<Watches>())
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0)
        fallBackToWalks(QStringLiteral("no inotify"));
    if (isNetworkFileSystem(m_calls.fileSystemType ? m_calls.fileSystemType(m_root) : realFileSystemType(m_root)))
        fallBackToWalks(QStringLiteral("a network file system"));
    // Runs before the thread exists, so the map can be filled without the mutex.
    if (m_inotify >= 0)
        watchTree(QByteArray());
    m_thread = std::thread([this] {
        setCurrentThreadName(QStringLiteral("MusicFolderWatch"));
        run();
    });
}

MusicFolderWatch::~MusicFolderWatch()
{
    // The flag must be set before the wake: nothing reads the eventfd, so it stays readable and
    // the thread finds the flag set when poll returns.
    m_stop.store(true);
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one); // a full pipe is already awake
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_wake >= 0)
        ::close(m_wake);
}

void MusicFolderWatch::fallBackToWalks(const QString &why)
{
    // Never cleared again, so every later run asks for a full walk; only the first reason is
    // logged. It is atomic because followsEvents reads it without the mutex.
    m_walkAll.store(true);
    if (!m_loggedFallback) {
        m_loggedFallback = true;
        pf::log("MusicFolderWatch",
                QStringLiteral("Following %1 by walking it: %2").arg(QFile::decodeName(m_root), why));
    }
}

// Watches a folder and everything below it (never following a link below
// the music folder; the music folder itself may be one).
void MusicFolderWatch::watchTree(const QByteArray &relative)
{
    // An explicit stack instead of recursion, so deep trees cost heap and not thread stack.
    std::vector<QByteArray> pending{relative};
    while (!pending.empty()) {
        const QByteArray current = pending.back();
        pending.pop_back();
        const QByteArray path = current.isEmpty() ? m_root : m_root + '/' + current;
        const uint32_t mask = current.isEmpty() ? kEvents & ~IN_DONT_FOLLOW : kEvents;
        const int wd = m_calls.addWatch ? m_calls.addWatch(m_inotify, path.constData(), mask)
                                        : ::inotify_add_watch(m_inotify, path.constData(), mask);
        if (wd < 0) {
            if (errno == ENOSPC)
                fallBackToWalks(QStringLiteral("the watch limit is reached"));
            continue;
        }
        // A folder moved inside the tree keeps its descriptor: it takes its new name here.
        m_watches->byDescriptor.insert(wd, current);
        // Listing must come after adding the watch: a subfolder made before the watch shows up in
        // the listing, one made later raises an event. In the other order, one made in between
        // would be missed.
        const int fd = ::open(path.constData(),
                              O_RDONLY | O_DIRECTORY | (current.isEmpty() ? 0 : O_NOFOLLOW) | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // On success the DIR owns fd and closedir closes it; on failure fd is still ours to close.
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                pending.push_back(joinedPath(current, name));
        }
        ::closedir(dir);
    }
}

void MusicFolderWatch::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    Watches &w = *m_watches;
    while (m_inotify >= 0) {
        const ssize_t length = m_calls.readEvents ? m_calls.readEvents(m_inotify, buffer, sizeof buffer)
                                                  : ::read(m_inotify, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue gives -1 and ends the loop.
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            // Records vary in length: a 16-byte header with a 16-byte name field puts the next
            // record 32 bytes on. The offset moves before any continue below, so skipped events
            // cannot stall the loop.
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            // Tested before the lookup because an overflow event carries descriptor -1 and belongs
            // to no folder.
            if (event->mask & IN_Q_OVERFLOW) {
                fallBackToWalks(QStringLiteral("the event queue overflowed"));
                w.pending.walkAll = true;
            } else {
                const auto folder = w.byDescriptor.constFind(event->wd);
                if (folder == w.byDescriptor.constEnd())
                    continue;
                // A copy, because removing the entry or inserting through watchTree would
                // invalidate a reference into the hash.
                const QByteArray where = *folder;
                if (event->mask & IN_IGNORED) {
                    // The kernel has already dropped this watch. The continue also skips the clock
                    // below, so such an event neither starts nor prolongs a run.
                    w.byDescriptor.remove(event->wd);
                    continue;
                }
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    if (where.isEmpty())
                        w.pending.folderGone = true;
                    w.pending.paths.insert(where);
                } else {
                    const QByteArray path = joinedPath(where, QByteArray(event->len ? event->name : ""));
                    w.pending.paths.insert(path);
                    // New folders are watched, then walked by the run.
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                        watchTree(path);
                }
            }
            const Watches::Clock::time_point now = Watches::Clock::now();
            if (!w.gathering) {
                w.gathering = true;
                w.first = now;
            }
            w.last = now;
        }
    }
}

MusicFolderChangeRun MusicFolderWatch::takePending()
{
    std::lock_guard lock(m_watches->mutex);
    // Reads the queue first, so changes the thread has not yet woken for are included. Clearing
    // gathering then keeps the thread from handing the same run on.
    readEvents();
    MusicFolderChangeRun taken = std::move(m_watches->pending);
    m_watches->pending = MusicFolderChangeRun();
    m_watches->gathering = false;
    taken.walkAll = taken.walkAll || m_walkAll.load();
    return taken;
}

void MusicFolderWatch::run()
{
    using Clock = Watches::Clock;
    Watches &w = *m_watches;
    while (!m_stop.load()) {
        int timeout = -1;
        {
            std::lock_guard lock(w.mutex);
            if (w.gathering) {
                // Events at 0 s and 0.8 s fall due at 1.8 s; events every half second would push
                // that back forever, so the run goes out at 5 s. The added millisecond makes up
                // for the truncating cast, which would otherwise turn 0.4 ms into a zero timeout
                // and spin.
                const Clock::time_point due = std::min(w.last + kQuietTime, w.first + kLongestRun);
                timeout = int(std::max<qint64>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1));
            }
        }
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        // Without inotify only the wake descriptor is polled; fds[1].revents then stays 0 and no
        // read is tried.
        const int ready = ::poll(fds, m_inotify >= 0 ? 2 : 1, timeout);
        if (m_stop.load())
            break;
        std::optional<MusicFolderChangeRun> due;
        {
            std::lock_guard lock(w.mutex);
            if (ready > 0 && (fds[1].revents & POLLIN))
                readEvents();
            const Clock::time_point now = Clock::now();
            // Checked after reading, since events just read move the quiet time on.
            if (w.gathering && (now >= w.last + kQuietTime || now >= w.first + kLongestRun)) {
                w.pending.walkAll = w.pending.walkAll || m_walkAll.load();
                due = std::move(w.pending);
                w.pending = MusicFolderChangeRun();
                w.gathering = false;
            }
        }
        // The lock is released by now, so the handler may call takePending and a slow handler does
        // not block other callers.
        if (due)
            m_handler(*due);
    }
}

MusicFolderAncestorWatch::MusicFolderAncestorWatch(const QString &folder, std::function<void()> changed)
    : m_folder(QFile::encodeName(QDir::cleanPath(folder))), m_changed(std::move(changed))
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without inotify no thread starts: the callback never runs and watchedFolder stays empty.
    if (m_inotify < 0)
        return;
    rewatch();
    m_thread = std::thread([this] {
        setCurrentThreadName(QStringLiteral("MusicFolderAncestorWatch"));
        alignas(struct inotify_event) char buffer[4096];
        while (!m_stop.load()) {
            pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
            if (::poll(fds, 2, -1) <= 0 || m_stop.load())
                continue;
            bool any = false;
            // Drains the queue without looking at the events, so a burst leads to one look and one
            // callback.
            while (::read(m_inotify, buffer, sizeof buffer) > 0)
                any = true;
            if (!any)
                continue;
            // The nearest folder there is may have moved up (it went) or down (one was made).
            rewatch();
            // Called without m_mutex held, so the callback may ask for watchedFolder. It can also
            // run when nothing nearer has come, as any event here triggers it.
            m_changed();
        }
    });
}

MusicFolderAncestorWatch::~MusicFolderAncestorWatch()
{
    m_stop.store(true);
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one); // a full pipe is already awake
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_inotify >= 0)
        ::close(m_inotify);
    if (m_wake >= 0)
        ::close(m_wake);
}

QByteArray MusicFolderAncestorWatch::watchedFolder() const
{
    std::lock_guard lock(m_mutex);
    return m_watched;
}

void MusicFolderAncestorWatch::rewatch()
{
    // Climbs until stat finds a folder: for /media/disk/Music it tries that, /media/disk, /media,
    // and at last "/".
    const auto nearestThere = [this] {
        QByteArray nearest = m_folder;
        for (;;) {
            struct stat st {};
            if (::stat(nearest.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                return nearest;
            const qsizetype slash = nearest.lastIndexOf('/');
            if (slash <= 0)
                return QByteArray("/");
            nearest.truncate(slash);
        }
    };
    // A folder made between the look and the watch raises no event: look again once watching.
    for (QByteArray nearest = nearestThere();;) {
        std::lock_guard lock(m_mutex);
        if (nearest != m_watched || m_descriptor < 0) {
            if (m_descriptor >= 0)
                ::inotify_rm_watch(m_inotify, m_descriptor);
            m_descriptor = ::inotify_add_watch(m_inotify, nearest.constData(), kAncestorEvents);
            m_watched = m_descriptor >= 0 ? nearest : QByteArray();
        }
        const QByteArray again = nearestThere();
        // Two equal looks end the loop, even if the watch could not be added. If the first found
        // /media and /media/disk appeared before the watch, the second finds /media/disk and the
        // watch moves there.
        if (again == nearest)
            return;
        nearest = again;
    }
}

} // namespace pf
