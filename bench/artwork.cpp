// A toolbar of twenty glyphs (the first twenty label types, each at its table
// size, 28 points apart) painted into a ratio-2 image twice per iteration:
// once from the glyph image cache (warmed before timing) and once by calling
// the routines. Both sides paint the same glyphs in the same colour into the
// same image; each is timed with the thread's CPU clock and the ratio of
// cached to drawn is printed with its goal.
#include "PractyxArtwork.h"
#include "PractyxMacButton.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr qreal kRatio = 2;
const QColor kColour(64, 64, 64);

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Slot {
    ImageDrawFunction routine;
    QRectF frame;
};

std::vector<Slot> toolbar()
{
    std::vector<Slot> buttons;
    const QStringList names = PractyxMacButton::labelTypes();
    for (int i = 0; i < 20; ++i) {
        ImageDrawFunction routine = nullptr;
        const QSizeF size =
            PractyxMacButton::getDrawingFunctionForLabelType(names[i], &routine, nullptr, nullptr, nullptr);
        buttons.push_back({routine, QRectF(QPointF(4 + i * 28, 4), size)});
    }
    return buttons;
}

QImage canvas()
{
    QImage image(QSize(int(20 * 28 * kRatio), int(28 * kRatio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    return image;
}

double cachedSeconds = 0, drawnSeconds = 0;

void BM_ToolbarCachedAgainstDrawn(benchmark::State &state)
{
    const std::vector<Slot> buttons = toolbar();
    QImage image = canvas();
    for (const Slot &s : buttons)
        // Drawn once so that the cache is warm before timing.
        (void)PractyxArtwork::glyphImage(s.routine, s.frame.size(), kColour, kRatio);
    double cached = 0, drawn = 0;
    for (auto _ : state) {
        const double before = cached + drawn;
        image.fill(Qt::transparent);
        double start = threadSeconds();
        {
            QPainter p(&image);
            for (const Slot &s : buttons)
                p.drawImage(s.frame, PractyxArtwork::glyphImage(s.routine, s.frame.size(), kColour, kRatio));
        }
        cached += threadSeconds() - start;
        benchmark::DoNotOptimize(image.constBits());

        image.fill(Qt::transparent);
        start = threadSeconds();
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            for (const Slot &s : buttons) {
                p.save();
                s.routine(p, kColour, s.frame);
                p.restore();
            }
        }
        drawn += threadSeconds() - start;
        benchmark::DoNotOptimize(image.constBits());
        state.SetIterationTime(cached + drawn - before);
        cachedSeconds = cached, drawnSeconds = drawn;
    }
    state.counters["cached_to_drawn"] = cached / drawn;
}

BENCHMARK(BM_ToolbarCachedAgainstDrawn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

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
    if (drawnSeconds > 0)
        std::printf(
            "toolbar of 20 glyphs at ratio 2: cached %.1f us, drawn %.1f us per paint, ratio %.3f (goal <= 0.5)\n",
            cachedSeconds / 200 * 1e6, drawnSeconds / 200 * 1e6, cachedSeconds / drawnSeconds);
    return 0;
}
