// One time tick of the playback controller while a song of 2,000 marks plays
// (built once, untimed): the player's time notification through the
// controller's handler, the work it queues (the skip and delete booleans) run
// at once, and the loop-adjust flags worked out again; against a bare binary
// search of the same mark times for the same playhead. The playhead walks the
// song in 10 ms steps on both sides. Prints the time per tick (goal <= 1 ms on
// this machine class) and the ratio of the two.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PersistentStoreCoordinator.h"
#include "TimeCollector.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMarks = 2000;
constexpr double kMarkSpacing = 0.5;
constexpr double kDuration = kMarks * kMarkSpacing + 10;
constexpr double kStep = 0.01;

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<CVLMediaItemLocalData> song;
    AudioPlaybackController::Ref controller;

    Fixture()
    {
        namespace Loop = CVLMediaItemLocalData_Loop;
        coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
        if (!coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        // set-up in a fresh store: nothing to refuse
        (void)song->setPlaybackParams(CVLPlaybackParams::createInContext(context));
        Loop::setPlaybackDuration(*song, kDuration);
        Loop::setPlaybackEndTime(*song, kDuration);
        Loop::setLoopA(*song, 100.0, 200.0);
        for (int i = 0; i < kMarks; ++i) {
            auto mark = CVLAudioMark::createInContext(context);
            mark->setTimeAsInterval(kMarkSpacing * i + 0.25);
            // set-up in a fresh store: nothing to refuse
            (void)mark->setMediaItemLocalData(song);
        }
        if (!context->save().ok())
            std::abort();
        controller = AudioPlaybackController::create(config);
        controller->setCurrentItemLocalData(song, false);
        controller->setIsPlaying(true); // the ticks below are a playing song's
        QCoreApplication::processEvents();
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

void BM_ControllerTimeTick(benchmark::State &state)
{
    auto &f = fixture();
    auto &center = pf::NotificationCenter::defaultCenter();
    double time = 0;
    for (auto _ : state) {
        time = time + kStep < kDuration ? time + kStep : 0;
        center.post(kCVLAudioPlayerCurrentTimeChangeNotification, nullptr,
                    {{QStringLiteral("currentTime"), time}, {QStringLiteral("fromPlayer"), true}});
        // The booleans the handler queues on the song's queue belong to the tick.
        QCoreApplication::sendPostedEvents();
        f.controller->updateLoopAdjustProperties();
        benchmark::DoNotOptimize(f.controller->canSkipToNextMark());
    }
}

void BM_BareBinarySearchOfTheMarkTimes(benchmark::State &state)
{
    auto &f = fixture();
    const auto marks = f.controller->sortedAudioMarkArray();
    double time = 0;
    for (auto _ : state) {
        time = time + kStep < kDuration ? time + kStep : 0;
        const auto next = std::upper_bound(marks.cbegin(), marks.cend(), time,
                                           [](double t, const auto &mark) { return t < mark->timeAsInterval(); });
        benchmark::DoNotOptimize(next == marks.cend() ? -1.0 : (*next)->timeAsInterval());
        benchmark::DoNotOptimize(next == marks.cbegin() ? -1.0 : (*(next - 1))->timeAsInterval());
    }
}

} // namespace

BENCHMARK(BM_ControllerTimeTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBinarySearchOfTheMarkTimes)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tick = reporter.seconds("BM_ControllerTimeTick");
    const double bare = reporter.seconds("BM_BareBinarySearchOfTheMarkTimes");
    if (tick > 0)
        std::printf("controller tick: %.1f us (goal <= 1000 us)\n", tick);
    if (tick > 0 && bare > 0)
        std::printf("tick / bare binary search: %.1fx\n", tick / bare);
    // Gone before the application object: the player's threads end with it.
    delete g_fixture;
    return 0;
}
