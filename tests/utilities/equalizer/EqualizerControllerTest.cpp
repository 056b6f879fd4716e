// The controller's band list: binding and re-binding, following the stored
// list, frequency-sorted insertion and moves, notifications, ranges, bypass
// and the summed response.
#include "EqualizerControllerFixture.h"

#include <gtest/gtest.h>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace equalizercontrollertest {

using namespace eqtest;

namespace {
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
} // namespace

TEST(EqualizerController, BindingPostsTheListSequence)
{
    // Two equalizers of different length, three bands and two, so that the removals and the
    // additions of a re-binding can be told apart by their counts.
    Fixture f;
    const auto a = f.equalizer({{0, 100, 3}, {0, 1000, -3}, {0, 5000, 6}});
    const auto b = f.equalizer({{7, 200, 2}, {8, 8000, -2}});
    const struct {
        const char *what;
        std::shared_ptr<CVLEqualizerData> from, to;
        // The expected order within the "will all" and "did all" bracket: every will-remove comes
        // before the first did-remove, and the removals are finished before the first add.
        QStringList notices;
        QList<double> after;
    } cases[] = {
        {"binding from nothing adds every band",
         nullptr,
         a,
         {"will all", "add 0", "add 1", "add 2", "did all"},
         {100, 1000, 5000}},
        {"re-binding removes every band, then adds the new ones",
         a,
         b,
         {"will all", "will-remove 0", "will-remove 1", "will-remove 2", "did-remove 0", "did-remove 1", "did-remove 2",
          "add 0", "add 1", "did all"},
         {200, 8000}},
        {"unbinding removes every band",
         b,
         nullptr,
         {"will all", "will-remove 0", "will-remove 1", "did-remove 0", "did-remove 1", "did all"},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto controller = f.controller();
        controller->setEqualizerData(c.from);
        // The first binding is settled before the recorder is attached, otherwise its own notices
        // would mix with those of the transition under test.
        settle();
        Recorder recorder(controller);
        controller->setEqualizerData(c.to);
        EXPECT_EQ(recorder.take(), c.notices);
        EXPECT_EQ(frequencies(*controller), c.after);
        // Binding what is already bound must not tear the bands down and rebuild them. In the last
        // case this is nothing bound over nothing.
        controller->setEqualizerData(c.to);
        EXPECT_TRUE(recorder.take().isEmpty()) << "the same equalizer again changes nothing";
        // The cases end with 3, 2 and 0 bands, so the comparison with 9 gives true each time, even
        // after unbinding.
        EXPECT_EQ(controller->equalizerCanAddMoreFilters(), c.after.size() < 9);
    }
}

TEST(EqualizerController, NewBandsAreFrequencySortedAndEqualFrequenciesKeepTheirOrder)
{
    Fixture f;
    const auto controller = f.controller();
    const auto data = f.equalizer({});
    controller->setEqualizerData(data);
    Recorder recorder(controller);
    controller->equalizerFilterAdd(0, 1000, 1);
    controller->equalizerFilterAdd(0, 100, 2);
    controller->equalizerFilterAdd(0, 1000, 3);
    // The index is where the band lands, not a running number. The first 1000 Hz goes to 0, then
    // 100 Hz goes in front of it, also at 0, and the second 1000 Hz goes behind its equal at 2.
    EXPECT_EQ(recorder.take(), (QStringList{"add 0", "add 0", "add 2"}));
    EXPECT_EQ(frequencies(*controller), (QList<double>{100, 1000, 1000}));
    // The gains 1, 2 and 3 tell in which order the bands were added. Two bands share 1000 Hz, so
    // only the gains show that the later one stands behind the earlier one.
    EXPECT_EQ(gains(*controller), (QList<double>{2, 1, 3}));
    ASSERT_EQ(data->equalizerFilters().size(), 3);
    EXPECT_EQ(data->equalizerFilters().at(2)->gainAsDouble(), 3) << "the stored list has the same order";
    // Table entries are taken in the order the bands came: 1000 Hz, 100 Hz, 1000 Hz.
    const auto bands = controller->equalizerFilters();
    // A table index is not a list index. Entry 0 still holds the first 1000 Hz band, although the
    // 100 Hz band has since pushed it to list index 1.
    EXPECT_EQ(controller->filterEntry(0).filter.load(), bands.at(1).get());
    EXPECT_EQ(controller->filterEntry(1).filter.load(), bands.at(0).get());
    EXPECT_EQ(controller->filterEntry(2).filter.load(), bands.at(2).get());

    // Removing goes through the stored list too.
    controller->equalizerFilterRemove(controller->equalizerFilters().at(1));
    EXPECT_EQ(recorder.take(), (QStringList{"will-remove 1", "did-remove 1"}));
    // List index 1 was the first 1000 Hz band with gain 1, so the gains 2 and 3 stay in their
    // order.
    EXPECT_EQ(gains(*controller), (QList<double>{2, 3}));
    EXPECT_EQ(data->equalizerFilters().size(), 2);
}

// The notice names the index the band ends at, counted in the reordered list. From 100, 1000, 2000
// the band set to 5000 Hz ends at index 2. At 1500 Hz the middle band is still between its
// neighbours, so no move is posted.
TEST(EqualizerController, AFrequencyChangeMovesTheBandOnlyWhenTheOrderChanges)
{
    const struct {
        const char *what;
        int band;
        double to;
        QStringList notices;
        QList<double> after;
    } cases[] = {
        {"100 Hz to 5000 Hz moves to the end", 0, 5000, {"move 2"}, {1000, 2000, 5000}},
        {"1000 Hz to 1500 Hz stays", 1, 1500, {}, {100, 1500, 2000}},
        {"2000 Hz to 50 Hz moves to the front", 2, 50, {"move 0"}, {50, 100, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per row, so that each one starts from the same three bands and not from
        // the order the row before left behind.
        Fixture f;
        const auto controller = f.controller();
        const auto data = f.equalizer({{0, 100, 0}, {0, 1000, 0}, {0, 2000, 0}});
        controller->setEqualizerData(data);
        // Taken before the change and kept, because the same index may hold another band
        // afterwards.
        const auto band = controller->equalizerFilters().at(c.band);
        Recorder recorder(controller);
        band->setFrequency(c.to);
        settle();
        EXPECT_EQ(recorder.take(), c.notices);
        EXPECT_EQ(frequencies(*controller), c.after);
        // The stored list has to be reordered together with the controller's, or the two would
        // disagree about which band stands at an index.
        QList<double> stored;
        for (const auto &b : data->equalizerFilters())
            stored << b->frequencyAsDouble();
        EXPECT_EQ(stored, c.after);
        EXPECT_TRUE(controller->equalizerFilters().contains(band)) << "the band object survives a move";
        // A move must not be carried out as a removal followed by an addition, which would count
        // the band as deleted.
        EXPECT_EQ(controller->equalizerFiltersDeletedCount(), 0);
    }
}

TEST(EqualizerController, StoredChangesReachOnlyTheControllerOfThatEqualizer)
{
    Fixture f;
    const auto mine = f.controller(), other = f.controller(QStringLiteral("Input"));
    const auto myData = f.equalizer({{0, 1000, 0}});
    const auto otherData = f.equalizer({{0, 1000, 0}});
    mine->setEqualizerData(myData);
    other->setEqualizerData(otherData);
    settle();
    Recorder mineSeen(mine, true, true), otherSeen(other, true, true);

    // A change of the other equalizer's stored band, made in the store.
    const auto stored = otherData->equalizerFilters().first();
    stored->setGainAsDouble(-6);
    // The setter alone is not relied on: the change is announced with its kind. No settle follows
    // before the checks, so the controller has to take the new value over during this call.
    stored->notifyOfChanges(CVLEqualizerFilterChangeGain, nullptr);
    EXPECT_TRUE(mineSeen.take().isEmpty());
    EXPECT_EQ(mine->equalizerFilters().first()->gain(), 0);
    // The gain change arrives as 0x40 and the type change below as 0x2, each notice carrying just
    // the one kind that was announced.
    EXPECT_EQ(otherSeen.take(), QStringList{"change 0x40"});
    EXPECT_EQ(other->equalizerFilters().first()->gain(), -6) << "a change from the store updates the band";

    // A type change from the store gives the band a new filter.
    stored->setTypeAsEnum(CVLEqualizerFilterTypeLowShelf);
    stored->notifyOfChanges(CVLEqualizerFilterChangeType, nullptr);
    EXPECT_EQ(other->equalizerFilters().first()->type(), CVLEqualizerFilterTypeLowShelf);
    EXPECT_EQ(otherSeen.take(), QStringList{"change 0x2"});
}

TEST(EqualizerController, RangesAndTheirNotices)
{
    Fixture f;
    const auto c = f.controller();
    // The upper end is half the sample rate less 10 Hz: 48000 gives 24000 - 10 = 23990. The 22040
    // seen here is what 44100 gives by the same rule.
    EXPECT_EQ(c->frequencyRange(), (CVLRange{20, 22040}));
    EXPECT_EQ(c->gainRange(), (CVLRange{-96, 24}));
    // Both sizes are positive distances from the centre at 0 dB, 24 up and 96 down.
    EXPECT_EQ(c->equalizerGainSizeAboveCenter(), 24);
    EXPECT_EQ(c->equalizerGainSizeBelowCenter(), 96);
    EXPECT_FALSE(c->equalizerCanAddMoreFilters()) << "until a list change refreshes it";
    Recorder recorder(c);
    c->setSampleRate(48000);
    EXPECT_EQ(c->frequencyRange(), (CVLRange{20, 23990}));
    c->setSampleRate(40);
    // Half of 40 less 10 is 10, which lies below the usual lower end of 20. The range still comes
    // out in ascending order.
    EXPECT_EQ(c->frequencyRange(), (CVLRange{10, 20}));
    c->setGainCenter(0);
    c->setGainRange({-96, 24});
    c->setFrequencyRange({10, 20});
    // Two of the three notices come from the sample rate changes and the third from setting the
    // frequency range to the value it already had.
    EXPECT_EQ(recorder.take(), (QStringList{"did all", "did all", "did all"}))
        << "equal gain values post nothing, an equal frequency range still does";
}

TEST(EqualizerController, BypassFollowsTheStoredFlag)
{
    Fixture f;
    const auto c = f.controller();
    const auto data = f.equalizer({{0, 1000, 6}});
    c->setEqualizerData(data);
    settle();
    Recorder recorder(c, false, true);
    EXPECT_FALSE(c->equalizerBypassed());
    c->setEqualizerBypassed(true);
    // The stored flag is written at once, while the controller's own flag and its notice are
    // checked only after the queue has run.
    EXPECT_TRUE(data->bypass().toBool());
    settle();
    EXPECT_TRUE(c->equalizerBypassed());
    EXPECT_EQ(c->equalizerBypassedAsString(), QStringLiteral("Equalizer Bypassed"));
    EXPECT_EQ(recorder.take(), QStringList{"bypass"});
    c->setEqualizerBypassed(true);
    settle();
    EXPECT_TRUE(recorder.take().isEmpty()) << "the same flag writes nothing";
    c->setEqualizerData(nullptr);
    // Unbinding clears the flag without waiting for the queue, although the stored flag of the
    // equalizer just released is still set.
    EXPECT_FALSE(c->equalizerBypassed());
    EXPECT_EQ(c->equalizerBypassedAsString(), QStringLiteral("Equalizer Active"));
}

// The flag comes with the bands: the audio thread never runs one equalizer's
// bands under the flag of the one bound before, not even until the queue runs.
TEST(EqualizerController, BindingTakesTheStoredFlagInWithTheBands)
{
    Fixture f;
    const auto c = f.controller();
    const auto active = f.equalizer({{0, 1000, 6}});
    const auto bypassed = f.equalizer({{0, 2000, -6}});
    bypassed->setBypass(true);
    // The order true, false, true covers the switch into bypass and the switch out of it, each
    // time with the other equalizer bound before.
    for (const bool toBypassed : {true, false, true}) {
        SCOPED_TRACE(toBypassed);
        c->setEqualizerData(toBypassed ? bypassed : active);
        // Checked before settling, since a flag that arrives later than the bands is what must not
        // happen. The second check shows that queued work does not bring the older flag back.
        EXPECT_EQ(c->equalizerBypassed(), toBypassed);
        settle();
        EXPECT_EQ(c->equalizerBypassed(), toBypassed);
    }
    c->setEqualizerData(nullptr);
    EXPECT_FALSE(c->equalizerBypassed());
}

TEST(EqualizerController, TheSummedResponseHonoursSizeEndMarkAndLimit)
{
    Fixture f;
    const auto c = f.controller();
    c->setEqualizerData(f.equalizer({{0, 1000, 6}, {0, 1000, 6}}));
    const double one = c->equalizerFilters().first()->frequencyResponse(1000);
    // Makes sure that the response of a single band is clearly above zero, so that twice its value
    // proves both bands were summed.
    ASSERT_GT(one, 5);

    const struct {
        const char *what;
        uint32_t bins;   // room given
        int endMark;     // index of a bin of negative frequency, or -1
        uint32_t filled; // bins expected to get a response
    } cases[] = {
        {"the size given stops the walk", 10, -1, 10},
        {"the end mark stops it first", 10, 4, 4},
        {"at most 1024 bins", 1500, -1, 1024},
        {"a size of no whole bin fills nothing", 0, -1, 0},
    };
    for (const auto &c2 : cases) {
        SCOPED_TRACE(c2.what);
        // Eight bins more than announced, so that a write past the given size lands in the vector
        // and is counted.
        std::vector<AudioUnitFrequencyResponseBin> bins(c2.bins + 8);
        for (auto &bin : bins) {
            bin.mFrequency = 1000;
            // 99 marks a bin as untouched. The expected sum is far from it for two bands of 6 dB,
            // so the loop below can count the filled bins by this value.
            bin.mMagnitude = 99;
        }
        if (c2.endMark >= 0)
            bins[size_t(c2.endMark)].mFrequency = -1;
        // The size is in bytes, not in bins.
        c->equalizerFrequencyResponse(bins.data(), c2.bins * uint32_t(sizeof(AudioUnitFrequencyResponseBin)));
        uint32_t filled = 0;
        for (const auto &bin : bins)
            if (bin.mMagnitude != 99) {
                EXPECT_NEAR(bin.mMagnitude, 2 * one, 1e-9);
                ++filled;
            }
        // With the end mark at index 4 the bins 0 to 3 are filled, and the marked bin itself keeps
        // its 99. With room for 1500 the bins from 1024 on stay untouched.
        EXPECT_EQ(filled, c2.filled);
    }
}

} // namespace equalizercontrollertest
} // namespace
