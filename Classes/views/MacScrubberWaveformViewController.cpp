/*
 * Stacks a gradient carrying the waveform over a row of four labels, and keeps the labels and the
 * overlay in step with playback. loadView makes the formatter first, since the text setters return
 * without one, and then sets colours, handle sizes and the three loop callbacks. Position, song
 * and mild changes all end in updateCurrentPositionViews, which rewrites both time texts and
 * resizes their labels when the duration differs from the last one seen. The refresh overrides act
 * on the one waveform view and do nothing while there is none.
 */
#include "MacScrubberWaveformViewController.h"

#include "AudioPlaybackController.h"
#include "CVLMacUIView.h"
#include "CVLTimeIntervalFormatter.h"
#include "MainWindowViewsSupport.h"
#include "NSColor_AppColors.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

using MainWindowViewsSupport::text;

namespace {
namespace overviewwaveform {

constexpr int kWaveformMinimumHeight = 56;

QLabel *timeField(QWidget *parent, const char *name, const QString &accessibleName, Qt::Alignment alignment)
{
    auto *field = new QLabel(parent);
    field->setObjectName(QString::fromLatin1(name));
    // A label left to detect the format itself could take a text for markup.
    field->setTextFormat(Qt::PlainText);
    field->setAccessibleName(accessibleName);
    field->setAlignment(alignment | Qt::AlignVCenter);
    // This lasts only for the loop fields: buildWidgets takes the selection away again from the
    // two running ones.
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = field->font();
    // The hint lets the font match fall back to another fixed-width face where no family has the
    // name below.
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("monospace")});
    field->setFont(font);
    return field;
}

} // namespace overviewwaveform
} // namespace

void MacScrubberWaveformViewController::buildWidgets(QWidget *view)
{
    using namespace overviewwaveform;
    view->setObjectName(QStringLiteral("overviewStrip"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *gradient = new CVLMacGradientView(view);
    gradient->setObjectName(QStringLiteral("overviewGradient"));
    m_gradientView = gradient;
    auto *inner = new QVBoxLayout(gradient);
    inner->setContentsMargins(0, 0, 0, 0);
    MacScrollableWaveformView *waveform = makeWaveFormView(gradient);
    waveform->setAccessibleName(text("Song overview"));
    waveform->setMinimumHeight(kWaveformMinimumHeight);
    inner->addWidget(waveform);
    // With stretch 1 the gradient takes the spare height, while the row of fields keeps its own.
    layout->addWidget(gradient, 1);

    auto *fields = new QHBoxLayout;
    // The same 25 points that inset the waveform, so the outer labels begin and end where the song
    // does.
    fields->setContentsMargins(int(kFitDataDrawingOffset), 2, int(kFitDataDrawingOffset), 2);
    m_currentTime = timeField(view, "currentTimeTextField", text("Current time"), Qt::AlignLeft);
    m_remainingTime = timeField(view, "remainingTimeTextField", text("Remaining time"), Qt::AlignRight);
    // New texts at every frame of playback: a selectable label would lay out
    // a whole text document each time, and a see-through one would have the
    // strip behind it painted again too.
    for (QLabel *running : {m_currentTime.data(), m_remainingTime.data()}) {
        running->setTextInteractionFlags(Qt::NoTextInteraction);
        running->setAutoFillBackground(true);
    }
    m_loopA = timeField(view, "loopATextField", text("Loop start"), Qt::AlignLeft);
    m_loopB = timeField(view, "loopBTextField", text("Loop end"), Qt::AlignRight);
    fields->addWidget(m_currentTime);
    fields->addStretch(1);
    fields->addWidget(m_loopA);
    fields->addSpacing(16);
    fields->addWidget(m_loopB);
    fields->addStretch(1);
    fields->addWidget(m_remainingTime);
    // updateLoopTextFieldsForEnabledState fades these effects and passes over a label without one.
    // Each label owns its effect.
    for (QLabel *loop : {m_loopA.data(), m_loopB.data()})
        loop->setGraphicsEffect(new QGraphicsOpacityEffect(loop));
    layout->addLayout(fields);
}

void MacScrubberWaveformViewController::loadView()
{
    // Made ahead of the base class's load, so that a text written from here on finds a formatter.
    m_timeFormatter = CVLTimeIntervalFormatter::marksAndPlayback();
    MacBaseWaveformViewController::loadView();
    if (m_gradientView)
        m_gradientView->setGradientWithColors(NSColor_AppColors::practyxPlaybackGradientColors());
    helper()->setFitDataToBounds(true);
    helper()->setFitDataDrawingOffset(kFitDataDrawingOffset);
    if (MacWaveformControl *overlay = waveFormControl()) {
        // Must equal the helper's offset above, or the handles would stand beside the columns they
        // belong to. At 0.5 seconds per point, second 10 lies at 25 + 20 = 45 in both.
        overlay->setDrawingOffset({kFitDataDrawingOffset, 0});
        overlay->setPlayheadHandleSize({25, 27});
        overlay->setShowPlayhead(true);
        overlay->setRepeatPointHandleSize({10, 10});
        overlay->setRepeatPointHandlePosition({1.0, 0.0});
        overlay->setLoopHandleSize({15, 27});
        overlay->setShowLoopHandles(true);
        overlay->setMarkHandleSize({9, 30});
        overlay->setLoopMarkHandleSize({9, 30});
        overlay->markAllCellsForUpdate();
    }
    // These three lambdas capture nothing and get the controller as an argument. The downcasts
    // hold because the blocks are set on this very object.
    setLoopEnabledChangedBlock(makeBlock<bool>([](MacAudioBaseViewController &base, bool on) {
        static_cast<MacScrubberWaveformViewController &>(base).updateLoopTextFieldsForEnabledState(on);
    }));
    setLoopPositionAChangedBlock(makeBlock<double>([](MacAudioBaseViewController &base, double a) {
        auto &c = static_cast<MacScrubberWaveformViewController &>(base);
        c.setLoopFieldText(c.m_loopA, a, false);
    }));
    setLoopPositionBChangedBlock(makeBlock<double>([](MacAudioBaseViewController &base, double b) {
        auto &c = static_cast<MacScrubberWaveformViewController &>(base);
        c.setLoopFieldText(c.m_loopB, b, true);
    }));
    // Fills the time texts at once; otherwise they would stay empty until the next position or
    // song change.
    updateCurrentPositionViews();
}

void MacScrubberWaveformViewController::setLoopFieldText(QLabel *field, double time, bool isB)
{
    if (!field || !m_timeFormatter)
        return;
    const QString shown = m_timeFormatter->stringForTimeInterval(time);
    // The time replaces the placeholder after text() has returned, so it lands wherever the
    // returned template puts it: before the bar for B, after it for A in the templates here.
    field->setText((isB ? text("%@ | B") : text("A | %@")).replace(QStringLiteral("%@"), shown));
}

void MacScrubberWaveformViewController::updateLoopTextFieldsForEnabledState(bool enabled)
{
    m_loopFieldsAlpha = enabled ? 1.0 : kLoopOffAlpha;
    for (QLabel *field : {m_loopA.data(), m_loopB.data()}) {
        auto *effect = field ? qobject_cast<QGraphicsOpacityEffect *>(field->graphicsEffect()) : nullptr;
        if (!effect)
            continue;
        // No start value is set, so a fade begins at the opacity the effect has now, and a switch
        // in mid-fade doesn't jump. The effect is the parent, so the animation can't outlive what
        // it changes.
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(250);
        fade->setEndValue(m_loopFieldsAlpha);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void MacScrubberWaveformViewController::updateCurrentPositionViews()
{
    const auto playback = audioPlaybackController();
    if (!playback || !m_currentTime || !m_timeFormatter)
        return;
    const double d = playback->mediaItemDuration();
    const double p = playback->mediaItemCurrentPosition();
    // The stored duration starts at -1, so the first real one always sizes the fields. After that
    // the layout is left alone until the duration changes.
    if (d != m_timeFieldsDuration)
        sizeTimeFieldsForDuration(d);
    m_remainingTime->setText(m_timeFormatter->stringForTimeInterval(d - p, true));
    m_currentTime->setText(m_timeFormatter->stringForTimeInterval(p));
}

void MacScrubberWaveformViewController::sizeTimeFieldsForDuration(double duration)
{
    // Stored as given, before the finite check: an infinite duration then equals the stored one at
    // the next update and isn't measured again.
    m_timeFieldsDuration = duration;
    if (!std::isfinite(duration))
        duration = 0;
    // The remaining time of the whole song is the longest text; every digit as wide as the widest.
    QString longest = m_timeFormatter->stringForTimeInterval(std::max(duration, 600.0), true);
    // Punctuation keeps its own width; only digits are swapped. Durations under 600 seconds are
    // measured as 600, so a song of 185 seconds gets the same width as one of 400, while one of
    // 4000 is measured as it is.
    for (QChar &c : longest)
        if (c.isDigit())
            c = QLatin1Char('8');
    // Equal widths at both ends, with equal stretches between, also keep the loop pair in the
    // middle of the row. The 4 points are slack.
    for (QLabel *field : {m_currentTime.data(), m_remainingTime.data()}) {
        const QFontMetrics metrics(field->font());
        field->setFixedSize(metrics.horizontalAdvance(longest) + 4, field->sizeHint().height());
    }
}

void MacScrubberWaveformViewController::mediaItemCurrentPositionChangedTo(double position)
{
    // During an export neither the base class nor the time texts follow the position.
    if (playerIsExporting())
        return;
    MacBaseWaveformViewController::mediaItemCurrentPositionChangedTo(position);
    updateCurrentPositionViews();
}

void MacScrubberWaveformViewController::updateDisplayForMild(const Song &song, int importStatus, float progress)
{
    MacBaseWaveformViewController::updateDisplayForMild(song, importStatus, progress);
    // Another song can bring another duration, so both texts and perhaps their widths have to
    // follow.
    updateCurrentPositionViews();
}

void MacScrubberWaveformViewController::updateForMildChange()
{
    MacBaseWaveformViewController::updateForMildChange();
    updateCurrentPositionViews();
}

void MacScrubberWaveformViewController::refreshDataSourceForAllViews(bool)
{
    if (waveFormView())
        waveFormView()->refreshFromDataSource();
}

void MacScrubberWaveformViewController::refreshDisplayForAllViews(bool)
{
    // Repaints from the copy the view already holds; unlike refreshFromDataSource it doesn't mark
    // that copy stale.
    if (waveFormView())
        waveFormView()->update();
}

void MacScrubberWaveformViewController::refreshLoopOffsetsForAllViews(bool)
{
    if (waveFormView())
        waveFormView()->refreshLoopOffsets();
}

void MacScrubberWaveformViewController::updateFitDataToBounds(bool)
{
    // The flag isn't read, since loadView has switched fitting on for good in this class; the call
    // only reloads the data.
    refreshDataSourceForAllViews(true);
}

void MacScrubberWaveformViewController::updateCenterOffset(double, bool)
{
    // The overlay places the playhead by time.
    const auto playback = audioPlaybackController();
    // Passing through float rounds the position to about seven digits: 0.1 arrives as roughly
    // 0.1000000015.
    if (playback && waveFormControl())
        waveFormControl()->setCurrentValue(double(float(playback->mediaItemCurrentPosition())));
}

double MacScrubberWaveformViewController::drawingWidth()
{
    // The full width, with the 25-point margins still in it: a view 1050 wide answers 1050, not
    // 1000.
    return waveFormView() ? waveFormView()->width() : 0;
}
