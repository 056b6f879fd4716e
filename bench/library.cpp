// The song library on 20,000 songs with 5 marks each (built once, untimed):
// opening a controller until it is ready, one contains[cd] filter through the
// song query, one edit saved through the controller's main context. The
// filter and the save are also run on a bare context over the same store (no
// controller, no sort, no configuration test), so the controller's share shows
// as a ratio. Each figure is printed beside its goal at the end.
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PersistentStoreCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

constexpr int kSongs = 20000;
constexpr int kMarksPerSong = 5;
const QString kFilterWord = QStringLiteral("nocturne");

std::map<std::string, double> &seconds()
{
    static std::map<std::string, double> m;
    return m;
}

// One scratch program folder for the whole run.
struct Program {
    QTemporaryDir dir;
    std::shared_ptr<CVLFileManager> files;
    std::shared_ptr<pf::UserDefaults> defaults;

    Program()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
        files = std::make_shared<CVLFileManager>(pf::UserDefaults::create(dir.filePath(QStringLiteral("files.plist"))));
        files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
        files->setUseApplicationGroupContainerAsHome(true);
        defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        if (!queues.queueForKey(QStringLiteral("ipodcache")))
            queues.newQueueForKey(QStringLiteral("ipodcache"));
    }
    QString storePath() const
    {
        return QDir(files->applicationLibraryDirectory()).filePath(QStringLiteral("Sonoverse.sqlite"));
    }
};

Program &program()
{
    static Program p;
    return p;
}

std::shared_ptr<CVLMediaController> openController()
{
    CVLMediaController::Setup setup;
    setup.fileManager = program().files;
    setup.defaults = program().defaults;
    setup.previousRunExitedCleanly = [] { return true; };
    setup.exitAfterSaveFailure = [](const QString &reason, const QVariantMap &) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
    };
    auto controller = CVLMediaController::create(std::move(setup));
    while (controller->status() != CVLMediaController::StatusReady)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return controller;
}

void closeController(std::shared_ptr<CVLMediaController> &controller)
{
    controller->saveContextSync();
    std::weak_ptr<CVLMediaController> gone = controller;
    controller.reset();
    while (!gone.expired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Builds the library once: 20,000 songs in the configuration with 5 marks each.
bool buildLibrary()
{
    static const bool built = [] {
        auto controller = openController();
        const auto m = controller->managedObjectContext();
        const auto config = controller->configData();
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(m, [&] {
            for (int i = 0; i < kSongs; ++i) {
                auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                    m->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
                (void)song->setTitle(i % 97 == 0 ? QStringLiteral("Nocturne in E %1").arg(i)
                                                 : QStringLiteral("Étude %1").arg(i));
                (void)song->setArtist(QStringLiteral("Artist %1").arg(i % 500));
                (void)song->setAlbumTitle(QStringLiteral("Album %1").arg(i % 2000));
                (void)song->setPlaybackDuration(180.0 + i % 120);
                songs.append(song);
                for (int k = 0; k < kMarksPerSong; ++k) {
                    auto mark = CVLAudioMark::createInContext(m);
                    (void)mark->setTime(10.0 * (k + 1));
                    (void)mark->setMediaItemLocalData(song);
                }
            }
            (void)config->addMediaItems(songs);
            (void)config->mediaPlaylistAllTunesOfType(3)->addMediaItems(songs);
            NSManagedObjectContext_Enhancements::cvlSaveContext(m);
        });
        closeController(controller);
        // The first opening completes what a library gets once (the marked
        // songs' list, the songs' effect lists, the analysis pass): the timed
        // openings see a library as the program leaves it.
        controller = openController();
        closeController(controller);
        return true;
    }();
    return built;
}

// The calling thread's processor time: a save's wall time is mostly the
// disk's syncs, which this leaves out.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <class F>
void timed(benchmark::State &state, const std::string &key, F &&body)
{
    double total = 0, cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        if (!body()) {
            state.SkipWithError("failed");
            return;
        }
        cpu += threadSeconds() - cpuStart;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    seconds()[key] = total / double(state.iterations());
    seconds()[key + " cpu"] = cpu / double(state.iterations());
}

std::shared_ptr<CVLMediaController> &openLibrary()
{
    static std::shared_ptr<CVLMediaController> controller;
    if (!controller && buildLibrary())
        controller = openController();
    return controller;
}

struct BareStore {
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
};

BareStore &bare()
{
    static BareStore b = [] {
        BareStore store;
        buildLibrary();
        store.coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        if (!store.coordinator->addStore(program().storePath()).ok())
            std::fprintf(stderr, "bare store did not open\n");
        store.context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue,
                                                         store.coordinator);
        return store;
    }();
    return b;
}

void BM_OpenToReady(benchmark::State &state)
{
    if (!buildLibrary()) {
        state.SkipWithError("no library");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto controller = openController();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
        closeController(controller);
    }
    seconds()["open to ready"] = total / double(state.iterations());
}

qsizetype g_found = 0;

void BM_FilterLibrary(benchmark::State &state)
{
    auto &controller = openLibrary();
    timed(state, "library filter", [&] {
        // A fresh context reads every song from its row, as the bare side does.
        const auto context = controller->createPrivateManagedObjectContext();
        bool ok = false;
        context->performAndWait([&] {
            const auto fetched = context->executeFetchRequest(
                CVLMediaController::fetchRequestForMediaItemLocalDataWithSortOrder(
                    1, true, controller->predicateForMediaItemLocalDataFilter(kFilterWord)));
            ok = fetched.ok();
            g_found = fetched.valueOr({}).size();
        });
        return ok;
    });
}

void BM_FilterBare(benchmark::State &state)
{
    const auto filter = pf::Predicate::predicateWithFormat(
                            QStringLiteral("(title contains[cd] %@) || (artist contains[cd] %@) || (albumTitle "
                                           "contains[cd] %@) || (notes contains[cd] %@)"),
                            {kFilterWord, kFilterWord, kFilterWord, kFilterWord})
                            .valueOr({});
    timed(state, "bare filter", [&] {
        const auto context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                              bare().coordinator);
        bool ok = false;
        context->performAndWait([&] {
            pf::FetchRequest request;
            request.entityName = CVLMediaItemLocalData::kEntityName;
            request.predicate = filter;
            ok = context->executeFetchRequest(request).ok();
        });
        return ok;
    });
}

int g_edit = 0;

void BM_SaveEditLibrary(benchmark::State &state)
{
    auto &controller = openLibrary();
    const auto m = controller->managedObjectContext();
    const auto song = controller->configData()->mediaItems().value(kSongs / 2);
    timed(state, "library save", [&] {
        (void)song->setNotes(QStringLiteral("edit %1").arg(++g_edit));
        controller->saveContextSync();
        return !m->hasChanges();
    });
}

void BM_SaveEditBare(benchmark::State &state)
{
    const auto context = bare().context;
    pf::FetchRequest request;
    request.entityName = CVLMediaItemLocalData::kEntityName;
    request.fetchLimit = 1;
    const auto song = context->executeFetchRequest(request).valueOr({}).value(0);
    timed(state, "bare save", [&] {
        if (!song)
            return false;
        (void)song->setValueForKey(QStringLiteral("notes"), QStringLiteral("edit %1").arg(++g_edit));
        return context->save().ok();
    });
}

BENCHMARK(BM_OpenToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveEditLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveEditBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (auto &controller = openLibrary())
        closeController(controller);
    const auto figure = [](const char *key) {
        const auto found = seconds().find(key);
        return found == seconds().end() ? -1.0 : found->second * 1000;
    };
    std::printf("songs %d, marks %d each; the filter finds %lld songs\n", kSongs, kMarksPerSong,
                static_cast<long long>(g_found));
    std::printf("open to ready   %9.2f ms (goal <= 1000 ms)\n", figure("open to ready"));
    std::printf("filter          %9.2f ms (goal <= 30 ms), bare context %9.2f ms, ratio %.2f\n",
                figure("library filter"), figure("bare filter"), figure("library filter") / figure("bare filter"));
    std::printf("one edit saved  %9.2f ms (goal <= 5 ms), bare context %9.2f ms, ratio %.2f\n",
                figure("library save"), figure("bare save"), figure("library save") / figure("bare save"));
    std::printf("  of which processor time %.2f ms, bare context %.2f ms (the rest waits for the disk)\n",
                figure("library save cpu"), figure("bare save cpu"));
    return 0;
}
