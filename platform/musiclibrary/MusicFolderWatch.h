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
#include <functional>
#include <memory>
#include <thread>

namespace pf {

struct MusicFolderChangeRun {
    QSet<QByteArray> paths; // relative paths that changed (files and folders)
    bool walkAll = false;   // events may have been missed: walk everything
    bool folderGone = false; // the folder itself was deleted, moved or unmounted
};

class MusicFolderWatch {
public:
    using Handler = std::function<void(const MusicFolderChangeRun &run)>;

    static constexpr std::chrono::milliseconds kQuietTime{1000};
    static constexpr std::chrono::milliseconds kLongestRun{5000};

    // Starts watching `folder`; `handler` runs on the watch's thread.
    MusicFolderWatch(const QString &folder, Handler handler);
    ~MusicFolderWatch();
    MusicFolderWatch(const MusicFolderWatch &) = delete;
    MusicFolderWatch &operator=(const MusicFolderWatch &) = delete;

    // Whether events are enough to follow the folder (else runs walk everything).
    bool followsEvents() const { return !m_walkAll.load(); }

private:
    void run();
    void watchTree(const QByteArray &relative);
    void fallBackToWalks(const QString &why);

    QByteArray m_root;
    Handler m_handler;
    int m_inotify = -1;
    int m_wake = -1;
    std::atomic<bool> m_walkAll{false};
    std::atomic<bool> m_stop{false};
    bool m_loggedFallback = false;
    struct Watches;
    std::unique_ptr<Watches> m_watches;
    std::thread m_thread;
};

} // namespace pf
