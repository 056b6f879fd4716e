// A centre drag on the equalizer graph, one step per iteration: a mouse move
// reaches the selected band's control, the band takes its new gain, its
// observation lays the control out, and the graph paints grid, labels, curve
// and the nine controls into a ratio-2 image of 960 × 420 points. Against it,
// in the same run, the bare work of a step: the controller's response for the
// same bins and a path through them stroked on a ratio-2 image of that size.
// Both are timed with the thread's CPU clock; both figures and their ratio
// are printed with the goal (one 60 Hz frame a step).
//
// Also a 9-band preset loaded into the shown music pane: the controller
// swaps the bands, the control manager removes the nine controls and adds
// nine new ones, and the graph of 960 × 420 points is painted at ratio 2;
// printed beside a bare repaint of the same graph by its helper alone in
// the same run. What the shown pane paints on the (offscreen) screen while
// the load is handled counts too, as it would in the program; the controls'
// fade-out afterwards does not (it runs in later frames).
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMacEqualizerGraph.h"
#include "EqualizerPaneStandIn.h"
#include "MacEqualizerViewController.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr qreal kRatio = 2;
constexpr QSize kGraph(960, 420);
constexpr int kSteps = 200;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct World {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<EqualizerController> controller;

    World()
    {
        // a fresh folder: nothing to refuse
        (void)coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite")));
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        auto config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        auto data = CVLEqualizerData::createInContext(context);
        const double hz[] = {40, 90, 200, 450, 1000, 2200, 4800, 9000, 15000};
        const int types[] = {2, 7, 0, 0, 0, 0, 0, 8, 1};
        for (int i = 0; i < 9; ++i) {
            auto band = CVLEqualizerFilterData::createInContext(context);
            band->setTypeAsEnum(quint64(types[i]));
            band->setFrequencyAsDouble(hz[i]);
            band->setGainAsDouble(i % 2 ? 4 : -4);
            band->setBandwidthOctavesAsDouble(1.0);
            band->setResonanceAsDouble(1.0);
            band->setBypassAsBool(false);
            // set-up in a fresh store: nothing to refuse
            (void)data->addEqualizerFiltersObject(band);
        }
        controller = EqualizerController::create(QStringLiteral("Music"));
        controller->setConfigData(config);
        controller->setFrequencyRange({20, 22040});
        controller->setGainRange({-96, 24});
        controller->setEqualizerData(data);
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
};

void send(QWidget *graph, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, graph->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(graph, &e);
}

double stepSeconds = 0, bareSeconds = 0, paintSeconds = 0;

void BM_CentreDragStepAgainstBareWork(benchmark::State &state)
{
    World world;
    eqviews::PaneStandIn pane(world.controller, kGraph);
    pane.graph.show();
    QCoreApplication::processEvents();
    auto *control = pane.control(4);
    const auto &h = control->equalizerControlHelper();
    QPointF at = h.centerHandleFrame().center() + h.frame().topLeft();
    send(&pane.graph, QEvent::MouseButtonPress, at, Qt::LeftButton);
    at += QPointF(0, -3); // decides for the gain
    send(&pane.graph, QEvent::MouseMove, at, Qt::LeftButton);
    QCoreApplication::processEvents();

    QImage graphImage(kGraph * kRatio, QImage::Format_ARGB32_Premultiplied);
    graphImage.setDevicePixelRatio(kRatio);
    QImage bareImage = graphImage;
    const CVLEqualizerGraphHelper &g = pane.graph.helper();
    std::vector<AudioUnitFrequencyResponseBin> bins = g.responseBins();

    double step = 0, bare = 0, paint = 0;
    int i = 0;
    for (auto _ : state) {
        const double before = step + bare;
        at += QPointF(0, (i++ / 20) % 2 ? 1 : -1);
        graphImage.fill(Qt::transparent);
        double start = threadSeconds();
        send(&pane.graph, QEvent::MouseMove, at, Qt::LeftButton);
        QCoreApplication::processEvents(); // the band's observation lays the control out
        control->finishAnimation();
        const double painting = threadSeconds();
        pane.graph.render(&graphImage, QPoint(), QRegion(), QWidget::DrawChildren);
        paint += threadSeconds() - painting;
        step += threadSeconds() - start;
        benchmark::DoNotOptimize(graphImage.constBits());

        bareImage.fill(Qt::transparent);
        start = threadSeconds();
        world.controller->equalizerFrequencyResponse(bins.data(), uint32_t(bins.size() * sizeof(bins[0])));
        QPainterPath path;
        const size_t n = bins.size() - 1;
        for (size_t k = 0; k < n; ++k) {
            const QPointF p(g.pointForFrequency(bins[k].mFrequency), g.pointForGain(bins[k].mMagnitude));
            k == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        {
            QPainter painter(&bareImage);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.strokePath(path, QPen(Qt::white, 2));
        }
        bare += threadSeconds() - start;
        benchmark::DoNotOptimize(bareImage.constBits());
        state.SetIterationTime(step + bare - before);
    }
    send(&pane.graph, QEvent::MouseButtonRelease, at, Qt::NoButton);
    stepSeconds = step, bareSeconds = bare, paintSeconds = paint;
    state.counters["step_to_bare"] = bare > 0 ? step / bare : 0;
}

BENCHMARK(BM_CentreDragStepAgainstBareWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSteps);

constexpr int kLoads = 40;
double loadSeconds = 0, repaintSeconds = 0;

// Two 9-band presets to load in turn, and a pane showing the music equalizer.
struct PaneWorld {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<EqualizerController> controller;

    PaneWorld()
    {
        // a fresh folder: nothing to refuse
        (void)coordinator->addStore(dir.filePath(QStringLiteral("BenchPane.sqlite")));
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        for (int p = 0; p < 2; ++p) {
            auto preset = CVLEqualizerPreset::createWithName(QStringLiteral("Nine %1").arg(p), false, context);
            for (int i = 0; i < 9; ++i) {
                auto band = CVLEqualizerFilterData::createInContext(context);
                band->setTypeAsEnum(0);
                band->setFrequencyAsDouble(50 * std::pow(1.9, i) * (p ? 1.1 : 1.0));
                band->setGainAsDouble((i % 2 ? 5 : -5) * (p ? -1 : 1));
                band->setBandwidthOctavesAsDouble(1.0);
                band->setResonanceAsDouble(1.0);
                band->setBypassAsBool(false);
                // set-up in a fresh store: nothing to refuse
                (void)preset->addEqualizerFiltersObject(band);
            }
            (void)config->addEqualizerPresetsObject(preset); // set-up in a fresh store: nothing to refuse
        }
        controller = EqualizerController::create(QStringLiteral("Music"));
        controller->setConfigData(config);
        controller->setFrequencyRange({20, 22040});
        controller->setGainRange({-96, 24});
        controller->setEqualizerData(CVLEqualizerData::createInContext(context));
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
};

// Whether the pane shows nine controls of the preset loaded last, and no
// control of the one before is still fading out.
bool settled(MacEqualizerViewController &pane, double firstHz)
{
    const auto &controls = pane.controlManager().equalizerControls();
    return controls.size() == 9 &&
           std::abs(controls.first()->equalizerControlHelper().filter()->frequency() - firstHz) < 0.5;
}

void BM_LoadNineBandPresetIntoTheShownPane(benchmark::State &state)
{
    PaneWorld world;
    auto pane = MacEqualizerViewController::create();
    pane->setEqualizerController(world.controller);
    QWidget *view = pane->view();
    pane->equalizerGraph()->setFixedSize(kGraph);
    view->show();
    QCoreApplication::processEvents();
    QImage paneImage(kGraph * kRatio, QImage::Format_ARGB32_Premultiplied);
    paneImage.setDevicePixelRatio(kRatio);
    QImage bareImage = paneImage;
    CVLEqualizerGraphHelper &helper = pane->equalizerGraph()->helper();
    double load = 0, repaint = 0;
    int i = 0;
    for (auto _ : state) {
        const double before = load + repaint;
        const bool second = i++ % 2;
        const double firstHz = 50 * (second ? 1.1 : 1.0);
        paneImage.fill(Qt::transparent);
        double start = threadSeconds();
        world.controller->equalizerLoadPresetNamed(second ? QStringLiteral("Nine 1") : QStringLiteral("Nine 0"));
        // Waiting blocks: a spinning wait would count as work.
        while (!settled(*pane, firstHz))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (auto *c : pane->controlManager().equalizerControls())
            static_cast<CVLMacEqualizerControl *>(c)->finishAnimation();
        pane->equalizerGraph()->render(&paneImage, QPoint(), QRegion(), QWidget::DrawChildren);
        load += threadSeconds() - start;
        benchmark::DoNotOptimize(paneImage.constBits());

        bareImage.fill(Qt::transparent);
        start = threadSeconds();
        {
            QPainter painter(&bareImage);
            helper.drawEqualizerGraphRect(painter, QRectF(QPointF(), QSizeF(kGraph)), true, false);
        }
        repaint += threadSeconds() - start;
        benchmark::DoNotOptimize(bareImage.constBits());
        state.SetIterationTime(load + repaint - before);
        // The old controls fade out over the next frames: not counted.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    loadSeconds = load, repaintSeconds = repaint;
    state.counters["load_to_repaint"] = repaint > 0 ? load / repaint : 0;
}

BENCHMARK(BM_LoadNineBandPresetIntoTheShownPane)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kLoads);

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
    if (bareSeconds > 0)
        std::printf("centre-drag step on a 9-band graph of 960 x 420 at ratio 2: %.2f ms a step, bare work %.2f ms, "
                    "ratio %.1f (goal <= 16.7 ms a step); of the step the paint took %.2f ms\n",
                    stepSeconds / kSteps * 1e3, bareSeconds / kSteps * 1e3, stepSeconds / bareSeconds,
                    paintSeconds / kSteps * 1e3);
    if (repaintSeconds > 0)
        std::printf("9-band preset loaded into the shown pane, graph 960 x 420 at ratio 2: %.2f ms of main-thread "
                    "work (goal <= 16.7 ms); a bare repaint of the same graph by its helper %.2f ms\n",
                    loadSeconds / kLoads * 1e3, repaintSeconds / kLoads * 1e3);
    return 0;
}
