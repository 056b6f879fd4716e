// The automatic backup written at quit, on an unchanged library of 20,000
// songs with 5 marks each (built once, untimed): after the first backup,
// every round of createAutomatedConfigBackup builds the configuration export
// and finds it equivalent to the newest backup, so it writes nothing. The
// bare side in the same run does the same work without the controller: the
// configuration export on the store's queue and one deep QVariant comparison
// of the new dictionary with the first one. The shell's quit step (flushing
// the loaded backups, then the automatic backup) is timed and printed too.
// Best and median of the rounds, the ratio of the medians; the goal is 1.3.
#include "PractyxCloudSyncController.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CloudKeyValueStore.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kSongs = 20000;
constexpr int kMarksPerSong = 5;
// An odd count gives rounds() a true median: of 7 sorted times, index 7 / 2 = 3 has three on
// either side.
constexpr int kRounds = 7;

struct Timing {
    double best;
    double median;
};

// Calls `work` kRounds times back to back on the steady clock and sorts the times, so the front is
// the best and the middle the median. Seconds become milliseconds only in the result.
Timing rounds(const std::function<void()> &work)
{
    std::vector<double> seconds;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front() * 1000, seconds[seconds.size() / 2] * 1000};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before everything that puts files in it: locals are destroyed in reverse order, so
    // the directory is removed last.
    QTemporaryDir dir;
    // On Linux QStandardPaths takes its data, cache and configuration locations from these
    // variables, so they are redirected before any code below can ask for a path.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    pf::setCloudFolderPath(dir.filePath(QStringLiteral("cloud")));

    auto files =
        std::make_shared<CVLFileManager>(pf::UserDefaults::create(dir.filePath(QStringLiteral("files.plist"))));
    files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
    files->setUseApplicationGroupContainerAsHome(true);
    auto defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
    auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
    if (!queues.queueForKey(QStringLiteral("ipodcache")))
        queues.newQueueForKey(QStringLiteral("ipodcache"));
    CVLMediaController::Setup setup;
    setup.fileManager = files;
    setup.defaults = defaults;
    setup.previousRunExitedCleanly = [] { return true; };
    setup.exitAfterSaveFailure = [](const QString &reason, const QVariantMap &) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
    };
    auto library = CVLMediaController::create(std::move(setup));
    // main never enters app.exec(), so events reach their receivers only through loops like this
    // one; each pass handles them for about a millisecond, then looks at the status again.
    while (library->status() != CVLMediaController::StatusReady)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);

    const auto context = library->managedObjectContext();
    const auto config = library->configData();
    // The block captures locals by reference and the code below relies on the filled store, so it
    // must have finished when this call returns. One save at the end covers all songs and marks.
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, [&] {
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        for (int i = 0; i < kSongs; ++i) {
            auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            song->setTitle(QStringLiteral("Étude %1").arg(i));
            // The remainders make songs share names: 40 songs per artist and 10 per album. Song
            // 2501 gets artist 1, album 501 and a duration of 180 + 101 = 281.
            song->setArtist(QStringLiteral("Artist %1").arg(i % 500));
            song->setAlbumTitle(QStringLiteral("Album %1").arg(i % 2000));
            song->setPlaybackDuration(180.0 + i % 120);
            songs.append(song);
            for (int k = 0; k < kMarksPerSong; ++k) {
                auto mark = CVLAudioMark::createInContext(context);
                // Marks fall at 10, 20, 30, 40 and 50, inside even the shortest duration of 180.
                mark->setTime(10.0 * (k + 1));
                // set-up in a fresh store: nothing to refuse
                (void)mark->setMediaItemLocalData(song);
            }
        }
        // set-up in a fresh store: nothing to refuse
        (void)config->addMediaItems(songs);
        (void)config->mediaPlaylistAllTunesOfType(3)->addMediaItems(songs);
        NSManagedObjectContext_Enhancements::cvlSaveContext(context);
    });

    PractyxCloudSyncController::Setup cloudSetup;
    cloudSetup.library = [library] { return library; };
    cloudSetup.fileManager = files;
    cloudSetup.defaults = defaults;
    cloudSetup.hostName = QStringLiteral("bench");
    cloudSetup.shortUUID = QStringLiteral("BENCH001");
    double clock = 700000000;
    // The lambda reads the local by reference, so raising `clock` between rounds changes the time
    // the controller is given. `clock` is declared before `cloud` and so outlives main's hold on
    // it.
    cloudSetup.clock = [&clock] { return clock; };
    auto cloud = PractyxCloudSyncController::create(std::move(cloudSetup));
    // Runs events until the identity check is done and no backups are being loaded. Used before
    // the first backup and again before results are counted, so neither happens halfway through a
    // load.
    const auto idle = [&] {
        while (!cloud->identityChecked() || cloud->loadingAvailableConfigBackups())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    idle();
    cloud->createAutomatedConfigBackup();
    idle();
    const QString folder = cloud->urlForDocuments().toLocalFile();
    // Lists the folder afresh at each call, so it reflects the files on disk at that moment.
    const auto backupCount = [&] {
        return QDir(folder).entryList({QStringLiteral("*.pxcfgdata")}, QDir::Files).size();
    };
    // The temporary folder starts without backups, so exactly one file must exist now; the
    // unchanged rounds below need it to compare with.
    if (backupCount() != 1) {
        std::fprintf(stderr, "the first backup was not written\n");
        return 1;
    }

    // Exported from the same store the backup was made from, this is the reference each bare round
    // is compared with.
    QVariantMap first;
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context,
                                                                [&] { config->addConfigExportToDictionary(first); });
    bool allEqual = true;
    const Timing bare = rounds([&] {
        // A new map each round makes every export start from empty; its destruction at the end of
        // the lambda is part of the measured time.
        QVariantMap export_;
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
            context, [&] { config->addConfigExportToDictionary(export_); });
        // Once one round differs, && skips the comparison in later ones. Their shorter times do no
        // harm, as the run then ends with an error before any figures are printed.
        allEqual = allEqual && export_ == first;
    });
    const Timing mine = rounds([&] {
        // Each round happens 60 later than the one before; with the quit rounds below, `clock`
        // moves on by 14 * 60 = 840 in all.
        clock += 60;
        cloud->createAutomatedConfigBackup();
    });
    const Timing quit = rounds([&] {
        clock += 60;
        cloud->flushBackupItems();
        cloud->createAutomatedConfigBackup();
    });
    idle();
    // A second file would mean that some round took the unchanged library for a changed one. Both
    // conditions are tested before printing, so times of a run that did other work than intended
    // are not shown.
    if (!allEqual || backupCount() != 1) {
        std::fprintf(stderr, "an unchanged library was not found equal (%lld backups)\n",
                     static_cast<long long>(backupCount()));
        return 1;
    }
    double load[3] = {-1, -1, -1};
    (void)getloadavg(load, 3); // unreadable: -1 is printed
    std::printf("songs %d, marks %d each; load average %.2f %.2f %.2f\n", kSongs, kMarksPerSong, load[0], load[1],
                load[2]);
    std::printf("best / median of %d rounds in ms\n", kRounds);
    std::printf("automatic backup, unchanged %9.2f / %9.2f\n", mine.best, mine.median);
    std::printf("bare export + comparison    %9.2f / %9.2f\n", bare.best, bare.median);
    // For example, medians of 260 ms and 200 ms give 1.30. The goal is only printed: missing it
    // does not change the exit status.
    std::printf("ratio of the medians %.2f (goal <= 1.3)\n", mine.median / bare.median);
    std::printf("shell quit step (flush + automatic backup) %9.2f / %9.2f\n", quit.best, quit.median);
    // Main lets go of the controller while the library and `clock` it was given still exist, and
    // the library is saved before the temporary directory goes.
    cloud.reset();
    library->saveContextSync();
    return 0;
}
