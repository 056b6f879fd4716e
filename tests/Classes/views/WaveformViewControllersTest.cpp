// The two waveforms of the main window over a playback controller whose
// player is a stand-in: the base's scrubbing, duration refresh, menus and
// ruler loop drags; the overview's fit and time fields; the zoomed view's
// geometry, following of playback, user scrolling and bubbles; and the real
// widgets fed wheel events and mouse drags.
#include "MacScrubberWaveformViewController.h"
#include "MacZoomedWaveformViewController.h"

#include "AlertPresenter.h"
#include "CVLAudioMarkLabel.h"
#include "CVLColoredBorderView.h"
#include "CVLControllers.h"
#include "CVLKVOManager.h"
#include "CVLTimeIntervalFormatter.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "MacMarksEditorWindowController.h"
#include "PlaybackControllerFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace waveformcontrollerstest {

using Fixture = playbacktest::BasicControllerFixture<playbacktest::StandInPlayerController>;

// Lets work queued on the main queue finish. A block posted now runs after those already waiting,
// so its arrival shows that they are done.
void drainMain()
{
    // Several rounds, because a finished block may have queued another. Six rounds follow a chain
    // of such blocks some way, but a longer chain would need more.
    for (int round = 0; round < 6; ++round) {
        bool done = false;
        pf::DispatchQueue::main()->async([&] { done = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    }
}

// What the controllers send up the chain.
class RecordingHost : public MacAudioAppHost {
public:
    // The action names in the order they were sent, for comparison with a menu's expected list.
    QStringList actions;
    bool performAppAction(const QString &action, const QVariant &) override
    {
        actions << action;
        // Reports the action as handled, though nothing is carried out.
        return true;
    }
    void addLoopTypeMenuItemsToMenu(QMenu *, const QString &) override {}
    void updateLoopTypeMenuItemsInMenu(QMenu *) override {}
    void updateInputDeviceMenu(QMenu *) override {}
    void updateOutputDeviceMenu(QMenu *) override {}
    void updateInputLatencyMenu(QMenu *) override {}
    void updateEqualizerPresetMenu(QMenu *, bool) override {}
    void showPreferencesPane(const QString &) override {}
    void showGetInfoForSongs(const QList<Song> &, int) override {}
    pf::ObjectRef modeStateObject() override { return nullptr; }
};

// A controller that records its menus instead of showing them, and whose
// player time and export state the test sets.
template <class Base> class Probe : public Base {
public:
    using Base::Base;
    // The menus are kept as plain pointers and popUpMenu returns at once. A real pop-up would wait
    // for the user and stop the test.
    QList<QMenu *> shownMenus;
    bool exporting = false;
    // Negative means not set; ZoomedProbe then answers with the controller's position.
    double playerTime = -1;
    bool playerIsExporting() override { return exporting; }
    void popUpMenu(QMenu *menu, QPointF) override { shownMenus << menu; }
};

class ZoomedProbe : public Probe<MacZoomedWaveformViewController> {
public:
    using Probe::Probe;
    // The stand-in player's time is the reported position unless a test sets it.
    double playerCurrentTime() override
    {
        // 0 counts as a time set by the test, since the start of a song is a valid position.
        return playerTime >= 0 ? playerTime : audioPlaybackController()->mediaItemCurrentPosition();
    }
};
using OverviewProbe = Probe<MacScrubberWaveformViewController>;

// Peaks of `seconds` of a song: loud and quiet halves.
QByteArray peaksFor(double seconds)
{
    // The number of peaks is cut down to a whole one: 300 s give 33409. Using the helper's own
    // constants keeps the data in step with the duration if they ever change.
    const int count =
        int(seconds * WaveFormScrollViewHelper::kPeakSampleRate / WaveFormScrollViewHelper::kFramesPerPeak);
    // The bytes start uninitialised, which is fine because the loop below writes all of them.
    QByteArray bytes(count * 2, Qt::Uninitialized);
    auto *peaks = reinterpret_cast<quint16 *>(bytes.data());
    for (int i = 0; i < count; ++i)
        peaks[i] = quint16(i < count / 2 ? 60000 : 8000);
    return bytes;
}

// A complete set-up for one waveform controller: fixture, song, host and a shown view. The
// controller is the last member and depends on those before it, so the destructor drops it first.
template <class C> struct World {
    Fixture f;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<C> c;

    explicit World(double duration = 300, QSize size = {650, 160}, QList<playbacktest::MarkSpec> specs = {})
    {
        song = playbacktest::loadSong(f, duration, specs, &marks);
        // Duration and peaks are in place before the waveform controller is created, so it is
        // built over a finished song and the tests need not wait for the data.
        f.controller->setMediaItemDuration(duration);
        f.controller->setCurrentItemWaveFormData(peaksFor(duration));
        c = std::make_shared<C>(f.controller);
        c->setAppController(host);
        QWidget *view = c->view();
        // The size is set before showing, because the drawing width, and with it the fitted scale
        // and the margins, comes from the view.
        view->resize(size);
        view->show();
        drainMain();
        // Fits the scale to the shown width before the checks.
        (void)c->helper()->recalculateSecondsPerPointIfNecessary();
    }
    ~World()
    {
        if (c && c->view())
            c->view()->hide();
        // Dropped while the fixture is still alive. The drain after it lets blocks that the
        // controller queued run out before the playback controller goes as well.
        c.reset();
        drainMain();
    }
    CVLTimeStretchAudioPlayer &player() { return *f.controller->audioPlayer(); }
    // The position as the player reports it.
    void at(double seconds)
    {
        // Takes the path of a position report and not of a seek. The drain makes sure the views
        // have heard of it before the caller checks them.
        f.controller->heardAt(seconds);
        drainMain();
    }
};

// Builds a precise-scrolling event: the movement is in pixels and the wheel angle stays zero.
// Wheel notches, which carry an angle and no phase, are written out in the table instead.
CVLScrollingEvent scroll(Qt::ScrollPhase phase, QPointF pixels, bool momentum = false)
{
    return {pixels, QPointF(), int(phase), momentum};
}

// ---- the base ----

TEST(WaveformBase, ScrollGesturesScrubInBothViews)
{
    // Given to a row as a delta, to check that one bad number can't turn the position into NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char *name;
        bool zoomed;
        std::vector<CVLScrollingEvent> events;
        quint64 actionAfter; // the player's scrub action
        double position;     // where the position went (100 when unmoved)
    };
    // The begin event's own delta decides whether a gesture starts and moves nothing: (8, 1)
    // leaves the position at 100. Afterwards the larger of the two deltas counts, so (1, -10)
    // moves the zoomed view on by 10 × 0.009 = 0.09 s. A wheel notch of 120 counts as 10 points.
    const Row rows[] = {
        {"horizontal begin scrolls", false, {scroll(Qt::ScrollBegin, {8, 1})}, 3, 100},
        {"vertical begin does nothing", false, {scroll(Qt::ScrollBegin, {1, 8})}, 1, 100},
        {"overview: 8 points move 2 × 0.5 s",
         false,
         {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollUpdate, {8, 0})},
         3,
         101},
        {"zoomed: 8 points move back 8 × 0.009 s",
         true,
         {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollUpdate, {8, 0})},
         3,
         100 - 8 * 0.009},
        {"a larger vertical delta counts",
         true,
         {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollUpdate, {1, -10})},
         3,
         100 + 10 * 0.009},
        {"ended ends", true, {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollEnd, {})}, 1, 100},
        {"momentum past the start ends",
         true,
         {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollMomentum, {20000, 0}, true)},
         1,
         0},
        {"momentum past the end ends",
         false,
         {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollMomentum, {20000, 0}, true)},
         1,
         300},
        {"a change without a begin does nothing", true, {scroll(Qt::ScrollUpdate, {8, 0})}, 1, 100},
        {"NaN deltas are dropped", true, {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollUpdate, {nan, 0})}, 3, 100},
        {"a huge delta stops at the song's edge",
         true,
         {scroll(Qt::ScrollBegin, {8, 0}), scroll(Qt::ScrollUpdate, {-1e300, 0})},
         3,
         300},
        {"a wheel notch without phase is a whole step",
         true,
         {CVLScrollingEvent{QPointF(), QPointF(120, 0), int(Qt::NoScrollPhase), false}},
         1,
         100 - 10 * 0.009},
        {"a vertical wheel notch does nothing",
         true,
         {CVLScrollingEvent{QPointF(), QPointF(0, 120), int(Qt::NoScrollPhase), false}},
         1,
         100},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A generic lambda, because the two Worlds are different types. It captures the row and so
        // serves both branches.
        auto run = [&](auto &w) {
            w.at(100);
            w.f.controller->commands.clear();
            for (const auto &event : row.events)
                w.c->handleScrollingEvent(event);
            EXPECT_EQ(w.player().userScrubAction(), row.actionAfter);
            // The tolerance is far below one point in either view, so a step of the wrong size
            // can't slip through.
            EXPECT_NEAR(w.f.controller->mediaItemCurrentPosition(), row.position, 1e-9);
            // Closes the gesture in rows that leave it open, so that the World isn't taken down in
            // the middle of a scrub.
            w.c->handleScrollingEvent(scroll(Qt::ScrollEnd, {}));
        };
        if (row.zoomed) {
            World<ZoomedProbe> w;
            run(w);
        } else {
            World<OverviewProbe> w;
            // The overview rows are worked out with 0.5 s a point, which is 300 s over 650 points
            // less the margins. If the fit were different, their expected positions would mean
            // nothing.
            ASSERT_DOUBLE_EQ(w.c->helper()->secondsPerPoint(), 0.5);
            run(w);
        }
    }
}

TEST(WaveformBase, AnswersTheDrawingFromTheModelAndFollowsTheDrawingTypeDefault)
{
    // The defaults are shared by the whole test process. The old value is kept here and put back
    // after the World is gone.
    const auto defaults = UserDefaultsController::sharedUserDefaultsController();
    const QVariant before = defaults->defaults()->objectForKey(QStringLiteral("waveformDrawingType"));
    {
        World<ZoomedProbe> w(60, {650, 200});
        auto &c = *w.c;
        QWidget *view = c.waveFormView();
        w.f.controller->setLoopPositionA(10);
        w.f.controller->setLoopPositionB(20);
        w.f.controller->setLoopEnabled(true);
        // The loop changes reach the helper through the main queue, so they are drained before the
        // offsets are compared.
        drainMain();
        quint64 count = 0, modelCount = 0;
        // The view is passed along with each question, as the drawing view does when it asks; the
        // answers must match what the helper gives directly.
        const QByteArray shown = c.dataForWaveFormDisplay(&count, view);
        const QByteArray model = c.helper()->dataForWaveFormDisplay(&modelCount);
        EXPECT_EQ(shown, model);
        EXPECT_EQ(count, modelCount);
        EXPECT_GT(count, 0u);
        EXPECT_EQ(c.maxDataValueForYScale(view), c.helper()->yScaleValue());
        EXPECT_EQ(c.drawingOffset(view), c.helper()->fitDataDrawingOffset());
        EXPECT_TRUE(c.loopEnabled(view));
        EXPECT_EQ(c.loopStartOffset(view), c.helper()->loopStartOffset());
        EXPECT_EQ(c.loopEndOffset(view), c.helper()->loopEndOffset());
        // 10 s at 0.009 s a point are 1111.1 points. Two points of slack allow for rounding at
        // both ends.
        EXPECT_NEAR(c.loopEndOffset(view) - c.loopStartOffset(view), 10 / 0.009, 2);
        EXPECT_EQ(c.scrollOffset(view), 0.0);

        // The default, changed while the view is up, is followed; the drawing view is asked again.
        EXPECT_EQ(c.scrollableWaveformDrawingType(), before.toLongLong());
        ASSERT_TRUE(defaults->setValueForKeyPath(QStringLiteral("values.waveformDrawingType"), 1).ok());
        // Awaited, because the controller learns of the new default some time after the write
        // returns.
        EXPECT_TRUE(pftest::spinUntil([&] { return c.scrollableWaveformDrawingType() == 1; }));
        EXPECT_TRUE(pftest::spinUntil([&] {
            // A repaint draws at once and makes the drawing view ask for its type. Without it the
            // view's own helper could keep the old type until the next paint.
            c.waveFormView()->repaint();
            return c.waveFormView()->helper().waveformDrawingType() == 1;
        }));
        // Going to 1 and then back to 0 makes at least one of the two writes a real change,
        // whichever value was stored before.
        ASSERT_TRUE(defaults->setValueForKeyPath(QStringLiteral("values.waveformDrawingType"), 0).ok());
        EXPECT_TRUE(pftest::spinUntil([&] { return c.scrollableWaveformDrawingType() == 0; }));
    }
    // Runs after the World's scope has closed, so no controller is left to react to the restored
    // value.
    EXPECT_TRUE(defaults->defaults()->setObject(before, QStringLiteral("waveformDrawingType")));
}

TEST(WaveformBase, DurationIsReadAgainAtEveryFivePercentOfAnalysisAndWhenReady)
{
    World<OverviewProbe> w;
    struct Row {
        int status;
        float progress;
        bool refreshed;
    };
    // Progress is in percent. 4.9 has not reached the first step of 5, 12 lies in the same step as
    // 10, and 15 opens a new one. 0.05 is a twentieth of a percent, not five. Status 7 refreshes
    // whatever the progress says.
    const Row rows[] = {{6, 4.9f, false}, {6, 10, true},     {6, 12, false},
                        {6, 15, true},    {6, 0.05f, false}, {7, 3, true}};
    double duration = 300;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.status << " " << row.progress);
        // A new length for each row, so a duration that was read again can be told from one left
        // over.
        duration += 1;
        w.f.controller->setMediaItemDuration(duration);
        // Read after the controller's duration has changed, so the comparison measures what
        // updateDisplayForMild does and nothing that happened earlier.
        const double before = w.c->helper()->duration();
        w.c->updateDisplayForMild(w.song, row.status, row.progress);
        EXPECT_EQ(w.c->helper()->duration(), row.refreshed ? duration : before);
    }
}

// Opens the menu of each loop handle, then triggers its items from top to bottom. The titles and
// the actions that reach the host must both match in order, so an item wired to its neighbour's
// action is caught.
TEST(WaveformBase, LoopMenusListTheirItemsInOrderAndSendTheirActions)
{
    World<ZoomedProbe> w;
    // Empty entries stand for separators. They send nothing, so the 11 rows give 9 actions.
    const QStringList aItems{"Set A Position...",
                             "Move A to Previous Mark",
                             "Move A to Next Mark",
                             "",
                             "1/2",
                             "x2",
                             "Manual Resize...",
                             "",
                             "Set Loop Position...",
                             "Shift Loop to Previous Mark",
                             "Shift Loop to Next Mark"};
    const QStringList aActions{"setAPositionMenuItemSelected:",       "moveWordLeftAndModifySelection:",
                               "moveWordRightAndModifySelection:",    "halveLoopMenuItemSelected:",
                               "doubleLoopMenuItemSelected:",         "manualLoopSizeMenuItemSelected:",
                               "setLoopPositionMenuItemSelected:",    "shiftLoopToPreviousMarkMenuItemSelected:",
                               "shiftLoopToNextMarkMenuItemSelected:"};
    // The B lists are copies of the A lists with the first three entries replaced: the resize and
    // shift items are the same for both ends of the loop.
    QStringList bItems = aItems;
    bItems[0] = "Set B Position...";
    bItems[1] = "Move B to Previous Mark";
    bItems[2] = "Move B to Next Mark";
    QStringList bActions = aActions;
    bActions[0] = "setBPositionMenuItemSelected:";
    bActions[1] = "moveBToPreviousMarkMenuItemSelected:";
    bActions[2] = "moveBToNextMarkMenuItemSelected:";
    for (bool isB : {false, true}) {
        SCOPED_TRACE(isB ? "B" : "A");
        isB ? w.c->macWaveformControlUserDidRightClickOnLoopPositionBatLocation({5, 5})
            : w.c->macWaveformControlUserDidRightClickOnLoopPositionAatLocation({5, 5});
        QMenu *menu = isB ? w.c->loopBContextMenu() : w.c->loopAContextMenu();
        ASSERT_EQ(w.c->shownMenus.size(), isB ? 2 : 1);
        EXPECT_EQ(w.c->shownMenus.last(), menu);
        // A menu opened on a loop handle is about the handle and not about a place in the song, so
        // no clicked time is kept.
        EXPECT_EQ(w.c->rightClickedAtTime(), -1);
        QStringList titles;
        // Cleared for each menu, or the second round would still hold the actions of the first.
        w.host->actions.clear();
        for (QAction *item : menu->actions()) {
            titles << (item->isSeparator() ? QString() : item->text());
            if (!item->isSeparator())
                item->trigger();
        }
        EXPECT_EQ(titles, isB ? bItems : aItems);
        EXPECT_EQ(w.host->actions, isB ? bActions : aActions);
    }
}

// The menu can outlive the mark it was opened for. The test deletes the mark from the list while
// the menu is up and checks that its items don't act on the neighbour that took over the index.
TEST(WaveformBase, MarkMenuFollowsTheListAndDoesNothingForAMarkGone)
{
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    // Installed for the whole process, so the earlier presenter is kept and put back once the
    // World has gone.
    const auto previous = pf::AlertPresenter::install(presenter);
    {
        World<ZoomedProbe> w(60, {650, 160}, {{10}, {20}, {30}});
        ASSERT_EQ(w.f.controller->sortedAudioMarkArray().size(), 3);
        // A mark the list does not hold: no menu.
        auto stranger = CVLAudioMark::createInContext(w.f.store.context);
        w.c->macWaveformControlUserDidRightClickOnMark(stranger, 5, {1, 1});
        EXPECT_TRUE(w.c->shownMenus.isEmpty());

        // The middle mark is chosen so that there is a later one to move up into its index when it
        // disappears.
        const auto second = w.f.controller->sortedAudioMarkArray().at(1);
        w.c->macWaveformControlUserDidRightClickOnMark(second, 20, {1, 1});
        ASSERT_EQ(w.c->shownMenus.size(), 1);
        QMenu *menu = w.c->audioMarkContextMenu();
        QAction *remove = menu->actions().last();
        // The item asks before it deletes: triggering it produces an alert and leaves the list as
        // it was.
        remove->trigger();
        ASSERT_EQ(presenter->shown().size(), 1u);
        EXPECT_EQ(presenter->shown()[0].request.title, QStringLiteral("Confirm Delete"));
        EXPECT_EQ(presenter->shown()[0].request.message, QStringLiteral("Confirm Delete"));
        // Cancel deletes nothing.
        const int cancel = int(presenter->shown()[0].request.buttons.indexOf(QStringLiteral("Cancel")));
        // indexOf answers -1 when there is no such button; the check keeps that from being pressed
        // as a number.
        ASSERT_GE(cancel, 0);
        ASSERT_TRUE(presenter->press(cancel));
        drainMain();
        EXPECT_EQ(w.f.controller->sortedAudioMarkArray().size(), 3);

        // The mark goes while the menu is open: its actions now do nothing,
        // though its tag points at the mark that slid into its place.
        w.f.controller->setSortedAudioMarkArray(
            {w.f.controller->sortedAudioMarkArray().at(0), w.f.controller->sortedAudioMarkArray().at(2)});
        // Index 1 now holds the mark at 30 s. Going by the index alone would offer to delete that
        // one; the count of alerts staying at 1 shows that the mark itself is checked.
        remove->trigger();
        EXPECT_EQ(presenter->shown().size(), 1u) << "no alert for a mark gone";
        // The first item is the one for editing. For a mark that is gone it must not load the
        // editor window.
        menu->actions().first()->trigger();
        EXPECT_FALSE(w.c->marksEditorWindowController()->isWindowLoaded());
    }
    pf::AlertPresenter::install(previous);
}

TEST(WaveformBase, LabelMenuChecksTheRightClickedMarksLabel)
{
    World<ZoomedProbe> w(60, {650, 160}, {{10}});
    // No presets: both menus open empty.
    w.c->macWaveformControlUserDidRightClickOnBackgroundAtLocation({1, 1}, 12);
    // The label menus are filled when they are about to open. Calling this by hand stands for the
    // opening; reading the actions without it would show the content of the last time.
    w.c->menuNeedsUpdate(w.c->addMarkSubMenu());
    EXPECT_TRUE(w.c->addMarkSubMenu()->actions().isEmpty());

    QList<std::shared_ptr<CVLAudioMarkLabel>> presets;
    for (const char *label : {"Verse", "Chorus"}) {
        auto preset = w.f.store.insert<CVLAudioMarkLabel>();
        preset->setLabel(QString::fromLatin1(label));
        preset->setShortLabel(QString::fromLatin1(label).left(1));
        // Saved through the configuration context, because the menus list stored presets.
        EXPECT_TRUE(preset->setConfigData(w.f.config).ok());
        presets << preset;
    }
    // Puts titles and check marks into one list, a star after each checked title, so that one
    // comparison covers order, content and state.
    const auto titlesAndChecks = [](QMenu *menu) {
        QStringList out;
        for (QAction *item : menu->actions())
            out << item->text() + (item->isChecked() ? QStringLiteral("*") : QString());
        return out;
    };
    // The add-mark submenu: every preset, none on.
    w.c->menuNeedsUpdate(w.c->addMarkSubMenu());
    EXPECT_EQ(titlesAndChecks(w.c->addMarkSubMenu()), (QStringList{"Verse", "Chorus"}));

    // A relabelled mark: its new label is the one on next time.
    const auto mark = w.f.controller->sortedAudioMarkArray().at(0);
    w.c->macWaveformControlUserDidRightClickOnMark(mark, 10, {1, 1});
    w.c->menuNeedsUpdate(w.c->labelMenu());
    // Nothing is checked yet, as the mark's label matches neither preset.
    EXPECT_EQ(titlesAndChecks(w.c->labelMenu()), (QStringList{"Verse", "Chorus"}));
    w.c->labelMenu()->actions().at(0)->trigger();
    // The right click is made again, as a user would have to, before the menu is read for the new
    // label.
    w.c->macWaveformControlUserDidRightClickOnMark(mark, 10, {1, 1});
    // Choosing a label doesn't write it at once. The menu is therefore refilled on each try until
    // the check mark appears.
    EXPECT_TRUE(pftest::spinUntil([&] {
        w.c->menuNeedsUpdate(w.c->labelMenu());
        return titlesAndChecks(w.c->labelMenu()) == QStringList{"Verse*", "Chorus"};
    }));
    QString shortLabel;
    // The stored object is read inside its context's block, as its fields belong to that context.
    mark->cvlPerformBlockAndWait([&] { shortLabel = mark->shortLabel(); });
    EXPECT_EQ(shortLabel, QStringLiteral("V"));
}

// ---- the overview ----

TEST(OverviewWaveform, FitsTheSongAndKeepsItsTimeFields)
{
    World<OverviewProbe> w(300, {650, 160});
    auto &c = *w.c;
    EXPECT_DOUBLE_EQ(c.helper()->secondsPerPoint(), 0.5);
    // The left margin is 25 points, so 10 s lie at 25 + 10 / 0.5 = 45.
    EXPECT_DOUBLE_EQ(c.waveFormControl()->xForValue(10), 45);
    const auto formatter = CVLTimeIntervalFormatter::marksAndPlayback();
    w.at(0);
    // The remaining time is the duration less the position and uses the formatter's second
    // argument; the current time leaves it out. At 120.5 s the two fields show 120.5 and 179.5.
    EXPECT_EQ(c.remainingTimeTextField()->text(), formatter->stringForTimeInterval(300, true));
    EXPECT_EQ(c.currentTimeTextField()->text(), formatter->stringForTimeInterval(0));
    w.at(120.5);
    EXPECT_EQ(c.currentTimeTextField()->text(), formatter->stringForTimeInterval(120.5));
    EXPECT_EQ(c.remainingTimeTextField()->text(), formatter->stringForTimeInterval(179.5, true));
    EXPECT_DOUBLE_EQ(c.waveFormControl()->currentValue(), 120.5);

    // Reports during an export leave the time fields alone.
    c.exporting = true;
    w.at(200);
    EXPECT_EQ(c.currentTimeTextField()->text(), formatter->stringForTimeInterval(120.5));
    EXPECT_EQ(c.remainingTimeTextField()->text(), formatter->stringForTimeInterval(179.5, true));
    c.exporting = false;

    w.f.controller->doSetLoopPositionA(12.25);
    w.f.controller->doSetLoopPositionB(40);
    w.f.controller->doSetLoopEnabled(false);
    // The labels and the dimming follow the controller's changes through the main queue, so all
    // three changes are drained before the checks.
    drainMain();
    EXPECT_EQ(c.loopATextField()->text(), QStringLiteral("A | ") + formatter->stringForTimeInterval(12.25));
    EXPECT_EQ(c.loopBTextField()->text(), formatter->stringForTimeInterval(40) + QStringLiteral(" | B"));
    // The target of the fade is checked and not the current opacity, which may still be on its way
    // there.
    EXPECT_DOUBLE_EQ(c.loopTextFieldsTargetAlpha(), 0.3);
    EXPECT_TRUE(c.loopATextField()->isVisible()) << "dimmed, not hidden";
    w.f.controller->doSetLoopEnabled(true);
    drainMain();
    EXPECT_DOUBLE_EQ(c.loopTextFieldsTargetAlpha(), 1.0);
}

// ---- the ruler ----

class RulerRecorder : public PractyxSecondsRulerViewDelegate {
public:
    // Two decimals are enough to tell the gestures apart, and they hide the tiny error of turning
    // a time into a point and back.
    QStringList calls;
    bool cursor = true;
    // The first time is where the button went down and the second where the pointer is now, so a
    // drag to the left gives a larger first number. The receiver has to sort them.
    void practyxRulerMouseDownAtTime(double a, double b, QMouseEvent *) override
    {
        calls << QStringLiteral("drag %1 %2").arg(a, 0, 'f', 2).arg(b, 0, 'f', 2);
    }
    void practyxRulerMouseDownAtTimeUpAtTime(double a, double b) override
    {
        calls << QStringLiteral("up %1 %2").arg(a, 0, 'f', 2).arg(b, 0, 'f', 2);
    }
    void practyxRulerDidDoubleClickAtTime(double a) override { calls << QStringLiteral("double %1").arg(a, 0, 'f', 2); }
    bool practyxRulerShouldShowCursor() override { return cursor; }
};

TEST(SecondsRuler, TicksLabelsAndMouse)
{
    PractyxSecondsRulerView ruler;
    ruler.resize(800, 20);
    ruler.setMeasurementUnits(QStringLiteral("Seconds"));
    // One second is 1 / 0.009 = 111.1 points wide and a tenth of a second 11.1.
    ruler.setSecondsPerPoint(0.009);
    ruler.setOriginOffset(100);
    EXPECT_TRUE(ruler.useCustomDrawing());
    EXPECT_NEAR(ruler.pointsPerSecond(), 111.111, 0.001);
    EXPECT_NEAR(ruler.pointsPerTenthSecond(), 11.111, 0.001);
    const auto seconds = ruler.ticksBetween(0, 800, ruler.pointsPerSecond());
    ASSERT_GE(seconds.size(), 7);
    EXPECT_NEAR(seconds[1].x - seconds[0].x, 111.111, 0.001);
    // The data starts at x 100: time 0 is labelled, the tick left of it is not.
    EXPECT_NEAR(seconds[0].x, 100 - 111.111, 0.001);
    // This tick stands for −1 s, before the song begins, and gets an empty label.
    EXPECT_EQ(ruler.labelForTickTime(seconds[0].time), QString());
    EXPECT_FALSE(ruler.labelForTickTime(seconds[1].time).isEmpty());
    // A label shows the nearest whole second: 2.6 reads as 3. A tick a little below zero, such as
    // −0.05, rounds to 0 and keeps its label.
    EXPECT_EQ(ruler.labelForTickTime(2.6), ruler.timeFormatter()->stringForTimeInterval(3));
    EXPECT_EQ(ruler.labelForTickTime(-0.05), ruler.timeFormatter()->stringForTimeInterval(0));
    // Far into a long song the ticks stay on whole seconds.
    ruler.setVisibleOriginSource([] { return 600 / 0.009; });
    const auto late = ruler.ticksBetween(0, 800, ruler.pointsPerSecond());
    ASSERT_FALSE(late.isEmpty());
    EXPECT_NEAR(late[0].time, std::round(late[0].time), 1e-6);
    // The source is taken out again, so x 100 means time 0 for the checks and mouse events that
    // follow.
    ruler.setVisibleOriginSource({});
    EXPECT_NEAR(ruler.timeAtPoint(100 + 1000 / 9.0), 1.0, 1e-9);

    ruler.setMeasurementUnits(QStringLiteral("Inches"));
    EXPECT_FALSE(ruler.useCustomDrawing());
    ruler.setMeasurementUnits(QStringLiteral("Seconds"));

    RulerRecorder recorder;
    ruler.setPractyxSecondsRulerViewDelegate(&recorder);
    // The reverse of timeAtPoint for the origin and scale set above, so the rows can be written in
    // seconds.
    const auto x = [](double t) { return 100 + t / 0.009; };
    const auto send = [&](QEvent::Type type, double atX, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(atX, 10), QPointF(atX, 10), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&ruler, &event);
    };
    struct Row {
        const char *name;
        std::function<void()> gesture;
        QStringList calls;
    };
    // The rows run in this order on one ruler and depend on it: the third click is a third click
    // because it follows the double click directly.
    const Row rows[] = {
        {"drag back from 12 s to 10 s",
         [&] {
             send(QEvent::MouseButtonPress, x(12), Qt::LeftButton);
             send(QEvent::MouseMove, x(10), Qt::LeftButton);
             send(QEvent::MouseButtonRelease, x(10), Qt::NoButton);
         },
         {"drag 12.00 10.00", "up 12.00 10.00"}},
        {"a release within 0.001 s is a click",
         [&] {
             // Waits until the double-click interval has passed, so the press of the previous row
             // can't be counted together with this one.
             QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
             send(QEvent::MouseButtonPress, x(5), Qt::LeftButton);
             // 0.05 points are 0.00045 s, below the limit of 0.001 s, so no drag is reported
             // although the pointer moved a little.
             send(QEvent::MouseButtonRelease, x(5) + 0.05, Qt::NoButton);
         },
         {}},
        {"a double click turns the loop off",
         [&] {
             send(QEvent::MouseButtonDblClick, x(5), Qt::LeftButton);
             send(QEvent::MouseButtonRelease, x(5), Qt::NoButton);
         },
         {"double 5.00"}},
        {"a triple click does nothing",
         [&] {
             // No wait here: this press arrives within the interval after the double click and
             // must not begin a new drag.
             send(QEvent::MouseButtonPress, x(5), Qt::LeftButton);
             send(QEvent::MouseButtonRelease, x(5), Qt::NoButton);
         },
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        recorder.calls.clear();
        row.gesture();
        EXPECT_EQ(recorder.calls, row.calls);
    }
    // The delegate is asked again at each update: its yes gives the text cursor, its no the
    // forbidden one, which tells the user that dragging won't set a loop.
    ruler.cursorUpdate();
    EXPECT_EQ(ruler.cursor().shape(), Qt::IBeamCursor);
    recorder.cursor = false;
    ruler.cursorUpdate();
    EXPECT_EQ(ruler.cursor().shape(), Qt::ForbiddenCursor);
}

TEST(SecondsRuler, PlayheadLineSitsOnTheMiddlePixel)
{
    MacPlayheadVerticalLineView line;
    for (int width : {9, 10, 1}) {
        // The half puts the line on the centre of a pixel, so a line one point wide fills one
        // column and doesn't blur over two. Widths 9, 10 and 1 give 4.5, 5.5 and 0.5.
        line.resize(width, 50);
        EXPECT_DOUBLE_EQ(line.lineX(), std::floor(width / 2.0) + 0.5);
    }
}

TEST(SecondsRuler, DragsSetTheLoopUnlessLoopsFollowTheMarks)
{
    World<ZoomedProbe> w(60);
    auto &pc = *w.f.controller;
    QStringList order;
    CVLKVOManager kvo;
    auto observer = std::make_shared<pf::Object>();
    // Records which end of the loop changes first; the final values alone couldn't tell.
    kvo.addKvoWithObject(
        w.f.controller, observer.get(), QStringList{"loopPositionA", "loopPositionB"}, pf::KeyValueObservingOptionNew,
        [&](const pf::ObjectRef &, const QString &key, const pf::ObjectRef &, const QVariantMap &) { order << key; });
    // A drag from 12 s back to 10 s. The smaller time becomes A and the larger B, whatever the
    // direction, and B is set before A.
    w.c->practyxRulerMouseDownAtTime(12, 10, nullptr);
    EXPECT_TRUE(pftest::spinUntil([&] { return pc.loopPositionA() == 10 && pc.loopPositionB() == 12; }));
    EXPECT_EQ(order, (QStringList{"loopPositionB", "loopPositionA"}));
    // The drag itself sets the ends; the loop is turned on by the release.
    w.c->practyxRulerMouseDownAtTimeUpAtTime(12, 10);
    EXPECT_TRUE(pftest::spinUntil([&] { return pc.loopEnabled(); }));
    w.c->practyxRulerDidDoubleClickAtTime(12);
    EXPECT_TRUE(pftest::spinUntil([&] { return !pc.loopEnabled(); }));

    // With loops set up from the marks, dragging may no longer move the ends, but the release and
    // the double click still switch the loop on and off.
    pc.setAutoSetupLoopBetweenMarks(true);
    ASSERT_TRUE(pc.autoSetupLoopBetweenMarks());
    EXPECT_FALSE(w.c->practyxRulerShouldShowCursor());
    w.c->practyxRulerMouseDownAtTimeUpAtTime(30, 40);
    EXPECT_TRUE(pftest::spinUntil([&] { return pc.loopEnabled(); })) << "release still enables";
    // The absence of a change can't be waited for. Settling and draining give a wrong one time to
    // arrive before the ends are compared with 10 and 12.
    w.f.settle();
    drainMain();
    EXPECT_EQ(pc.loopPositionA(), 10) << "neither end moves";
    EXPECT_EQ(pc.loopPositionB(), 12);
    w.c->practyxRulerDidDoubleClickAtTime(30);
    EXPECT_TRUE(pftest::spinUntil([&] { return !pc.loopEnabled(); }));
    // Ends the observation while the list its block writes to still exists.
    kvo.removeAllKvos();
    // The setting lives in the defaults: the next test's controller would read it.
    pc.setAutoSetupLoopBetweenMarks(false);
}

// ---- the zoomed view ----

TEST(ZoomedWaveform, GeometryPutsEveryTimeUnderTheLine)
{
    World<ZoomedProbe> w(60, {701, 200});
    auto &c = *w.c;
    // Taken from the view and not assumed to be 701, since the frame may use some of the width.
    const double V = c.drawingWidth();
    ASSERT_GT(V, 600);
    EXPECT_EQ(c.helper()->fitDataDrawingOffset(), std::ceil(V / 2));
    // The zoomed view keeps this scale whatever its width; it doesn't fit the song to the view.
    EXPECT_EQ(c.helper()->secondsPerPoint(), 0.009);
    const quint32 samples = c.helper()->numSamplesForDisplay();
    EXPECT_NEAR(samples, 60 / 0.009, 2);
    EXPECT_EQ(c.waveFormView()->width(), int(samples + V));
    EXPECT_EQ(c.rulerView()->originOffset(), std::ceil(V / 2));
    for (double t : {0.0, 30.0, 45.5}) {
        SCOPED_TRACE(t);
        w.at(t);
        // Half a point of slack, because the scroll position may be rounded to a whole one: 30 s
        // lie at 3333.3.
        EXPECT_NEAR(c.scrollView()->originX(), t / 0.009, 0.5);
        // The line over the middle of the visible area marks t.
        MacPlayheadVerticalLineView *line = c.playheadVerticalLineView();
        // Line and ruler are different widgets with their own coordinates, so the point goes from
        // one to the other by way of the screen.
        const QPointF onRuler = c.rulerView()->mapFromGlobal(line->mapToGlobal(QPointF(line->lineX(), 0)));
        EXPECT_NEAR(c.rulerView()->timeAtPoint(onRuler.x()), t, 0.01);
    }
    // The end reaches the middle.
    w.at(60);
    // The origin can't go beyond the number of samples, which may differ slightly from 60 / 0.009
    // because of rounding.
    EXPECT_NEAR(c.scrollView()->originX(), std::min(60 / 0.009, double(samples)), 1);
}

TEST(ZoomedWaveform, PlayheadActionsFollowPlayback)
{
    World<ZoomedProbe> w(600, {650, 200});
    auto &c = *w.c;
    w.at(100);
    // From here on the probe's player time is fixed, so the results don't depend on how long the
    // test takes to run.
    c.playerTime = 100;
    w.f.controller->setOutputTempoChange(100);
    struct Row {
        quint64 action;
        bool timer;
        bool animating;
    };
    // Each row starts from a stopped view at 100 s.
    const Row rows[] = {{1, true, true},  {0, false, false}, {2, false, false}, {3, false, false},
                        {4, true, false}, {5, false, false}, {6, false, false}, {7, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        // Stops what the previous row started. Otherwise a timer or an animation left over could
        // pass for one that the next row had begun.
        c.setPlayheadAction(0, 0.5);
        c.setPlayheadAction(row.action, 100);
        drainMain();
        EXPECT_EQ(c.displayRefreshTimer() != nullptr, row.timer);
        EXPECT_EQ(c.scrollAnimation() != nullptr, row.animating);
        if (!row.animating) {
            // Without an animation the view stands on the player's time, 100 / 0.009 = 11111.1
            // points.
            EXPECT_NEAR(c.scrollView()->originX(), 100 / 0.009, 0.5);
        }
    }
    // Play: the look-ahead at +100 % covers 2 × 5 × 1.1 / 0.009 points in 5.5 s.
    c.setPlayheadAction(1, 100);
    drainMain();
    QPropertyAnimation *ahead = c.scrollAnimation();
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->duration(), 5500);
    EXPECT_NEAR(ahead->endValue().toDouble() - 100 / 0.009, 2 * 5 * 1.1 / 0.009, 0.01);
    // Half way the view is half way.
    ahead->pause();
    ahead->setCurrentTime(2750);
    const double halfWay =
        ahead->startValue().toDouble() + (ahead->endValue().toDouble() - ahead->startValue().toDouble()) / 2;
    EXPECT_NEAR(c.scrollView()->originX(), halfWay, 0.6);
    EXPECT_NEAR(halfWay, 100 / 0.009 + 611.1, 8);
    // A report while playing moves no view; the 5 s tick re-synchronises.
    w.at(103);
    EXPECT_NEAR(c.scrollView()->originX(), halfWay, 0.6);
    c.playerTime = 103;
    // The expiry is called by hand, which spares a wait of 5 s. It starts a new animation from the
    // player's time, now 103 s, and doesn't carry on from where the old one was.
    c.displayRefreshTimerExpired(c.displayRefreshTimer());
    ASSERT_NE(c.scrollAnimation(), nullptr);
    EXPECT_NEAR(c.scrollAnimation()->endValue().toDouble(), 103 / 0.009 + 1222.2, 0.1);
    // Stop: no timer, at once on the player's time.
    c.playerTime = 104;
    // Stopping ends the animation in the middle of its way and corrects the view to where the
    // player really is.
    c.setPlayheadAction(0, 104);
    EXPECT_EQ(c.displayRefreshTimer(), nullptr);
    EXPECT_EQ(c.scrollAnimation(), nullptr);
    EXPECT_NEAR(c.scrollView()->originX(), 104 / 0.009, 0.5);
    // Hidden, nothing moves; shown again, it jumps to where playback is.
    c.hideWaveFormViewAnimated(false);
    w.at(200);
    EXPECT_NEAR(c.scrollView()->originX(), 104 / 0.009, 0.5);
    // Showing the view again reads the player's time, so the reports it ignored while hidden
    // aren't needed to find the place.
    c.playerTime = 200;
    c.showWaveFormViewAnimated(false);
    EXPECT_NEAR(c.scrollView()->originX(), 200 / 0.009, 0.5);
}

TEST(ZoomedWaveform, UserScrollsAndDragsMoveThePosition)
{
    World<ZoomedProbe> w(60, {650, 200});
    auto &c = *w.c;
    w.at(20);
    auto &commands = w.f.controller->commands;
    commands.clear();
    // 1000 points × 0.009 are 9 s, and the view's movement becomes one seek in the playback
    // controller.
    c.newVisibleRectChanged(1000);
    EXPECT_EQ(commands, QStringList{"seek(9)"});
    drainMain();
    commands.clear();
    // A scroll that ends where the position already is must not seek. Without this tolerance the
    // view following playback would answer each of its own movements with a seek.
    c.newVisibleRectChanged(9.00005 / 0.009);
    EXPECT_TRUE(commands.isEmpty()) << "within 0.0001 s of the position";

    // The scroll bar moved by the user reaches the position through the drawing view.
    commands.clear();
    QScrollBar *bar = c.scrollView()->horizontalScrollBar();
    // triggerAction does what a click into the bar's page area does, so this takes the path of a
    // real user scroll and doesn't call the handler directly.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    drainMain();
    // One page step must give exactly one seek, though the scroll bar, the drawing view and the
    // position all change in turn.
    ASSERT_EQ(commands.size(), 1);
    EXPECT_NEAR(w.f.controller->mediaItemCurrentPosition(), bar->value() * 0.009, 1e-9);

    // While the knob is held, reports move only the overlay's playhead.
    c.userIsScrollingChanged(true);
    EXPECT_EQ(w.player().userScrubAction(), 3u);
    const double origin = c.scrollView()->originX();
    w.at(30);
    EXPECT_DOUBLE_EQ(c.waveFormControl()->currentValue(), 30);
    EXPECT_EQ(c.scrollView()->originX(), origin);
    c.userIsScrollingChanged(false);
    EXPECT_EQ(w.player().userScrubAction(), 1u);

    // A background drag follows the pointer by 0.009 s a point.
    w.at(30);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 50), QPointF(300, 50), QPointF(300, 50), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    c.macWaveformControlUserDidStartLeftDragWithEvent(&press);
    // 20 points to the left bring later times under the line, so the position grows by 20 × 0.009
    // = 0.18 s.
    QMouseEvent drag(QEvent::MouseMove, QPointF(280, 50), QPointF(280, 50), QPointF(280, 50), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    c.macWaveformControlUserDidLeftDragWithEvent(&drag);
    EXPECT_NEAR(w.f.controller->mediaItemCurrentPosition(), 30 + 20 * 0.009, 1e-9);
    // The song shortens under the drag: the position stays inside it.
    w.f.controller->setMediaItemDuration(10);
    // More than 5000 points further left would be over 47 s later. The limit has to be the
    // duration of now, 10 s, and not the 60 s that held when the drag began.
    QMouseEvent far(QEvent::MouseMove, QPointF(-5000, 50), QPointF(-5000, 50), QPointF(-5000, 50), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    c.macWaveformControlUserDidLeftDragWithEvent(&far);
    EXPECT_LE(w.f.controller->mediaItemCurrentPosition(), 10);
}

TEST(ZoomedWaveform, BubblesShowForTheirTimes)
{
    World<ZoomedProbe> w(60, {650, 200}, {{10}, {20}});
    auto &c = *w.c;
    CVLColoredBorderView *markBubble = c.audioMarkDisplayView();
    const auto first = w.f.controller->sortedAudioMarkArray().at(0);
    const auto second = w.f.controller->sortedAudioMarkArray().at(1);

    // Duration 0 stays until a report without a label (shown again after
    // any fade still running).
    c.displayAudioMark(first, w.song, QStringLiteral("Verse"), 0);
    // Both conditions are awaited: the bubble may show while a fade is still under way, and a
    // block waiting for the end of that fade could still change it.
    EXPECT_TRUE(pftest::spinUntil([&] { return markBubble->showing() && !markBubble->willExecuteBlockAfterFading(); }));
    EXPECT_TRUE(c.audioMarkDisplayInfinite());
    // A negative remaining time means that there is no limit, which goes with the duration of 0
    // given above.
    EXPECT_LT(markBubble->durationRemaining(), 0);
    const QSizeF measured = MacZoomedWaveformViewController::measureBubbleText(c.audioMarkDisplayTextField()->font(),
                                                                               QStringLiteral("Verse"));
    // The bubble is its text, rounded up to whole points, plus 70 in width and 40 in height.
    EXPECT_EQ(c.audioMarkDisplaySize(), QSizeF(std::ceil(measured.width()) + 70, std::ceil(measured.height()) + 40));
    c.displayAudioMark(first, w.song, QStringLiteral("Verse"), 0);
    EXPECT_TRUE(markBubble->showing());
    // An empty report ends the unlimited display. The flag falls at once, while the bubble itself
    // needs time to fade.
    c.displayAudioMark(nullptr, w.song, QString(), 0);
    EXPECT_FALSE(c.audioMarkDisplayInfinite());
    EXPECT_TRUE(pftest::spinUntil([&] { return !markBubble->showing(); }));

    // A label with a time fades after it.
    c.displayAudioMark(second, w.song, QStringLiteral("Chorus"), 3);
    EXPECT_TRUE(markBubble->showing());
    // The half second allows for the time that passes between showing the bubble and reading the
    // clock.
    EXPECT_NEAR(markBubble->durationRemaining(), 3, 0.5);

    // A change of song clears the text; the next label shows again.
    c.updateForMildChange();
    EXPECT_TRUE(c.audioMarkDisplayText().isEmpty());
    // The same mark and label as before. They show again because the change of song cleared the
    // text they would be compared with.
    c.displayAudioMark(second, w.song, QStringLiteral("Chorus"), 3);
    EXPECT_EQ(c.audioMarkDisplayText(), QStringLiteral("Chorus"));

    // Title: 60 s stopped, 5 s playing.
    c.setSongTitleAndNoteLabelText(QStringLiteral("Étude\nslow practice"), 60);
    EXPECT_NEAR(c.songTitleAndNoteView()->durationRemaining(), 60, 0.5);
    // The text is the same as before, but the new duration replaces the old one: going from
    // stopped to playing shortens the display from 60 s to 5 s.
    c.setSongTitleAndNoteLabelText(QStringLiteral("Étude\nslow practice"), 5);
    EXPECT_NEAR(c.songTitleAndNoteView()->durationRemaining(), 5, 0.5);

    // Loop status: shown without limit; no text fades it down to 80 points.
    w.f.controller->setLoopStatusLabelText(QStringLiteral("Loop 2 of 8"));
    drainMain();
    EXPECT_TRUE(c.loopInfoDisplayView()->showing());
    EXPECT_LT(c.loopInfoDisplayView()->durationRemaining(), 0);
    EXPECT_EQ(c.loopInfoDisplayTextField()->text(), QStringLiteral("Loop 2 of 8"));
    // No text means no loop status. The size is set at once, and the bubble's disappearance is
    // awaited because it fades.
    w.f.controller->setLoopStatusLabelText(QString());
    drainMain();
    EXPECT_EQ(c.loopInfoDisplaySize().height(), 80);
    EXPECT_TRUE(pftest::spinUntil([&] { return !c.loopInfoDisplayView()->showing(); }));
}

TEST(ZoomedWaveform, MissingOrDamagedPeaksDrawNothingAndAllElseWorks)
{
    for (const QByteArray &peaks : {QByteArray(), QByteArray(""), QByteArray("\x01", 1)}) {
        SCOPED_TRACE(peaks.size());
        World<ZoomedProbe> w(60, {650, 200});
        // The World has loaded good peaks, so these are taken out first. The damaged ones then
        // meet a view without a waveform and can't hide behind the earlier values.
        w.f.controller->setCurrentItemWaveFormData(QByteArray());
        drainMain();
        w.f.controller->setCurrentItemWaveFormData(peaks);
        drainMain();
        EXPECT_EQ(w.c->helper()->numSamplesForDisplay(), 0u);
        // Paints at once, so that drawing with zero samples is really exercised.
        w.c->view()->repaint();
        w.at(12);
        // The scale is fixed at 0.009 and doesn't come from the peaks, so a scroll to point 1000
        // still means 9 s.
        w.c->newVisibleRectChanged(1000);
        EXPECT_EQ(w.f.controller->mediaItemCurrentPosition(), 9);
    }
}

// ---- the real widgets ----

TEST(WaveformWidgets, WheelEventsOverTheWaveformScrub)
{
    World<ZoomedProbe> w(60, {650, 200});
    w.at(20);
    QWidget *target = w.c->waveFormView();
    // The drawing view is as wide as the whole song, so a point 300 from the visible edge lies
    // further right by the scroll origin.
    const QPointF at(300 + w.c->scrollView()->originX(), 50);
    const auto wheel = [&](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        // The event goes through the application to the widget, so this also covers the widget's
        // own translation into the event type the controller handles.
        QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &event);
        drainMain();
    };
    // One notch of 120 counts as 10 points and moves back 0.09 s. It has no phase, so the scrub
    // must be over again afterwards.
    wheel({}, {120, 0}, Qt::NoScrollPhase);
    EXPECT_NEAR(w.f.controller->mediaItemCurrentPosition(), 20 - 10 * 0.009, 1e-9);
    EXPECT_EQ(w.player().userScrubAction(), 1u);
    const double origin = w.c->scrollView()->originX();
    EXPECT_NEAR(origin, w.f.controller->mediaItemCurrentPosition() / 0.009, 0.5) << "the view follows";
    // The begin opens the scrub without moving; the update after it goes the other way and adds 8
    // × 0.009 = 0.072 s.
    wheel({8, 0}, {64, 0}, Qt::ScrollBegin);
    EXPECT_EQ(w.player().userScrubAction(), 3u);
    wheel({-8, 0}, {-64, 0}, Qt::ScrollUpdate);
    EXPECT_NEAR(w.f.controller->mediaItemCurrentPosition(), 20 - 10 * 0.009 + 8 * 0.009, 1e-9);
    // Out of order: an end before any begin, a momentum with no gesture.
    wheel({}, {}, Qt::ScrollEnd);
    wheel({5, 0}, {40, 0}, Qt::ScrollEnd);
    // Five million points would lead 45000 s back, far before the start. With no gesture open the
    // scrub must stay ended and the position may not become negative.
    wheel({5000000, 0}, {}, Qt::ScrollMomentum);
    EXPECT_EQ(w.player().userScrubAction(), 1u);
    EXPECT_GE(w.f.controller->mediaItemCurrentPosition(), 0);
}

// Presses, drags and releases sent to the overlay as the window's mouse would.
void dragOver(QWidget *target, QPointF from, QPointF to)
{
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Four equal steps and not one jump, since a real drag reports points on the way. The last
    // step lands on the end point, where the button is then released.
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    drainMain();
}

TEST(WaveformWidgets, DragsOnTheBackgroundAndTheHandlesThroughTheOverlay)
{
    {
        SCOPED_TRACE("the zoomed background follows the pointer");
        World<ZoomedProbe> w(60, {650, 200});
        w.at(30);
        MacWaveformControl *overlay = w.c->waveFormControl();
        // A point of the visible area away from every handle.
        const QPointF start = overlay->mapFrom(w.c->scrollView()->viewport(), QPointF(300, 120));
        dragOver(overlay, start, start - QPointF(40, 0));
        // 40 points to the left are 0.36 s later. The tolerance is about one point.
        EXPECT_NEAR(w.f.controller->mediaItemCurrentPosition(), 30 + 40 * 0.009, 0.01);
        EXPECT_EQ(w.player().userScrubAction(), 1u) << "the scrub ends with the release";
    }
    {
        SCOPED_TRACE("the overview's loop and playhead handles move the loop's ends and the position");
        World<OverviewProbe> w(300, {650, 160});
        auto &pc = *w.f.controller;
        pc.setLoopPositionA(100);
        pc.setLoopPositionB(200);
        pc.setLoopEnabled(true);
        drainMain();
        MacWaveformControl *overlay = w.c->waveFormControl();
        // Half a second a point at this size: the A handle goes 20 s back, from 100 to 80, and the
        // B handle 20 s on, from 200 to 220.
        const double spp = w.c->helper()->secondsPerPoint();
        for (const bool isB : {false, true}) {
            const auto &cell = isB ? overlay->loopBSlider() : overlay->loopASlider();
            // The place is taken from the overlay after the drag before it, so the handle is
            // grabbed where it really is.
            const QPointF handle = overlay->frameForCell(*cell).center();
            const double before = isB ? pc.loopPositionB() : pc.loopPositionA();
            dragOver(overlay, handle, handle + QPointF(isB ? 40 : -40, 0));
            const double after = isB ? pc.loopPositionB() : pc.loopPositionA();
            // Two points of slack, which is one second here, for grabbing the handle at its centre
            // and for rounding.
            EXPECT_NEAR(after - before, (isB ? 40 : -40) * spp, 2 * spp) << (isB ? "B" : "A");
        }
        EXPECT_TRUE(pc.loopEnabled());
        // The playhead's handle seeks.
        w.at(50);
        // Taken after the report of 50 s, which moves the handle. 30 points to the right are 15 s.
        const QPointF playhead = overlay->frameForCell(*overlay->playheadSlider()).center();
        dragOver(overlay, playhead, playhead + QPointF(30, 0));
        EXPECT_NEAR(pc.mediaItemCurrentPosition(), 50 + 30 * spp, 2 * spp);
    }
}

TEST(WaveformWidgets, DragOnTheRulerDrawsTheLoop)
{
    World<ZoomedProbe> w(60, {650, 200});
    w.at(4);
    PractyxSecondsRulerView *ruler = w.c->rulerView();
    const auto x = [&](double t) {
        // The ruler stays in place while the song scrolls beneath it, so a time's x is the margin
        // plus its offset, less the scroll origin.
        return w.c->helper()->fitDataDrawingOffset() - w.c->scrollView()->originX() + t / 0.009;
    };
    const auto send = [&](QEvent::Type type, double atX, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(atX, 8), ruler->mapToGlobal(QPointF(atX, 8)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(ruler, &event);
    };
    // 3 s lies about 111 points left of the middle and 6 s about 222 right of it, so the whole
    // drag stays inside the visible width and doesn't scroll the view.
    send(QEvent::MouseButtonPress, x(3), Qt::LeftButton);
    send(QEvent::MouseMove, x(4.5), Qt::LeftButton);
    send(QEvent::MouseMove, x(6), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, x(6), Qt::NoButton);
    auto &pc = *w.f.controller;
    // The release turns the loop on through queued work, so this is awaited before the ends are
    // compared.
    EXPECT_TRUE(pftest::spinUntil([&] { return pc.loopEnabled(); }));
    EXPECT_NEAR(pc.loopPositionA(), 3, 0.01);
    EXPECT_NEAR(pc.loopPositionB(), 6, 0.01);
}

TEST(WaveformWidgets, DragOnTheRulerPastAnEdgeScrollsAndTheLoopFollows)
{
    // Past the right edge the view scrolls on to later times, past the left
    // one back to earlier ones, by as far as the pointer is beyond the edge.
    struct Case {
        const char *name;
        double beyond; // points past the edge; negative: the left one
    };
    for (const Case &edge : {Case{"right", 40}, Case{"left", -40}}) {
        SCOPED_TRACE(edge.name);
        World<ZoomedProbe> w(60, {650, 200});
        w.at(30);
        PractyxSecondsRulerView *ruler = w.c->rulerView();
        const double width = w.c->scrollView()->viewport()->width();
        const auto send = [&](QEvent::Type type, double atX, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(atX, 8), ruler->mapToGlobal(QPointF(atX, 8)), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(ruler, &event);
        };
        // The last visible point is width − 1, so the distance on the right is counted from there
        // and on the left from 0.
        const double pastEdge = edge.beyond > 0 ? width - 1 + edge.beyond : edge.beyond;
        const double origin = w.c->scrollView()->originX();
        // The middle of the view is under the playhead line, so the drag starts at 30 s. That end
        // of the loop has to stay there while the view scrolls.
        send(QEvent::MouseButtonPress, width / 2, Qt::LeftButton);
        send(QEvent::MouseMove, pastEdge, Qt::LeftButton);
        const double once = w.c->scrollView()->originX();
        // 40 points beyond the edge scroll by 40 points, with a little slack for rounding.
        EXPECT_NEAR(once - origin, edge.beyond, 1.5);
        // Each drag step past the edge scrolls on; the loop's far end is the time under the pointer.
        send(QEvent::MouseMove, pastEdge, Qt::LeftButton);
        EXPECT_NEAR(w.c->scrollView()->originX() - once, edge.beyond, 1.5);
        // Read between two moves. The third move scrolls once more by the same distance, which
        // puts a time 40 × 0.009 = 0.36 s further out under the same pointer.
        const double farEnd = ruler->timeAtPoint(pastEdge);
        send(QEvent::MouseMove, pastEdge, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pastEdge, Qt::NoButton);
        auto &pc = *w.f.controller;
        EXPECT_TRUE(pftest::spinUntil([&] { return pc.loopEnabled(); }));
        // Dragging right moves B and dragging left moves A, because the ends are sorted by time.
        // The signed distance gives the last scroll step its direction.
        EXPECT_NEAR(edge.beyond > 0 ? pc.loopPositionB() : pc.loopPositionA(), farEnd + edge.beyond * 0.009, 0.02);
        EXPECT_NEAR(edge.beyond > 0 ? pc.loopPositionA() : pc.loopPositionB(), 30, 0.02);
        // The drag moved the view, not the song.
        EXPECT_NEAR(pc.mediaItemCurrentPosition(), 30, 1e-9);
    }
}

} // namespace waveformcontrollerstest
} // namespace
