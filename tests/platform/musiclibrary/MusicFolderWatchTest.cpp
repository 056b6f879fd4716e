// The running library follows its folder: changes gather into change runs
// that read the folder again.
#include "MusicFolderTestSupport.h"
#include "MusicFolderWatch.h"
#include "MusicLibraryCache.h"
#include "TestSupport.h"

#include <QSet>

#include <mutex>

using namespace musicfoldertest;
using pf::MusicFolderLibrary;

namespace musicfolderwatchtest {

class MusicFolderWatching : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.filePath(QStringLiteral("Music"));
        writeBytes(folder + QStringLiteral("/Old/a.mp3"), QByteArray());
        writeBytes(folder + QStringLiteral("/Old/b.mp3"), QByteArray());
        MusicFolderLibrary::Options options;
        options.cacheDirectory = dir.filePath(QStringLiteral("cache"));
        // Events alone bring a folder back here: the look for a disk mounted on it never comes.
        options.folderPollInterval = std::chrono::hours(1);
        library = MusicFolderLibrary::create(folder, options);
        ASSERT_TRUE(library->reloadData());
    }

    QStringList paths() const
    {
        QStringList result;
        for (const auto &item : library->items())
            result.append(item.filePath.mid(folder.size() + 1));
        return result;
    }

    // Waits until the library holds exactly `expected` (the watch reads changes by itself).
    bool becomes(const QStringList &expected) const
    {
        return pftest::spinUntil([&] { return paths() == expected; });
    }

    QTemporaryDir dir;
    QString folder;
    std::shared_ptr<MusicFolderLibrary> library;
};

TEST_F(MusicFolderWatching, AdditionsEditsDeletionsAndRenamesAreFoundWhileRunning)
{
    struct Step {
        const char *what;
        std::function<void()> change;
        QStringList expected;
    };
    const Step steps[] = {
        {"a file added", [&] { writeBytes(folder + QStringLiteral("/Old/c.mp3"), QByteArray()); },
         {QStringLiteral("Old/a.mp3"), QStringLiteral("Old/b.mp3"), QStringLiteral("Old/c.mp3")}},
        {"a new folder with a file",
         [&] { writeBytes(folder + QStringLiteral("/New/Deeper/d.mp3"), QByteArray()); },
         {QStringLiteral("New/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/b.mp3"),
          QStringLiteral("Old/c.mp3")}},
        {"a file deleted", [&] { QFile::remove(folder + QStringLiteral("/Old/b.mp3")); },
         {QStringLiteral("New/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/c.mp3")}},
        {"a file renamed",
         [&] { QFile::rename(folder + QStringLiteral("/Old/c.mp3"), folder + QStringLiteral("/Old/e.mp3")); },
         {QStringLiteral("New/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/e.mp3")}},
        {"a folder renamed", [&] { QDir().rename(folder + QStringLiteral("/New"), folder + QStringLiteral("/Newer")); },
         {QStringLiteral("Newer/Deeper/d.mp3"), QStringLiteral("Old/a.mp3"), QStringLiteral("Old/e.mp3")}},
        {"a file in the renamed folder", [&] { writeBytes(folder + QStringLiteral("/Newer/f.mp3"), QByteArray()); },
         {QStringLiteral("Newer/Deeper/d.mp3"), QStringLiteral("Newer/f.mp3"), QStringLiteral("Old/a.mp3"),
          QStringLiteral("Old/e.mp3")}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_TRUE(becomes(step.expected)) << paths().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(MusicFolderWatching, ABurstOfFilesIsOneChangeRun)
{
    const int before = library->changeRuns();
    QStringList expected{QStringLiteral("Old/a.mp3"), QStringLiteral("Old/b.mp3")};
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("Burst/%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        writeBytes(folder + QLatin1Char('/') + name, QByteArray());
        expected.append(name);
    }
    expected.sort();
    ASSERT_TRUE(becomes(expected));
    EXPECT_EQ(library->changeRuns() - before, 1);
}

TEST_F(MusicFolderWatching, AFolderDeletedAndMadeAgainComesBackWithWhatItHoldsThen)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(library->isAvailable());
    EXPECT_TRUE(library->items().isEmpty());
    writeBytes(folder + QStringLiteral("/Again/z.mp3"), QByteArray());
    EXPECT_TRUE(becomes({QStringLiteral("Again/z.mp3")})) << paths().join(QLatin1Char(' ')).toStdString();
    // Watched again from then on.
    writeBytes(folder + QStringLiteral("/Again/y.mp3"), QByteArray());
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
        EXPECT_FALSE(library->reloadData());
        if (stepByStep) {
            for (const char *path : {"Later", "Later/Deeper"}) {
                ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(path)));
                EXPECT_FALSE(library->isAvailable());
            }
        }
        writeBytes(folder + QStringLiteral("/x.mp3"), QByteArray());
        EXPECT_TRUE(pftest::spinUntil([&] { return library->items().size() == 1; }));
        EXPECT_TRUE(QFile::exists(pf::MusicLibraryCache::filePathFor(options.cacheDirectory, folder)));
    }
}

TEST(MusicFolderWatchRuns, EventsGatherIntoRunsWithTheirPaths)
{
    QTemporaryDir dir;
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
    std::lock_guard lock(mutex);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].paths.contains("x.mp3"));
    EXPECT_TRUE(runs[0].paths.contains("Sub"));
    EXPECT_FALSE(runs[0].walkAll);
    EXPECT_FALSE(runs[0].folderGone);
}

} // namespace musicfolderwatchtest
