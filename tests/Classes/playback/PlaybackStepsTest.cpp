/*
 * Moves tempo, pitch, gain and pan by relative steps, MIDI values, narrowed ranges and nil writes,
 * and checks what ends up in the parameter set in force. StepsFixture installs one set for several
 * roles, so the controller's writes and the test's own starting values meet in the same object.
 * Tempo and pitch writes can be queued on the set, so they are read after settleSet has let the
 * queue run. The mixer and output clip tests check the player and the controller's copies of its
 * values instead.
 */
#include "AudioPlaybackController.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <limits>

using playbacktest::ControllerFixture;
using recordtest::Announcements;

namespace {

struct StepsFixture : ControllerFixture {
    // The base is constructed before this member, so newSet already has a working fixture to draw
    // on.
    std::shared_ptr<CVLPlaybackParams> set = newSet();

    // Media pan is not covered; a test that needs it installs the set for that role itself.
    StepsFixture()
    {
        controller->setTempoPlaybackParams(set);
        controller->setPitchPlaybackParams(set);
        controller->setMediaGainPlaybackParams(set);
        controller->setInputGainPlaybackParams(set);
    }
    // Runs the set's queued writes.
    void settleSet()
    {
        bool done = false;
        // This block is queued behind the writes already waiting, so once it has run they have
        // been applied.
        set->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    // Settles first, because a read straight after a step could still give the old tempo.
    float tempo()
    {
        settleSet();
        return set->tempoAsFloat();
    }
    float pitch()
    {
        settleSet();
        return set->pitchAsFloat();
    }
};

} // namespace

TEST(PlaybackSteps, TempoStepsStartFromThePlayerAndStayInTheRange)
{
    StepsFixture f;
    auto &c = *f.controller;
    const auto range = c.tempoRange();
    struct Row {
        const char *name;
        float from;
        bool up, fine;
        float to;
    };
    // A coarse step is 5 and a fine step 1. From two above the minimum a coarse step down would
    // land three below it, and is held at the minimum.
    const Row rows[] = {
        {"up", 10, true, false, 15},
        {"fine down", 10, false, true, 9},
        {"up at the maximum stays", float(range.maximum), true, false, float(range.maximum)},
        {"fine down onto the minimum", float(range.minimum) + 1, false, true, float(range.minimum)},
        {"down below the minimum", float(range.minimum) + 2, false, false, float(range.minimum)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        f.set->setTempoAsFloat(row.from);
        // The step counts from the player's tempo, so the player must have taken over this row's
        // start; otherwise the step would count from the previous row's result.
        ASSERT_FLOAT_EQ(c.tempoChange(), row.from) << "the player follows the set";
        row.up ? c.incrementTempo(row.fine) : c.decrementTempo(row.fine);
        EXPECT_FLOAT_EQ(f.tempo(), row.to);
    }
}

// Values are stored under wide ranges, the ranges are narrowed, and the check then pulls the set
// back inside: tempo 200 becomes 150 and pitch -10 becomes -6. NaN compares false with both
// limits, so a plain comparison would let it through; it has to end as 0.
TEST(PlaybackSteps, NarrowedRangesBringTheSetInForceBackIntoThem)
{
    StepsFixture f;
    auto &c = *f.controller;
    struct Row {
        const char *name;
        float tempo, pitch;
        float tempoAfter, pitchAfter;
    };
    const Row rows[] = {
        {"inside stays", 20, 3, 20, 3},
        {"above", 200, 10, 150, 6},
        {"below", -90, -10, -70, -6},
        {"a tempo that is not a number plays as recorded", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row left the ranges narrow, and they must be wide again before this row's
        // values are stored.
        c.setTempoRange({-95, 300});
        c.setPitchRange({-12, 12});
        f.set->setTempoAsFloat(row.tempo);
        f.set->setPitchAsFloat(row.pitch);
        // The starting values have to be in place before the ranges shrink beneath them.
        f.settleSet();
        c.setTempoRange({-70, 150});
        c.setPitchRange({-6, 6});
        c.checkTempoPitchRanges();
        EXPECT_FLOAT_EQ(f.tempo(), row.tempoAfter);
        EXPECT_FLOAT_EQ(f.pitch(), row.pitchAfter);
    }
}

TEST(PlaybackSteps, PitchStepsRoundAndClamp)
{
    StepsFixture f;
    auto &c = *f.controller;
    c.setPitchRange({-12, 12});
    struct Row {
        const char *name;
        float from;
        bool up, fine;
        float to;
    };
    // A coarse step is one semitone and a fine one a hundredth, hence a tolerance instead of exact
    // equality.
    const Row rows[] = {{"up", 1, true, false, 2},
                        {"fine up", 1, true, true, 1.01f},
                        {"down at the minimum", -12, false, false, -12},
                        {"fine down", 0, false, true, -0.01f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        f.set->setPitchAsFloat(row.from);
        row.up ? c.incrementPitch(row.fine) : c.decrementPitch(row.fine);
        EXPECT_NEAR(f.pitch(), row.to, 1e-5);
    }
}

TEST(PlaybackSteps, MidiValuesMapOntoTempoAndPitch)
{
    StepsFixture f;
    auto &c = *f.controller;
    c.setTempoRange({-95, 300});
    c.setPitchRange({-24, 24});
    // Zero tempo change sits at 38, not in the middle, as the range reaches much further up than
    // down.
    const std::pair<int, float> tempoRows[] = {{0, -95}, {38, 0}, {127, 300}};
    for (const auto &[value, percent] : tempoRows) {
        SCOPED_TRACE(QStringLiteral("tempo %1").arg(value).toStdString());
        c.setTempoFromMIDIValue(uint8_t(value));
        EXPECT_FLOAT_EQ(f.tempo(), percent);
    }
    // The top reaches the maximum even when the scale falls short of it.
    c.setTempoRange({-50, 400});
    c.setTempoFromMIDIValue(127);
    EXPECT_FLOAT_EQ(f.tempo(), 400);

    // Between the ends the rows fit a quarter semitone per step from 64: 126 gives 62 * 0.25 =
    // 15.5. That scale would reach only -16 at 0 and 15.75 at 127, so both end values jump to the
    // limits of the range.
    const std::pair<int, float> pitchRows[] = {{0, -24}, {1, -15.75f}, {64, 0}, {126, 15.5f}, {127, 24}};
    for (const auto &[value, semitones] : pitchRows) {
        SCOPED_TRACE(QStringLiteral("pitch %1").arg(value).toStdString());
        c.setPitchFromMIDIValue(uint8_t(value));
        EXPECT_NEAR(f.pitch(), semitones, 1e-5);
    }
    // In this narrower range the same scale overshoots, -16 against a minimum of -12, and the
    // result is held at the limit.
    c.setPitchRange({-12, 12});
    c.setPitchFromMIDIValue(0);
    EXPECT_NEAR(f.pitch(), -12, 1e-5);
    c.setPitchFromMIDIValue(127);
    EXPECT_NEAR(f.pitch(), 12, 1e-5);
}

TEST(PlaybackSteps, GainStepsSnapToTheGridInBothDirections)
{
    struct Row {
        float from;
        bool up;
        float to;
    };
    // Steps go to multiples of 3 dB, and a start within half a decibel of a multiple counts as
    // being on it. So 2.5 up is taken as 3 and goes to 6, and -3.5 up is taken as -3 and goes to
    // 0, while -4 up only reaches -3. At 24 a step up changes nothing.
    const Row rows[] = {{0, true, 3},   {2.5f, true, 6},  {-4, true, -3},    {-3.5f, true, 0},   {3, true, 6},
                        {0, false, -3}, {2.5f, false, 0}, {0.5f, false, -3}, {-2.5f, false, -6}, {-3, false, -6},
                        {23, true, 24}, {24, true, 24},   {-95, false, -96}};
    for (bool music : {true, false}) {
        StepsFixture f;
        auto &c = *f.controller;
        for (const Row &row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 %2 from %3")
                             .arg(music ? "music" : "input", row.up ? "up" : "down")
                             .arg(row.from)
                             .toStdString());
            if (music) {
                f.set->setFileGainDbAsFloat(row.from);
                row.up ? c.increaseMusicGain() : c.decreaseMusicGain();
                // Read without settling, so a gain step has to be in the set by the time the call
                // returns.
                EXPECT_NEAR(f.set->fileGainDbAsFloat(), row.to, 1e-3);
            } else {
                f.set->setLineGainDbAsFloat(row.from);
                row.up ? c.increaseInputGain() : c.decreaseInputGain();
                EXPECT_NEAR(f.set->lineGainDbAsFloat(), row.to, 1e-3);
            }
        }
    }
}

TEST(PlaybackSteps, MixerValuesReachThePlayerAndComeBack)
{
    ControllerFixture f;
    auto &c = *f.controller;
    c.setMixerAudioFileInputGain(0.5f);
    c.setMixerAudioFileInputPan(-0.25f);
    c.setMixerLineInputGain(0.75f);
    c.setMixerLineInputPan(0.5f);
    c.setMixerOutputGain(0.25f);
    // The output gain is set last; its arrival is taken to mean that the four values before it
    // have come back too. Moving that setter up would weaken the wait.
    EXPECT_TRUE(pftest::spinUntil([&] { return c.mixerOutputGain() == 0.25f; }));
    EXPECT_FLOAT_EQ(c.audioPlayer()->mixerAudioFileInputGain(), 0.5f);
    EXPECT_FLOAT_EQ(c.mixerAudioFileInputGain(), 0.5f);
    EXPECT_FLOAT_EQ(c.mixerAudioFileInputPan(), -0.25f);
    EXPECT_FLOAT_EQ(c.mixerLineInputGain(), 0.75f);
    EXPECT_FLOAT_EQ(c.mixerLineInputPan(), 0.5f);
}

// Each will/did pair reports a value that did not change, and the controller must pass both on.
// The count is read with no spinning, so reports made on the main thread are announced at once.
TEST(PlaybackSteps, MixerMirrorsAnnounceEveryReportEvenWithoutAChange)
{
    ControllerFixture f;
    auto player = f.controller->audioPlayer();
    for (const char *key : {"mixerAudioFileInputGain", "mixerAudioFileInputPan", "mixerLineInputGain",
                            "mixerLineInputPan", "mixerOutputGain"}) {
        SCOPED_TRACE(key);
        auto watch = Announcements::watch(f.controller, {key});
        for (int i = 0; i < 2; ++i) {
            player->willChangeValueForKey(QString::fromLatin1(key));
            player->didChangeValueForKey(QString::fromLatin1(key));
        }
        EXPECT_EQ(watch->count(key), 2);
    }
}

TEST(PlaybackSteps, OutputClipDefaultIsReadAtCreationAndWrittenOnChange)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    const QString key = AudioPlaybackController::kOutputClipDefaultsKey;
    // Written before the fixture exists, because the controller reads the default when it is
    // created.
    defaults->setBool(true, key);
    {
        ControllerFixture f;
        EXPECT_TRUE(f.controller->outputClipEnabled());
        EXPECT_TRUE(f.controller->audioPlayer()->outputClipEnabled());
        f.controller->setOutputClipEnabled(false);
        EXPECT_FALSE(f.controller->audioPlayer()->outputClipEnabled());
        EXPECT_FALSE(defaults->boolForKey(key));
    }
    // The first controller is gone by now, so the false seen here can only have come through the
    // stored default.
    ControllerFixture again;
    EXPECT_FALSE(again.controller->outputClipEnabled());
    // The standard defaults are shared by the whole process, so the key must not be left for other
    // tests.
    defaults->removeObjectForKey(key);
}

// A nil written to an output value (a bound field emptied) sets its neutral
// value in the set in force: as recorded, unity gain, centred.
TEST(PlaybackSteps, NilOutputValuesSetTheNeutralValues)
{
    StepsFixture f;
    auto &c = *f.controller;
    c.setMediaPanPlaybackParams(f.set);
    // Every start differs from its neutral value, so a key that ignored nil would show. Gain is
    // the odd one out, going from 0.5 to 1, not to 0, which would be silence.
    f.set->setTempoAsFloat(20);
    f.set->setPitchAsFloat(3);
    f.set->setFileGainAsFloat(0.5f);
    f.set->setFilePanAsFloat(0.4f);
    for (const QString &key :
         {AudioPlaybackController::Keys::outputTempoChange, AudioPlaybackController::Keys::outputPitchSemiTones,
          AudioPlaybackController::Keys::outputFileGain, AudioPlaybackController::Keys::outputFilePan})
        EXPECT_OK(c.setValueForKey(key, QVariant()));
    f.settleSet();
    EXPECT_FLOAT_EQ(f.set->tempoAsFloat(), 0.0f);
    EXPECT_FLOAT_EQ(f.set->pitchAsFloat(), 0.0f);
    EXPECT_FLOAT_EQ(f.set->fileGainAsFloat(), 1.0f);
    EXPECT_FLOAT_EQ(f.set->filePanAsFloat(), 0.0f);
}

// A song as the import leaves it has no set of its own: made current it gets
// one, and the keys' steps are stored there.
TEST(PlaybackSteps, ASongWithoutASetOfItsOwnGetsOneForTheSteps)
{
    ControllerFixture f;
    auto song = f.store.insert<CVLMediaItemLocalData>();
    EXPECT_TRUE(song->setConfigData(f.config).ok());
    f.controller->setCurrentItemLocalData(song, false);
    std::shared_ptr<CVLPlaybackParams> own;
    // The song's set is read inside the song's own block, and waiting for it makes `own` ready for
    // the next line.
    song->cvlPerformBlockAndWait([&] { own = song->playbackParams(); });
    ASSERT_TRUE(own);
    EXPECT_EQ(f.controller->tempoPlaybackParams(), own);
    EXPECT_EQ(f.controller->pitchPlaybackParams(), own);
    f.controller->incrementTempo(false);
    f.controller->incrementPitch(false);
    bool done = false;
    // The plain fixture has no settleSet, so the same wait is done here on the song's own set.
    own->cvlPerformBlock([&] { done = true; });
    ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    // A new set starts at zero, so one coarse step of each leaves 5 and 1.
    EXPECT_FLOAT_EQ(own->tempoAsFloat(), 5);
    EXPECT_FLOAT_EQ(own->pitchAsFloat(), 1);
    // The controller lets go of the song before the fixture that owns the store is torn down.
    f.controller->setCurrentItemLocalData(nullptr, false);
}
