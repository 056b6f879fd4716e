// The main window's strips as the window stacks them: top toolbar, tempo and
// pitch strip, bottom toolbar; without a song, with a playing song (its
// title, artist and album, the tempo line, a loop on), and with Segue driving
// the tempo. Each is built over a playback controller and a store of its own.
#include "Gallery.h"

#include "MacBottomToolbarViewController.h"
#include "MacTopToolbarViewController.h"
#include "PlaybackControllerFixture.h"
#include "TempoPitchViewController.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace {

using Fixture = playbacktest::BasicControllerFixture<playbacktest::RecordingController>;

// Everything a strip stands on lives as long as the process: the widgets are
// the gallery's, gone with the application.
struct StripsKept {
    std::vector<std::unique_ptr<Fixture>> worlds;
    std::vector<std::shared_ptr<MacAudioBaseViewController>> views;
};
StripsKept &stripsKept()
{
    static auto *k = new StripsKept;
    return *k;
}

void runStripsQueued()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

enum class StripSong { None, Playing, Segue };

QWidget *strips(StripSong kind)
{
    auto world = std::make_unique<Fixture>();
    auto &c = *world->controller;
    std::shared_ptr<CVLMediaItemLocalData> song;
    if (kind != StripSong::None) {
        song = playbacktest::loadSong(*world, 184, {}, nullptr, [](CVLMediaItemLocalData &s) {
            s.setTitle(QStringLiteral("Autumn Étude in D minor, second movement (live)"));
            s.setArtist(QStringLiteral("The Night Rehearsal Ensemble"));
            s.setAlbumTitle(QStringLiteral("Practice Room Sessions"));
        });
        c.setPlayButtonState(kind == StripSong::Playing ? 7 : 1);
        c.setOutputTempoChange(kind == StripSong::Playing ? -15 : 0);
        c.setOutputPitchSemiTones(kind == StripSong::Playing ? 2.5f : 0);
        c.doSetLoopEnabled(kind == StripSong::Playing);
        if (kind == StripSong::Segue)
            c.doSetSegue(true);
        c.setOutputBPMText(QStringLiteral("126 BPM"));
    }
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto top = std::make_shared<MacTopToolbarViewController>(world->controller);
    auto tempo = std::make_shared<TempoPitchViewController>(world->controller);
    auto bottom = std::make_shared<MacBottomToolbarViewController>(world->controller);
    for (const std::shared_ptr<MacAudioBaseViewController> &view :
         {std::static_pointer_cast<MacAudioBaseViewController>(top),
          std::static_pointer_cast<MacAudioBaseViewController>(tempo),
          std::static_pointer_cast<MacAudioBaseViewController>(bottom)}) {
        layout->addWidget(view->view());
        stripsKept().views.push_back(view);
    }
    runStripsQueued();
    if (kind == StripSong::Segue) {
        // Starting Segue works the flags out afresh from the marks, and this
        // song has none that change the tempo: set it as such a mark would.
        song->cvlPerformBlockAndWait([&] { song->setSegueChangedParamTempo(true); });
        runStripsQueued();
    }
    if (kind != StripSong::None)
        top->updateDisplayForImportState(7, 100);
    column->setFixedWidth(860);
    stripsKept().worlds.push_back(std::move(world));
    return column;
}

} // namespace

QWidget *mainWindowViewsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(cell(QStringLiteral("no song"), strips(StripSong::None)));
    layout->addWidget(
        cell(QStringLiteral("a song playing, tempo -15 %, pitch +2.5, loop on"), strips(StripSong::Playing)));
    layout->addWidget(cell(QStringLiteral("Segue drives the tempo"), strips(StripSong::Segue)));
    layout->addStretch(1);
    return page;
}

} // namespace gallery
