#pragma once
// Watches every folder of the music folder (inotify, on a thread of its
// own) and gathers what changes into change runs: a run is handed on 1 s
// after the last event, and at most 5 s after the first.
//
// Where events can be missed (the queue overflowed, the watch limit was
// reached, or the folder lies on a network file system) every run asks for
// a whole stat walk; that is logged once.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

namespace pf {

struct MusicFolderChangeRun {
    QSet<QByteArray> paths;  // relative paths that changed (files and folders)
    bool walkAll = false;    // events may have been missed: walk everything
    bool folderGone = false; // the folder itself was deleted, moved or unmounted
};

// The system calls the watch makes that tests stand in for; empty: the real ones.
struct MusicFolderWatchCalls {
    std::function<int(int inotify, const char *path, uint32_t mask)> addWatch;
    std::function<ssize_t(int inotify, void *buffer, size_t size)> readEvents;
    // The file system type (statfs's f_type) of a path; none when unknown.
    std::function<std::optional<unsigned long>(const QByteArray &path)> fileSystemType;
};

class MusicFolderWatch {
public:
    using Handler = std::function<void(const MusicFolderChangeRun &run)>;

    static constexpr std::chrono::milliseconds kQuietTime{1000};
    static constexpr std::chrono::milliseconds kLongestRun{5000};

    // Starts watching `folder`; `handler` runs on the watch's thread.
    MusicFolderWatch(const QString &folder, Handler handler, MusicFolderWatchCalls calls = {});
    ~MusicFolderWatch();
    MusicFolderWatch(const MusicFolderWatch &) = delete;
    MusicFolderWatch &operator=(const MusicFolderWatch &) = delete;

    // Whether events are enough to follow the folder (else runs walk everything).
    bool followsEvents() const { return !m_walkAll.load(); }
    // What changed since the last run was handed on, events not yet read
    // included; the handler is not told of it again.
    [[nodiscard]] MusicFolderChangeRun takePending();

private:
    void run();
    // Reads the events there are into the run being gathered; the mutex is held.
    void readEvents();
    void watchTree(const QByteArray &relative);
    void fallBackToWalks(const QString &why);

    QByteArray m_root;
    Handler m_handler;
    MusicFolderWatchCalls m_calls;
    int m_inotify = -1;
    int m_wake = -1;
    std::atomic<bool> m_walkAll{false};
    std::atomic<bool> m_stop{false};
    bool m_loggedFallback = false;
    struct Watches;
    std::unique_ptr<Watches> m_watches;
    std::thread m_thread;
};

// While the music folder is not there, watches the nearest folder on its
// path that is and tells of every change there: the folder (or one nearer
// to it) may have come. A disk mounted on the folder raises no event; the
// library also looks every few seconds.
class MusicFolderAncestorWatch {
public:
    // `changed` runs on the watch's thread.
    MusicFolderAncestorWatch(const QString &folder, std::function<void()> changed);
    ~MusicFolderAncestorWatch();
    MusicFolderAncestorWatch(const MusicFolderAncestorWatch &) = delete;
    MusicFolderAncestorWatch &operator=(const MusicFolderAncestorWatch &) = delete;

    // The folder watched now (absolute); empty when none could be.
    QByteArray watchedFolder() const;

private:
    void rewatch();

    QByteArray m_folder;
    std::function<void()> m_changed;
    int m_inotify = -1;
    int m_wake = -1;
    int m_descriptor = -1;
    mutable std::mutex m_mutex;
    QByteArray m_watched;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace pf
