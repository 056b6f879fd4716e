#include "AudioPlaybackController.h"
#include "CVLAudioMarkProxy.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "DispatchQueue.h"
#include "PlaybackControllerFixture.h"

#include <QLocale>

#include <gtest/gtest.h>

using playbacktest::BasicControllerFixture;
using playbacktest::ManualTimers;
using playbacktest::StandInPlayerController;
namespace Loop = CVLMediaItemLocalData_Loop;
using Progress = StandInPlayerController::LoopTrainerProgress;

namespace {

// A 100-second song with two marks, trainer settings that differ from each other, and a user tempo
// and pitch that match neither end of the trainer's ranges. A swapped setting or a missed restore
// therefore shows up as a wrong number.
struct TrainerFixture : BasicControllerFixture<StandInPlayerController> {
    ManualTimers timers;
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<CVLPlaybackParams> params;

    explicit TrainerFixture(bool segue = false)
    {
        // Installed before the song is loaded, so the timers the tests start later run on
        // hand-advanced time and not on the clock.
        controller->setTimerSource(timers.source());
        song = playbacktest::loadSong(*this, 100, {{10}, {20}}, nullptr, [&](CVLMediaItemLocalData &s) {
            Loop::setLoopTrainerNumLoopsAsInt(s, 4);
            Loop::setLoopTrainerRepeatStep(s, 2);
            EXPECT_TRUE(s.setValueForKey("loopTrainerEndAction", 3).ok());
            Loop::setLoopTrainerTempoEnabled(s, true);
            Loop::setLoopTrainerStartTempoAsFloat(s, -20);
            Loop::setLoopTrainerEndTempo(s, 15.0);
            Loop::setLoopTrainerPitchEnabled(s, true);
            Loop::setLoopTrainerStartPitch(s, -2.0);
            Loop::setLoopTrainerEndPitch(s, 2.0);
            EXPECT_TRUE(s.setValueForKey("segueEnabled", segue).ok());
            // Segue needs a parameter set of its own to go to, so the song gets one only when the
            // flag is on.
            if (segue) {
                EXPECT_TRUE(s.setSegueParams(newSet()).ok());
            }
        });
        // 10 and 1 are the user's values that the restore tests look for. They lie inside the
        // trainer's ranges, -20 to 15 and -2 to 2, but equal none of the limits.
        params = controller->tempoPlaybackParams();
        params->setTempoAsFloat(10);
        params->setPitchAsFloat(1);
    }
    // The trainer's message (re)starts once the main queue ran the start.
    void startMessage()
    {
        controller->loopTrainerMessageTimerStart();
        bool ran = false;
        // A marker queued behind the start: the main queue runs blocks in order, so once the
        // marker has run, the start queued before it has run too.
        pf::DispatchQueue::main()->async([&] { ran = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return ran; }));
        EXPECT_TRUE(controller->loopTrainerMessageShowing());
    }
};

} // namespace

// Compares the whole list of announcements, so a missing, repeated or reordered setting fails. The
// enabled flag comes last, which means the engine holds the complete set of settings before it is
// switched on.
TEST(PlaybackTrainer, SwitchingOnSendsTheSettingsInOrderRemembersTheUserValuesAndLoops)
{
    TrainerFixture f;
    auto &c = *f.controller;
    const auto engine = c.engine();
    const QStringList keys = {"loopTrainerNumLoops",     "loopTrainerStepRepeats",
                              "loopTrainerRepetitions",  "loopTrainerEndAction",
                              "loopTrainerTempoEnabled", "loopTrainerStartTempo",
                              "loopTrainerEndTempo",     "loopTrainerTempoIncrementAmount",
                              "loopTrainerPitchEnabled", "loopTrainerStartPitch",
                              "loopTrainerEndPitch",     "loopTrainerPitchIncrementAmount",
                              "loopTrainerEnabled"};
    auto watch = recordtest::Announcements::watch(engine, keys);
    // Looping has to be off at first, or the last check could not show that the trainer switched
    // it on.
    ASSERT_FALSE(Loop::loopEnabledAsBool(*f.song));
    c.setLoopTrainerEnabled(true);
    EXPECT_EQ(watch->seen(), keys);
    EXPECT_TRUE(c.loopTrainerEnabled());
    EXPECT_EQ(engine->loopTrainerNumLoops(), 4);
    EXPECT_EQ(engine->loopTrainerStepRepeats(), 2);
    // The repetitions were not set by the fixture, so the engine's number is compared with what
    // the song reports.
    EXPECT_EQ(engine->loopTrainerRepetitions(), Loop::loopTrainerRepetitions(*f.song));
    EXPECT_EQ(engine->loopTrainerEndAction(), 3);
    EXPECT_FLOAT_EQ(engine->loopTrainerStartTempo(), -20);
    EXPECT_FLOAT_EQ(engine->loopTrainerEndTempo(), 15);
    EXPECT_FLOAT_EQ(engine->loopTrainerStartPitch(), -2);
    EXPECT_FLOAT_EQ(engine->loopTrainerEndPitch(), 2);
    EXPECT_FLOAT_EQ(c.loopTrainerUserTempo(), 10);
    EXPECT_FLOAT_EQ(c.loopTrainerUserPitch(), 1);
    EXPECT_TRUE(Loop::loopEnabledAsBool(*f.song));
}

// Each row switches the trainer on, pretends it has moved tempo and pitch, then switches it off.
// Without a reached end both user values return. With a reached end they return only for end
// actions 1 and 4. A Segue flag keeps its own value from being restored and leaves the other
// alone.
TEST(PlaybackTrainer, SwitchingOffRestoresByEndActionAndReachedStateExceptWhatSegueChanges)
{
    struct Row {
        const char *name;
        bool endReached;
        int endAction;
        bool segueTempo, seguePitch;
        bool tempoRestored, pitchRestored;
    };
    const Row rows[] = {
        {"switched off by hand", false, 0, false, false, true, true},
        {"finished, continue looping", true, 0, false, false, false, false},
        {"finished, disable looping", true, 2, false, false, false, false},
        {"finished, restart", true, 3, false, false, false, false},
        {"finished, stop playback", true, 1, false, false, true, true},
        {"finished, next loop", true, 4, false, false, true, true},
        {"Segue changes the tempo", false, 0, true, false, false, true},
        {"Segue changes both", false, 0, true, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrainerFixture f;
        auto &c = *f.controller;
        // Replaces the end action 3 from the fixture, so this has to happen after the song is
        // loaded and before the trainer is switched off.
        f.song->cvlPerformBlockAndWait([&] {
            EXPECT_TRUE(f.song->setValueForKey("loopTrainerEndAction", row.endAction).ok());
            EXPECT_TRUE(f.song->setValueForKey("segueChangedParamTempo", row.segueTempo).ok());
            EXPECT_TRUE(f.song->setValueForKey("segueChangedParamPitch", row.seguePitch).ok());
        });
        const auto params = c.tempoPlaybackParams();
        // Tempo and pitch must live in one set here, because both are written and read through the
        // same pointer below.
        ASSERT_EQ(params, c.pitchPlaybackParams());
        // Has to come before the writes of 30 and 3: the user values are remembered at this
        // moment, and in the other order 30 would be taken for the user's tempo.
        c.setLoopTrainerEnabled(true);
        // The trainer has moved both on.
        params->setTempoAsFloat(30);
        params->setPitchAsFloat(3);
        Progress progress;
        progress.endReached = row.endReached;
        // Set right before switching off, which is when the reached end is looked at.
        c.trainer = progress;
        c.setLoopTrainerEnabled(false);
        EXPECT_FALSE(c.loopTrainerEnabled());
        EXPECT_FALSE(c.engine()->loopTrainerEnabled());
        // Kept values are whatever the trainer left (the engine may write its last step).
        if (row.tempoRestored)
            EXPECT_FLOAT_EQ(params->tempoAsFloat(), 10);
        else
            EXPECT_NE(params->tempoAsFloat(), 10);
        if (row.pitchRestored)
            EXPECT_FLOAT_EQ(params->pitchAsFloat(), 1);
        else
            EXPECT_NE(params->pitchAsFloat(), 1);
    }
}

// The song's own Segue flag and the controller's effective Segue are two things. The trainer
// suppresses the effective one, in the controller, the mark list and the engine, but does not
// write the flag, and that is how Segue can return afterwards.
TEST(PlaybackTrainer, TrainerAndSegueExcludeEachOther)
{
    TrainerFixture f(true);
    auto &c = *f.controller;
    // The Segue row is looked for only at the top of the sorted list; an empty list counts as no
    // row.
    const auto segueRow = [&] {
        const auto rows = c.sortedAudioMarkProxyArray();
        return !rows.isEmpty() && rows.first()->isSegueRow();
    };
    ASSERT_TRUE(c.segue());
    EXPECT_TRUE(segueRow());
    EXPECT_TRUE(c.engine()->mildSegue());
    c.setLoopTrainerEnabled(true);
    EXPECT_FALSE(c.segue());
    EXPECT_FALSE(segueRow());
    EXPECT_FALSE(c.engine()->mildSegue());
    EXPECT_TRUE(f.song->valueForKey("segueEnabled")->toBool()) << "the song's own flag stays";
    c.setLoopTrainerEnabled(false);
    EXPECT_TRUE(c.segue());
    EXPECT_TRUE(segueRow());
    // Segue switched on switches the trainer off first.
    c.setSegue(false);
    f.settle();
    c.setLoopTrainerEnabled(true);
    c.setSegue(true);
    // Segue may come on later than the call itself, so the test waits for it before checking that
    // the trainer is off.
    EXPECT_TRUE(pftest::spinUntil([&] { return c.segue(); }));
    EXPECT_FALSE(c.loopTrainerEnabled());
}

TEST(PlaybackTrainer, TrainerMessages)
{
    // Builds a progress record from the counts that vary; total repetitions are steps times
    // repeats. The ranges are fixed: tempo -20 to 0 is shown as 0.80x to 1.00x, that is 1 + tempo
    // / 100, and pitch is shown in semitones as it stands.
    const auto progress = [](int64_t n, int64_t r, int64_t nl, int64_t sr, int64_t t, int32_t action, bool tempo,
                             bool pitch) {
        Progress p;
        p.numLoops = n;
        p.stepRepeats = r;
        p.numLoopsRemaining = nl;
        p.stepRepetitionsRemaining = sr;
        p.repetitionsRemaining = t;
        p.repetitions = n * r;
        p.endAction = action;
        p.tempoEnabled = tempo;
        p.pitchEnabled = pitch;
        p.startTempo = -20;
        p.endTempo = 0;
        p.startPitch = -1;
        p.endPitch = 1.5f;
        return p;
    };
    const QString tail = "\nSelect 'Loop Menu -> Tempo-Ladder Settings...' to change options.";
    struct Row {
        const char *name;
        Progress progress;
        bool on;
        const char *locale;
        QString text;
    };
    // The remaining count picks the text: all loops left gives the summary, one gives "Last loop",
    // zero gives "Finished", anything between gives the count. With 4 steps of 2 repeats, 3 steps
    // and 1 repetition remaining, it is step 4 - 3 + 1 = 2 and repetition 2 - 1 + 1 = 2. The
    // double space before "Afterwards" belongs to the expected text when there is no repetition
    // sentence.
    const Row rows[] = {
        {"summary, tempo", progress(4, 1, 4, 1, 4, 0, true, false), true, "en_US",
         "Loop Trainer Enabled:\nChanging the tempo from 0.80x to 1.00x with 4 steps.  Afterwards, continue looping." +
             tail},
        {"summary, pitch, repetitions", progress(4, 2, 4, 2, 8, 4, false, true), true, "en_US",
         "Loop Trainer Enabled:\nChanging the pitch from -1.00 to 1.50 semitones with 4 steps. 2 repetitions of each "
         "step for 8 loops in total. Restart the trainer on the next loop." +
             tail},
        {"summary, both, in the user's locale", progress(3, 1, 3, 1, 3, 1, true, true), true, "de_DE",
         "Loop Trainer Enabled:\nChanging the tempo from 0,80x to 1,00x and the pitch from -1,00 to 1,50 semitones "
         "with 3 steps.  Afterwards, stop playback." +
             tail},
        {"loops remaining", progress(4, 1, 3, 1, 3, 0, true, false), true, "en_US", "Loop Trainer: 3 loops remaining."},
        {"loops remaining with steps", progress(4, 2, 3, 1, 5, 0, true, false), true, "en_US",
         "Loop Trainer: 5 loops remaining.\nStep 2 of 4: repetition 2 of 2 at this level."},
        {"last loop", progress(4, 1, 1, 1, 1, 0, true, false), true, "en_US", "Loop Trainer: Last loop."},
        {"finished", progress(4, 1, 0, 0, 0, 0, true, false), true, "en_US", "Loop Trainer Finished"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The numbers are formatted with the default locale, so it is set before the text is
        // built; German changes the decimal sign but not the words.
        QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
        TrainerFixture f;
        auto &c = *f.controller;
        c.setLoopTrainerEnabled(row.on);
        c.trainer = row.progress;
        f.startMessage();
        EXPECT_EQ(c.loopStatusLabelText(), row.text);
    }
    // The default locale is shared by the whole process, so later tests must not inherit one from
    // the table.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Switched off: finished or disabled, shown for 3 s.
    for (bool reached : {true, false}) {
        TrainerFixture f;
        auto &c = *f.controller;
        Progress p;
        p.endReached = reached;
        c.trainer = p;
        f.startMessage();
        EXPECT_EQ(c.loopStatusLabelText(), reached ? "Loop Trainer Finished" : "Tempo-Ladder Trainer Disabled");
        // 2.9 s and then 3.1 s in total enclose the 3 s limit from both sides.
        f.timers.advance(2.9);
        EXPECT_FALSE(c.loopStatusLabelText().isNull());
        f.timers.advance(0.2);
        EXPECT_TRUE(c.loopStatusLabelText().isNull());
    }
}

TEST(PlaybackTrainer, MessageLastsFiveSecondsAfterEachChangeWhileOn)
{
    TrainerFixture f;
    auto &c = *f.controller;
    c.setLoopTrainerEnabled(true);
    Progress p;
    p.numLoops = 4;
    p.stepRepeats = 1;
    p.numLoopsRemaining = 3;
    p.stepRepetitionsRemaining = 1;
    p.repetitionsRemaining = 3;
    c.trainer = p;
    f.startMessage();
    f.timers.advance(4);
    f.startMessage(); // the next change starts the 5 s again
    // Now 8 s after the first start but 4 s after the second. The text would be gone already if
    // the second start had not replaced the first timer.
    f.timers.advance(4);
    EXPECT_EQ(c.loopStatusLabelText(), "Loop Trainer: 3 loops remaining.");
    f.timers.advance(1.1);
    EXPECT_TRUE(c.loopStatusLabelText().isNull());
    EXPECT_FALSE(c.loopTrainerMessageShowing());
}

TEST(PlaybackTrainer, DelayMessagesAndJoining)
{
    struct Row {
        const char *name;
        double remaining;
        bool loopDelay;
        double countdown;
        bool trainerMessage;
        QString text; // null: no text
    };
    // A playback delay is rounded up to whole seconds, so 2.3 shows 3 and 0.06 shows 1, while a
    // loop delay keeps one decimal. 0.04 gives no text. A countdown wins over a remaining delay,
    // so 1.5 shows 2 although 5 s remain. A delay and the trainer's message are joined by an empty
    // line.
    const Row rows[] = {
        {"playback delay rounds up", 2.3, false, -1, false, "Playback Delay 3"},
        {"loop delay keeps a decimal", 2.3, true, -1, false, "Loop Delay 2.3"},
        {"too little left", 0.04, true, -1, false, QString()},
        {"just above the threshold", 0.06, false, -1, false, "Playback Delay 1"},
        {"a countdown is never a loop delay", 0, true, 2, false, "Playback Delay 2\nTouch play to cancel delay."},
        {"the countdown before a remaining delay", 5, false, 1.5, false,
         "Playback Delay 2\nTouch play to cancel delay."},
        {"joined with the trainer's message", 2.3, false, -1, true, "Playback Delay 3\n\nLoop Trainer: Last loop."},
        {"the trainer's message alone", 0, false, -1, true, "Loop Trainer: Last loop."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrainerFixture f;
        auto &c = *f.controller;
        // In place before the delay times are set, so the text made from them already knows which
        // kind of delay it is.
        c.delayIsLoopDelay = row.loopDelay;
        if (row.trainerMessage) {
            c.setLoopTrainerEnabled(true);
            Progress p;
            p.numLoops = 4;
            p.stepRepeats = 1;
            p.numLoopsRemaining = 1;
            p.stepRepetitionsRemaining = 1;
            p.repetitionsRemaining = 1;
            c.trainer = p;
            f.startMessage();
        }
        if (row.countdown > 0)
            c.setDelayedPlaybackCurrentDelayTime(row.countdown);
        c.setPlaybackDelayTimeRemaining(row.remaining);
        EXPECT_EQ(c.loopStatusLabelText(), row.text);
        // Qt treats a null and an empty string as equal, so the comparison above would accept an
        // empty text where none is expected.
        EXPECT_EQ(c.loopStatusLabelText().isNull(), row.text.isNull());
    }
}
