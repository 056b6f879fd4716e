// The main window's panels over a recording playback controller with a song:
// the transport's play glyphs and Alt-click, the mark and loop buttons'
// paths to the window's commands and their states, the tempo and pitch
// wheels and presets, the Fusebox button, and the top strip's texts.
#include "BasicLoopPanelViewController.h"
#include "CVLMacScrollSlider.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "CVLValueTransformers.h"
#include "MacBottomToolbarViewController.h"
#include "MacTopToolbarViewController.h"
#include "MainWindowViewsSupport.h"
#include "PlaybackControllerFixture.h"
#include "PractyxMacButton.h"
#include "TempoPitchViewController.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
namespace panelstest {

using playbacktest::ControllerFixture;

// The window's controller as the panels see it: records the commands.
struct RecordingHost : MacAudioAppHost {
    // Commands and the markers of the menu updates below share this one list in order of arrival,
    // so a test clears it just before the step it checks.
    QStringList actions;
    QStringList panes;
    QList<Song> infoSongs;
    // The variant argument is dropped, so tests can compare only the names and order of commands.
    // Returning true tells the caller the command was handled.
    bool performAppAction(const QString &action, const QVariant &) override
    {
        actions << action;
        return true;
    }
    void addLoopTypeMenuItemsToMenu(QMenu *menu, const QString &) override
    {
        // The loop test expects exactly two entries in the loop button's menu, one for each type
        // added here.
        for (int type : {1, 2})
            menu->addAction(QString::number(type))->setData(type);
    }
    // The update methods leave the menu as it is and only log a marker. That is enough to show
    // which menu was sent to which method.
    void updateLoopTypeMenuItemsInMenu(QMenu *) override { actions << QStringLiteral("updateLoopTypes"); }
    void updateInputDeviceMenu(QMenu *) override { actions << QStringLiteral("inputDevices"); }
    void updateOutputDeviceMenu(QMenu *) override { actions << QStringLiteral("outputDevices"); }
    void updateInputLatencyMenu(QMenu *) override { actions << QStringLiteral("latency"); }
    void updateEqualizerPresetMenu(QMenu *, bool input) override
    {
        // Music and input presets arrive through the same method, so the flag has to go into the
        // marker or the two menus could not be told apart.
        actions << (input ? QStringLiteral("inputPresets") : QStringLiteral("musicPresets"));
    }
    void showPreferencesPane(const QString &pane) override { panes << pane; }
    // Each call replaces the list. It stays empty as long as no song has been passed on.
    void showGetInfoForSongs(const QList<Song> &songs, int) override { infoSongs = songs; }
    pf::ObjectRef modeStateObject() override { return {}; }
};

// The player reports the playhead there.
void heardAt(double seconds)
{
    // The posting carries the same two values a player's report would: the time and the mark that
    // it comes from the player. Follow it with settle() before a step that depends on the new
    // position.
    pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerCurrentTimeChangeNotification, nullptr,
                                                 {{"currentTime", seconds}, {"fromPlayer", true}});
}

// Lets work queued on the main queue finish, including work that queues more work. One round only
// waits for its own block. If block A queues B and B queues C, a single round could end before C,
// so five rounds leave room for such chains.
void drain()
{
    for (int round = 0; round < 5; ++round) {
        bool done = false;
        pf::DispatchQueue::main()->async([&] { done = true; });
        // A failed ASSERT returns from drain() only. The test that called it records the failure
        // but runs on.
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    }
}

// Shared set-up for the panel tests: one controller, one loaded song and one recording host. The
// members are built in the order they are declared, and loading the song uses the fixture, so the
// fixture has to stay first.
struct Panels : ::testing::Test {
    ControllerFixture f;
    // The two entries in the last argument become the song's two marks. The mark test asserts that
    // count and uses one for each button.
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}});
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    // Builds a panel over the shared controller. The host is set before the view loads, so that
    // anything done while loading can already reach it. The final drain lets queued first updates
    // run, so a test starts from a settled display.
    template <class T> std::shared_ptr<T> make()
    {
        auto c = std::make_shared<T>(f.controller);
        c->setAppController(host);
        c->loadViewIfNeeded();
        drain();
        return c;
    }
    // Waits in the direction changes travel: first the controller's own work, then a block queued
    // on the song, then the main queue. The drain comes last because the earlier stages can queue
    // display updates, which would be missed if it ran first. Use drain() alone when only
    // main-queue work is pending.
    void settle()
    {
        f.settle();
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        drain();
    }
};

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Fetches both drawing routines of a label and returns the chosen one, so expectations can be
// written by label name. Both start as null, so a label that fills in neither would give null and
// not a stray pointer.
ImageDrawFunction glyph(const char *labelType, bool on)
{
    ImageDrawFunction off = nullptr, onGlyph = nullptr;
    // Only the routines are wanted, not the size.
    (void)PractyxMacButton::getDrawingFunctionForLabelType(QString::fromLatin1(labelType), &off, &onGlyph, nullptr,
                                                           nullptr);
    return on ? onGlyph : off;
}

TEST_F(Panels, ThePlayButtonFollowsThePlayButtonState)
{
    auto transport = make<TunesNavigationViewController>();
    PractyxMacButton *play = transport->playButton();
    // Columns are the controller's state, the two glyphs, the button's own state and the left
    // inset. States 3 and 4 use the transcribe glyph while off and shift it by 1. States 7 to 9
    // show the button as on. State 9 takes the off routine of labelPauseFadeout as its on glyph,
    // hence the false in that row.
    const struct {
        int state;
        ImageDrawFunction defaultGlyph, onGlyph;
        int buttonState;
        double leftInset;
    } rows[] = {
        {0, glyph("labelPlay", false), glyph("labelPlay", true), 0, 0},
        {1, glyph("labelPlay", false), glyph("labelPlay", true), 0, 0},
        {2, glyph("labelPlay", false), glyph("labelPlay", true), 0, 0},
        {3, glyph("labelTranscribePlay", false), glyph("labelPlay", true), 0, 1},
        {4, glyph("labelTranscribePlay", false), glyph("labelPlay", true), 0, 1},
        {5, glyph("labelPlay", false), glyph("labelPlay", true), 0, 0},
        {6, glyph("labelPlay", false), glyph("labelPlay", true), 0, 0},
        {7, glyph("labelPlay", false), glyph("labelPlay", true), 1, 0},
        {8, glyph("labelPlay", false), glyph("labelPlay", true), 1, 0},
        {9, glyph("labelPlay", false), glyph("labelPauseFadeout", false), 1, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        // The button is not touched here. It has to pick up the new state from the controller,
        // which needs the drain before its properties are read.
        f.controller->setPlayButtonState(row.state);
        drain();
        EXPECT_EQ(play->defaultImageDrawFunction(), row.defaultGlyph);
        EXPECT_EQ(play->onImageDrawFunction(), row.onGlyph);
        EXPECT_EQ(play->state(), row.buttonState);
        EXPECT_EQ(play->leftInset().toDouble(), row.leftInset);
        EXPECT_EQ(play->topInset().toDouble(), 1.0);
        EXPECT_EQ(play->rightInset().toDouble(), 0.0);
        // Of the ten states, only 0 disables the button.
        EXPECT_EQ(play->isEnabled(), row.state != 0);
    }
    // An unchanged state writes nothing, so the button is not painted again.
    transport->view()->show();
    // A widget that is not on screen gets no paint events, so without this wait a count of zero
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(transport->view()));
    PaintCounter counter;
    play->installEventFilter(&counter);
    // Delivers the paints left over from showing the window before the count is reset, so they are
    // not blamed on the updates that follow.
    QApplication::processEvents();
    counter.paints = 0;
    // The controller is still in state 9 from the last row, so neither call has anything to
    // change.
    transport->updatePlaybackButtons();
    transport->updatePlaybackButtons();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    // The counterpart to the zero above: going from 9 to 7 changes the on glyph, so a paint must
    // arrive. This shows that the counter does see paints.
    f.controller->setPlayButtonState(7);
    drain();
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    play->removeEventFilter(&counter);
}

TEST_F(Panels, TheRepeatStartPointSwapsTheSkipGlyphsAndLeavesPlayAlone)
{
    auto transport = make<TunesNavigationViewController>();
    const ImageDrawFunction playGlyph = transport->playButton()->defaultImageDrawFunction();
    // On first, then off, so the return to the ordinary glyphs is tested as well as the change
    // away from them. The play glyph was read before the loop and must survive both.
    for (bool on : {true, false}) {
        f.controller->setRepeatPlaybackStartPoint(on);
        drain();
        EXPECT_EQ(transport->forwardButton()->practyxButtonLabelType(),
                  on ? QStringLiteral("labelTranscribeSkip") : QStringLiteral("labelSkip"));
        EXPECT_EQ(transport->replayButton()->practyxButtonLabelType(),
                  on ? QStringLiteral("labelTranscribeReplay") : QStringLiteral("labelReplay"));
        EXPECT_EQ(transport->playButton()->defaultImageDrawFunction(), playGlyph);
    }
}

// A stand-in player that is stopped and ready, and timers the test drives.
struct TransportWorld : playbacktest::BasicControllerFixture<playbacktest::StandInPlayerController> {
    playbacktest::ManualTimers timers;
    TransportWorld()
    {
        // With this source a delay passes when the test advances the timers, so no real time is
        // spent waiting.
        controller->setTimerSource(timers.source());
        controller->status = 3;
    }
};

TEST(PanelsTransport, AltClickOnPlayWaitsTheConfiguredWholeSeconds)
{
    // The configured value is cut down to whole seconds, not rounded: 3.7 waits 3, where rounding
    // would give 4. By the same rule 0.4 becomes 0, which means no wait.
    const struct {
        double configured;
        double delay; // 0: plays at once
    } rows[] = {{3.7, 3}, {2.0, 2}, {0.4, 0}, {0.0, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.configured);
        // A new world for each row keeps commands, timers and configuration of one row out of the
        // next.
        TransportWorld w;
        EXPECT_NE(playbacktest::loadSong(w, 60, {}), nullptr);
        w.setConfig(QStringLiteral("delayedPlaybackTime"), row.configured);
        auto transport = std::make_shared<TunesNavigationViewController>(w.controller);
        transport->loadViewIfNeeded();
        drain();
        EXPECT_EQ(transport->delayForDelayedPlay(), row.delay);
        // Anything sent while the song and panel were loading is dropped, so the list holds only
        // what the click causes.
        w.controller->commands.clear();
        QTest::mouseClick(transport->playButton(), Qt::LeftButton, Qt::AltModifier);
        drain();
        // While the delay runs, the controller reports it and has sent nothing to the player.
        // Advancing by exactly the delay must be enough to start playback. Rows with a delay of 0
        // skip this and must have played already.
        if (row.delay > 0) {
            EXPECT_EQ(w.controller->delayedPlaybackCurrentDelayTime(), row.delay);
            EXPECT_TRUE(w.controller->commands.isEmpty()) << w.controller->commands.join(' ').toStdString();
            w.timers.advance(row.delay);
        }
        // Comparing the whole list also catches a second play or an extra command.
        EXPECT_EQ(w.controller->commands, QStringList{QStringLiteral("play")});
        transport.reset();
    }
    // A plain click plays at once.
    TransportWorld w;
    EXPECT_NE(playbacktest::loadSong(w, 60, {}), nullptr);
    auto transport = std::make_shared<TunesNavigationViewController>(w.controller);
    transport->loadViewIfNeeded();
    w.controller->commands.clear();
    QTest::mouseClick(transport->playButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(w.controller->commands, QStringList{QStringLiteral("play")});
}

TEST_F(Panels, MarkButtonsTakeTheirThreePathsAndDeleteWinsOverAlt)
{
    auto marks = make<MarkNavigationPanelViewController>();
    auto loop = make<BasicLoopPanelViewController>();
    // The marks are read inside the song's block and copied out as shared pointers, which keeps
    // them alive for use after the block ends.
    const QList<std::shared_ptr<CVLAudioMark>> stored = [&] {
        QList<std::shared_ptr<CVLAudioMark>> all;
        song->cvlPerformBlockAndWait([&] {
            for (const auto &m : song->audioMark())
                all << m;
        });
        return all;
    }();
    // The rows index stored[0] and stored[1], so the test has to stop here if the count is wrong.
    ASSERT_EQ(stored.size(), 2);
    // Over a mark both buttons show state 1 and delete, and the last two rows expect the same
    // commands because Alt then makes no difference. Away from a mark, Alt changes adding into
    // adding and editing.
    const struct {
        bool overMark, alt;
        const char *markAction, *loopAction;
        int state;
    } rows[] = {
        {false, false, "addMarkMenuSelected:", "addLoopMarkMenuSelected:", 0},
        {false, true, "addMarkAndEditMenuSelected:", "addLoopMarkAndEditMenuSelected:", 0},
        {true, false, "deleteMarkMenuSelected:", "deleteLoopMarkMenuSelected:", 1},
        {true, true, "deleteMarkMenuSelected:", "deleteLoopMarkMenuSelected:", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "over a mark " << row.overMark << " alt " << row.alt);
        // A null mark stands for a playhead that is not over one. The mark panel and the loop
        // panel have separate values, so both are set.
        f.controller->setCanDeleteMark(row.overMark ? stored[0] : nullptr);
        f.controller->setCanDeleteLoopMark(row.overMark ? stored[1] : nullptr);
        drain();
        EXPECT_EQ(marks->addMarkButton()->state(), row.state);
        EXPECT_EQ(loop->loopAddMarkButton()->state(), row.state);
        host->actions.clear();
        const Qt::KeyboardModifiers modifiers = row.alt ? Qt::AltModifier : Qt::NoModifier;
        QTest::mouseClick(marks->addMarkButton(), Qt::LeftButton, modifiers);
        QTest::mouseClick(loop->loopAddMarkButton(), Qt::LeftButton, modifiers);
        // The order counts too: the mark panel is clicked first, so its command must come first.
        EXPECT_EQ(host->actions,
                  (QStringList{QString::fromLatin1(row.markAction), QString::fromLatin1(row.loopAction)}));
    }
}

TEST_F(Panels, LoopButtonsForwardAndMirrorTheController)
{
    auto loop = make<BasicLoopPanelViewController>();
    // First display is current already.
    EXPECT_EQ(loop->loopTypeButton()->state(), f.controller->loopEnabled() ? 1 : 0);

    // Button A takes the position last heard, so the report has to be settled before the click.
    // The same holds for B at 5.0.
    heardAt(2.0);
    settle();
    QTest::mouseClick(loop->loopAButton(), Qt::LeftButton);
    heardAt(5.0);
    settle();
    QTest::mouseClick(loop->loopBButton(), Qt::LeftButton);
    settle();
    EXPECT_NEAR(f.controller->loopPositionA(), 2.0, 1e-6);
    EXPECT_NEAR(f.controller->loopPositionB(), 5.0, 1e-6);

    // Read after both points are set, so whatever setting them did to the loop switch is not taken
    // for an effect of the click.
    const bool wasOn = f.controller->loopEnabled();
    QTest::mouseClick(loop->loopTypeButton(), Qt::LeftButton);
    settle();
    EXPECT_NE(f.controller->loopEnabled(), wasOn);
    EXPECT_EQ(loop->loopTypeButton()->state(), f.controller->loopEnabled() ? 1 : 0);

    // The loop type's glyph: 0 and 1 forever, 2 once, another keeps the glyph.
    for (const auto &[type, label] : {std::pair{2, "labelLoopOnce"}, std::pair{1, "labelLoop"},
                                      std::pair{0, "labelLoop"}, std::pair{2, "labelLoopOnce"}}) {
        // The sequence 2, 1, 0, 2 checks the change in both directions and that 1 and 0 share a
        // glyph. It ends on 2 because the check after the loop relies on that type.
        f.controller->doSetLoopType(type);
        drain();
        EXPECT_EQ(loop->loopTypeButton()->practyxButtonLabelType(), QString::fromLatin1(label)) << type;
    }
    loop->updateLoopType(); // the controller's type is 2; a stray value would keep the glyph
    EXPECT_EQ(loop->loopTypeButton()->practyxButtonLabelType(), QStringLiteral("labelLoopOnce"));

    // The delay button: 0 off, 1 on, 2 mixed.
    for (const auto &[type, state] : {std::pair{1, 1}, std::pair{2, -1}, std::pair{0, 0}}) {
        // Mixed shows as button state -1, not as 2. The sequence ends on 0 so that the click below
        // starts from off and must lead to 1.
        f.controller->doSetLoopDelayType(CVLLoopDelayType(type));
        drain();
        EXPECT_EQ(loop->loopDelayButton()->state(), state) << type;
    }
    QTest::mouseClick(loop->loopDelayButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(int(f.controller->loopDelayType()), 1);

    // With A at 2.0 from the earlier click, this button moves it back to the start of the song.
    QTest::mouseClick(loop->loopXButton(), Qt::LeftButton);
    settle();
    EXPECT_NEAR(f.controller->loopPositionA(), 0.0, 1e-6);

    // The menu items reach the window's commands and panes.
    host->actions.clear();
    loop->intervalTrainerMenuItem()->trigger();
    loop->loopDelayPrefsMenuItem()->trigger();
    EXPECT_EQ(host->actions, (QStringList{QStringLiteral("tempoLadderTrainerSettingsMenuItemSelected:"),
                                          QStringLiteral("preferencesMenuSelected:")}));
    // The preferences item does two things: it sends the command to open the preferences and names
    // the pane to show. The list is not cleared in this test, so it also shows that no other pane
    // was asked for.
    EXPECT_EQ(host->panes, QStringList{QStringLiteral("durations")});
    ASSERT_TRUE(loop->loopButtonMenu());
    EXPECT_EQ(loop->loopButtonMenu()->title(), QStringLiteral("Loop Mode"));
    EXPECT_EQ(loop->loopButtonMenu()->actions().size(), 2);
}

TEST_F(Panels, TheTrainerButtonSwitchesTheTrainer)
{
    auto loop = make<BasicLoopPanelViewController>();
    // The starting value is read, not assumed, so the test holds whichever way the trainer is set
    // at first.
    const bool before = f.controller->loopTrainerEnabled();
    QTest::mouseClick(loop->intervalTrainerButton(), Qt::LeftButton);
    settle();
    EXPECT_NE(f.controller->loopTrainerEnabled(), before);
    EXPECT_EQ(loop->intervalTrainerButton()->state(), f.controller->loopTrainerEnabled() ? 1 : 0);
}

// A switch that looks the same on and off leaves the user guessing whether a
// click took: both switches differ to the eye and to assistive technology.
TEST_F(Panels, TheLoopAndTrainerSwitchesShowWhetherTheyAreOn)
{
    auto loop = make<BasicLoopPanelViewController>();
    for (PractyxMacButton *button : {loop->loopTypeButton(), loop->intervalTrainerButton()}) {
        SCOPED_TRACE(button->objectName().toStdString());
        QImage looks[2];
        for (int state : {0, 1}) {
            // The state is set on the button directly and not by a click, so the test concerns
            // only its look and what it reports to assistive technology.
            button->setState(state);
            // Rendering into an image works without showing the panel. Both looks are kept so that
            // they can be compared pixel by pixel after the loop.
            looks[state] = button->grab().toImage();
            // Qt owns the returned interface, so it must not be deleted here.
            QAccessibleInterface *said = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(said);
            EXPECT_TRUE(said->state().checkable);
            EXPECT_EQ(bool(said->state().checked), state == 1);
        }
        EXPECT_NE(looks[0], looks[1]);
    }
}

TEST_F(Panels, WheelsFollowTheSongAndSegue)
{
    auto strip = make<TempoPitchViewController>();
    auto tempo = strip->tempoSliderViewController(), pitch = strip->pitchSliderViewController();
    EXPECT_TRUE(tempo->enabledAll());
    EXPECT_TRUE(pitch->enabledAll());
    // Segue drives the tempo: the tempo wheel locks, the pitch wheel does not.
    song->cvlPerformBlockAndWait([&] { song->setSegueChangedParamTempo(true); });
    settle();
    EXPECT_FALSE(tempo->enabledAll());
    EXPECT_TRUE(pitch->enabledAll());
    f.controller->doSetSegue(true);
    drain();
    // While segue is on, the locked tempo wheel draws its number in the segue colour, taken from
    // the transformer's enabled colour although the wheel itself is disabled.
    EXPECT_EQ(tempo->numberDisabledColor(), strip->segueTextColorTransformer()->enabledTextColor());
    // No song: both wheels off.
    f.controller->setCurrentItemLocalData(nullptr, false);
    settle();
    EXPECT_FALSE(tempo->enabledAll());
    EXPECT_FALSE(pitch->enabledAll());
}

// The wheel shows the tempo heard (a trainer's step among them); showing it
// writes nothing into the song's settings.
TEST_F(Panels, TheTempoWheelShowsATempoHeardWithoutKeepingIt)
{
    auto strip = make<TempoPitchViewController>();
    const auto params = f.controller->tempoPlaybackParams();
    ASSERT_TRUE(params);
    // The stored tempo is set apart from both heard values below, so writing either of them back
    // would show up as a change from -25.
    params->cvlPerformBlockAndWait([&] { params->setTempoAsFloat(-25.0f); });
    settle();
    const auto player = f.controller->audioPlayer();
    ASSERT_TRUE(player);
    // Zero is included because it is a real value to show, and must not be mistaken for having
    // none.
    for (float heard : {-12.5f, 0.0f}) {
        // The value is set on the player, as a trainer's step would be heard, and has to reach the
        // controller from there.
        player->setOutputTempoChange(heard);
        settle();
        EXPECT_FLOAT_EQ(f.controller->outputTempoChange(), heard);
        float kept = 0;
        params->cvlPerformBlockAndWait([&] { kept = params->tempoAsFloat(); });
        EXPECT_FLOAT_EQ(kept, -25.0f) << "heard " << heard;
    }
}

TEST_F(Panels, WheelButtonsStepAndPresetsWriteTheStoredSet)
{
    auto strip = make<TempoPitchViewController>();
    auto tempo = strip->tempoSliderViewController(), pitch = strip->pitchSliderViewController();
    // Fetches the parameter set on every call and reads it inside its own block, so the result is
    // what is stored now and not an earlier set or the value on display.
    const auto storedTempo = [&] {
        float v = 0;
        const auto params = f.controller->tempoPlaybackParams();
        params->cvlPerformBlockAndWait([&] { v = params->tempoAsFloat(); });
        return v;
    };
    const auto storedPitch = [&] {
        float v = 0;
        const auto params = f.controller->pitchPlaybackParams();
        params->cvlPerformBlockAndWait([&] { v = params->pitchAsFloat(); });
        return v;
    };
    // Both start between steps to tell the two wheels apart. Tempo goes from 3 to 5, landing on a
    // step, while pitch keeps its fraction and goes from 0.37 to 1.37.
    f.controller->setOutputTempoChange(3);
    f.controller->setOutputPitchSemiTones(0.37f);
    settle();
    QTest::mouseClick(tempo->incrementButton(), Qt::LeftButton);
    QTest::mouseClick(pitch->incrementButton(), Qt::LeftButton);
    settle();
    EXPECT_NEAR(f.controller->outputTempoChange(), 5, 1e-4) << "snaps to the increment";
    EXPECT_NEAR(f.controller->outputPitchSemiTones(), 1.37, 1e-4) << "no snap";

    for (QAction *item : strip->tempoMenu()->actions()) {
        // Entries without data, as a separator would be, hold no value to apply and are passed
        // over.
        if (!item->data().isValid())
            continue;
        const int change = item->data().toInt();
        item->trigger();
        settle();
        // A tempo preset outside the controller's range is stored as the nearest limit, so the
        // expected value is clamped in the same way. The limits are read again after each preset.
        const double range[2] = {f.controller->tempoRange().minimum, f.controller->tempoRange().maximum};
        EXPECT_FLOAT_EQ(storedTempo(), float(std::clamp(double(change), range[0], range[1])))
            << item->text().toStdString();
    }
    for (QAction *item : strip->pitchMenu()->actions()) {
        if (!item->data().isValid())
            continue;
        item->trigger();
        settle();
        // Unlike tempo, no clamping is allowed for here: each pitch preset has to be stored
        // exactly as its data says.
        EXPECT_FLOAT_EQ(storedPitch(), float(item->data().toInt())) << item->text().toStdString();
    }
}

TEST_F(Panels, TheFuseboxButtonFollowsThePlayerMode)
{
    auto strip = make<TempoPitchViewController>();
    PractyxMacButton *fusebox = strip->fuseboxButton();
    // The button can be pressed only in modes 0 and 3, and shows on in every listed mode but 0.
    // The last row returns to 0 to check that both the disabling and the on state are undone.
    const struct {
        int mode;
        bool enabled;
        int state;
    } rows[] = {{0, true, 0},  {3, true, 1},  {1, false, 1}, {2, false, 1},
                {4, false, 1}, {5, false, 1}, {6, false, 1}, {0, true, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        f.controller->doSetMode(CVLPlayerMode(row.mode));
        drain();
        EXPECT_EQ(fusebox->isEnabled(), row.enabled);
        EXPECT_EQ(fusebox->state(), row.state);
    }
    // Pressing in an export (mode 4) does nothing.
    f.controller->doSetMode(CVLPlayerMode(4));
    drain();
    // The handler is called directly because a disabled button would swallow a click, and the
    // handler's own check of the mode would go untested.
    strip->fuseboxButtonPressed();
    EXPECT_EQ(int(f.controller->mode()), 4);
    // The menus behind the strip ask the window's controller.
    host->actions.clear();
    // All five menus go through the same method, which has to tell them apart by the menu it is
    // given. The expected markers follow the order of this list.
    for (QMenu *menu : {strip->inputDeviceMenu(), strip->outputDeviceMenu(), strip->inputLatencyMenu(),
                        strip->eqMusicPresetsMenu(), strip->eqInputPresetsMenu()})
        strip->menuNeedsUpdate(menu);
    EXPECT_EQ(host->actions, (QStringList{"inputDevices", "outputDevices", "latency", "musicPresets", "inputPresets"}));
}

TEST_F(Panels, TheKnobsEditTheControllersKeyPaths)
{
    auto strip = make<TempoPitchViewController>();
    // Key paths are plain strings, so the compiler would not notice a renamed property. The music
    // knobs use the file values and the input knobs the line values.
    EXPECT_EQ(strip->musicGainKnobSlider()->gainKeyPath(), QStringLiteral("mediaGainPlaybackParams.fileGainDb"));
    EXPECT_EQ(strip->inputGainKnobSlider()->gainKeyPath(), QStringLiteral("inputGainPlaybackParams.lineGainDb"));
    EXPECT_EQ(strip->musicPanKnobSlider()->panKeyPath(), QStringLiteral("mediaPanPlaybackParams.filePan"));
    EXPECT_EQ(strip->inputPanKnobSlider()->panKeyPath(), QStringLiteral("inputPanPlaybackParams.linePan"));
}

TEST_F(Panels, TheTopStripNamesTheSongOrAsksForOne)
{
    // A missing half is replaced by its placeholder, but with both halves missing the result is
    // empty and not two placeholders.
    EXPECT_EQ(MacTopToolbarViewController::artistAlbumText("A", "B"), QStringLiteral("A - B"));
    EXPECT_EQ(MacTopToolbarViewController::artistAlbumText("", "B"), QStringLiteral("Unknown Artist - B"));
    EXPECT_EQ(MacTopToolbarViewController::artistAlbumText("A", ""), QStringLiteral("A - Unknown Album"));
    EXPECT_EQ(MacTopToolbarViewController::artistAlbumText("", ""), QString());

    song->cvlPerformBlockAndWait([&] {
        // The title holds markup, a line break and a text direction character. The line break must
        // become a space so the title stays on one line, while the rest is kept as typed.
        song->setTitle(QStringLiteral("<b>Tune</b>\n\u202Eevil"));
        song->setArtist(QStringLiteral("Band"));
    });
    auto top = make<MacTopToolbarViewController>();
    // The full text is compared, not the shortened one, so the result does not depend on how wide
    // the label happens to be. The cast relies on the field being an ElidedTextLabel.
    auto *title = static_cast<ElidedTextLabel *>(top->titleField());
    EXPECT_EQ(title->fullText(), QStringLiteral("<b>Tune</b> \u202Eevil")) << "plain, one line";
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(static_cast<ElidedTextLabel *>(top->artistAlbumTextField())->fullText(),
              QStringLiteral("Band - Unknown Album"));
    // A song of no music library shows the placeholder.
    EXPECT_FALSE(top->shownArtwork().isNull());

    // Only a music-library song asks for its artwork; none found gives the placeholder.
    QImage libraryArt(8, 8, QImage::Format_ARGB32_Premultiplied);
    libraryArt.fill(Qt::red);
    int asked = 0;
    QImage answer;
    // The provider holds references to the counter and the answer, so each row can change what it
    // returns without setting a new provider.
    top->setArtworkProvider([&](const MacTopToolbarViewController::Song &) {
        ++asked;
        return answer;
    });
    // Taken while the song does not yet belong to a music library, so this is the placeholder that
    // the rows compare against.
    const QImage placeholder = top->shownArtwork();
    // An imported song must not ask even when artwork is available. The last row comes straight
    // after one that showed artwork, so it also checks that the old picture gives way to the
    // placeholder.
    const struct {
        unsigned type;
        bool hasArt;
        int asks;
        bool showsArt;
    } artworkRows[] = {
        {CVLMediaItemLocalData_Enhancements::MildTypeImport, true, 0, false},
        {CVLMediaItemLocalData_Enhancements::MildTypeITunes, true, 1, true},
        {CVLMediaItemLocalData_Enhancements::MildTypeITunes, false, 1, false},
    };
    for (const auto &row : artworkRows) {
        asked = 0;
        answer = row.hasArt ? libraryArt : QImage();
        song->cvlPerformBlockAndWait([&] { CVLMediaItemLocalData_Enhancements::setMildTypeAsEnum(*song, row.type); });
        top->updateAllViews();
        EXPECT_EQ(asked, row.asks) << row.type;
        EXPECT_EQ(top->shownArtwork() == libraryArt, row.showsArt) << row.type << row.hasArt;
        if (!row.showsArt) {
            EXPECT_EQ(top->shownArtwork(), placeholder) << row.type << row.hasArt;
        }
    }
    // The provider refers to local variables that are destroyed before the panel, so it is taken
    // out once the rows are done.
    top->setArtworkProvider({});

    // A very long title does not widen the strip.
    const int width = top->view()->sizeHint().width();
    song->cvlPerformBlockAndWait([&] { song->setTitle(QString(10000, QLatin1Char('x'))); });
    top->updateAllViews();
    EXPECT_EQ(top->view()->sizeHint().width(), width);

    // The status line by import state.
    namespace Import = CVLMediaItemLocalData_Import;
    // Set before the rows because the one with status 7 shows this text in place of an import
    // message.
    f.controller->setOutputBPMText(QStringLiteral("120 BPM"));
    const struct {
        int status;
        float progress;
        bool shown;
        QString text;
    } rows[] = {{0, -1, false, {}},
                {2, 40, true, QStringLiteral("[ %1 ]").arg(Import::userMessageForImportStatus(2, 40))},
                {5, 0.0005f, true, QStringLiteral("[ %1 ]").arg(Import::userMessageForImportStatus(5, 0.0005f))},
                {6, 10, true, QStringLiteral("[ %1 ]").arg(Import::userMessageForImportStatus(6, 10))},
                {7, 100, true, QStringLiteral("[ 120 BPM ]")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        // Status and progress are passed in directly, so the song's own import state need not be
        // changed for each row.
        top->updateDisplayForImportState(row.status, row.progress);
        // The view is not on screen here, so isVisible() would be false for every row.
        // isVisibleTo() asks whether the label would show if the view did.
        EXPECT_EQ(top->statusLabel()->isVisibleTo(top->view()), row.shown);
        if (row.shown) {
            EXPECT_EQ(top->statusLabel()->text(), row.text);
        }
    }
    // At status 7 a new tempo text shows.
    f.controller->setOutputBPMText(QStringLiteral("132 BPM"));
    // The panel was left at status 7 by the last row, so the new text has to arrive from the
    // controller without another call to the panel.
    settle();
    EXPECT_EQ(top->statusLabel()->text(), QStringLiteral("[ 132 BPM ]"));

    // No song: the asking texts, no status.
    f.controller->setCurrentItemLocalData(nullptr, false);
    settle();
    EXPECT_EQ(title->fullText(), QStringLiteral("No Song Selected"));
    EXPECT_EQ(static_cast<ElidedTextLabel *>(top->artistAlbumTextField())->fullText(),
              QStringLiteral("Please select a song"));
    EXPECT_FALSE(top->statusLabel()->isVisibleTo(top->view()));
    // Get Info without a song does nothing.
    top->getInfoMenuSelected({});
    EXPECT_TRUE(host->infoSongs.isEmpty());
}

TEST_F(Panels, TheUpNextPopupSelectsTheCurrentItemAtSeventyPercentOfTheWindow)
{
    auto top = make<MacTopToolbarViewController>();
    QWidget window;
    window.resize(800, 600);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(top->view());
    // The popup's height is taken from the window's frame, so the window has to be on screen
    // before the button is clicked.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    top->upNextQueueButtonClicked(top->upNextQueueButton());
    ASSERT_TRUE(top->upNextQueuePopover());
    // The frame includes the title bar, and the product is cut to a whole number: a frame 605 high
    // gives 423.5, so 423.
    EXPECT_EQ(top->upNextQueuePopover()->height(), int(window.frameGeometry().height() * 0.7));
    // An empty queue has no row to select, which the list reports as -1.
    EXPECT_EQ(top->upNextQueueList()->currentRow(),
              top->upNextQueueList()->count() ? int(f.controller->currentItemIndex()) : -1);
    top->upNextQueuePopover()->hide();
    layout->removeWidget(top->view());
    // Adding the view to the layout made the window its parent. The window is destroyed before the
    // panel and would delete its children, so the view is taken out first to leave it with the
    // panel.
    top->view()->setParent(nullptr);
}

} // namespace panelstest
} // namespace
