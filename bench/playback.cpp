// Switching the playback controller's current song back and forth between two
// songs of 1,000 marks each (built once, untimed), the marks read after each
// switch as the mark list does; against the same songs and marks fetched from
// a bare context of the same store (no controller, no observations), kept for
// the run as the controller's context is. Both sides read
// the song, its parameter set and every mark's time, and then turn the event
// loop once, so that what a switch queues for the main queue is paid within
// it (and does not pile up). The ratio and its goal are printed at the end.
//
// Going back to the song left last finds what was kept of it; a rotation among
// three songs never does, so its ratio, printed beside, is that of a switch to
// a song bound afresh each time.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "TimeCollector.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kMarks = 1000;
constexpr int kSongs = 3;

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<CVLMediaItemLocalData> songs[kSongs];
    AudioPlaybackController::Ref controller;

    Fixture()
    {
        coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        if (!coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        for (auto &song : songs) {
            song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            (void)song->setPlaybackParams(CVLPlaybackParams::createInContext(context));
            for (int i = 0; i < kMarks; ++i) {
                auto mark = CVLAudioMark::createInContext(context);
                mark->setTimeAsInterval(0.5 * i);
                (void)mark->setMediaItemLocalData(song);
            }
        }
        if (!context->save().ok())
            std::abort();
        controller = AudioPlaybackController::create(config);
    }
    ~Fixture() { controller->teardown(); }
};

Fixture *g_fixture = nullptr;

Fixture &fixture()
{
    if (!g_fixture)
        g_fixture = new Fixture;
    return *g_fixture;
}

double readSong(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    double sum = song->playbackParams() ? song->playbackParams()->tempoAsFloat() : 0.0;
    for (const auto &mark : song->audioMark())
        sum += mark->timeAsInterval();
    return sum;
}

// What a switch leaves queued for the main queue runs as it would in the
// program's event loop, within the switch's time; the bare side turns the
// loop the same way.
void runTheMainQueue()
{
    // The queue runs in batches, one per turn of the loop: turn it until a
    // block queued now has run.
    bool done = false;
    pf::DispatchQueue::main()->async([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_ControllerSwitchesSongs(benchmark::State &state)
{
    auto &f = fixture();
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        f.controller->setCurrentItemLocalData(f.songs[which], false);
        benchmark::DoNotOptimize(readSong(f.controller->currentItemLocalData()));
        runTheMainQueue();
    }
}

void BM_ControllerRotatesAmongThreeSongs(benchmark::State &state)
{
    auto &f = fixture();
    int which = 0;
    for (auto _ : state) {
        which = (which + 1) % kSongs;
        f.controller->setCurrentItemLocalData(f.songs[which], false);
        benchmark::DoNotOptimize(readSong(f.controller->currentItemLocalData()));
        runTheMainQueue();
    }
}

void BM_BareFetchOfTheSameSongs(benchmark::State &state)
{
    auto &f = fixture();
    // A context of its own, kept for the run like the controller's: after the
    // first pass both sides read loaded objects.
    auto bare = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, f.coordinator);
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        auto song = bare->existingObjectWithID(f.songs[which]->objectID());
        benchmark::DoNotOptimize(readSong(std::dynamic_pointer_cast<CVLMediaItemLocalData>(*song)));
        runTheMainQueue();
    }
}

} // namespace

BENCHMARK(BM_ControllerSwitchesSongs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ControllerRotatesAmongThreeSongs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFetchOfTheSameSongs)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double controller = reporter.seconds("BM_ControllerSwitchesSongs");
    const double bare = reporter.seconds("BM_BareFetchOfTheSameSongs");
    const double rotation = reporter.seconds("BM_ControllerRotatesAmongThreeSongs");
    if (controller > 0 && bare > 0)
        std::printf("switch / bare fetch: %.2fx (goal <= 3x)\n", controller / bare);
    if (rotation > 0 && bare > 0)
        std::printf("switch to a song bound afresh / bare fetch: %.2fx\n", rotation / bare);
    // Gone before the application object: the player's threads end with it.
    delete g_fixture;
    return 0;
}
