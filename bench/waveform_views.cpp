// The waveform's work for a generated 10-minute song (66,818 peaks), ratio 2:
//  (a) display data at 0.009 s a point, and fitted to an overview of 1,600
//      points, against a bare maximum loop over the same peaks into as many values;
//  (b) a full repaint of an overview strip (1,600 × 120 points) and of a zoomed
//      visible area (1,600 × 300 points), each a waveform view under its
//      overlay with 50 marks, against bare QPainter drawing of the same display
//      values (one drawLines per colour) into an image of the same size;
//  (c) a playhead move: the controller's position changes, both overlays
//      re-place their playheads, and what they invalidated is repainted in
//      both strips, against bare drawing of the same columns.
// Both sides of each pair are timed with the thread's CPU clock in the same
// run; the figures, their ratio and the goals are printed at the end.
#include "MacScrollableWaveformView.h"
#include "MacWaveformControl.h"
#include "NSColor_AppColors.h"
#include "WaveFormScrollViewHelper.h"
#include "WaveformStandIns.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using waveformstandins::ControllerStandIn;
using waveformstandins::MarkStandIn;

constexpr qreal kRatio = 2;
constexpr double kSongSeconds = 600;
constexpr int kPeaks = 66818;
constexpr double kVisibleWidth = 1600;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

QByteArray songPeaks()
{
    std::vector<quint16> peaks(static_cast<size_t>(kPeaks));
    quint32 noise = 7;
    for (int i = 0; i < kPeaks; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double envelope = 0.3 + 0.6 * std::pow(std::sin(double(i) / kPeaks * 3.14159 * 40), 2);
        peaks[size_t(i)] = quint16(65535 * envelope * (0.6 + 0.4 * ((noise >> 16) % 1000) / 1000.0));
    }
    return QByteArray(reinterpret_cast<const char *>(peaks.data()), qsizetype(peaks.size() * 2));
}

// The bare decimation: for each value the largest of as many peaks as the
// model reads for it (a value covers n / m peaks and reads the next whole
// number of them, so neighbours share one), found by integer arithmetic.
quint16 bareMaximumLoop(const quint16 *peaks, int n, quint16 *values, int m)
{
    quint16 largest = 0;
    const int steps = std::max(1, int(std::ceil(double(n) / m)));
    for (int i = 0; i < m; ++i) {
        const int from = int(qint64(i) * n / m);
        const int to = from + steps;
        quint16 v = 0;
        for (int k = from; k < to && k < n; ++k)
            v = std::max(v, peaks[k]);
        values[i] = v;
        largest = std::max(largest, v);
    }
    return largest;
}

// The bare drawing: the same display values as centred lines in the same
// colours, one drawLines per colour (the loop's columns in the loop colour),
// into an image of the same size.
void bareDraw(QImage &image, const QByteArray &data, quint64 count, double yScale, double shift, QRectF dirty,
              double loopStart, double loopEnd)
{
    const auto *values = reinterpret_cast<const quint16 *>(data.constData());
    const double H = image.height() / image.devicePixelRatio();
    const double k = (H - 10) * yScale / 65535;
    static std::vector<QLineF> outside, inside;
    outside.clear();
    inside.clear();
    for (double x = std::floor(dirty.left()); x <= std::ceil(dirty.right()); x += 1) {
        const qint64 i = qint64(x + shift);
        if (i < 0 || quint64(i) >= count)
            continue;
        const double h = values[i] * k;
        (i > loopStart && i <= loopEnd ? inside : outside).emplace_back(x - 0.5, (H + h) / 2, x - 0.5, (H - h) / 2);
    }
    QPainter painter(&image);
    painter.setClipRect(dirty);
    painter.setPen(QPen(NSColor_AppColors::waveFormStrokeColor(), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(outside.data(), int(outside.size()));
    painter.setPen(QPen(NSColor_AppColors::loopStrokeColor(), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(inside.data(), int(inside.size()));
}

class RecordingOverlay : public MacWaveformControl {
public:
    using MacWaveformControl::MacWaveformControl;
    QRegion invalidated;

protected:
    void setNeedsDisplayInRect(const QRectF &rect) override
    {
        invalidated += rect.toAlignedRect();
        MacWaveformControl::setNeedsDisplayInRect(rect);
    }
};

// One strip as a waveform view controller sets it up: a view and its overlay
// of the same geometry inside a clipping viewport, fed by a geometry model.
// The overview fits the song into the viewport; the zoomed one is a document
// as wide as the data plus one visible width, scrolled to `scroll`.
class Strip : public QWidget,
              public CVLScrollableWaveFormDataSource,
              public CVLScrollableWaveFormDynamicDataSource,
              public CVLWaveFormScrollViewHelperDelegateProtocol {
public:
    Strip(const std::shared_ptr<ControllerStandIn> &controller, const QByteArray &peaks, QSize size, bool zoomed,
          double scroll)
        : model(std::make_shared<WaveFormScrollViewHelper>()), m_zoomed(zoomed)
    {
        resize(size);
        view = new MacScrollableWaveformView(this);
        overlay = new RecordingOverlay(controller, this, zoomed);
        view->helper().setDataSource(this);
        view->helper().setDynamicDataSource(this);
        view->setWaveFormScrollViewHelper(model);
        const QSizeF mark = zoomed ? QSizeF(20, 28) : QSizeF(9, 16);
        overlay->setMarkHandleSize(mark);
        overlay->setLoopMarkHandleSize(mark);
        model->setDelegate(this);
        if (zoomed) {
            const double dataWidth = std::ceil(kSongSeconds / WaveFormScrollViewHelper::kInitialSecondsPerPoint);
            m_documentWidth = dataWidth + size.width();
            for (QWidget *w : {static_cast<QWidget *>(view), static_cast<QWidget *>(overlay)})
                w->setGeometry(int(-scroll), 0, int(m_documentWidth), size.height());
            model->setFitDataDrawingOffset(size.width() / 2.0);
            overlay->setDrawingOffset({size.width() / 2.0, 0});
        } else {
            m_documentWidth = size.width();
            view->setGeometry(rect());
            overlay->setGeometry(rect());
            model->setFitDataToBounds(true);
            model->setFitDataDrawingOffset(25);
            overlay->setDrawingOffset({25, 0});
        }
        model->setWaveFormData(peaks);
        model->setDuration(kSongSeconds);
        model->setLoopStartTime(controller->loopPositionA);
        model->setLoopEndTime(controller->loopPositionB);
        model->setLoopEnabled(true);
        // Marks listed again now that their sizes are set.
        const auto marks = controller->sortedAudioMarkArray;
        controller->setMarks({});
        controller->setMarks(marks);
    }
    ~Strip() override { model->setDelegate(nullptr); }

    QByteArray dataForWaveFormDisplay(quint64 *numSamples, QWidget *) override
    {
        return model->dataForWaveFormDisplay(numSamples);
    }
    double maxDataValueForYScale(QWidget *) override { return model->yScaleValue(); }
    double drawingOffset(QWidget *) override { return model->fitDataDrawingOffset(); }
    qint64 scrollableWaveformDrawingType() override { return 0; }
    bool loopEnabled(QWidget *) override { return true; }
    double loopStartOffset(QWidget *) override { return model->loopStartOffset(); }
    double loopEndOffset(QWidget *) override { return model->loopEndOffset(); }
    std::optional<double> scrollOffset(QWidget *) override { return 0.0; }

    void refreshDataSourceForAllViews(bool) override { view->refreshFromDataSource(); }
    void refreshDisplayForAllViews(bool) override { view->update(); }
    void refreshLoopOffsetsForAllViews(bool) override { view->refreshLoopOffsets(); }
    void refreshAudioMarks() override {}
    void refreshForDurationUpdate() override {}
    void refreshForWaveFormDataUpdate() override {}
    void updateFitDataToBounds(bool) override { view->refreshFromDataSource(); }
    void updateForSecondsPerPointChange(double) override { view->refreshFromDataSource(); }
    void updateForDrawingOffsetChange() override {}
    void updateCenterOffset(double, bool) override {}
    double drawingWidth() override { return m_zoomed ? width() : m_documentWidth; }

    // What a column x of this strip shows: the index is x + shift.
    double shift() const { return -view->x() - model->fitDataDrawingOffset(); }

    std::shared_ptr<WaveFormScrollViewHelper> model;
    MacScrollableWaveformView *view = nullptr;
    RecordingOverlay *overlay = nullptr;

private:
    bool m_zoomed;
    double m_documentWidth = 0;
};

std::shared_ptr<ControllerStandIn> songController()
{
    auto c = ControllerStandIn::withDuration(kSongSeconds);
    c->loopPositionA = 280;
    c->loopPositionB = 300;
    c->mediaItemCurrentPosition = 290;
    c->mediaItemPrevStartPosition = 275;
    c->repeatPlaybackStartPoint = true;
    for (int i = 0; i < 50; ++i) {
        const double t = 5 + i * 11.9;
        const qint64 type = i % 5 == 0 ? 1 : (i % 5 == 3 ? 3 : 2);
        c->sortedAudioMarkArray << MarkStandIn::make(type, t, QString::number(i + 1), t + 4);
    }
    return c;
}

std::map<std::string, std::pair<double, double>> results; // name -> (ours, bare) seconds per iteration

void record(benchmark::State &state, const char *name, double ours, double bare)
{
    const double n = double(state.iterations());
    results[name] = {ours / n, bare / n};
    state.counters["to_bare"] = bare > 0 ? ours / bare : 0;
}

void BM_DisplayData(benchmark::State &state, bool overview)
{
    const QByteArray peaks = songPeaks();
    // Two arrays of the same bytes: setting the other one recomputes.
    const QByteArray twin(peaks.constData(), peaks.size());
    struct Width : CVLWaveFormScrollViewHelperDelegateProtocol {
        void refreshDataSourceForAllViews(bool) override {}
        void refreshDisplayForAllViews(bool) override {}
        void refreshLoopOffsetsForAllViews(bool) override {}
        void refreshAudioMarks() override {}
        void refreshForDurationUpdate() override {}
        void refreshForWaveFormDataUpdate() override {}
        void updateFitDataToBounds(bool) override {}
        void updateForSecondsPerPointChange(double) override {}
        void updateForDrawingOffsetChange() override {}
        void updateCenterOffset(double, bool) override {}
        double drawingWidth() override { return kVisibleWidth + 50; }
    } delegate;
    auto model = std::make_shared<WaveFormScrollViewHelper>();
    model->setDelegate(&delegate);
    if (overview) {
        model->setFitDataToBounds(true);
        model->setFitDataDrawingOffset(25);
        model->setDuration(kSongSeconds);
    }
    model->setWaveFormData(peaks);
    const int m = int(model->numSamplesForDisplay());
    std::vector<quint16> bareValues(static_cast<size_t>(m));
    const auto *raw = reinterpret_cast<const quint16 *>(peaks.constData());
    double ours = 0, bare = 0;
    int i = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        model->setWaveFormData(i++ % 2 ? peaks : twin);
        ours += threadSeconds() - start;
        start = threadSeconds();
        benchmark::DoNotOptimize(bareMaximumLoop(raw, kPeaks, bareValues.data(), m));
        bare += threadSeconds() - start;
    }
    record(state, overview ? "display data, overview fit to 1,600 points" : "display data at 0.009 s a point", ours,
           bare);
    state.counters["values"] = m;
}

void BM_FullRepaint(benchmark::State &state, bool zoomed)
{
    const auto controller = songController();
    const QSize size(int(kVisibleWidth), zoomed ? 300 : 120);
    // The zoomed view scrolled so that the playhead sits in the middle.
    const double scroll = zoomed ? std::floor(290 / WaveFormScrollViewHelper::kInitialSecondsPerPoint) : 0;
    Strip strip(controller, songPeaks(), size, zoomed, scroll);
    strip.show();
    QCoreApplication::processEvents();
    QImage image(size * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    QImage bareImage = image;
    quint64 count = 0;
    const QByteArray data = strip.model->dataForWaveFormDisplay(&count);
    const double loopStart = std::floor(strip.model->loopStartOffset() - 2);
    const double loopEnd = std::round(strip.model->loopEndOffset() - 2);
    double ours = 0, bare = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        double start = threadSeconds();
        {
            // Through a painter: the widgets paint at the image's ratio, as into a backing store.
            QPainter painter(&image);
            strip.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        ours += threadSeconds() - start;
        benchmark::DoNotOptimize(image.constBits());
        bareImage.fill(Qt::transparent);
        start = threadSeconds();
        bareDraw(bareImage, data, count, strip.model->yScaleValue(), strip.shift(), QRectF(QPointF(), size), loopStart,
                 loopEnd);
        bare += threadSeconds() - start;
        benchmark::DoNotOptimize(bareImage.constBits());
    }
    record(state, zoomed ? "full repaint, zoomed area 1,600 x 300" : "full repaint, overview strip 1,600 x 120", ours,
           bare);
}

void BM_PlayheadMove(benchmark::State &state)
{
    const auto controller = songController();
    const QByteArray peaks = songPeaks();
    Strip overview(controller, peaks, QSize(int(kVisibleWidth), 120), false, 0);
    Strip zoomed(controller, peaks, QSize(int(kVisibleWidth), 300), true,
                 std::floor(290 / WaveFormScrollViewHelper::kInitialSecondsPerPoint));
    overview.show();
    zoomed.show();
    QCoreApplication::processEvents();
    QImage overviewImage(overview.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    overviewImage.setDevicePixelRatio(kRatio);
    QImage zoomedImage(zoomed.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    zoomedImage.setDevicePixelRatio(kRatio);
    QImage bareOverview = overviewImage, bareZoomed = zoomedImage;
    quint64 overviewCount = 0, zoomedCount = 0;
    const QByteArray overviewData = overview.model->dataForWaveFormDisplay(&overviewCount);
    const QByteArray zoomedData = zoomed.model->dataForWaveFormDisplay(&zoomedCount);
    double position = 290, ours = 0, bare = 0;
    for (auto _ : state) {
        position += 0.05; // one step at 20 Hz
        overview.overlay->invalidated = QRegion();
        zoomed.overlay->invalidated = QRegion();
        double start = threadSeconds();
        // The controller's own key with a number: nothing to refuse.
        (void)controller->setValueForKey("mediaItemCurrentPosition", position);
        const QRegion overviewRegion = overview.overlay->invalidated;
        const QRegion zoomedRegion = zoomed.overlay->invalidated.translated(zoomed.overlay->pos());
        // An empty region means the whole widget to render(); a backing store
        // paints nothing where nothing was invalidated, and neither does this.
        // render() places the region's bounding box at the offset given.
        if (!overviewRegion.isEmpty()) {
            QPainter overviewPainter(&overviewImage);
            overview.render(&overviewPainter, overviewRegion.boundingRect().topLeft(), overviewRegion,
                            QWidget::DrawChildren);
        }
        if (!zoomedRegion.isEmpty()) {
            QPainter zoomedPainter(&zoomedImage);
            zoomed.render(&zoomedPainter, zoomedRegion.boundingRect().topLeft(), zoomedRegion, QWidget::DrawChildren);
        }
        ours += threadSeconds() - start;
        benchmark::DoNotOptimize(overviewImage.constBits());
        benchmark::DoNotOptimize(zoomedImage.constBits());

        start = threadSeconds();
        bareDraw(bareOverview, overviewData, overviewCount, overview.model->yScaleValue(), overview.shift(),
                 overviewRegion.boundingRect(), -1, -1);
        bareDraw(bareZoomed, zoomedData, zoomedCount, zoomed.model->yScaleValue(), zoomed.shift(),
                 zoomedRegion.boundingRect(), -1, -1);
        bare += threadSeconds() - start;
    }
    record(state, "playhead move, both strips", ours, bare);
}

BENCHMARK_CAPTURE(BM_DisplayData, zoomed_scale, false)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_DisplayData, overview_fit, true)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_FullRepaint, overview, false)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(BM_FullRepaint, zoomed, true)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PlayheadMove)->Unit(benchmark::kMillisecond)->Iterations(400);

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
    std::printf("waveform of a 10-minute song (%d peaks), ratio 2; goals: repaints and the playhead move within "
                "4 ms (a 60 Hz frame at most) and <= 1.3x bare, display data <= 1.2x bare\n",
                kPeaks);
    for (const auto &[name, figures] : results)
        std::printf("  %-44s %7.3f ms, bare %7.3f ms, ratio %.2f\n", name.c_str(), figures.first * 1e3,
                    figures.second * 1e3, figures.second > 0 ? figures.first / figures.second : 0);
    return 0;
}
