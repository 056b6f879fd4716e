// The main window's views over a real playback controller with a song. A
// position report reaches every view through the base class's bridge (the
// controller announces, each view's bridge calls its block on the main
// thread), against a second controller making the same report with nobody
// listening and the same blocks called directly: both sides do the report
// and the blocks' work, only the bridges differ. The two waveforms' playheads
// follow the position through their bindings; the direct side moves them by
// hand, as a window without bindings would have to. A tempo-wheel drag step is
// a mouse move on the wheel's tape, the value written through the binding
// into the song's stored tempo, the echo back and the wheel painted again.
#include "AppController.h"
#include "AudioPlaybackController.h"
#include "BasicLoopPanelViewController.h"
#include "BenchWorld.h"
#include "CVLConfigData.h"
#include "CVLMacScrollSlider.h"
#include "CVLMediaItemLocalData.h"
#include "MacBottomToolbarViewController.h"
#include "MacLineSliderCell.h"
#include "MacPractyxModeViewController.h"
#include "MacScrubberWaveformViewController.h"
#include "MacTopToolbarViewController.h"
#include "MacZoomedWaveformViewController.h"
#include "Rounds.h"
#include "TempoPitchViewController.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

struct World {
    benchworld::Store store;
    std::shared_ptr<benchworld::Controller> playback = store.makeController(), quiet = store.makeController();
    std::shared_ptr<AppController> app = std::make_shared<AppController>();
    std::vector<std::shared_ptr<MacAudioBaseViewController>> views;
    std::vector<std::shared_ptr<MacLineSliderCell>> playheads; // bound to the position
    double seen = 0; // what the blocks write, so that their work is not dropped

    World()
    {
        // The reports below are a playing song's.
        for (const auto &c : {playback, quiet}) {
            c->setCurrentItemLocalData(store.makeSong(300), false);
            c->setIsPlaying(true);
        }
        app->setAudioPlaybackController(playback);
        pf::ui::setApplicationController(app.get());
        app->awakeFromNib();
        app->setControlState(AppController::kControlStateReady);
        app->mainWindow()->resize(900, 640);
        app->mainWindow()->show();
        QApplication::processEvents();
        const auto bottom = app->bottomToolbarViewController();
        views = {app->topToolbarViewController(),
                 app->tempoPitchViewController(),
                 bottom,
                 bottom->tunesNavigationViewController(),
                 bottom->markNavigationPanelViewController(),
                 bottom->basicLoopPanelViewController(),
                 app->scrubberWaveformViewController(),
                 app->practyxModeViewController()->zoomedWaveformViewController()};
        playheads = {
            app->scrubberWaveformViewController()->waveFormControl()->playheadSlider(),
            app->practyxModeViewController()->zoomedWaveformViewController()->waveFormControl()->playheadSlider()};
    }
    // Every view given a block that only adds up what it is told: what is
    // left of a report is the bridges' own cost.
    void useEmptyBlocks()
    {
        for (const auto &view : views)
            view->setMediaItemCurrentPositionChangeBlock(MacAudioBaseViewController::makeBlock<double>(
                [this](MacAudioBaseViewController &, double seconds) { seen += seconds; }));
    }
    ~World()
    {
        playheads = {
            app->scrubberWaveformViewController()->waveFormControl()->playheadSlider(),
            app->practyxModeViewController()->zoomedWaveformViewController()->waveFormControl()->playheadSlider()};
        for (const auto &view : views)
            view->setMediaItemCurrentPositionChangeBlock({});
        views.clear();
        pf::ui::setApplicationController(nullptr);
        delete app->mainWindow();
        app.reset();
        playback->teardown();
        quiet->teardown();
    }
};

std::unique_ptr<World> &worldHolder()
{
    static std::unique_ptr<World> w;
    return w;
}

World &world()
{
    if (!worldHolder())
        worldHolder() = std::make_unique<World>();
    return *worldHolder();
}

std::map<std::string, double> &perStep()
{
    static std::map<std::string, double> times;
    return times;
}

// Each report leaves the controller's refresh of its mark states on the main
// queue, as it does in the program, whose event loop runs them: the queue is
// run here too every few hundred steps, outside the timing, or a million
// reports would pile up a million closures and time the allocator's growth.
void timed(benchmark::State &state, const char *name, const std::function<void()> &body)
{
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    int steps = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (++steps % 256 == 0)
            QApplication::processEvents();
    }
    perStep()[name] = seconds / double(state.iterations());
}

void report(AudioPlaybackController &c, double seconds)
{
    pf::Notification n;
    n.userInfo.insert(QStringLiteral("currentTime"), seconds);
    n.userInfo.insert(QStringLiteral("fromPlayer"), true); // as playing reports it
    c.handleAudioPlayerCurrentTimeChanged(n);
}

// One round of `reports` position reports on one side, timed a batch at a
// time so that the clock is read far less often than a report is made (the
// queue run between batches left out).
double positionRound(const std::function<void(double)> &oneReport, int reports)
{
    constexpr int kBatch = 256;
    double seconds = 0;
    double t = 1;
    for (int done = 0; done < reports; done += kBatch) {
        const double start = benchrounds::wallSeconds();
        for (int step = 0; step < kBatch; ++step)
            oneReport(t += 0.01);
        seconds += benchrounds::wallSeconds() - start;
        QApplication::processEvents();
    }
    return seconds / (reports / kBatch * kBatch);
}

// Both sides in alternating rounds, so that neither always meets the cache
// or the allocator the other left. The direct side calls each view's block
// that the bridges would call, and moves the playheads by hand.
benchrounds::Sides comparePositionReports()
{
    World &w = world();
    std::vector<std::pair<MacAudioBaseViewController *, MacAudioBaseViewController::PositionBlock>> blocks;
    for (const auto &view : w.views)
        if (auto block = view->mediaItemCurrentPositionChangeBlock())
            blocks.emplace_back(view.get(), std::move(block));
    const auto bridges = [&](double t) { report(*w.playback, t); };
    const auto direct = [&](double t) {
        report(*w.quiet, t);
        const double now = w.quiet->mediaItemCurrentPosition();
        for (const auto &[view, block] : blocks)
            (*block)(*view, now);
        for (const auto &playhead : w.playheads)
            playhead->setCurrentValue(now);
    };
    constexpr int kReports = 256 * 200;
    positionRound(bridges, kReports); // warm both before counting
    positionRound(direct, kReports);
    return benchrounds::alternate(
        9, [&] { return positionRound(bridges, kReports); }, [&] { return positionRound(direct, kReports); });
}

// First the window as the program makes it: the views that follow the
// position (the two waveforms) with their own blocks, the playheads through
// their bindings. Then every view of the window given an empty block, which
// leaves the bridges' own cost against next to no work, shown without a goal.
void positionReports()
{
    World &w = world();
    const auto program = comparePositionReports();
    char what[128];
    std::snprintf(what, sizeof what,
                  "Position report to the %zu views of the main window, through the bridges "
                  "against direct calls of the same blocks",
                  w.views.size());
    benchrounds::print(what, program, 1.2, 1e6, "us");
    const double worst = *std::max_element(program.ours.begin(), program.ours.end());
    std::printf("Slowest round's position report: %.2f us (goal under 500 us)\n", worst * 1e6);
    w.useEmptyBlocks();
    const auto empty = comparePositionReports();
    std::snprintf(what, sizeof what, "The bridges alone: every one of the %zu views with an empty block",
                  w.views.size());
    benchrounds::print(what, empty, 0, 1e6, "us");
    benchmark::DoNotOptimize(w.seen);
}

void BM_TempoWheelDragStep(benchmark::State &state)
{
    World &w = world();
    auto wheel = w.app->tempoPitchViewController()->tempoSliderViewController();
    QWidget *tape = wheel->scrollingContentView();
    const QPoint centre = tape->rect().center();
    QTest::mousePress(tape, Qt::LeftButton, {}, centre);
    int direction = 1;
    int x = centre.x();
    timed(state, "drag", [&] {
        const float before = w.playback->outputTempoChange();
        // Back and forth within the tape, a value step at a time.
        if (x > centre.x() + 60 || x < centre.x() - 60)
            direction = -direction;
        x += 3 * direction;
        QTest::mouseMove(tape, QPoint(x, centre.y()));
        for (int turn = 0; turn < 20 && w.playback->outputTempoChange() == before; ++turn)
            QApplication::processEvents();
        tape->repaint();
    });
    QTest::mouseRelease(tape, Qt::LeftButton, {}, QPoint(x, centre.y()));
}

// The drag first, on the window as opened: after both position runs (over a
// million reports, the playheads moved through their bindings and by hand) a
// drag step once read ten times as long, when the reports' queued refreshes
// were left for the drag's first event processing to run.
BENCHMARK(BM_TempoWheelDragStep);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto &t = perStep();
    positionReports();
    if (t.count("drag"))
        std::printf("Tempo wheel drag step: %.3f ms (goal under 2 ms)\n", t.at("drag") * 1e3);
    worldHolder().reset(); // the window goes before the application
    benchmark::Shutdown();
    return 0;
}
