// The main window's two waveforms as the window shows them: the overview with
// its time fields and the zoomed view under its seconds ruler with the
// playhead line, over a generated song with marks and a loop, the three
// bubbles up; and the loop off. Each stands on a playback controller and a
// store of its own.
#include "Gallery.h"

#include "CVLColoredBorderView.h"
#include "MacScrubberWaveformViewController.h"
#include "MacZoomedWaveformViewController.h"
#include "PlaybackControllerFixture.h"
#include "WaveFormScrollViewHelper.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace gallery {
namespace {
namespace mainwaveformspage {

using Fixture = playbacktest::BasicControllerFixture<playbacktest::RecordingController>;

struct Kept {
    std::vector<std::unique_ptr<Fixture>> worlds;
    std::vector<std::shared_ptr<MacAudioBaseViewController>> views;
};
Kept &kept()
{
    static auto *k = new Kept;
    return *k;
}

void settleQueued()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

// Peaks of a made-up 90-second song: loud and quiet sections with a pulse.
QByteArray generatedPeaks(double seconds)
{
    const int count =
        int(seconds * WaveFormScrollViewHelper::kPeakSampleRate / WaveFormScrollViewHelper::kFramesPerPeak);
    QByteArray bytes(count * 2, Qt::Uninitialized);
    auto *peaks = reinterpret_cast<quint16 *>(bytes.data());
    quint32 noise = 777;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count * seconds;
        noise = noise * 1103515245u + 12345u;
        const double section = std::fmod(t, 30) < 15 ? 0.85 : 0.3;
        const double pulse = 0.6 + 0.4 * std::abs(std::sin(t * 3.14159 * 2));
        peaks[i] = quint16(65535 * section * pulse * (0.75 + 0.25 * ((noise >> 16) % 1000) / 1000.0));
    }
    return bytes;
}

QWidget *waveforms(bool loopOn)
{
    auto world = std::make_unique<Fixture>();
    auto &c = *world->controller;
    constexpr double kSeconds = 90;
    GALLERY_REQUIRE(playbacktest::loadSong(*world, kSeconds, {{8}, {21}, {33, 3}, {47, 1, 55}}, nullptr,
                                           [](CVLMediaItemLocalData &s) { s.setTitle(QStringLiteral("Étude")); }));
    c.setMediaItemDuration(kSeconds);
    c.setCurrentItemWaveFormData(generatedPeaks(kSeconds));
    c.doSetLoopPositionA(18);
    c.doSetLoopPositionB(26.5);
    c.doSetLoopEnabled(loopOn);
    c.handleAudioPlayerCurrentTimeChanged({QString(), nullptr, nullptr, {{QStringLiteral("currentTime"), 22.4}}});

    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto overview = std::make_shared<MacScrubberWaveformViewController>(world->controller);
    auto zoomed = std::make_shared<MacZoomedWaveformViewController>(world->controller);
    overview->view()->setFixedHeight(92);
    zoomed->view()->setFixedHeight(230);
    layout->addWidget(overview->view());
    layout->addWidget(zoomed->view());
    column->setFixedWidth(760);
    column->adjustSize();
    settleQueued();
    if (loopOn) {
        c.setLoopStatusLabelText(QStringLiteral("Loop 3 of 8 · next tempo 85 %"));
        zoomed->setSongTitleAndNoteLabelText(QStringLiteral("Étude in D minor\nslow practice, left hand"), 0);
        zoomed->displayAudioMark(c.sortedAudioMarkArray().value(1), c.currentItemLocalData(),
                                 QStringLiteral("Chorus — keep it light"), 0);
    }
    settleQueued();
    // Bubbles shown at once for the picture, not faded in.
    for (CVLColoredBorderView *bubble :
         {zoomed->audioMarkDisplayView(), zoomed->loopInfoDisplayView(), zoomed->songTitleAndNoteView()})
        if (bubble->showing())
            bubble->setAlpha(1, false);
    // The loop's time fields as they stand once their fade is over. An
    // opacity effect mid-fade drew them elsewhere in the composed picture;
    // fully opaque they need none.
    for (const char *name : {"loopATextField", "loopBTextField"})
        if (auto *field = overview->view()->findChild<QLabel *>(QLatin1String(name)))
            if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(field->graphicsEffect())) {
                effect->setOpacity(overview->loopTextFieldsTargetAlpha());
                effect->setEnabled(overview->loopTextFieldsTargetAlpha() < 1);
            }
    kept().views.push_back(overview);
    kept().views.push_back(zoomed);
    kept().worlds.push_back(std::move(world));
    return column;
}

} // namespace mainwaveformspage
} // namespace

QWidget *mainWindowWaveformsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(
        cell(QStringLiteral("overview and zoomed waveform, loop on, bubbles up"), mainwaveformspage::waveforms(true)));
    layout->addWidget(cell(QStringLiteral("loop off"), mainwaveformspage::waveforms(false)));
    layout->addStretch(1);
    return page;
}

} // namespace gallery
