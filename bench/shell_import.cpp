// A folder of 200 short generated songs dropped on the window: the shell's
// path (screening of the drop, the library's import task, the end of the
// task with its result handling and the "Imported Song" queue) against the
// library's import of a folder of the same songs called directly, waiting
// for the same end. Both sides copy the same files through the program's
// own import copy into the same library; rounds alternate the sides, each
// with a fresh folder, so the library's growth weighs on both alike. Each
// side's fastest and median round and their ratio are printed beside the
// goal (1.05×).
#include "AppController.h"
#include "AudioImportController_Copy.h"
#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLImportData.h"
#include "CVLMediaController.h"
#include "CVLTask.h"
#include "DispatchQueue.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSongs = 200;
constexpr int kRounds = 5;

struct Program {
    QTemporaryDir dir;
    std::shared_ptr<CVLFileManager> files;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<CVLMediaController> library;

    Program()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
        files = CVLFileManager::sharedCVLFileManager();
        files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
        files->setUseApplicationGroupContainerAsHome(true);
        defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        for (const char *key : {"ipodcache", "import", "download"})
            if (!queues.queueForKey(QString::fromLatin1(key)))
                queues.newQueueForKey(QString::fromLatin1(key));
        CVLMediaController::Setup setup;
        setup.fileManager = files;
        setup.defaults = defaults;
        setup.previousRunExitedCleanly = [] { return true; };
        setup.exitAfterSaveFailure = [](const QString &reason, const QVariantMap &) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
        };
        library = CVLMediaController::create(std::move(setup));
        // The copies need the library that names their files: this one is
        // not the shared library a tracker would fall back on.
        AudioImportController_Copy::install(library);
        while (library->status() != CVLMediaController::StatusReady)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

Program &program()
{
    static Program p;
    return p;
}

// A 0.2 s mono 16-bit WAV whose tone differs per song.
QByteArray wav(int index)
{
    const int rate = 8000, frames = rate / 5;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + frames * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 2);
    for (int i = 0; i < frames; ++i)
        out << qint16((i * (index + 3)) % 2000 - 1000);
    return data;
}

class BenchPlayback : public AudioPlaybackController {
public:
    static std::shared_ptr<BenchPlayback> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<BenchPlayback>();
        c->construct(config);
        return c;
    }
};

int g_folders = 0;
QString newFolder()
{
    const QString folder = program().dir.filePath(QStringLiteral("drops/%1").arg(g_folders++));
    QDir().mkpath(folder);
    for (int i = 0; i < kSongs; ++i) {
        QFile file(QStringLiteral("%1/song-%2-%3.wav").arg(folder).arg(g_folders).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(wav(g_folders * kSongs + i));
    }
    return folder;
}

void spin(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double libraryDirect(const QString &folder)
{
    bool ended = false;
    QElapsedTimer timer;
    timer.start();
    // The end is heard through the state block; the task itself is not needed.
    (void)program().library->importFileURLs({QUrl::fromLocalFile(folder)}, nullptr, 6,
                                            CVLMediaController::kImportFlagFoldersAndSubfolders,
                                            [&ended](const std::shared_ptr<CVLTask> &task) {
                                                const quint64 state = task->state();
                                                if (state == CVLTask::Completed || state == CVLTask::Cancelled)
                                                    pf::DispatchQueue::main()->async([&ended] { ended = true; });
                                            });
    spin([&] { return ended; });
    return timer.nsecsElapsed() * 1e-9;
}

double throughTheShell(AppController &app, const QString &folder)
{
    bool ended = false;
    QElapsedTimer timer;
    timer.start();
    app.handleImportFromURLs({QUrl::fromLocalFile(folder)}, nullptr, 6,
                             CVLMediaController::kImportFlagFoldersAndSubfolders,
                             [&ended](const AppController::Songs &songs) {
                                 if (songs.size() != kSongs)
                                     std::fprintf(stderr, "imported %d songs\n", int(songs.size()));
                                 ended = true;
                             });
    spin([&] { return ended; });
    return timer.nsecsElapsed() * 1e-9;
}

void BM_DroppedFolder(benchmark::State &state)
{
    auto app = std::make_shared<AppController>();
    app->setCvlMediaController(program().library);
    // The queue the shell hands the songs to.
    auto playback = BenchPlayback::make(program().library->configData());
    app->setAudioPlaybackController(playback);
    std::vector<double> shell, direct;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const QString a = newFolder(), b = newFolder();
            if (round % 2) {
                direct.push_back(libraryDirect(a));
                shell.push_back(throughTheShell(*app, b));
            } else {
                shell.push_back(throughTheShell(*app, a));
                direct.push_back(libraryDirect(b));
            }
        }
    }
    std::sort(shell.begin(), shell.end());
    std::sort(direct.begin(), direct.end());
    const double shellMin = shell.front(), directMin = direct.front();
    const double shellMedian = shell[shell.size() / 2], directMedian = direct[direct.size() / 2];
    state.counters["shell_min_s"] = shellMin;
    state.counters["library_min_s"] = directMin;
    state.counters["ratio_min"] = shellMin / directMin;
    state.counters["ratio_median"] = shellMedian / directMedian;
    app.reset();
    playback->teardown();
    std::printf("dropped folder of %d songs: shell %.3f s (median %.3f), library %.3f s (median %.3f), "
                "ratio %.3f (median %.3f), goal <= 1.05\n",
                kSongs, shellMin, shellMedian, directMin, directMedian, shellMin / directMin,
                shellMedian / directMedian);
}
BENCHMARK(BM_DroppedFolder)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
