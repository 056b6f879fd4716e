// "Add Mark" from the waveform's background menu, through the playback
// controller over a library of the test's own: the mark lands in the song's
// store at the time that was clicked, with the chosen preset's labels.
#include "MacZoomedWaveformViewController.h"

#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "LibraryFixture.h"
#include "PlaybackControllerFixture.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {
namespace waveformaddmarktest {

using playbacktest::StandInPlayerController;

// Records the menus instead of showing them.
class MenuProbe : public MacZoomedWaveformViewController {
public:
    using MacZoomedWaveformViewController::MacZoomedWaveformViewController;
    QList<QMenu *> shownMenus;
    void popUpMenu(QMenu *menu, QPointF) override { shownMenus << menu; }
};

class WaveformAddMark : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open());
        world.store.context = main();
        world.config = config();
        world.controller = StandInPlayerController::make(world.config);
        world.controller->library = controller;
        song = playbacktest::loadSong(world, 60, {{10}}, &marks);
        world.config->cvlPerformBlockAndWait([&] {
            // Beside the library's own presets.
            for (const auto &[label, shortLabel] : {std::pair{"Slow verse", "SV"}, std::pair{"Coda run", "CR"}}) {
                auto preset = world.store.insert<CVLAudioMarkLabel>();
                preset->setLabel(QString::fromLatin1(label));
                preset->setShortLabel(QString::fromLatin1(shortLabel));
                EXPECT_TRUE(preset->setConfigData(world.config).ok());
            }
        });
        view = std::make_shared<MenuProbe>(world.controller);
        view->view()->resize(650, 200);
    }
    void TearDown() override
    {
        view.reset();
        world.controller->teardown();
        world.controller.reset();
    }
    // The stored marks of the song with their time, label and short label.
    QStringList storedMarks()
    {
        QStringList stored;
        song->cvlPerformBlockAndWait([&] {
            for (const auto &mark : song->audioMark())
                stored << QStringLiteral("%1 %2 %3")
                              .arg(mark->timeAsInterval(), 0, 'f', 3)
                              .arg(mark->label(), mark->shortLabel());
        });
        stored.sort();
        return stored;
    }

    playbacktest::LibraryWorld world;
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<MenuProbe> view;
};

TEST_F(WaveformAddMark, ThePresetChosenLandsAtTheClickedTime)
{
    const QStringList before = storedMarks();
    ASSERT_EQ(before.size(), 1);
    // The mark menu was open before: the background menu is about no mark,
    // so choosing a preset adds a mark and relabels none.
    view->macWaveformControlUserDidRightClickOnMark(marks.at(0), 10, {1, 1});
    view->macWaveformControlUserDidRightClickOnBackgroundAtLocation({1, 1}, 12.5);
    ASSERT_EQ(view->shownMenus.last(), view->waveformBackgroundContextMenu());
    QMenu *add = view->waveformBackgroundContextMenu()->actions().value(0)->menu();
    ASSERT_EQ(add, view->addMarkSubMenu());
    view->menuNeedsUpdate(add);
    QAction *coda = nullptr;
    for (QAction *item : add->actions()) {
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
        if (item->text() == QLatin1String("Coda run"))
            coda = item;
    }
    ASSERT_NE(coda, nullptr);
    coda->trigger();

    const QStringList expected = QStringList{before.at(0), QStringLiteral("12.500 Coda run CR")};
    EXPECT_TRUE(pftest::spinUntil([&] { return storedMarks() == expected; })) << storedMarks().join(u'|').toStdString();
    EXPECT_TRUE(pftest::spinUntil([&] { return world.controller->sortedAudioMarkArray().size() == 2; }));
}

} // namespace waveformaddmarktest
} // namespace
