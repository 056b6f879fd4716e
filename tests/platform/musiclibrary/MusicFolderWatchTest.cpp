// The running library follows its folder: changes gather into change runs
// that read the folder again.
#include "MusicFolderWatch.h"
#include "MusicFolderTestSupport.h"
#include "MusicLibraryCache.h"
#include "TestSupport.h"

#include "Log.h"

#include <QSet>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

using namespace musicfoldertest;
using pf::MusicFolderLibrary;

namespace musicfolderwatchtest {

class MusicFolderWatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.filePath(QStringLiteral("Music"));
        // Empty files are enough, since the tests compare paths and the library lists an .mp3 with
        // nothing in it.
        writeBytes(folder + QStringLiteral("/Old/a.mp3"), QByteArray());
        writeBytes(folder + QStringLiteral("/Old/b.mp3"), QByteArray());
        MusicFolderLibrary::Options options;
        // The cache lies beside Music and not inside it, so writing it does not change the folder
        // under test.
        options.cacheDirectory = dir.filePath(QStringLiteral("cache"));
        // Events alone bring a folder back here: the look for a disk mounted on it never comes.
        options.folderPollInterval = std::chrono::hours(1);
        library = MusicFolderLibrary::create(folder, options);
        // A fatal failure here keeps the test body from running on a library that was never read.
        ASSERT_TRUE(library->reloadData());
    }

    QStringList paths() const
    {
        // Cutting folder.size() + 1 characters drops the folder and the slash after it, so
        // <folder>/Old/a.mp3 gives Old/a.mp3. The order is the one the library keeps its items in.
        QStringList result;
        for (const auto &item : library->items())
            result.append(item.filePath.mid(folder.size() + 1));
        return result;
    }

    // Waits until the library holds exactly `expected` (the watch reads changes by itself).
    bool becomes(const QStringList &expected) const
    {
        // The whole lists are compared, order included, so an expected list has to be written in
        // path order and name what was there before as well.
        return pftest::spinUntil([&] { return paths() == expected; });
    }

    // Members are destroyed in reverse order, so the fixture lets go of the library before the
    // temporary directory is removed from under it.
    QTemporaryDir dir;
    QString folder;
    std::shared_ptr<MusicFolderLibrary> library;
};

// The steps build on one another: each runs on what the steps before it left, so moving or
// dropping one changes the lists expected after it.
TEST_F(MusicFolderWatching, AdditionsEditsDeletionsAndRenamesAreFoundWhileRunning)
{
    struct Step {
        const char *what;
        std::function<void()> change;
        // The full contents after the step, not just what the step changed.
        QStringList expected;
    };
    const Step steps[] = {
        {"a file added",
         [&] { writeBytes(folder + QStringLiteral("/Old/c.mp3"), QByteArray()); },
         {QStringLiteral("Old/a.mp3"), QStringLiteral("Old/b.mp3"), QStringLiteral("Old/c.mp3")}},
        {"a new folder with a file",
         [&] { writeBytes(folder + QStringLiteral("/New/Deeper/d.mp3"), QByteArray()); },
         {QStringLiteral("New/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/b.mp3"),
          QStringLiteral("Old/c.mp3")}},
        {"a file deleted",
         [&] { QFile::remove(folder + QStringLiteral("/Old/b.mp3")); },
         {QStringLiteral("New/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/c.mp3")}},
        {"a file renamed",
         [&] { QFile::rename(folder + QStringLiteral("/Old/c.mp3"), folder + QStringLiteral("/Old/e.mp3")); },
         {QStringLiteral("New/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/e.mp3")}},
        {"a folder renamed",
         [&] { QDir().rename(folder + QStringLiteral("/New"), folder + QStringLiteral("/Newer")); },
         {QStringLiteral("Newer/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/e.mp3")}},
        {"a file in the renamed folder",
         [&] { writeBytes(folder + QStringLiteral("/Newer/f.mp3"), QByteArray()); },
         {QStringLiteral("Newer/Deeper/d.mp3"), QStringLiteral("Newer/f.mp3"), QStringLiteral("Old/a.mp3"),
          QStringLiteral("Old/e.mp3")}},
    };
    // becomes() ends a step before the next one starts, so two changes are not gathered into one
    // and hidden by the later state. The rename of New to Newer has to be seen before f.mp3 is
    // written there, which then shows that the folder is watched under its new name.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(becomes(step.expected)) << paths().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(MusicFolderWatching, ABurstOfFilesIsOneChangeRun)
{
    // Runs may have been counted before the burst, so the test compares the difference and not the
    // total.
    const int before = library->changeRuns();
    QStringList expected{QStringLiteral("Old/a.mp3"), QStringLiteral("Old/b.mp3")};
    for (int i = 0; i < 500; ++i) {
        // Padding to three digits makes text order equal number order: 7 becomes Burst/007.mp3 and
        // sorts before Burst/010.mp3.
        const QString name = QStringLiteral("Burst/%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        writeBytes(folder + QLatin1Char('/') + name, QByteArray());
        expected.append(name);
    }
    // Burst sorts before Old, so the 500 new names move ahead of the two files that were there
    // first.
    expected.sort();
    ASSERT_TRUE(becomes(expected));
    // All 502 paths are present by now. A difference of 1 means no earlier run picked up part of
    // the burst, so gathering has to outlast the writing of the files.
    EXPECT_EQ(library->changeRuns() - before, 1);
}

TEST_F(MusicFolderWatching, AFolderDeletedAndMadeAgainComesBackWithWhatItHoldsThen)
{
    // The two checks after this do not wait, so the library has to report the folder missing as
    // soon as it is asked.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(library->isAvailable());
    EXPECT_TRUE(library->items().isEmpty());
    // writeBytes also makes the folders on the way, so Music, Again and the file appear in quick
    // succession. The old files must not come back from what was known before.
    writeBytes(folder + QStringLiteral("/Again/z.mp3"), QByteArray());
    EXPECT_TRUE(becomes({QStringLiteral("Again/z.mp3")})) << paths().join(QLatin1Char(' ')).toStdString();
    // Watched again from then on.
    writeBytes(folder + QStringLiteral("/Again/y.mp3"), QByteArray());
    // y.mp3 is written last but expected first, because the order is by path and not by time.
    EXPECT_TRUE(becomes({QStringLiteral("Again/y.mp3"), QStringLiteral("Again/z.mp3")}));
}

TEST(MusicFolderAbsent, AFolderThatAppearsLaterIsReadWhenItDoes)
{
    // Made a folder at a time, then all at once: the nearest folder there is
    // watched as it moves down, with no look every few seconds to fall back on.
    for (const bool stepByStep : {true, false}) {
        SCOPED_TRACE(stepByStep ? "step by step" : "at once");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Later/Deeper/Music"));
        MusicFolderLibrary::Options options;
        options.cacheDirectory = dir.filePath(QStringLiteral("cache"));
        options.folderPollInterval = std::chrono::hours(1);
        const auto library = MusicFolderLibrary::create(folder, options);
        // Reading fails while the folder is missing, but the library made for it stays usable and
        // has to pick the folder up later.
        EXPECT_FALSE(library->reloadData());
        if (stepByStep) {
            // mkdir makes one level at a time, so the parent must come first. After both rounds
            // the library is still unavailable, because Music itself does not exist yet.
            for (const char *path : {"Later", "Later/Deeper"}) {
                ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(path)));
                EXPECT_FALSE(library->isAvailable());
            }
        }
        // Step by step, just Music is still missing here. At once, Later, Deeper and Music are
        // made together with the file, so x.mp3 can exist before a watch on its folder does, and
        // has to be found all the same.
        writeBytes(folder + QStringLiteral("/x.mp3"), QByteArray());
        EXPECT_TRUE(pftest::spinUntil([&] { return library->items().size() == 1; }));
        // The folder was missing when the library was created, so this shows that the cache is set
        // up once the folder appears.
        EXPECT_TRUE(QFile::exists(pf::MusicLibraryCache::filePathFor(options.cacheDirectory, folder)));
    }
}

// Drives the watch directly, with no library around it, to see what a run carries.
TEST(MusicFolderWatchRuns, EventsGatherIntoRunsWithTheirPaths)
{
    QTemporaryDir dir;
    // Guards runs, which the callback fills while the test polls it. Both are declared before the
    // watch so that they outlive it and the callback it holds.
    std::mutex mutex;
    QList<pf::MusicFolderChangeRun> runs;
    pf::MusicFolderWatch watch(dir.path(), [&](const pf::MusicFolderChangeRun &run) {
        std::lock_guard lock(mutex);
        runs.append(run);
    });
    EXPECT_TRUE(watch.followsEvents());
    writeBytes(dir.filePath(QStringLiteral("x.mp3")), "x");
    writeBytes(dir.filePath(QStringLiteral("Sub/y.mp3")), "y");
    ASSERT_TRUE(pftest::spinUntil([&] {
        std::lock_guard lock(mutex);
        return !runs.isEmpty();
    }));
    // Held to the end so that no run is added between the checks. It is declared after the watch
    // and so released before the watch is destroyed, which keeps a callback from waiting on it
    // then.
    std::lock_guard lock(mutex);
    // Both writes must land in this one run. Had the first been reported alone, the check for Sub
    // below would fail.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].paths.contains("x.mp3"));
    // Paths are relative to the watched folder. For a file in a new folder the folder itself is
    // looked for.
    EXPECT_TRUE(runs[0].paths.contains("Sub"));
    EXPECT_FALSE(runs[0].walkAll);
    EXPECT_FALSE(runs[0].folderGone);
}

} // namespace musicfolderwatchtest

namespace musicfolderwatchfallbacks {

// Log lines, kept while it lives.
class LogLines {
public:
    LogLines()
    {
        // The sink points at this object and is set for the whole program, so a second LogLines
        // would take the lines away from the first.
        pf::setLogSink([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // The sink is cleared before the mutex and the list it uses are destroyed.
    ~LogLines() { pf::setLogSink({}); }
    // Counts lines that contain the text, so a line holding it twice counts once.
    int count(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        return int(
            std::count_if(m_lines.begin(), m_lines.end(), [&](const QString &line) { return line.contains(part); }));
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Reads and drops the events there are.
void dropEvents(int inotify)
{
    // Aligned because the kernel writes inotify_event records into it, and large enough for a
    // record with the longest file name.
    alignas(struct inotify_event) char buffer[4096];
    // Ends on 0 or on an error. The descriptor has to be non-blocking, or the last read would wait
    // for an event instead of failing.
    while (::read(inotify, buffer, sizeof buffer) > 0) {
    }
}

// Events made up by a test, in place of those the kernel has.
ssize_t madeUpEvents(int inotify, void *buffer, size_t size, std::initializer_list<std::pair<int, uint32_t>> events)
{
    // The real events are dropped first, so they cannot turn up in a later read and give away what
    // the made-up ones are meant to hide.
    dropEvents(inotify);
    size_t length = 0;
    for (const auto &[wd, mask] : events) {
        // Events that no longer fit are left out. With room for none the result is 0.
        if (length + sizeof(struct inotify_event) > size)
            break;
        // Zeroed, so len is 0 and no name follows. The next record can start right behind this
        // one: two events take 2 * 16 = 32 bytes.
        struct inotify_event event {};
        event.wd = wd;
        event.mask = mask;
        std::memcpy(static_cast<char *>(buffer) + length, &event, sizeof event);
        length += sizeof event;
    }
    return ssize_t(length);
}

// Each case replaces some of the watch's system calls so that events cannot be relied on, then
// adds files and reloads. The files must be found anyway, with one log line giving the reason.
TEST(MusicFolderWatchFallbacks, WhenEventsCanBeMissedReloadsWalkTheFolderAndSaySoOnce)
{
    struct Case {
        const char *what;
        const char *logged;
        std::function<pf::MusicFolderWatchCalls(std::atomic<bool> &armed)> calls;
    };
    const Case cases[] = {
        {"the event queue overflowed", "the event queue overflowed",
         [](std::atomic<bool> &armed) {
             pf::MusicFolderWatchCalls calls;
             calls.readEvents = [&armed](int inotify, void *buffer, size_t size) -> ssize_t {
                 // exchange makes this fire once per arming, so a reader that loops until the
                 // queue is empty gets the real answer on its next read. The kernel also reports
                 // an overflow with watch descriptor -1.
                 if (armed.exchange(false))
                     return madeUpEvents(inotify, buffer, size, {{-1, IN_Q_OVERFLOW}});
                 return ::read(inotify, buffer, size);
             };
             return calls;
         }},
        {"the watch limit is reached", "the watch limit is reached",
         [](std::atomic<bool> &) {
             pf::MusicFolderWatchCalls calls;
             calls.addWatch = [](int inotify, const char *path, uint32_t mask) {
                 // Fails for folders named Deep alone, with the error inotify gives at its limit.
                 // Old is still watched, so the case covers a tree that is watched in part.
                 if (QByteArray(path).endsWith("/Deep")) {
                     errno = ENOSPC;
                     return -1;
                 }
                 return ::inotify_add_watch(inotify, path, mask);
             };
             return calls;
         }},
        {"a network file system", "a network file system",
         [](std::atomic<bool> &) {
             pf::MusicFolderWatchCalls calls;
             // The type answered here is what makes the temporary folder count as a network file
             // system.
             calls.fileSystemType = [](const QByteArray &) -> std::optional<unsigned long> { return 0x6969UL; };
             // Changes made on the server raise no events here.
             calls.readEvents = [](int inotify, void *, size_t) -> ssize_t {
                 // Real events are thrown away and the queue is reported empty, so no change can
                 // be learnt from events.
                 dropEvents(inotify);
                 errno = EAGAIN;
                 return -1;
             };
             return calls;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Music"));
        writeBytes(folder + QStringLiteral("/Old/a.mp3"), QByteArray());
        writeBytes(folder + QStringLiteral("/Deep/b.mp3"), QByteArray());
        // Declared before the library, so that it is still there for lines logged while the
        // library shuts down.
        LogLines log;
        // The hook keeps a reference to this flag, so it too has to outlive the library.
        std::atomic<bool> armed{false};
        MusicFolderLibrary::Options options;
        options.cacheDirectory = dir.filePath(QStringLiteral("cache"));
        options.watchCalls = c.calls(armed);
        const auto library = MusicFolderLibrary::create(folder, options);
        ASSERT_TRUE(library->reloadData());
        QStringList expected{QStringLiteral("Deep/b.mp3"), QStringLiteral("Old/a.mp3")};
        for (const char *added : {"Deep/c.mp3", "Deep/d.mp3", "Old/e.mp3"}) {
            // Set before the write, so that the next read of events yields the overflow in place
            // of the event for the new file.
            armed = true;
            writeBytes(folder + QLatin1Char('/') + QString::fromLatin1(added), QByteArray());
            expected.append(QString::fromLatin1(added));
            expected.sort();
            // Nothing waits here: this one reload has to find the file.
            ASSERT_TRUE(library->reloadData());
            QStringList paths;
            for (const auto &item : library->items())
                paths.append(item.filePath.mid(folder.size() + 1));
            EXPECT_EQ(paths, expected) << added;
        }
        // One line for four reloads: the first and one per added file.
        EXPECT_EQ(log.count(QStringLiteral("by walking it: ") + QLatin1String(c.logged)), 1);
        // The same count without the reason shows that no second reason was logged either.
        EXPECT_EQ(log.count(QStringLiteral("by walking it")), 1);
    }
}

TEST(MusicFolderWatchFallbacks, AnUnmountedDiskIsGoneUntilItIsMountedAgain)
{
    // A link stands in for the mount point: pointed at a folder on another
    // device it is an empty mount point; the kernel's unmount events are made up.
    QTemporaryDir dir;
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/musicfolder-XXXXXX"));
    struct stat here {
    }, there{};
    // The device numbers are compared just after both stat calls succeeded. On one device the swap
    // below could not look like an unmount, so the test is skipped.
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second device to stand for the empty mount point";
    const QString disk = dir.filePath(QStringLiteral("Disk"));
    const QString folder = dir.filePath(QStringLiteral("Music"));
    writeBytes(disk + QStringLiteral("/x.mp3"), QByteArray());
    // The link is made under another name and renamed over the old one, so the folder's path leads
    // somewhere at every moment and is not seen as deleted.
    const auto pointAt = [&](const QString &target) {
        const QByteArray link = QFile::encodeName(folder + QStringLiteral(".new"));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
        ASSERT_EQ(::rename(link.constData(), QFile::encodeName(folder).constData()), 0);
    };
    pointAt(disk);

    std::atomic<int> rootWatch{-1};
    std::atomic<bool> unmount{false};
    MusicFolderLibrary::Options options;
    options.cacheDirectory = dir.filePath(QStringLiteral("cache"));
    // Short, because coming back from an unmount is found by this poll.
    options.folderPollInterval = std::chrono::milliseconds(50);
    options.watchCalls.addWatch = [&](int inotify, const char *path, uint32_t mask) {
        const int wd = ::inotify_add_watch(inotify, path, mask);
        // Keeps the latest descriptor for the folder itself, since the made-up unmount events must
        // name a watch the library knows.
        if (QFile::decodeName(path) == folder)
            rootWatch = wd;
        return wd;
    };
    options.watchCalls.readEvents = [&](int inotify, void *buffer, size_t size) -> ssize_t {
        // The kernel sends IN_IGNORED after IN_UNMOUNT, as the watch is gone with the file system.
        // The pair is sent once for each time the flag is set.
        if (unmount.exchange(false))
            return madeUpEvents(inotify, buffer, size,
                                {{rootWatch.load(), IN_UNMOUNT}, {rootWatch.load(), IN_IGNORED}});
        return ::read(inotify, buffer, size);
    };
    const auto library = MusicFolderLibrary::create(folder, options);
    ASSERT_TRUE(library->reloadData());
    ASSERT_EQ(library->items().size(), 1);

    // The link moves before the flag is set, so whoever reads the unmount event already finds the
    // other device behind the path.
    pointAt(elsewhere.path());
    unmount = true;
    EXPECT_FALSE(library->reloadData());
    EXPECT_FALSE(library->isAvailable());
    EXPECT_TRUE(library->items().isEmpty());
    writeBytes(disk + QStringLiteral("/y.mp3"), QByteArray()); // written elsewhere meanwhile

    pointAt(disk);
    // No reload is asked for. Two items means x.mp3 is back and y.mp3, written while the disk was
    // away, was found too.
    EXPECT_TRUE(pftest::spinUntil([&] { return library->items().size() == 2; }));
    EXPECT_TRUE(library->isAvailable());
    // Watched again.
    writeBytes(disk + QStringLiteral("/z.mp3"), QByteArray());
    EXPECT_TRUE(library->reloadData());
    EXPECT_EQ(library->items().size(), 3);
}

} // namespace musicfolderwatchfallbacks
