// Start-up: a process's start to the main window's first showing (its log
// line "Main window shown"), and to "Library ready", for the program with an
// empty library and with 20,000 songs; the same for a bare application that
// shows an empty main window (this binary run with --bare-window). Each round
// starts a fresh process under a scratch home; the program's library is made
// once before the rounds, so that the rounds see a library as a later start does.
//
// Reported: seconds to the window and to ready per case, the program's extra
// time over the bare window, and whether with 20,000 songs the window came
// before the library was ready.
#include "AppDelegate.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kSongs = 20000;

struct Timings {
    double window = -1; // seconds to "Main window shown"; -1: never
    double ready = -1;  // seconds to "Library ready"; -1: never
    QByteArray output;
};

QProcessEnvironment environmentUnder(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QDir().mkpath(home + QStringLiteral("/.runtime"));
    QFile::setPermissions(home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return environment;
}

// Starts `program`, waits for both lines (or for the window's only, when
// `needReady` is false), then asks it to quit as a session would.
Timings run(const QString &program, const QStringList &arguments, const QString &home, bool needReady)
{
    QProcess process;
    process.setProcessEnvironment(environmentUnder(home));
    process.setProcessChannelMode(QProcess::MergedChannels);
    Timings t;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(60000))
        return t;
    while (clock.elapsed() < 120000 && process.state() == QProcess::Running &&
           (t.window < 0 || (needReady && t.ready < 0))) {
        process.waitForReadyRead(5);
        t.output += process.readAll();
        const double now = double(clock.nsecsElapsed()) / 1e9;
        if (t.window < 0 && t.output.contains("Main window shown"))
            t.window = now;
        if (t.ready < 0 && t.output.contains("Library ready"))
            t.ready = now;
    }
    process.terminate();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return t;
}

struct Homes {
    QTemporaryDir root;
    QString empty = root.filePath(QStringLiteral("empty"));
    QString full = root.filePath(QStringLiteral("full"));
    QString bare = root.filePath(QStringLiteral("bare"));
};

Homes &homes()
{
    static Homes h;
    // To look at the homes afterwards.
    [[maybe_unused]] static const bool keep = [] {
        h.root.setAutoRemove(qEnvironmentVariableIsEmpty("PRACTYX_BENCH_KEEP_HOMES"));
        return true;
    }();
    return h;
}

// Fills the program's library under `home` with 20,000 songs, as the program
// would find it: the store in the program's own container.
void buildFullLibrary(const QString &home)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    auto files = std::make_shared<CVLFileManager>(pf::UserDefaults::create(home + QStringLiteral("/files.plist")));
    files->setApplicationGroupContainerID(AppDelegate::applicationGroupContainerID());
    files->setUseApplicationGroupContainerAsHome(true);
    auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
    if (!queues.queueForKey(QStringLiteral("ipodcache")))
        queues.newQueueForKey(QStringLiteral("ipodcache"));
    CVLMediaController::Setup setup;
    setup.fileManager = files;
    setup.defaults = pf::UserDefaults::create(home + QStringLiteral("/build-defaults.plist"));
    setup.previousRunExitedCleanly = [] { return true; };
    auto controller = CVLMediaController::create(std::move(setup));
    while (controller->status() != CVLMediaController::StatusReady)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const auto m = controller->managedObjectContext();
    const auto config = controller->configData();
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(m, [&] {
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        for (int i = 0; i < kSongs; ++i) {
            auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                m->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            song->setTitle(QStringLiteral("Song %1").arg(i));
            song->setArtist(QStringLiteral("Artist %1").arg(i % 500));
            song->setPlaybackDuration(180.0 + i % 120);
            songs.append(song);
        }
        // set-up in a fresh store: nothing to refuse
        (void)config->addMediaItems(songs);
        // set-up in a fresh store: nothing to refuse
        (void)config->mediaPlaylistAllTunesOfType(3)->addMediaItems(songs);
        NSManagedObjectContext_Enhancements::cvlSaveContext(m);
    });
    controller->saveContextSync();
    std::weak_ptr<CVLMediaController> gone = controller;
    controller.reset();
    while (!gone.expired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Once: both libraries made and opened by the program once, so each round is
// a later start.
bool prepared()
{
    static const bool ok = [] {
        buildFullLibrary(homes().full);
        const Timings empty = run(QStringLiteral(PRACTYX_PROGRAM), {}, homes().empty, true);
        const Timings full = run(QStringLiteral(PRACTYX_PROGRAM), {}, homes().full, true);
        if (!empty.output.contains("Library ready: 0 songs") ||
            !full.output.contains(QByteArray("Library ready: ") + QByteArray::number(kSongs) + " songs")) {
            std::fprintf(stderr, "the program did not find the libraries made for it:\n%s\n%s\n",
                         empty.output.constData(), full.output.constData());
            return false;
        }
        return true;
    }();
    return ok;
}

std::map<std::string, std::vector<Timings>> &rounds()
{
    static std::map<std::string, std::vector<Timings>> r;
    return r;
}

void measure(benchmark::State &state, const std::string &key, const QString &program, const QStringList &arguments,
             const QString &home, bool needReady)
{
    if (!prepared()) {
        state.SkipWithError("libraries not prepared");
        return;
    }
    auto &kept = rounds()[key];
    kept.clear();
    for (auto _ : state) {
        const Timings t = run(program, arguments, home, needReady);
        if (t.window < 0 || (needReady && t.ready < 0)) {
            state.SkipWithError("the process did not get as far");
            return;
        }
        state.SetIterationTime(t.window);
        kept.push_back(t);
    }
    double window = 0, ready = 0, windowFirst = 0;
    for (const Timings &t : kept) {
        window += t.window;
        ready += t.ready;
        windowFirst += t.window < t.ready ? 1 : 0;
    }
    const double n = double(kept.size());
    state.counters["window_s"] = window / n;
    if (needReady) {
        state.counters["ready_s"] = ready / n;
        state.counters["window_before_ready"] = windowFirst / n;
    }
}

void BM_BareWindow(benchmark::State &state)
{
    measure(state, "bare", QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, homes().bare,
            false);
}

void BM_ProgramEmptyLibrary(benchmark::State &state)
{
    measure(state, "empty", QStringLiteral(PRACTYX_PROGRAM), {}, homes().empty, true);
}

void BM_Program20000Songs(benchmark::State &state)
{
    measure(state, "full", QStringLiteral(PRACTYX_PROGRAM), {}, homes().full, true);
}

BENCHMARK(BM_BareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProgramEmptyLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Program20000Songs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The bare side: an application and an empty main window, shown, then its line.
int bareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(900, 600);
    window.show();
    QTimer::singleShot(0, [] {
        std::fprintf(stderr, "Main window shown\n");
        std::fflush(stderr);
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare-window") == 0)
            return bareWindow(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto mean = [](const std::vector<Timings> &list, double Timings::*field) {
        double sum = 0;
        for (const Timings &t : list)
            sum += t.*field;
        return list.empty() ? 0.0 : sum / double(list.size());
    };
    const auto &r = rounds();
    if (r.count("bare") && r.count("empty") && !r.at("bare").empty() && !r.at("empty").empty())
        std::printf("program with an empty library: window %.3f s after start, %.3f s over the bare window\n",
                    mean(r.at("empty"), &Timings::window),
                    mean(r.at("empty"), &Timings::window) - mean(r.at("bare"), &Timings::window));
    if (r.count("full") && !r.at("full").empty())
        std::printf("program with %d songs: window %.3f s, library ready %.3f s\n", kSongs,
                    mean(r.at("full"), &Timings::window), mean(r.at("full"), &Timings::ready));
    benchmark::Shutdown();
    return 0;
}
