#include "AudioPlaybackController.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

using playbacktest::BasicControllerFixture;
using playbacktest::ManualTimers;
using playbacktest::StandInPlayerController;

// Lets a failed comparison show the text in readable form. It stands outside the unnamed namespace
// because GoogleTest finds it through the namespace of QString, which is the global one.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The fades have different lengths, so "fadeIn(2)" and "fadeOut(3)" also prove that each command
// took its own setting.
struct TransportFixture : BasicControllerFixture<StandInPlayerController> {
    ManualTimers timers;

    TransportFixture()
    {
        controller->setTimerSource(timers.source());
        setConfig("fadeInTime", 2.0);
        setConfig("fadeOutTime", 3.0);
    }
    // The tables fill this by position, as in {true, false, false, true} for repeat and fade-out,
    // so the order of the members must not change.
    struct Options {
        bool repeat = false, delayed = false, fadeIn = false, fadeOut = false;
    };
    // Writes all four settings, so an option left out of a row is explicitly off and does not
    // depend on a default.
    void setOptions(const Options &o)
    {
        setConfig("repeatPlaybackStartPointAsNumber", o.repeat);
        setConfig("delayedPlaybackEnabled", o.delayed);
        setConfig("fadeInEnabled", o.fadeIn);
        setConfig("fadeOutEnabled", o.fadeOut);
    }
};

} // namespace

TEST(PlaybackTransport, ButtonStatesAndLabels)
{
    using O = TransportFixture::Options;
    // The two statuses, the options and the countdown are the input; the three numbers and three
    // labels are the expected button states and texts.
    struct Row {
        const char *name;
        int status, fadeStatus;
        O options;
        bool countdown;
        int play, fade, delayed;
        const char *playLabel, *fadeLabel, *delayLabel;
    };
    // While not playing, the repeat point wins over fade-in: both on give state 3, not 2. Delayed
    // play turns 1, 2 and 3 into 5, 6 and 4, but a running countdown removes that step, since
    // pressing play then starts at once. While playing, fade-out gives 8 unless the repeat point
    // is on, which gives 7, and fading out gives 9. An unknown status or fade status leaves play
    // and fade at 0 with the labels "Play" and "Fade-Out".
    const Row rows[] = {
        {"stopped, repeat and delayed",
         3,
         0,
         {true, true, false, false},
         false,
         4,
         2,
         5,
         "Play from Point (Delayed)",
         "Fade-In",
         "Delayed Play"},
        {"paused, repeat",
         5,
         0,
         {true, false, true, false},
         false,
         3,
         2,
         5,
         "Play from Point",
         "Fade-In",
         "Delayed Play"},
        {"stop reached, delayed and fade-in",
         7,
         0,
         {false, true, true, false},
         false,
         6,
         2,
         6,
         "Play (Delayed, Fade-In)",
         "Fade-In",
         "Delayed Play (Fade-In)"},
        {"stopped, fade-in",
         10,
         0,
         {false, false, true, false},
         false,
         2,
         2,
         6,
         "Play (Fade-In)",
         "Fade-In",
         "Delayed Play (Fade-In)"},
        {"at the end, delayed",
         9,
         0,
         {false, true, false, false},
         false,
         5,
         2,
         5,
         "Play (Delayed)",
         "Fade-In",
         "Delayed Play"},
        {"ready, nothing", 3, 0, {}, false, 1, 2, 5, "Play", "Fade-In", "Delayed Play"},
        {"countdown, repeat",
         3,
         0,
         {true, true, true, false},
         true,
         3,
         2,
         1,
         "Play from Point",
         "Fade-In",
         "Play (No Fade-In)"},
        {"countdown, fade-in",
         5,
         0,
         {false, true, true, false},
         true,
         2,
         2,
         1,
         "Play (Fade-In)",
         "Fade-In",
         "Play (No Fade-In)"},
        {"countdown, nothing", 5, 0, {}, true, 1, 2, 1, "Play", "Fade-In", "Play"},
        {"playing, fade-out",
         4,
         0,
         {false, false, false, true},
         false,
         8,
         1,
         7,
         "Pause (Fade-Out)",
         "Fade-Out",
         "Pause (No Fade-Out)"},
        {"fading in, fade-out under the repeat point",
         6,
         2,
         {true, false, false, true},
         false,
         7,
         1,
         7,
         "Pause",
         "Fade-Out",
         "Pause (No Fade-Out)"},
        {"fading out", 8, 1, {false, false, false, true}, false, 9, 2, 7, "Pause", "Fade-In", "Pause (No Fade-Out)"},
        {"playing, unknown fade status", 4, 5, {}, false, 0, 0, 7, "Play", "Fade-Out", "Pause (No Fade-Out)"},
        {"opening", 1, 0, {}, false, 0, 0, 0, "Play", "Fade-Out", "Delayed Play"},
        {"unknown status", 11, 0, {}, false, 0, 0, 0, "Play", "Fade-Out", "Delayed Play"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TransportFixture f;
        auto &c = *f.controller;
        f.setOptions(row.options);
        c.status = row.status;
        c.fadeStatus = row.fadeStatus;
        if (row.countdown)
            c.setDelayedPlaybackCurrentDelayTime(2.0);
        // Works out all three states from the status, the options and the countdown, so it has to
        // follow all of them.
        c.setupPlayButtonState();
        EXPECT_EQ(c.playButtonState(), row.play);
        EXPECT_EQ(c.fadeInOutState(), row.fade);
        EXPECT_EQ(c.delayPlayButtonState(), row.delayed);
        EXPECT_EQ(c.playPauseLabel(), row.playLabel);
        EXPECT_EQ(c.fadeInOutLabel(), row.fadeLabel);
        EXPECT_EQ(c.delayPlayLabel(), row.delayLabel);
        // Fade state 0 is the one in which neither fade is offered.
        EXPECT_EQ(c.canFadeInOrOut(), row.fade != 0);
    }
}

// A state without a label of its own is still stored and announced, but the label from before
// remains. Setting the same state again announces nothing.
TEST(PlaybackTransport, StateAboveNineKeepsItsLabelAndAnEqualStateIsSilent)
{
    TransportFixture f;
    auto &c = *f.controller;
    // Playing without options gives the labels "Pause" and "Fade-Out", which the odd states below
    // must leave alone.
    c.status = 4;
    c.setupPlayButtonState();
    ASSERT_EQ(c.playPauseLabel(), "Pause");
    // Watching starts after the setup, so the changes made there are not counted.
    auto watch = recordtest::Announcements::watch(f.controller, {"playButtonState", "fadeInOutState"});
    c.setPlayButtonState(12);
    c.setPlayButtonState(12);
    c.setFadeInOutState(7);
    EXPECT_EQ(c.playButtonState(), 12);
    EXPECT_EQ(c.playPauseLabel(), "Pause");
    EXPECT_EQ(c.fadeInOutLabel(), "Fade-Out");
    EXPECT_EQ(watch->count("playButtonState"), 1);
    EXPECT_EQ(watch->count("fadeInOutState"), 1);
}

// Each row calls one command through a member pointer on a new fixture and compares everything the
// player was told. An empty list means the command must do nothing in that state.
TEST(PlaybackTransport, CommandsByStatus)
{
    using O = TransportFixture::Options;
    using Op = void (AudioPlaybackController::*)();
    struct Row {
        const char *name;
        Op op;
        int status, fadeStatus;
        O options;
        QStringList commands;
    };
    // Three rules run through the rows. At the end, status 9, playback first moves to 0. Under the
    // repeat point both fades are skipped, so play sends "moveTo(4)" and "play", and pause sends
    // "stop". While fading out, fade status 1, a play command fades back in, but pause stops at
    // once instead of fading a second time.
    const Row rows[] = {
        {"play-or-stop while stopped plays", &AudioPlaybackController::playOrStop, 3, 0, {}, {"play"}},
        {"play-or-stop at the end plays from the start",
         &AudioPlaybackController::playOrStop,
         9,
         0,
         {},
         {"moveTo(0)", "play"}},
        {"play-or-stop while playing fades out",
         &AudioPlaybackController::playOrStop,
         4,
         0,
         {false, false, false, true},
         {"fadeOut(3)"}},
        {"pause under the repeat point stops at once",
         &AudioPlaybackController::pause,
         4,
         0,
         {true, false, false, true},
         {"stop"}},
        {"pause while fading out stops at once",
         &AudioPlaybackController::pause,
         8,
         1,
         {false, false, false, true},
         {"stop"}},
        {"play-or-stop while opening does nothing", &AudioPlaybackController::playOrStop, 1, 0, {}, {}},
        {"play with fade-in on fades in",
         &AudioPlaybackController::play,
         5,
         0,
         {false, false, true, false},
         {"fadeIn(2)"}},
        {"play under the repeat point plays from it without fade",
         &AudioPlaybackController::play,
         5,
         0,
         {true, false, true, false},
         {"moveTo(4)", "play"}},
        {"play while fading out fades back in", &AudioPlaybackController::play, 4, 1, {}, {"fadeIn(2)"}},
        {"play while playing does nothing", &AudioPlaybackController::play, 4, 0, {}, {}},
        {"fade-in-or-out while stopped fades in even with fade-in off",
         &AudioPlaybackController::fadeInOrOut,
         5,
         0,
         {},
         {"fadeIn(2)"}},
        {"fade-in-or-out at the end", &AudioPlaybackController::fadeInOrOut, 9, 0, {}, {"moveTo(0)", "fadeIn(2)"}},
        {"fade-in-or-out while fading out", &AudioPlaybackController::fadeInOrOut, 6, 1, {}, {"fadeIn(2)"}},
        {"fade-in-or-out while playing", &AudioPlaybackController::fadeInOrOut, 4, 2, {}, {"fadeOut(3)"}},
        {"play with fade-in while playing does nothing", &AudioPlaybackController::playWithFadeIn, 4, 0, {}, {}},
        {"pause with fade-out while stopped does nothing", &AudioPlaybackController::pauseWithFadeOut, 3, 0, {}, {}},
        {"pause with fade-out at the end pending",
         &AudioPlaybackController::pauseWithFadeOut,
         8,
         0,
         {},
         {"fadeOut(3)"}},
        {"stop goes back to 0", &AudioPlaybackController::stop, 4, 0, {}, {"stop", "moveTo(0)"}},
        {"stop under the repeat point goes back to it",
         &AudioPlaybackController::stop,
         4,
         0,
         {true, false, false, false},
         {"stop", "moveTo(4)"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TransportFixture f;
        auto &c = *f.controller;
        f.setOptions(row.options);
        // A repeat point of 4 can be told from the start of the song, so "moveTo(4)" and
        // "moveTo(0)" show which target was chosen.
        c.changeMediaItemPrevStartPosition(4);
        c.status = row.status;
        c.fadeStatus = row.fadeStatus;
        c.playing = row.status == 4 || row.status == 6 || row.status == 8;
        (c.*row.op)();
        EXPECT_EQ(c.commands, row.commands);
    }
}

TEST(PlaybackTransport, ASongThatCannotPlayDoesNotStart)
{
    TransportFixture f;
    auto &c = *f.controller;
    auto song = playbacktest::loadSong(f, 60, {});
    // With import status 2 on the current song, play-or-stop must send nothing at all, not even a
    // move.
    song->cvlPerformBlockAndWait([&] { song->setImportStatusNumber(2); });
    c.playOrStop();
    EXPECT_EQ(c.commands, QStringList{});
}

// The countdown drops by 1 each second and plays once it is at or below zero. From 2.5 it goes to
// 1.5, 0.5 and then past zero, so playback starts after 3 s and not after 2.5. The text rounds up,
// which gives 3 at the start and 1 when 0.5 is left.
TEST(PlaybackTransport, DelayedPlayCountsDownAndPlaysOnTheTickThatReachesZero)
{
    TransportFixture f;
    auto &c = *f.controller;
    f.setConfig("delayedPlaybackEnabled", true);
    f.setConfig("delayedPlaybackTime", 2.5);
    c.play();
    EXPECT_EQ(c.delayedPlaybackCurrentDelayTime(), 2.5);
    EXPECT_TRUE(c.delayedPlaybackSilence());
    EXPECT_EQ(c.delayPlayButtonState(), 1);
    EXPECT_EQ(c.loopStatusLabelText(), "Playback Delay 3\nTouch play to cancel delay.");
    f.timers.advance(2.0);
    EXPECT_EQ(c.commands, QStringList{}) << "still counting after two ticks";
    EXPECT_FLOAT_EQ(float(c.delayedPlaybackCurrentDelayTime()), 0.5f);
    EXPECT_EQ(c.loopStatusLabelText(), "Playback Delay 1\nTouch play to cancel delay.");
    f.timers.advance(1.0);
    EXPECT_EQ(c.commands, QStringList{"play"});
    // -1 means that no countdown is running; the timer must be gone as well, or it would tick
    // again.
    EXPECT_EQ(c.delayedPlaybackCurrentDelayTime(), -1);
    EXPECT_FALSE(c.delayedPlaybackSilence());
    EXPECT_EQ(f.timers.pending(), 0);
    EXPECT_TRUE(c.loopStatusLabelText().isNull());
}

TEST(PlaybackTransport, CountdownTicksInSinglePrecision)
{
    // 1 + 1e-8 is 1 in single precision: the first tick reaches 0 and plays.
    TransportFixture f;
    auto &c = *f.controller;
    // In double precision the first tick would leave 0.00000001, and playing would wait for a
    // second tick.
    c.playWithDelay(1.00000001);
    f.timers.advance(1.0);
    EXPECT_EQ(c.commands, QStringList{"play"});
    EXPECT_EQ(f.timers.pending(), 0);
}

// A second play command during a countdown means "now": it cancels the countdown and plays, and
// does not start another one.
TEST(PlaybackTransport, PlayCommandsDuringACountdownPlayAtOnce)
{
    using Op = void (AudioPlaybackController::*)();
    const std::pair<const char *, Op> rows[] = {
        {"play", &AudioPlaybackController::play},
        {"delayed-play button", &AudioPlaybackController::delayPlayButtonAction},
        {"play without fade", &AudioPlaybackController::playNoFade}};
    for (const auto &[name, op] : rows) {
        SCOPED_TRACE(name);
        TransportFixture f;
        auto &c = *f.controller;
        f.setConfig("fadeInEnabled", true);
        c.playWithDelay(5);
        (c.*op)();
        // The delayed-play button and play-without-fade skip the fade-in; play keeps it.
        EXPECT_EQ(c.commands, QStringList{op == &AudioPlaybackController::play ? "fadeIn(2)" : "play"});
        EXPECT_EQ(c.delayedPlaybackCurrentDelayTime(), -1);
        EXPECT_FALSE(c.delayedPlaybackSilence());
        // Twice the length of the countdown, so a timer that survived would have added a second
        // command by now.
        f.timers.advance(10);
        EXPECT_EQ(c.commands.size(), 1) << "the cancelled countdown never plays again";
    }
}

// The return value of the cancel call tells whether there was a countdown to cancel, so it is true
// once and false before and after. Pausing and stopping go to the player and leave the countdown
// as it is.
TEST(PlaybackTransport, CancelReportsACountdownOnceAndPauseOrStopLeaveItRunning)
{
    TransportFixture f;
    auto &c = *f.controller;
    EXPECT_FALSE(c.cancelDelayedPlaybackTimer());
    c.playWithDelay(3);
    c.pauseNoFade();
    c.stop();
    // No time has been advanced, so the full 3 s must still be there.
    EXPECT_EQ(c.delayedPlaybackCurrentDelayTime(), 3);
    EXPECT_TRUE(c.cancelDelayedPlaybackTimer());
    EXPECT_FALSE(c.cancelDelayedPlaybackTimer());
    EXPECT_EQ(f.timers.pending(), 0);
    // The delayed-play button starts a countdown even with delayed play off.
    f.setConfig("delayedPlaybackTime", 2.0);
    // The pause and stop above may have left commands in the list; from here on it should hold
    // only what the button causes.
    c.commands.clear();
    c.delayPlayButtonAction();
    EXPECT_EQ(c.delayedPlaybackCurrentDelayTime(), 2);
    EXPECT_EQ(c.commands, QStringList{});
    c.setIsPlaying(true);
    c.delayPlayButtonAction();
    // A single "stop" without a move sets this apart from the stop command, which also goes back
    // to the start.
    EXPECT_EQ(c.commands, QStringList{"stop"}) << "while playing it pauses at once";
}

TEST(PlaybackTransport, JumpsStayInsideThePlaybackRange)
{
    TransportFixture f;
    auto &c = *f.controller;
    auto song = playbacktest::loadSong(f, 100, {});
    // The range 10 to 90 is narrower than the 100-second song, so a jump limited by the song's
    // length instead of the range would be noticed.
    song->cvlPerformBlockAndWait([&] {
        CVLMediaItemLocalData_Loop::setPlaybackStartTime(*song, 10.0);
        CVLMediaItemLocalData_Loop::setPlaybackEndTime(*song, 90.0);
    });
    f.setConfig("jumpForwardSeconds", 5.0);
    f.setConfig("jumpBackwardSeconds", 5.0);
    ASSERT_EQ(c.playbackStartTime(), 10);
    ASSERT_EQ(c.playbackEndTime(), 90);
    struct Row {
        const char *name;
        double at;
        bool forward;
        double to;
    };
    // With jumps of 5 s, 88 would become 93 and is held at 90, and 12 would become 7 and is held
    // at 10. The rows in the middle move by the full 5.
    const Row rows[] = {{"forward in the middle", 50, true, 55},
                        {"forward near the end", 88, true, 90},
                        {"backward in the middle", 50, false, 45},
                        {"backward near the start", 12, false, 10}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        c.heardAt(row.at);
        // Cleared after the position is set, so the list holds just the jump.
        c.commands.clear();
        row.forward ? c.jumpForward() : c.jumpBackward();
        EXPECT_EQ(c.commands, QStringList{QStringLiteral("moveTo(%1)").arg(row.to)});
    }
}

// Uses different positions at each stage, 30, 40 and 70, so the expected numbers show whether a
// command used the heard position or the stored repeat point.
TEST(PlaybackTransport, TranscribeMovesTheRepeatPointOrPlaysFromIt)
{
    TransportFixture f;
    auto &c = *f.controller;
    playbacktest::loadSong(f, 100, {});
    c.heardAt(30);
    c.transcribeMoveAndPlay();
    c.transcribePlayAtPoint();
    EXPECT_EQ(c.commands, QStringList{}) << "nothing without the repeat point";

    f.setConfig("repeatPlaybackStartPointAsNumber", true);
    c.status = 4;
    c.playing = true;
    // While playing only the repeat point moves, to the heard 30; there is no move and no new play
    // command, so the sound is not interrupted.
    c.transcribeMoveAndPlay();
    EXPECT_EQ(c.commands, QStringList{"repeatPoint(30)"}) << "playing goes on";
    EXPECT_EQ(c.mediaItemPrevStartPosition(), 30);

    c.status = 5;
    c.playing = false;
    c.heardAt(40);
    c.commands.clear();
    // With the repeat point on, this acts as move-and-play and not as a jump. When stopped, it
    // first stores 40 as the repeat point, then moves there and plays.
    c.jumpForwardOrMoveAndPlay();
    EXPECT_EQ(c.commands, (QStringList{"repeatPoint(40)", "moveTo(40)", "play"}));

    c.heardAt(70);
    c.commands.clear();
    // The playhead is at 70 but the repeat point is still 40, so the move goes to 40 and the
    // repeat point is not changed.
    c.transcribePlayAtPoint();
    EXPECT_EQ(c.commands, QStringList{"moveTo(40)"});
}

TEST(PlaybackTransport, RepeatPointSwitchedOnTakesTheStartWhilePlayingElseThePlayhead)
{
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        TransportFixture f;
        auto &c = *f.controller;
        c.playing = playing;
        // The start of the current playback and the playhead differ, 7 and 9, so the result shows
        // which of them was taken.
        c.previousStart = 7;
        c.time = 9;
        c.setRepeatPlaybackStartPoint(true);
        EXPECT_TRUE(c.repeatPlaybackStartPoint());
        EXPECT_EQ(c.mediaItemPrevStartPosition(), playing ? 7 : 9);
        EXPECT_EQ(c.commands, QStringList{}) << "the player is not told";
        // The status is not set in this test, so the button shows the repeat-point state in both
        // cases, whatever the playing flag says.
        EXPECT_EQ(c.playButtonState(), 3);
    }
}
