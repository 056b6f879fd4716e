// The marks editor's switcher over a real playback controller whose song has
// 20 marks. A Next step hands the next row to the other editor (its
// observations and placeholders), starts the slide and paints the switcher's
// first frame at ratio 2; the bare side paints the same switcher, with the
// same editor on screen, at the same ratio without stepping. Both sides
// paint the same widgets; only the step differs.
#include "AnimationContext.h"
#include "AudioPlaybackController.h"
#include "BenchWorld.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLMacUIView.h"
#include "CVLMediaItemLocalData.h"
#include "MacMarksSwitcherViewController.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace {

// Members are built in this order and destroyed in reverse: the controller is made from the store,
// so the store comes first and goes last, and the window is taken down before the switcher and the
// controller.
struct World {
    benchworld::Store store;
    std::shared_ptr<benchworld::Controller> playback = store.makeController();
    std::shared_ptr<MacMarksSwitcherViewController> switcher;
    QWidget window;
    // 960 x 1040 pixels hold the 480 x 520 window at ratio 2.
    QImage frame{960, 1040, QImage::Format_ARGB32_Premultiplied};

    World()
    {
        const auto song = store.makeSong(300);
        // Times run from 10 s to 10 + 12 * 19 = 238, below the 300 given to makeSong. Every third
        // mark (i = 2, 5, ... 17) gets type 3, so 6 marks have it and 14 have type 2.
        for (int i = 0; i < 20; ++i) {
            auto mark = CVLAudioMark::createInContext(store.context);
            mark->setTimeAsInterval(10.0 + 12 * i);
            mark->setType(i % 3 == 2 ? 3 : 2);
            mark->setLabel(QStringLiteral("Mark %1").arg(i + 1));
            benchworld::require(mark->setMediaItemLocalData(song), "a mark's song");
        }
        playback->setCurrentItemLocalData(song, false);
        switcher = std::make_shared<MacMarksSwitcherViewController>(playback);
        switcher->setShowButtons(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(switcher->view());
        window.resize(480, 520);
        window.show();
        frame.setDevicePixelRatio(2);
        // Queued work of the new song and the shown window runs before the first proxy is taken;
        // first() needs a list that is not empty.
        settle();
        switcher->setSelectedAudioMarkProxy(playback->sortedAudioMarkProxyArray().first());
        settle();
    }
    // Handles what is pending, over several rounds because handlers can post more events. It does
    // not wait for timers due later, which is why a running slide needs finishSlide().
    void settle()
    {
        for (int round = 0; round < 20; ++round)
            QApplication::processEvents();
    }
    // Lets the slide end, outside the measured time.
    void finishSlide()
    {
        // Either of the two records' views can be the one moving, so both are asked.
        const auto busy = [this] {
            for (const auto *r : {&switcher->evenRecord(), &switcher->oddRecord()})
                if (pf::ui::AnimationContext::isAnimating(r->view.data(), "pos"))
                    return true;
            return false;
        };
        // The slide advances with time and through events, so the loop keeps both going and sleeps
        // 5 ms to avoid spinning. It has no time limit.
        while (busy()) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        settle();
    }
    void paint()
    {
        QPainter painter(&frame);
        switcher->view()->render(&painter);
    }
};

// A function-local static, empty until world() fills it, lets main destroy the world at a chosen
// moment.
std::unique_ptr<World> &worldHolder()
{
    static std::unique_ptr<World> w;
    return w;
}
// Built at first use and shared by both benchmarks. A World holds a QWidget, so the first call
// must come after main has made the QApplication.
World &world()
{
    if (!worldHolder())
        worldHolder() = std::make_unique<World>();
    return *worldHolder();
}
// Mean seconds per iteration, keyed "next" and "bare"; main turns them into milliseconds.
std::map<std::string, double> &perStep()
{
    static std::map<std::string, double> t;
    return t;
}

void BM_NextStep(benchmark::State &state)
{
    World &w = world();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // 20 marks allow fewer steps than the 40 iterations, so when Next is disabled the
        // selection goes back to the first mark, untimed.
        if (!w.switcher->nextButtonEnabled()) {
            w.switcher->setSelectedAudioMarkProxy(w.playback->sortedAudioMarkProxyArray().first());
            w.settle();
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        w.switcher->nextButtonPressed();
        // Events the step queued are handled before painting, so their cost belongs to the step.
        QApplication::processEvents();
        w.paint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // The slide must be over before the next iteration, or that step would start from a moving
        // view.
        w.finishSlide();
        state.ResumeTiming();
    }
    perStep()["next"] = total / double(state.iterations());
}
BENCHMARK(BM_NextStep)->Iterations(40);

void BM_BarePaint(benchmark::State &state)
{
    World &w = world();
    // A slide left from the other benchmark would add its own work to the bare paint.
    w.finishSlide();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QApplication::processEvents();
        w.paint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    perStep()["bare"] = total / double(state.iterations());
}
BENCHMARK(BM_BarePaint)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, which reads it; a platform already chosen in the
    // environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto &t = perStep();
    // With a benchmark filter one side may not have run, and at() would throw on its missing key.
    if (t.count("next") && t.count("bare"))
        std::printf("Marks editor Next step with its first frame at ratio 2: %.2f ms; the same paint alone: %.2f ms "
                    "(goal: the step under 16.7 ms)\n",
                    t.at("next") * 1e3, t.at("bare") * 1e3);
    worldHolder().reset(); // the window goes before the application
    benchmark::Shutdown();
    return 0;
}
