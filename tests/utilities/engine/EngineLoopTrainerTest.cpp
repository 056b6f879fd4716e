/*
 * Runs the loop trainer through its passes by calling the engine's input side at the loop end and
 * then hearing the queued output actions. The fixture sets up a trainer of three steps with two
 * passes each, and each call of loopEnd plays one pass and returns the requests made to the
 * player. The tests follow tempo and counters from pass to pass, then what each end action does on
 * the sixth pass, and last when the trainer refuses to switch on. The tempo is read from the bound
 * controller's parameters, the counters from the engine.
 */
#include "EngineExecutionFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace enginetest;

namespace {

using Engine = CVLAudioPlaybackEngine;

// The recorded text for a seek; the loop start at 1 s reads "seek 44100".
QString seek(double seconds)
{
    return QStringLiteral("seek %1").arg(frameAt(seconds));
}

// Three steps of two passes each, from -20 % to 0 % in steps of 10, looping 1 s to 2 s.
struct TrainerFixture : ExecutionFixture {
    // Initialized after the base fixture, whose engine and store bindController needs.
    std::shared_ptr<CVLEnginePlaybackController> controller = bindController();

    void start(int32_t endAction, const std::function<void(TrainerFixture &)> &marks = {})
    {
        // Marks have to be in place before handOver, which passes the timeline to the input side.
        if (marks)
            marks(*this);
        setLoop(1.0, 2.0);
        handOver();
        // Three steps of two repeats make 6 passes, and -20 plus two increments of 10 reaches the
        // end tempo of 0 exactly on the third step.
        engine->setLoopTrainerNumLoops(3);
        engine->setLoopTrainerStepRepeats(2);
        engine->setLoopTrainerEndAction(endAction);
        engine->setLoopTrainerTempoEnabled(true);
        engine->setLoopTrainerStartTempo(-20.0f);
        engine->setLoopTrainerEndTempo(0.0f);
        engine->setLoopTrainerTempoIncrementAmount(10.0f);
        controller->setLoopTrainerEnabled(true);
        engine->setLoopTrainerEnabled(true);
        runTo(0.0);
        // Drops the recorded requests but not the output actions, which the next line still has to
        // hear.
        player->forget();
        hearAll();
    }
    float tempo() const { return controller->tempoPlaybackParams()->tempoAsFloat(); }
    // One pass: the loop end is read, the player reads past the loop start again, the audio is heard.
    QStringList loopEnd()
    {
        runTo(2.0);
        // Reports frame 44101, one past the loop start. Without it the next arrival at 2 s would
        // be taken for an endless loop and not for a new pass.
        engine->inputReadToFrame(frameAt(1.0) + 1);
        hearAll();
        return player->take();
    }
};

} // namespace

TEST(EngineLoopTrainer, EachStepPlaysItsTempoForItsPasses)
{
    TrainerFixture f;
    f.start(Engine::kLoopTrainerContinueLooping);
    struct Pass {
        float tempo;
        int64_t loops, steps, repetitions;
    };
    // The counters published once each pass's loop end has been heard.
    const Pass passes[] = {{-20, 3, 1, 5}, {-20, 2, 2, 4}, {-10, 2, 1, 3}, {-10, 1, 2, 2}, {0, 1, 1, 1}};
    EXPECT_EQ(f.tempo(), -20.0f);
    EXPECT_TRUE(f.controller->nextTempoChangeAsync());
    for (size_t i = 0; i < std::size(passes); ++i) {
        SCOPED_TRACE(testing::Message() << "pass " << i + 1);
        // Checked before the loop end is read, so it is the tempo this pass plays at, while the
        // counters below are those left after it.
        EXPECT_FLOAT_EQ(f.tempo(), passes[i].tempo);
        EXPECT_EQ(f.loopEnd(), QStringList{seek(1.0)});
        EXPECT_EQ(f.engine->loopTrainerNumLoopsRemaining(), passes[i].loops);
        EXPECT_EQ(f.engine->loopTrainerStepRepetitionsRemaining(), passes[i].steps);
        // The total follows from the other two: full steps still to come times 2, plus the passes
        // left in this one. After the first pass that is (3 - 1) * 2 + 1 = 5.
        EXPECT_EQ(f.engine->loopTrainerRepetitionsRemaining(), passes[i].repetitions);
        // Five of the six passes are played here, so the end is not reached in any of them.
        EXPECT_FALSE(f.engine->loopTrainerEndReached());
    }
    EXPECT_FLOAT_EQ(f.tempo(), 0.0f);
}

TEST(EngineLoopTrainer, EndActions)
{
    struct Row {
        const char *name;
        int32_t endAction;
        bool autoLoop;
        std::function<void(TrainerFixture &)> marks;
        QStringList lastPass;
        float tempoAfter;
        // Whether the trainer is finished after the sixth pass. Restart and a successful move to
        // the next loop begin a new round, so they leave it on.
        bool ended;
        std::function<void(TrainerFixture &)> check;
    };
    const auto loopStays = [](TrainerFixture &f) {
        EXPECT_TRUE(f.engine->loopEnabled());
        EXPECT_EQ(f.engine->location(Engine::kLoopStart)->time(), 1.0);
    };
    const Row rows[] = {
        {"Continue Looping keeps looping at the last step",
         Engine::kLoopTrainerContinueLooping,
         false,
         {},
         {seek(1.0)},
         0.0f,
         true,
         loopStays},
        {"Stop Playback stops instead of jumping back",
         Engine::kLoopTrainerStopPlayback,
         false,
         {},
         {QStringLiteral("stop")},
         0.0f,
         true,
         loopStays},
        {"Disable Looping plays on past the loop end",
         Engine::kLoopTrainerDisableLooping,
         false,
         {},
         {},
         0.0f,
         true,
         [](TrainerFixture &f) {
             // The internal switch and the published one are both off, since loopEnd has already
             // heard the pass's output actions.
             EXPECT_FALSE(f.engine->internalLoopEnabled());
             EXPECT_FALSE(f.engine->loopEnabled());
         }},
        {"Restart starts again at the first step",
         Engine::kLoopTrainerRestart,
         false,
         {},
         {seek(1.0)},
         -20.0f,
         false,
         [](TrainerFixture &f) {
             // Back to the full 3 steps and 2 passes, matching the tempo of -20.
             EXPECT_EQ(f.engine->internalLoopTrainerNumLoopsRemaining(), 3);
             EXPECT_EQ(f.engine->internalLoopTrainerStepRepetitionsRemaining(), 2);
         }},
        {"Next Loop moves to the following Loop mark",
         Engine::kLoopTrainerNextLoop,
         false,
         [](TrainerFixture &f) {
             // The plain mark at 2.5 s comes first but is not a Loop mark, so the search has to
             // pass over it to the one from 3 to 4 s.
             f.add(f.storedMark(2, 2.5));
             f.add(f.storedMark(1, 3.0, 4.0));
         },
         {seek(3.0)},
         -20.0f,
         false,
         [](TrainerFixture &f) {
             EXPECT_EQ(f.engine->location(Engine::kLoopStart)->time(), 3.0);
             EXPECT_EQ(f.engine->location(Engine::kLoopEnd)->time(), 4.0);
             // The input side's own loop start must move together with the published one, or the
             // next jump would still go to 1 s.
             EXPECT_EQ(f.engine->location(Engine::kInternalLoopStart)->frame(), frameAt(3.0));
             EXPECT_TRUE(f.engine->loopEnabled());
         }},
        {"Next Loop without a further Loop mark stops",
         Engine::kLoopTrainerNextLoop,
         false,
         [](TrainerFixture &f) { f.add(f.storedMark(2, 3.0)); },
         {QStringLiteral("stop")},
         0.0f,
         true,
         loopStays},
        {"Next Loop with AutoLoop loops between the following marks",
         Engine::kLoopTrainerNextLoop,
         true,
         [](TrainerFixture &f) {
             // Neither mark is a Loop mark; with AutoLoop on, the stretch between them, 3 to 5 s,
             // becomes the next loop.
             f.add(f.storedMark(2, 3.0));
             f.add(f.storedMark(2, 5.0));
         },
         {seek(3.0)},
         -20.0f,
         false,
         [](TrainerFixture &f) {
             EXPECT_EQ(f.engine->location(Engine::kLoopStart)->time(), 3.0);
             EXPECT_EQ(f.engine->location(Engine::kLoopEnd)->time(), 5.0);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrainerFixture f;
        // Set before start, so that the choice is in force when the trainer begins.
        f.controller->setAutoSetupLoopBetweenMarks(row.autoLoop);
        f.start(row.endAction, row.marks);
        for (int pass = 0; pass < 5; ++pass)
            (void)f.loopEnd(); // the passes before the last move the trainer on
        // The sixth pass, 3 steps times 2, is the one that triggers the end action.
        EXPECT_EQ(f.loopEnd(), row.lastPass);
        EXPECT_FLOAT_EQ(f.tempo(), row.tempoAfter);
        EXPECT_EQ(f.engine->loopTrainerEndReached(), row.ended);
        EXPECT_EQ(f.engine->internalLoopTrainerEnabled(), !row.ended);
        EXPECT_EQ(f.controller->loopTrainerEnabled(), !row.ended) << "the controller switches the trainer off";
        if (row.check)
            row.check(f);
    }
}

TEST(EngineLoopTrainer, SwitchStaysOffWithoutStepsOrPasses)
{
    struct Row {
        const char *name;
        int64_t steps, passes;
    };
    const Row rows[] = {{"no steps", 0, 2}, {"no passes", 3, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TrainerFixture f;
        f.engine->setLoopTrainerNumLoops(row.steps);
        f.engine->setLoopTrainerStepRepeats(row.passes);
        // Watches from before the attempt, so that even a short switch on and off again would be
        // noticed.
        auto seen = recordtest::Announcements::watch(f.engine, {QStringLiteral("loopTrainerEnabled")});
        f.engine->setLoopTrainerEnabled(true);
        EXPECT_FALSE(f.engine->loopTrainerEnabled());
        EXPECT_TRUE(seen->seen().isEmpty());
    }

    // Switched off, both counters are 0 and the total reads minus the passes per step.
    TrainerFixture f;
    f.start(Engine::kLoopTrainerContinueLooping);
    f.engine->setLoopTrainerEnabled(false);
    EXPECT_EQ(f.engine->loopTrainerNumLoopsRemaining(), 0);
    EXPECT_EQ(f.engine->loopTrainerStepRepetitionsRemaining(), 0);
    // The same sum as during training, with both counters at 0: (0 - 1) * 2 + 0 = -2. A reader of
    // this value must not take it for a count while the trainer is off.
    EXPECT_EQ(f.engine->loopTrainerRepetitionsRemaining(), -2);
    EXPECT_FALSE(f.engine->internalLoopTrainerEnabled());
}
