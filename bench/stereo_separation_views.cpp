// One tick of the stereo-separation panel per iteration: a histogram frame
// handed over through the effect's ring (as the render thread does), the
// panel's refresh drains the newest frame and colours the 961 cells, and the
// scope paints gradient, window, handles, labels and cells into a ratio-2
// image of 620 × 400 points. Against it, in the same run, the bare work of a
// tick: a copy of 961 floats and 961 rectangles filled on a ratio-2 image of
// that size. Both are timed with the thread's CPU clock; both figures and
// their ratio are printed with the goal (2 ms a tick).
#include "CVLDataModel.h"
#include "CVLPlaybackParams.h"
#include "MacStereoSeparationProvider.h"
#include "MacStereoSeparationViewController.h"
#include "ManagedObjectContext.h"
#include "PXScopeRing.h"
#include "PXStereoSeparation.h"
#include "PersistentStoreCoordinator.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr qreal kRatio = 2;
constexpr QSize kScope(620, 400);
constexpr int kTicks = 300;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A histogram that changes every tick, every cell lit somewhat.
std::vector<float> frame(int tick)
{
    std::vector<float> cells(31 * 31);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = 2.0f + 1000.0f * float(0.5 + 0.5 * std::sin(double(i) * 0.37 + double(tick) * 0.11));
    return cells;
}

// The player's effect as the panel sees it: parameters kept, the scope
// handed over through the ring as the render thread does.
class ScopeEffect : public PXStereoSeparation {
public:
    void feed(const std::vector<float> &frame) { (void)m_ring.publish(frame.data()); } // a full ring skips it
    const float *getScopeData() override
    {
        (void)m_ring.drainNewest(m_scope.data()); // nothing new keeps the last frame
        return m_scope.data();
    }
    uint32_t getVisualizationNumFreqBins() const override { return 31; }
    uint32_t getVisualizationNumPanBins() const override { return 31; }
    void reset() override {}
    void setMute(bool v) override { m_mute = v; }
    bool mute() const override { return m_mute; }
    void setBypass(bool v) override { m_bypass = v; }
    bool bypass() const override { return m_bypass; }
    void setAttenuation(float) override {}
    float attenuation() const override { return 1; }
    void setPanCenter(float) override {}
    float panCenter() const override { return 0.5f; }
    void setPanWidth(float) override {}
    float panWidth() const override { return 0.4f; }
    void setLowFreq(float) override {}
    float lowFreq() const override { return 0; }
    void setHighFreq(float) override {}
    float highFreq() const override { return 20000; }
    void setSampleRate(double) override {}
    double sampleRate() const override { return 44100; }
    uint32_t primingFrames() const override { return 0; }
    uint32_t heldFrames() const override { return 0; }
    bool process(float *, uint32_t) override { return true; }

private:
    PXScopeRing m_ring{31 * 31};
    std::vector<float> m_scope = std::vector<float>(31 * 31, 0.0f);
    bool m_mute = true, m_bypass = true;
};

// A playing song whose set is stored in a store of the program's model.
class Provider : public MacStereoSeparationProvider {
public:
    Provider()
    {
        // a fresh folder: nothing to refuse
        (void)coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite")));
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        params = CVLPlaybackParams::createInContext(context);
        params->setStereoSeparationAttenuationAsFloat(1);
        params->setStereoSeparationPanCenterAsFloat(0.5f);
        params->setStereoSeparationPanWidthAsFloat(0.3f);
        params->setStereoSeparationHighFreqAsFloat(8000);
        params->setStereoSeparationLowFreqAsFloat(150);
        params->setStereoSeparationMuteAsBool(true);
        params->setStereoSeparationBypassAsBool(false);
    }
    std::shared_ptr<CVLPlaybackParams> stereoSeparationPlaybackParams() override { return params; }
    std::shared_ptr<PXStereoSeparation> stereoSeparationEffect() override { return effect; }
    int playerStatus() override { return 4; }
    std::shared_ptr<void> observe(Observer) override { return nullptr; }

    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLPlaybackParams> params;
    std::shared_ptr<ScopeEffect> effect = std::make_shared<ScopeEffect>();
};

double tickSeconds = 0, bareSeconds = 0;

void BM_PanelTickAgainstBareWork(benchmark::State &state)
{
    auto provider = std::make_shared<Provider>();
    MacStereoSeparationViewController panel(provider);
    (void)panel.view(); // made with its parts
    MacStereoScope &scope = *panel.scopeView();
    scope.setMinimumSize(kScope);
    scope.setMaximumSize(kScope);
    scope.resize(kScope);

    QImage scopeImage(kScope * kRatio, QImage::Format_ARGB32_Premultiplied);
    scopeImage.setDevicePixelRatio(kRatio);
    QImage bareImage = scopeImage;
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(frame(i));
    std::vector<float> copied(31 * 31);

    double tick = 0, bare = 0;
    int i = 0;
    for (auto _ : state) {
        const double before = tick + bare;
        const std::vector<float> &f = frames[size_t(i++ % 16)];
        provider->effect->feed(f); // the render thread's side, not timed
        double start = threadSeconds();
        panel.updateLEDs();
        {
            QPainter painter(&scopeImage);
            scope.paintScope(painter);
        }
        tick += threadSeconds() - start;
        benchmark::DoNotOptimize(scopeImage.constBits());

        start = threadSeconds();
        std::copy(f.begin(), f.end(), copied.begin());
        {
            QPainter painter(&bareImage);
            const double w = kScope.width() / 31.0, h = kScope.height() / 31.0;
            for (int band = 0; band < 31; ++band)
                for (int column = 0; column < 31; ++column)
                    painter.fillRect(
                        QRectF(column * w + 1, band * h + 1, w - 1, h - 1),
                        QColor::fromRgbF(1, 0, 0, std::min(1.0f, copied[size_t(band * 31 + column)] / 1000)));
        }
        bare += threadSeconds() - start;
        benchmark::DoNotOptimize(bareImage.constBits());
        state.SetIterationTime(tick + bare - before);
    }
    tickSeconds = tick, bareSeconds = bare;
    state.counters["tick_to_bare"] = bare > 0 ? tick / bare : 0;
}

BENCHMARK(BM_PanelTickAgainstBareWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kTicks);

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
        std::printf("stereo-separation panel tick at 620 x 400 and ratio 2: %.2f ms a tick, bare work %.2f ms, "
                    "ratio %.1f (goal <= 2 ms a tick)\n",
                    tickSeconds / kTicks * 1e3, bareSeconds / kTicks * 1e3, tickSeconds / bareSeconds);
    return 0;
}
