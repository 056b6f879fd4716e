// The waveform strips: an overview-sized and a zoomed-sized waveform with
// their overlays carrying every handle type (playhead, A and B, Position,
// Skip and Loop marks with their labels, the repeat point), loop on and off.
#include "Gallery.h"

#include "MacScrollableWaveformView.h"
#include "MacWaveformControl.h"
#include "NSColor_AppColors.h"
#include "WaveFormScrollViewHelper.h"
#include "WaveformStandIns.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace gallery {

namespace {
namespace waveformpage {

using waveformstandins::ControllerStandIn;
using waveformstandins::MarkStandIn;

constexpr double kSongSeconds = 20;

// Peaks of a made-up song: a swelling phrase with a quiet gap, the same on every run.
QByteArray songPeaks()
{
    // The product is worked out in floating point, and the conversion to int drops a last partial
    // peak.
    const int count =
        int(kSongSeconds * WaveFormScrollViewHelper::kPeakSampleRate / WaveFormScrollViewHelper::kFramesPerPeak);
    std::vector<quint16> peaks(static_cast<size_t>(count));
    quint32 noise = 12345;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        // Unsigned arithmetic wraps around at 32 bits, which is well defined, so the fixed start
        // value gives the same sequence everywhere.
        noise = noise * 1103515245u + 12345u;
        // Runs between 0.35 and 0.90 in five swells, with tops at about 2, 6, 10, 14 and 18
        // seconds.
        const double envelope = 0.35 + 0.55 * std::pow(std::sin(t * 3.14159 * 5), 2);
        // The quiet part lies between 9.2 and 10 seconds of the 20.
        const double gap = (t > 0.46 && t < 0.5) ? 0.03 : 1.0;
        // The noise factor stays between 0.7 and just under 1, so the largest value is below 65535
        // * 0.9, about 58981, and fits 16 bits. The upper bits of the noise are used because the
        // low bits of such a generator repeat quickly.
        peaks[size_t(i)] = quint16(65535 * envelope * gap * (0.7 + 0.3 * ((noise >> 16) % 1000) / 1000.0));
    }
    // The byte array copies the data, so it outlives the vector. Each peak takes two bytes, in the
    // machine's own byte order.
    return QByteArray(reinterpret_cast<const char *>(peaks.data()), qsizetype(peaks.size() * 2));
}

// One waveform with its overlay, fed like the waveform view controllers feed
// theirs: the geometry model fits the song into the strip.
class Strip : public QWidget,
              public CVLScrollableWaveFormDataSource,
              public CVLScrollableWaveFormDynamicDataSource,
              public CVLWaveFormScrollViewHelperDelegateProtocol {
public:
    Strip(QSize size, bool zoomed, bool loopOn)
        : m_controller(ControllerStandIn::withDuration(kSongSeconds)),
          m_model(std::make_shared<WaveFormScrollViewHelper>())
    {
        // Comes first because both child geometries are taken from rect() once, and drawingWidth()
        // gives this width to the model. Nothing repositions the children later, so the size has
        // to stay fixed.
        setFixedSize(size);
        m_controller->mediaItemCurrentPosition = 8.2;
        m_controller->loopPositionA = 4;
        m_controller->loopPositionB = 10.5;
        m_controller->mediaItemPrevStartPosition = 2;
        m_controller->repeatPlaybackStartPoint = true;
        // Listed in ascending time: 3, 6.5, 12 and 14. The third has an empty label, and the last
        // has a second time, 17.5.
        m_controller->sortedAudioMarkArray = {
            MarkStandIn::make(2, 3, QStringLiteral("1")), MarkStandIn::make(2, 6.5, QStringLiteral("V")),
            MarkStandIn::make(3, 12, QString()), MarkStandIn::make(1, 14, QStringLiteral("3"), 17.5)};

        m_view = new MacScrollableWaveformView(this);
        m_view->setGeometry(rect());
        m_view->helper().setDataSource(this);
        m_view->helper().setDynamicDataSource(this);
        m_view->setWaveFormScrollViewHelper(m_model);

        // Made after the waveform view because Qt stacks later siblings above earlier ones, and
        // the handles have to lie over the waveform.
        m_overlay = new MacWaveformControl(m_controller, this, zoomed);
        m_overlay->setGeometry(rect());
        // The zoomed strip sets only the two mark sizes and leaves the playhead, loop and
        // repeat-point handles at the control's own; the overview strip sets all five.
        if (zoomed) {
            m_overlay->setMarkHandleSize({20, 28});
            m_overlay->setLoopMarkHandleSize({20, 28});
        } else {
            m_overlay->setMarkHandleSize({9, 16});
            m_overlay->setLoopMarkHandleSize({9, 16});
            m_overlay->setPlayheadHandleSize({9, 12});
            m_overlay->setLoopHandleSize({10, 14});
            m_overlay->setRepeatPointHandleSize({10, 12});
        }
        m_overlay->setShowLoopHandles(loopOn);
        // The marks were listed before the sizes were set: list them again with the sizes.
        const auto marks = m_controller->sortedAudioMarkArray;
        // The marks were copied out first, so they survive this emptying call and can be given
        // back.
        m_controller->setMarks({});
        m_controller->setMarks(marks);

        m_loopOn = loopOn;
        const double margin = zoomed ? 20 : 25;
        // Attached only once both views and m_loopOn are set, since the model's notices go
        // straight to m_view, and the view can ask this strip for the loop state while refreshing.
        m_model->setDelegate(this);
        m_model->setFitDataToBounds(true);
        m_model->setFitDataDrawingOffset(margin);
        m_model->setWaveFormData(songPeaks());
        m_model->setDuration(kSongSeconds);
        m_model->setLoopStartTime(m_controller->loopPositionA);
        m_model->setLoopEndTime(m_controller->loopPositionB);
        m_model->setLoopEnabled(loopOn);
        // The same margin the model was given, so that the handles line up with the waveform under
        // them.
        m_overlay->setDrawingOffset({margin, 0});
    }
    // The model is shared with the waveform view, which as a child widget is deleted only after
    // this body has run. Clearing the delegate keeps the model from calling a strip that is
    // already partly destroyed.
    ~Strip() override { m_model->setDelegate(nullptr); }

    // ---- data sources ----
    QByteArray dataForWaveFormDisplay(quint64 *numSamples, QWidget *) override
    {
        return m_model->dataForWaveFormDisplay(numSamples);
    }
    double maxDataValueForYScale(QWidget *) override { return m_model->yScaleValue(); }
    double drawingOffset(QWidget *) override { return m_model->fitDataDrawingOffset(); }
    qint64 scrollableWaveformDrawingType() override { return 0; }
    // Answers from the strip's own flag, which matches the model because the constructor gives
    // both the same value and nothing here changes it later.
    bool loopEnabled(QWidget *) override { return m_loopOn; }
    double loopStartOffset(QWidget *) override { return m_model->loopStartOffset(); }
    double loopEndOffset(QWidget *) override { return m_model->loopEndOffset(); }
    // A definite zero rather than an empty optional: the whole song is fitted into the strip, so
    // it is never scrolled.
    std::optional<double> scrollOffset(QWidget *) override { return 0.0; }

    // ---- the model's delegate ----
    void refreshDataSourceForAllViews(bool) override { m_view->refreshFromDataSource(); }
    // Only schedules a repaint of what the view already has, where the refresh above makes it go
    // back to its data source.
    void refreshDisplayForAllViews(bool) override { m_view->update(); }
    void refreshLoopOffsetsForAllViews(bool) override { m_view->refreshLoopOffsets(); }
    // This and the next two notices are left empty because the strip keeps nothing of its own that
    // depends on marks, duration or samples.
    void refreshAudioMarks() override {}
    void refreshForDurationUpdate() override {}
    void refreshForWaveFormDataUpdate() override {}
    void updateFitDataToBounds(bool) override { m_view->refreshFromDataSource(); }
    void updateForSecondsPerPointChange(double) override { m_view->refreshFromDataSource(); }
    void updateForDrawingOffsetChange() override {}
    void updateCenterOffset(double, bool) override {}
    double drawingWidth() override { return width(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The waveforms sit on the playback gradient, asked for at each paint
        // so that each side of the gallery gets its appearance's.
        QPainter painter(this);
        const QList<QColor> colors = NSColor_AppColors::practyxPlaybackGradientColors();
        QLinearGradient gradient(0, 0, 0, height());
        // Spreads the colours evenly from top to bottom: three get stops at 0, 0.5 and 1. A single
        // colour goes to 0, which avoids dividing zero by zero, and an empty list leaves the fill
        // to the background colour.
        for (qsizetype i = 0; i < colors.size(); ++i)
            gradient.setColorAt(colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0, colors[i]);
        painter.fillRect(rect(), colors.isEmpty() ? QBrush(NSColor_AppColors::backgroundColor()) : QBrush(gradient));
    }

private:
    std::shared_ptr<ControllerStandIn> m_controller;
    std::shared_ptr<WaveFormScrollViewHelper> m_model;
    // Both views are plain pointers because the strip, as their parent widget, deletes them.
    MacScrollableWaveformView *m_view = nullptr;
    MacWaveformControl *m_overlay = nullptr;
    bool m_loopOn = false;
};

} // namespace waveformpage
} // namespace

// Crosses the two strip kinds with loop on and off. Each strip builds its own controller and
// model, so none affects another.
QWidget *waveformPage()
{
    using waveformpage::Strip;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cell(QStringLiteral("overview strip, loop on"), new Strip(QSize(520, 70), false, true)));
    layout->addWidget(cell(QStringLiteral("overview strip, loop off"), new Strip(QSize(520, 70), false, false)));
    layout->addWidget(cell(QStringLiteral("zoomed strip, loop on"), new Strip(QSize(520, 130), true, true)));
    layout->addWidget(cell(QStringLiteral("zoomed strip, loop off"), new Strip(QSize(520, 130), true, false)));
    return page;
}

} // namespace gallery
