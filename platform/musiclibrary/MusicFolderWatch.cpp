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

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR | IN_DONT_FOLLOW;

// File systems whose changes made elsewhere raise no events here.
bool isNetworkFileSystem(const QByteArray &path)
{
    struct statfs fs {};
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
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

QByteArray joinedPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

} // namespace

struct MusicFolderWatch::Watches {
    QHash<int, QByteArray> byDescriptor;
};

MusicFolderWatch::MusicFolderWatch(const QString &folder, Handler handler)
    : m_root(QFile::encodeName(QDir::cleanPath(folder))), m_handler(std::move(handler)),
      m_watches(std::make_unique<Watches>())
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0)
        fallBackToWalks(QStringLiteral("no inotify"));
    if (isNetworkFileSystem(m_root))
        fallBackToWalks(QStringLiteral("a network file system"));
    if (m_inotify >= 0)
        watchTree(QByteArray());
    m_thread = std::thread([this] {
        setCurrentThreadName(QStringLiteral("MusicFolderWatch"));
        run();
    });
}

MusicFolderWatch::~MusicFolderWatch()
{
    m_stop.store(true);
    if (m_wake >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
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
    m_walkAll.store(true);
    if (!m_loggedFallback) {
        m_loggedFallback = true;
        pf::log("MusicFolderWatch", QStringLiteral("Following %1 by walking it: %2")
                                        .arg(QFile::decodeName(m_root), why));
    }
}

// Watches a folder and everything below it (never following a link).
void MusicFolderWatch::watchTree(const QByteArray &relative)
{
    std::vector<QByteArray> pending{relative};
    while (!pending.empty()) {
        const QByteArray current = pending.back();
        pending.pop_back();
        const QByteArray path = current.isEmpty() ? m_root : m_root + '/' + current;
        const int wd = ::inotify_add_watch(m_inotify, path.constData(), kEvents);
        if (wd < 0) {
            if (errno == ENOSPC)
                fallBackToWalks(QStringLiteral("the watch limit is reached"));
            continue;
        }
        m_watches->byDescriptor.insert(wd, current);
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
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

void MusicFolderWatch::run()
{
    using Clock = std::chrono::steady_clock;
    MusicFolderChangeRun pending;
    bool gathering = false;
    Clock::time_point first, last;
    alignas(struct inotify_event) char buffer[64 * 1024];
    while (!m_stop.load()) {
        int timeout = -1;
        if (gathering) {
            const Clock::time_point due = std::min(last + kQuietTime, first + kLongestRun);
            timeout = int(std::max<qint64>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() + 1));
        }
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int ready = ::poll(fds, m_inotify >= 0 ? 2 : 1, timeout);
        if (m_stop.load())
            break;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            for (ssize_t offset = 0; length > 0 && offset < length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
                offset += ssize_t(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    fallBackToWalks(QStringLiteral("the event queue overflowed"));
                    pending.walkAll = true;
                } else {
                    const auto folder = m_watches->byDescriptor.constFind(event->wd);
                    if (folder == m_watches->byDescriptor.constEnd())
                        continue;
                    const QByteArray where = *folder;
                    if (event->mask & IN_IGNORED) {
                        m_watches->byDescriptor.remove(event->wd);
                        continue;
                    }
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                        // A folder moved inside keeps its watch (inotify watches the
                        // folder, not its name): its arrival renamed it already.
                        if (where.isEmpty())
                            pending.folderGone = true;
                        pending.paths.insert(where);
                    } else {
                        const QByteArray path = joinedPath(where, QByteArray(event->len ? event->name : ""));
                        pending.paths.insert(path);
                        // New folders are watched, then walked by the run.
                        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                            watchTree(path);
                    }
                }
                const Clock::time_point now = Clock::now();
                if (!gathering) {
                    gathering = true;
                    first = now;
                }
                last = now;
            }
        }
        if (gathering) {
            const Clock::time_point now = Clock::now();
            if (now >= last + kQuietTime || now >= first + kLongestRun) {
                pending.walkAll = pending.walkAll || m_walkAll.load();
                m_handler(pending);
                pending = MusicFolderChangeRun();
                gathering = false;
            }
        }
    }
}

} // namespace pf
