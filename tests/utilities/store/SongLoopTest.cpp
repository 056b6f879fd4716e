/*
 * Exercises the song's playback range, loop, delay and loop trainer rules on objects from the
 * fixture. Most tests are tables: a row's state is stored as primitives, one setter or a short
 * series is called, and the stored values are compared with the expected ones, including those the
 * setter changes as a side effect. Where the order of announcements matters, a KeyRecorder is
 * attached after the preparation, so it sees only the call under test. The last test sends values
 * through key-value coding to show that the same rules run on that path.
 */
#include "CVLMediaItemLocalData_Loop.h"
#include "SongLoopFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CVLMediaItemLocalData_Loop;
using namespace songtest;

namespace {

// The five times of a song, in the order in which the tables below list them. Every expected
// result in the range table keeps start <= a <= b <= end <= duration.
struct Range {
    double duration, start, end, a, b;
};

// Stores the values as they are, so the order of the writes does not matter. With the setters,
// each value would be clamped against neighbours that are not written yet.
pf::ManagedObjectRef songWithRange(SongContext &ctx, const Range &r)
{
    auto s = ctx.song();
    set(s, "playbackDuration", r.duration);
    set(s, "playbackStartTime", r.start);
    set(s, "playbackEndTime", r.end);
    set(s, "loopPositionA", r.a);
    set(s, "loopPositionB", r.b);
    return s;
}

// Reads all five values so that a comparison also catches a change to one the setter should have
// left alone. A missing value would appear here as 0.
Range rangeOf(const pf::ManagedObjectRef &s)
{
    return {songtest::value(s, "playbackDuration").toDouble(), songtest::value(s, "playbackStartTime").toDouble(),
            songtest::value(s, "playbackEndTime").toDouble(), songtest::value(s, "loopPositionA").toDouble(),
            songtest::value(s, "loopPositionB").toDouble()};
}

} // namespace

// Each row: a song's range and loop, one setter call, and everything afterwards.
TEST(SongLoop, RangeSettersClampAndPullDependants)
{
    enum Setter { Duration, Start, End, LoopA, LoopB };
    struct Case {
        const char *what;
        Range before;
        Setter setter;
        double value;
        Range after;
    };
    // Two rules meet in these rows. A value left outside its new bound is pulled to it: with
    // duration 300 cut to 200, a start of 250 and an end of 280 both become 200, and the loop
    // positions between them follow. A value that equalled the old bound also moves outward with
    // it: raising the duration from 300 to 400 takes an end of 300 to 400, but leaves an end of
    // 250 where it is.
    const Case cases[] = {
        {"shorter duration takes the end along", {300, 0, 300, 0, 300}, Duration, 200, {200, 0, 200, 0, 200}},
        {"shorter duration pulls an end behind it", {300, 0, 250, 0, 250}, Duration, 200, {200, 0, 200, 0, 200}},
        {"shorter duration pulls the start", {300, 250, 280, 260, 270}, Duration, 200, {200, 200, 200, 200, 200}},
        {"longer duration takes an end that equalled it", {300, 0, 300, 0, 300}, Duration, 400, {400, 0, 400, 0, 400}},
        {"longer duration leaves an inner end", {300, 0, 250, 0, 250}, Duration, 400, {400, 0, 250, 0, 250}},
        {"start takes a loop start that equalled it", {300, 10, 300, 10, 50}, Start, 20, {300, 20, 300, 20, 50}},
        {"start pulls a loop start behind it", {300, 10, 300, 15, 50}, Start, 20, {300, 20, 300, 20, 50}},
        {"start leaves a later loop start", {300, 10, 300, 30, 50}, Start, 20, {300, 20, 300, 30, 50}},
        {"start is clamped to the end", {300, 0, 100, 0, 100}, Start, 150, {300, 100, 100, 100, 100}},
        {"end is clamped to the duration", {300, 0, 250, 0, 250}, End, 350, {300, 0, 300, 0, 300}},
        {"end is clamped to the start", {300, 50, 250, 60, 70}, End, 10, {300, 50, 50, 50, 50}},
        {"earlier end pulls both loop positions", {300, 0, 300, 100, 200}, End, 50, {300, 0, 50, 50, 50}},
        {"end takes a loop end that equalled it", {300, 0, 250, 10, 250}, End, 280, {300, 0, 280, 10, 280}},
        {"loop start is clamped to the loop end", {300, 0, 300, 10, 40}, LoopA, 50, {300, 0, 300, 40, 40}},
        {"loop start is clamped to the start", {300, 20, 300, 30, 40}, LoopA, 5, {300, 20, 300, 20, 40}},
        {"loop end is clamped to the loop start", {300, 0, 300, 10, 40}, LoopB, 5, {300, 0, 300, 10, 10}},
        {"loop end is clamped to the end", {300, 0, 200, 10, 40}, LoopB, 250, {300, 0, 200, 10, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new context and song for each row, so no earlier result can influence the clamping.
        SongContext ctx;
        auto s = songWithRange(ctx, c.before);
        switch (c.setter) {
        case Duration:
            setPlaybackDuration(*s, c.value);
            break;
        case Start:
            setPlaybackStartTime(*s, c.value);
            break;
        case End:
            setPlaybackEndTime(*s, c.value);
            break;
        case LoopA:
            setLoopPositionA(*s, c.value);
            break;
        case LoopB:
            setLoopPositionB(*s, c.value);
            break;
        }
        const Range r = rangeOf(s);
        EXPECT_DOUBLE_EQ(r.duration, c.after.duration);
        EXPECT_DOUBLE_EQ(r.start, c.after.start);
        EXPECT_DOUBLE_EQ(r.end, c.after.end);
        EXPECT_DOUBLE_EQ(r.a, c.after.a);
        EXPECT_DOUBLE_EQ(r.b, c.after.b);
    }
}

TEST(SongLoop, NoValueAndUnknownBounds)
{
    SongContext ctx;
    // A song whose end is not known yet: the missing bound does not force 0.
    auto fresh = ctx.song();
    setLoopPositionA(*fresh, 12.5);
    EXPECT_DOUBLE_EQ(value(fresh, "loopPositionA").toDouble(), 12.5);
    // The duration goes first because it is the upper limit for the end; an end of 180 then just
    // fits.
    setPlaybackDuration(*fresh, 180.0);
    setPlaybackEndTime(*fresh, 180.0);
    EXPECT_DOUBLE_EQ(value(fresh, "playbackEndTime").toDouble(), 180.0);

    // No start given: the start falls back to 0.
    auto s = songWithRange(ctx, {300, 10, 300, 10, 300});
    setPlaybackStartTime(*s, QVariant());
    EXPECT_DOUBLE_EQ(value(s, "playbackStartTime").toDouble(), 0.0);
    // The loop start was 10, equal to the old start, so it goes back to 0 together with it.
    EXPECT_DOUBLE_EQ(value(s, "loopPositionA").toDouble(), 0.0);
    // No duration given and nothing to clamp to: the duration is removed.
    setPlaybackDuration(*s, QVariant());
    EXPECT_FALSE(value(s, "playbackDuration").isValid());
}

TEST(SongLoop, MarksFollowTheRangeAndTheLoop)
{
    SongContext ctx;
    auto s = songWithRange(ctx, {300, 0, 300, 20, 60});
    // The chain is 12, 20, 60, 80, with the loop running from the second mark to the third. The
    // outer two are the neighbours that limit how far the loop can grow.
    auto before = ctx.mark(s, 12);
    auto start = ctx.mark(s, 20, 2, before);
    auto end = ctx.mark(s, 60, 2, start);
    auto after = ctx.mark(s, 80, 2, end);
    // The links must be in place before the setters run, because the limits are found from the
    // marks that the song's loop ends refer to.
    EXPECT_OK(s->setObjectForKey(QStringLiteral("loopAAudioMark"), start));
    EXPECT_OK(s->setObjectForKey(QStringLiteral("loopBAudioMark"), end));

    // The loop cannot start before the mark before its start mark, nor end after
    // the mark after its end mark; the marks take the new positions.
    setLoopPositionA(*s, 5);
    // Playback starts at 0, so the range alone would allow 5; the limit of 12 comes from the
    // neighbouring mark.
    EXPECT_DOUBLE_EQ(value(s, "loopPositionA").toDouble(), 12);
    EXPECT_DOUBLE_EQ(value(start, "time").toDouble(), 12);
    setLoopPositionB(*s, 95);
    // Here too the range would allow 95, as playback ends at 300, and the mark at 80 stops it.
    EXPECT_DOUBLE_EQ(value(s, "loopPositionB").toDouble(), 80);
    EXPECT_DOUBLE_EQ(value(end, "time").toDouble(), 80);

    // A later playback start pulls the marks before it along.
    setPlaybackStartTime(*s, 30);
    // The mark stood at 12, before the new start of 30, so it is moved onto it. The one at 80 is
    // still inside the range and keeps its time.
    EXPECT_DOUBLE_EQ(value(before, "time").toDouble(), 30);
    EXPECT_DOUBLE_EQ(value(after, "time").toDouble(), 80);
    // An earlier playback end pulls the marks after it.
    setPlaybackEndTime(*s, 70);
    // Now 80 lies beyond the new end of 70 and is pulled back, while the mark at 30 stays.
    EXPECT_DOUBLE_EQ(value(after, "time").toDouble(), 70);
    EXPECT_DOUBLE_EQ(value(before, "time").toDouble(), 30);
}

TEST(SongLoop, OneLoopMarkCarriesBothEnds)
{
    SongContext ctx;
    auto s = songWithRange(ctx, {300, 0, 300, 20, 40});
    // A single mark of type 1 holds the whole loop: its time is the start, 20, and its loopTime is
    // the end, 40.
    auto loop = ctx.mark(s, 20, 1);
    set(loop, "loopTime", 40.0);
    // Placed inside the loop on purpose. If a following mark limited this kind of loop, moving the
    // end to 50 would stop at 30.
    auto next = ctx.mark(s, 30, 2, loop);
    EXPECT_OK(s->setObjectForKey(QStringLiteral("loopAAudioMark"), loop));
    EXPECT_OK(s->setObjectForKey(QStringLiteral("loopBAudioMark"), loop));

    setLoopPositionB(*s, 50);
    EXPECT_DOUBLE_EQ(value(s, "loopPositionB").toDouble(), 50) << "the next mark does not limit a Loop mark's end";
    // The new end goes into loopTime; time still holds the start and must not move with it.
    EXPECT_DOUBLE_EQ(value(loop, "loopTime").toDouble(), 50);
    EXPECT_DOUBLE_EQ(value(loop, "time").toDouble(), 20);
    EXPECT_DOUBLE_EQ(value(next, "time").toDouble(), 30);
}

TEST(SongLoop, MovingTheLoopSetsTheFarSideFirst)
{
    struct Case {
        double a, b, newA, newB, wantA, wantB;
        bool writes;
    };
    // The rows show why the order of the two writes matters. Going from 10-20 to 30-40, writing
    // the start first would clamp it to the old end of 20, so the end has to go first. Going from
    // 30-40 to 10-20, writing the end first would clamp it to the old start of 30, so the start
    // has to go first. The third row changes nothing and expects no write.
    const Case cases[] = {
        {10, 20, 30, 40, 30, 40, true}, {30, 40, 10, 20, 10, 20, true}, {30, 40, 30, 40, 30, 40, false},
        {10, 20, 5, 50, 5, 50, true},   {10, 50, 20, 30, 20, 30, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "-" << c.b << " to " << c.newA << "-" << c.newB);
        SongContext ctx;
        auto s = songWithRange(ctx, {300, 0, 300, c.a, c.b});
        // Attached after the song is prepared, so the list stays empty unless setLoopA itself
        // announces a change.
        auto rec = KeyRecorder::watch(s, {QStringLiteral("loopPositionA"), QStringLiteral("loopPositionB")});
        setLoopA(*s, c.newA, c.newB);
        EXPECT_DOUBLE_EQ(loopPositionATimeInterval(*s), c.wantA);
        EXPECT_DOUBLE_EQ(loopPositionBTimeInterval(*s), c.wantB);
        EXPECT_EQ(!rec->after().isEmpty(), c.writes);
    }
}

TEST(SongLoop, DelaySwitchAndModeAgree)
{
    struct Case {
        const char *what;
        // A QVariant, so that a row can also stand for a song on which no mode was ever stored.
        QVariant storedMode;
        bool storedSwitch;
        bool setSwitch; // true: setLoopDelayEnabled, false: setLoopDelayType
        QVariant given;
        qint64 wantMode;
        bool wantSwitch;
    };
    // The switch is on exactly when the mode is not 0, and each setter restores that for the other
    // value. Switching on replaces only a missing mode or 0, with 1; a stored 2 or 3 survives.
    // Switching off sets the mode to 0, so the earlier mode is not remembered.
    const Case cases[] = {
        {"on from mode 0 gives 1", qint64(0), false, true, true, 1, true},
        {"on without a mode gives 1", QVariant(), false, true, true, 1, true},
        {"on keeps mode 2", qint64(2), false, true, true, 2, true},
        {"off from mode 2 gives 0", qint64(2), true, true, false, 0, false},
        {"off from mode 1 gives 0", qint64(1), true, true, false, 0, false},
        {"a mode of 3 is left alone", qint64(3), false, true, true, 3, true},
        {"mode 2 switches on", qint64(0), false, false, qint64(2), 2, true},
        {"mode 0 switches off", qint64(1), true, false, qint64(0), 0, false},
        {"mode 1 keeps the switch on", qint64(2), true, false, qint64(1), 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SongContext ctx;
        auto s = ctx.song();
        set(s, "loopDelayType", c.storedMode);
        set(s, "loopDelayEnabled", c.storedSwitch);
        if (c.setSwitch)
            setLoopDelayEnabled(*s, c.given);
        else
            setLoopDelayType(*s, c.given);
        EXPECT_EQ(value(s, "loopDelayType").toLongLong(), c.wantMode);
        EXPECT_EQ(value(s, "loopDelayEnabled").toBool(), c.wantSwitch);
        // The typed getter must pass on the stored number unchanged, including the 3 that one row
        // uses.
        EXPECT_EQ(loopDelayTypeAsEnum(*s), unsigned(c.wantMode));
    }
}

TEST(SongLoop, DelayModeIsAnnouncedInsideTheSwitch)
{
    SongContext ctx;
    auto s = ctx.song();
    set(s, "loopDelayType", qint64(0));
    // The stored mode is 0, so switching on has to write 1 as well, and that gives a second change
    // whose place in the order can be seen.
    auto rec = KeyRecorder::watch(s, {QStringLiteral("loopDelayEnabled"), QStringLiteral("loopDelayType")});
    setLoopDelayEnabled(*s, true);
    EXPECT_EQ(rec->prior(), (QStringList{"loopDelayEnabled", "loopDelayType"}));
    // The mode finishes first because its change lies wholly within that of the switch. An
    // observer told that the switch has changed therefore already finds the matching mode.
    EXPECT_EQ(rec->after(), (QStringList{"loopDelayType", "loopDelayEnabled"}));
}

TEST(SongLoop, TrainerIncrementsAndRepetitions)
{
    struct Case {
        const char *what;
        QVariant startTempo, endTempo, startPitch, endPitch, steps, plays;
        float tempoIncrement, pitchIncrement;
        qint64 repetitions;
    };
    // The increment is (end - start) / (steps - 1), since the first step plays at the start value:
    // -50 to 0 in 11 steps gives 50 / 10 = 5, and in 10 steps 50 / 9. Repetitions are steps times
    // plays, so 11 steps of 3 plays make 33. With one step the divisor would be 0, and with fewer
    // there is no distance to divide, so those rows expect an increment of 0.
    const Case cases[] = {
        {"-50 to 0 in 11 steps", -50.0f, 0.0f, QVariant(), QVariant(), 11, 3, 5.0f, 0.0f, 33},
        {"-50 to 0 in 10 steps", -50.0f, 0.0f, QVariant(), QVariant(), 10, 3, float(50.0 / 9.0), 0.0f, 30},
        {"pitch -2 to 2 in 5 steps", QVariant(), QVariant(), -2.0f, 2.0f, 5, 1, 0.0f, 1.0f, 5},
        {"downwards", 0.0f, -30.0f, 3.0f, 0.0f, 4, 2, -10.0f, -1.0f, 8},
        {"two steps go start to end", -40.0f, -10.0f, QVariant(), QVariant(), 2, 1, 30.0f, 0.0f, 2},
        {"one step has no increment", -50.0f, 0.0f, -2.0f, 2.0f, 1, 4, 0.0f, 0.0f, 4},
        {"no steps have no increment", -50.0f, 0.0f, -2.0f, 2.0f, 0, 4, 0.0f, 0.0f, 0},
        {"negative steps have no increment", -50.0f, 0.0f, -2.0f, 2.0f, -3, 4, 0.0f, 0.0f, -12},
        {"steps never stored", -50.0f, 0.0f, -2.0f, 2.0f, QVariant(), QVariant(), 0.0f, 0.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SongContext ctx;
        auto s = ctx.song();
        // The step count is stored before either end of the tempo or pitch range, so the later
        // setters must recompute the increments too, not just the step setter.
        setLoopTrainerNumLoops(*s, c.steps);
        setLoopTrainerRepeatStepAsNumber(*s, c.plays);
        setLoopTrainerStartTempo(*s, c.startTempo);
        setLoopTrainerEndTempo(*s, c.endTempo);
        setLoopTrainerStartPitch(*s, c.startPitch);
        setLoopTrainerEndPitch(*s, c.endPitch);
        EXPECT_FLOAT_EQ(loopTrainerTempoIncrement(*s), c.tempoIncrement);
        EXPECT_FLOAT_EQ(value(s, "loopTrainerPitchIncrement").toFloat(), c.pitchIncrement);
        EXPECT_EQ(loopTrainerRepetitions(*s), c.repetitions);
        // Guards against a division by zero: an infinite or undefined increment must never be
        // stored, above all in the row with one step.
        EXPECT_TRUE(std::isfinite(loopTrainerTempoIncrement(*s)));
    }
}

TEST(SongLoop, TrainerSettersRecomputeInsideTheirAnnouncement)
{
    SongContext ctx;
    auto s = ctx.song();
    // Both tempos are stored before the recorder is attached, so that only the step setter's
    // announcements are listed.
    setLoopTrainerStartTempoAsFloat(*s, -50);
    setLoopTrainerEndTempoAsFloat(*s, 0);
    // The order matters here: the list is both the set of watched keys and the expected order of
    // the notifications before the change.
    const QStringList keys{"loopTrainerNumLoops", "loopTrainerTempoIncrementAsNumber", "loopTrainerPitchIncrement",
                           "loopTrainerRepetitionsAsNumber"};
    auto rec = KeyRecorder::watch(s, keys);
    setLoopTrainerNumLoopsAsInt(*s, 11);
    EXPECT_EQ(rec->prior(), keys);
    // The step count is announced last, after its three dependants, so whoever reacts to it reads
    // an increment and repetitions that already fit the new count.
    EXPECT_EQ(rec->after(), (QStringList{"loopTrainerTempoIncrementAsNumber", "loopTrainerPitchIncrement",
                                         "loopTrainerRepetitionsAsNumber", "loopTrainerNumLoops"}));
    EXPECT_FLOAT_EQ(loopTrainerTempoIncrement(*s), 5.0f);
    // Increments computed in single precision from the stored single-precision values.
    setLoopTrainerStartTempoAsFloat(*s, -33.3f);
    // Compared exactly, not within a tolerance. The subtraction is done in float and the division
    // by 11 - 1 = 10 in double, then the result is rounded to float; another order of conversions
    // could differ in the last digit.
    EXPECT_EQ(loopTrainerTempoIncrement(*s), float(double(0.0f - -33.3f) / 10.0));
}

TEST(SongLoop, TrainerTypedDefaults)
{
    SongContext ctx;
    auto s = ctx.song();
    EXPECT_FLOAT_EQ(loopTrainerStartTempoAsFloat(*s), -50.0f);
    EXPECT_FLOAT_EQ(loopTrainerEndTempoAsFloat(*s), 0.0f);
    // This 10 is supplied by the getter when nothing is stored. The repetitions do not use it:
    // with 3 plays per step they stay 0 below, not 30.
    EXPECT_EQ(loopTrainerNumLoopsAsInt(*s), 10);
    EXPECT_EQ(loopTrainerRepeatStep(*s), 0);
    EXPECT_EQ(loopTrainerRepetitions(*s), 0);
    setLoopTrainerRepeatStep(*s, 3);
    EXPECT_EQ(loopTrainerRepetitions(*s), 0) << "steps never stored count as 0";
}

TEST(SongLoop, TrainerKeepsOneKindOfSteppingOn)
{
    struct Case {
        bool tempo, pitch;
        bool setTempo; // which switch is written
        bool to;
        bool wantTempo, wantPitch;
    };
    // Switching one kind off while the other is also off turns the other on, so no row ends with
    // both off. Both may be on together: in the last row, switching tempo on leaves pitch as it
    // was.
    const Case cases[] = {
        {true, false, false, false, true, false}, {false, false, false, false, true, false},
        {false, true, true, false, false, true},  {false, false, true, false, false, true},
        {true, true, true, false, false, true},   {false, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " pitch " << c.pitch << ", "
                                        << (c.setTempo ? "tempo" : "pitch") << " set to " << c.to);
        SongContext ctx;
        // The switches are then stored directly, because two of the rows start with both off, a
        // state the setters are meant to prevent.
        auto s = ctx.song();
        set(s, "loopTrainerTempoEnabled", c.tempo);
        set(s, "loopTrainerPitchEnabled", c.pitch);
        if (c.setTempo)
            setLoopTrainerTempoEnabled(*s, c.to);
        else
            setLoopTrainerPitchEnabled(*s, c.to);
        EXPECT_EQ(value(s, "loopTrainerTempoEnabled").toBool(), c.wantTempo);
        EXPECT_EQ(value(s, "loopTrainerPitchEnabled").toBool(), c.wantPitch);
    }
}

TEST(SongLoop, SwitchTypeAndEndActionTexts)
{
    SongContext ctx;
    auto s = ctx.song();
    setLoopEnabledAsBool(*s, true);
    setLoopTypeAsEnum(*s, LoopTypeOnce);
    EXPECT_TRUE(loopEnabledAsBool(*s));
    // Checked against the number and not the enum name, so that renumbering the enum fails here.
    EXPECT_EQ(loopTypeAsEnum(*s), 2u);

    // Names, descriptions and image names are parallel lists indexed by the end action. Index 1,
    // for instance, is "Stop Playback" with its description and the stop-at-end image, so a new
    // action needs an entry at the same place in each list.
    EXPECT_EQ(loopTrainerEndActionNames(),
              (QStringList{"Continue Looping", "Stop Playback", "Disable Looping", "Restart", "Next Loop"}));
    const QStringList descriptions = loopTrainerEndActionDescriptions();
    // Stops the test on a wrong size, because the next checks index up to 4.
    ASSERT_EQ(descriptions.size(), 5);
    EXPECT_EQ(descriptions[1], "The loop trainer will stop playback after it is finished.");
    EXPECT_EQ(descriptions[4], "The loop trainer will restart on the next loop after it is finished.");
    EXPECT_EQ(loopTrainerEndActionImageNames(),
              (QStringList{"label_loop", "label_setting_stop_at_end", "label_looptrainer_disable",
                           "label_looptrainer_restart", "label_looptrainer_nextloop"}));
    EXPECT_EQ(loopTrainerEndActionImages().size(), 5);
}

TEST(SongLoop, KeyValueCodingRunsTheRules)
{
    SongContext ctx;
    auto s = songWithRange(ctx, {300, 0, 300, 10, 40});
    auto rec = KeyRecorder::watch(s, {QStringLiteral("loopPositionA")});
    // The value passes through the rules that TestSong adds to its key table, so 50 is cut to the
    // loop end of 40 just as with the direct setter.
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("loopPositionA"), 50.0).ok());
    EXPECT_DOUBLE_EQ(value(s, "loopPositionA").toDouble(), 40);
    EXPECT_EQ(rec->after(), QStringList{"loopPositionA"}) << "announced once";
    // A shorter duration through its key pulls the end and the loop end along.
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("playbackDuration"), 30.0).ok());
    // The end was 300, equal to the old duration, and the loop end was 40; both lie beyond the new
    // duration of 30.
    EXPECT_DOUBLE_EQ(value(s, "playbackEndTime").toDouble(), 30);
    EXPECT_DOUBLE_EQ(value(s, "loopPositionB").toDouble(), 30);
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerNumLoops"), 11).ok());
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerStartTempo"), -50.0f).ok());
    // No end tempo was stored, so it counts as 0: (0 + 50) / (11 - 1) = 5.
    EXPECT_FLOAT_EQ(loopTrainerTempoIncrement(*s), 50.0f / 10.0f);
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("loopDelayType"), 2).ok());
    EXPECT_TRUE(value(s, "loopDelayEnabled").toBool());
}
