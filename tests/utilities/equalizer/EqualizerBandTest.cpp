// One equalizer band: its spans and conversions, its ranges and clamps, the
// change bits each operation answers, what it announces, its type set-up,
// how it reads its stored band and what it writes back.
#include "CVLEqualizerFilter.h"
#include "CVLEqualizerFilterData.h"
#include "NotificationCenter.h"
#include "StoreRecordFixture.h"

#include <QCoreApplication>
#include <QHash>

#include <gtest/gtest.h>

#include <cmath>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace equalizerbandtest {

using recordtest::Announcements;
using recordtest::Store;

namespace {

// Follows a single band from creation through conversion, clamping, change reporting and storage
// to its audio filter. Bands come either from a property list through band() or from a stored
// record through filterWithFilterData(); with a record, accepted changes are written back to it
// and updateWithChanges() reads chosen values out of it. Limits come from this fake equalizer, and
// a null source means that nothing is clamped. The change methods answer a bit mask, whose bits
// recur in the record's notifications and in the masks given to updateWithChanges(). The fake and
// the record's Store are declared before the band that uses them, so they outlive it.
struct FakeEqualizer : CVLEqualizerDataSource {
    // One field answers both range queries, so the neighbours reach as far as the equalizer
    // itself. Distances to an edge at 1000 Hz are then 1000 - 20 = 980 down and 22040 - 1000 =
    // 21040 up.
    CVLRange edges{20, 22040};
    double equalizerSampleRate() const override { return 48000; }
    CVLRange equalizerGainRange() const override { return {-24, 24}; }
    CVLRange equalizerFrequencyOfNeighbors(const CVLEqualizerFilter &) const override { return edges; }
    CVLRange equalizerFrequencyRange() const override { return edges; }
    bool equalizerBypassed() const override { return false; }
};

// A band of a type at a frequency and width, bound to the fake equalizer when asked.
std::shared_ptr<CVLEqualizerFilter> band(int type, double hz, double octaves, CVLEqualizerDataSource *source,
                                         double gain = 0)
{
    return CVLEqualizerFilter::filterFromPList(
        QVariantMap{{"type", type}, {"frequency", hz}, {"bandwidthOctaves", octaves}, {"gain", gain}}, source);
}

// No event loop runs inside a test, so posted work is delivered by pumping the queue by hand.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(EqualizerBand, SpansAndConversionsFollowTheJustification)
{
    // The same width gives two different spans on a centred band. One octave at 1000 Hz is 2 *
    // 1000 * (2 - 1) / (2 + 1) = 666.667 Hz, laid evenly in Hz as 666.667 to 1333.333, but laid
    // evenly in octaves as 1000 / √2 to 1000 * √2. On one-sided types the frequency is itself an
    // edge, so both spans agree.
    const struct {
        int type;
        double hz, octaves;
        double widthHz;
        CVLRange spanHz, spanOctaves;
    } cases[] = {
        {0, 1000, 1, 666.667, {666.667, 1333.333}, {707.107, 1414.214}},
        {8, 1000, 1, 1000, {1000, 2000}, {1000, 2000}}, // left
        {7, 1000, 1, 500, {500, 1000}, {500, 1000}},    // right
        {6, 440, 2, 528, {176, 704}, {220, 880}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // The band's own width is zero because the conversions take theirs as arguments; just the
        // type matters here.
        const auto b = band(c.type, c.hz, 0, nullptr);
        EXPECT_NEAR(b->bandwidthForFrequencyOctaves(c.hz, c.octaves), c.widthHz, 1e-3);
        EXPECT_NEAR(b->octavesForFrequencyBandwidth(c.hz, c.widthHz), c.octaves, 1e-6);
        const CVLRange hzSpan = b->frequencyRangeForFrequencyBandwidth(c.hz, c.widthHz);
        EXPECT_NEAR(hzSpan.min, c.spanHz.min, 1e-3);
        EXPECT_NEAR(hzSpan.max, c.spanHz.max, 1e-3);
        const CVLRange octaveSpan = b->frequencyRangeForFrequencyOctaves(c.hz, c.octaves);
        EXPECT_NEAR(octaveSpan.min, c.spanOctaves.min, 1e-3);
        EXPECT_NEAR(octaveSpan.max, c.spanOctaves.max, 1e-3);
        EXPECT_NEAR(b->frequencyForFrequencyRange(hzSpan), c.hz, 1e-9);
        const CVLRange logSpan = b->octavesRangeForFrequencyOctaves(std::log2(c.hz), c.octaves);
        EXPECT_NEAR(b->frequencyOctavesForOctavesRange(logSpan), std::log2(c.hz), 1e-9);
        // Q is frequency over width, and a Q of 1 makes the width equal to the frequency. For the
        // first row that is 1.5 * 1000 = 1500, the same as 1000 * 1000 / 666.667.
        EXPECT_NEAR(CVLEqualizerFilter::qForFrequencyBandwidth(c.hz, c.widthHz) *
                        CVLEqualizerFilter::bandwidthForFrequencyQ(c.hz, 1),
                    c.hz * c.hz / c.widthHz, 1e-6);
    }
    // A centred span reaching below 0 Hz counts its octaves above the frequency twice.
    const auto centred = band(0, 100, 1, nullptr);
    // The span would be -50 to 250 Hz, and a negative edge has no logarithm. The upper half,
    // log2(2.5), is doubled instead, which gives about 2.644 octaves.
    EXPECT_NEAR(centred->octavesForFrequencyBandwidth(100, 300), 2 * std::log2(250.0 / 100), 1e-9);
}

TEST(EqualizerBand, RangesAndClampsComeFromTheEqualizerAndNoneWithout)
{
    FakeEqualizer eq;
    const auto parametric = band(0, 1000, 1, &eq);
    // The Hz limits are the octave limits 0.05 and 5 converted at 1000 Hz; the upper one is 2000 *
    // 31 / 33 = 1878.788. The Q limits are their inverses and swap places: the widest band has the
    // lowest Q, 1000 / 1878.788 = 0.532.
    EXPECT_NEAR(parametric->bandwidthHzRange().min, 34.654, 1e-3);
    EXPECT_NEAR(parametric->bandwidthHzRange().max, 1878.788, 1e-3);
    EXPECT_NEAR(parametric->qRange().min, 0.532258, 1e-6);
    EXPECT_NEAR(parametric->qRange().max, 28.856789, 1e-6);
    EXPECT_EQ(parametric->octavesRange(), (CVLRange{0.05, 5}));
    EXPECT_EQ(parametric->frequencyRange(), eq.edges);

    // Parametric bands clamp the octaves and derive the Hz width, so the band moved to 22040 keeps
    // 1 octave and gets 22040 * 2 / 3 = 14693.333 Hz. Pass and shelf types ignore the given width
    // and reach to the edge: log2(1000 / 20) = 5.644 octaves downwards, which the limit of 5 does
    // not cut.
    const struct {
        const char *what;
        int type;
        double hz, octaves, gain;
        CVLEqualizerDataSource *source;
        double expectHz, expectWidth, expectOctaves, expectGain;
    } cases[] = {
        {"too wide a parametric is 5 octaves", 0, 1000, 9, 3, &eq, 1000, 1878.788, 5, 3},
        {"too high a frequency is the upper edge", 0, 30000, 1, 0, &eq, 22040, 14693.333, 1, 0},
        {"gain clamped to the equalizer's range", 7, 1000, 0, 40, &eq, 1000, 980, 5.643856, 24},
        {"low pass spans up to the edge", 1, 1000, 0, 0, &eq, 1000, 21040, 4.462052, 0},
        {"high pass down to the edge, beyond 5 octaves", 2, 1000, 0, 0, &eq, 1000, 980, 5.643856, 0},
        {"low pass takes no gain", 1, 1000, 0, 12, &eq, 1000, 21040, 4.462052, 0},
        {"without an equalizer nothing is clamped", 0, 30000, 9, 40, nullptr, 30000, 59766.082, 9, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto b = band(c.type, c.hz, c.octaves, c.source, c.gain);
        EXPECT_NEAR(b->frequency(), c.expectHz, 1e-3);
        EXPECT_NEAR(b->bandwidthHz(), c.expectWidth, 1e-3);
        EXPECT_NEAR(b->octaves(), c.expectOctaves, 1e-6);
        EXPECT_NEAR(b->gain(), c.expectGain, 1e-9);
    }
    const auto lowPass = band(1, 1000, 0, &eq);
    lowPass->setResonance(9);
    EXPECT_EQ(lowPass->resonance(), 5) << "resonance is clamped whatever the type";
}

TEST(EqualizerBand, EachOperationAnswersTheBitsItApplied)
{
    FakeEqualizer eq;
    const auto b = band(0, 1000, 1, &eq, 3);
    // The cases share one band and run in order, each starting from what the one before it left.
    // Reordering them or dropping one can change the expected bits. Bit 0x4 is the frequency and
    // 0x8 the width, so 0xC is both.
    const struct {
        const char *what;
        std::function<uint32_t()> op;
        uint32_t bits;
    } cases[] = {
        {"the same frequency and width", [&] { return b->changeFrequencyOctaves(b->frequency(), b->octaves()); }, 0},
        {"a frequency keeps the octaves", [&] { return b->changeFrequencyOctaves(2000, b->octaves()); }, 0x4},
        {"a width", [&] { return b->changeOctaves(2); }, 0x8},
        {"both", [&] { return b->changeFrequencyBandwidth(500, 100); }, 0xC},
        {"a width clamped back to the current one", [&] { return b->changeOctaves(99) | b->changeOctaves(98); }, 0x8},
        {"a frequency clamped back",
         [&] {
             (void)b->changeFrequency(40000); // the first clamps: the second is the change under test
             // The band already sits at 22040, so 50000 clamps to the value it has and no bit is
             // set.
             return b->changeFrequency(50000);
         },
         0},
        {"a gain", [&] { return b->changeGain(-4); }, 0x40},
        {"a gain clamped back",
         [&] {
             (void)b->changeGain(-30); // the first clamps: the second is the change under test
             return b->changeGain(-40);
         },
         0},
        {"a resonance", [&] { return b->changeResonance(2); }, 0x80},
        {"bypass", [&] { return uint32_t(b->changeBypass(true)) * 0x1; }, 0x1},
        {"bypass again", [&] { return uint32_t(b->changeBypass(true)); }, 0},
        {"a lock", [&] { return uint32_t(b->changeGainLocked(true)); }, 1},
        {"units", [&] { return uint32_t(b->changeBandwidthUnits(CVLEqualizerBandwidthUnitsQ)); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.op(), c.bits);
    }
    // Relies on the last case, which left the band in Q units.
    EXPECT_EQ(b->bandwidth(), b->q()) << "the bandwidth follows the units";
}

TEST(EqualizerBand, ARequestClampedBackAnnouncesItsKeyForARedraw)
{
    FakeEqualizer eq;
    // Frequency, width and gain all start at their upper limits, so any larger request clamps back
    // to the current value. Nothing changes, yet the key is still announced, so that a control
    // already showing 30 dB is told to show 24 again. Asking for exactly 24 needs no such
    // correction and announces nothing.
    const auto b = band(0, 22040, 5, &eq, 24);
    const auto seen = Announcements::watch(b, {"frequency", "bandwidthHz", "bandwidth", "octaves", "gain"});
    const struct {
        const char *what;
        std::function<void()> op;
        QStringList keys;
    } cases[] = {
        {"frequency above the edge", [&] { b->setFrequency(30000); }, {"frequency"}},
        {"gain above the range", [&] { b->setGain(30); }, {"gain"}},
        {"octaves above the range", [&] { b->setOctaves(7); }, {"octaves", "bandwidth"}},
        {"the current value asked again", [&] { b->setGain(24); }, {}},
        {"frequency and width both clamped back",
         [&] { b->setFrequencyAndOctaves(25000, 6); },
         {"frequency", "octaves", "bandwidth"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder gathers keys across calls, so it is emptied to keep each case to its own.
        seen->clear();
        c.op();
        EXPECT_EQ(seen->seen(), c.keys);
        EXPECT_EQ(b->frequency(), 22040);
    }
}

TEST(EqualizerBand, TypeSetUpZeroesWhatTheTypeDoesNotUse)
{
    const struct {
        int type;
        bool widthKept, gainKept, resonanceKept;
        CVLEqualizerBandwidthBase base;
        bool hasFilter;
    } cases[] = {
        {0, true, true, false, CVLEqualizerBandwidthBaseLinear, true},
        {1, false, false, false, CVLEqualizerBandwidthBaseOctave, true},
        {3, false, false, true, CVLEqualizerBandwidthBaseOctave, true},
        {5, true, true, false, CVLEqualizerBandwidthBaseLinear, false},
        {6, true, false, false, CVLEqualizerBandwidthBaseLinear, true},
        {7, false, true, false, CVLEqualizerBandwidthBaseOctave, true},
        {10, false, true, true, CVLEqualizerBandwidthBaseOctave, true},
        {14, false, false, false, CVLEqualizerBandwidthBaseOctave, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        Store store;
        auto data = CVLEqualizerFilterData::createInContext(store.context);
        data->updateWithDictionary(QVariantMap{
            {"type", 0}, {"frequency", 1000.0}, {"bandwidthOctaves", 1.0}, {"gain", 6.0}, {"resonance", 2.0}});
        // No equalizer is given, so a width zeroed by the type stays zero. With one, a shelf or
        // pass type would fill it with the distance to the edge.
        const auto b = CVLEqualizerFilter::filterWithFilterData(data, nullptr);
        data->setTypeAsEnum(quint64(c.type));
        data->setResonanceAsDouble(2.0);
        // Only the type bit is passed, so the set-up must work on values the band already holds
        // and must not fetch the resonance of 2 waiting in the record.
        b->updateWithChanges(CVLEqualizerFilterChangeType);
        EXPECT_EQ(b->octaves() != 0, c.widthKept);
        EXPECT_EQ(b->bandwidthHz() != 0, c.widthKept);
        EXPECT_EQ(b->gain() != 0, c.gainKept);
        EXPECT_EQ(b->resonance(), 0) << "the type bit alone reads no resonance";
        EXPECT_EQ(b->bandwidthBase(), c.base);
        EXPECT_EQ(b->dspFilter() != nullptr, c.hasFilter);
        // With the resonance bit added the 2 is read, and it survives on types that use it (3 and
        // 10) and is zeroed on the rest of the table.
        b->updateWithChanges(CVLEqualizerFilterChangeType | CVLEqualizerFilterChangeResonance);
        EXPECT_EQ(b->resonance() != 0, c.resonanceKept);
    }
}

TEST(EqualizerBand, ReadingTheStoredBandTakesTheValuesEachBitNames)
{
    Store store;
    auto data = CVLEqualizerFilterData::createInContext(store.context);
    data->updateWithDictionary(
        QVariantMap{{"type", 0}, {"frequency", 1000.0}, {"bandwidthOctaves", 1.0}, {"gain", 6.0}});
    FakeEqualizer eq;
    const auto b = CVLEqualizerFilter::filterWithFilterData(data, &eq);
    // Each of these values differs from the starting ones, so a value that was read can be told
    // from one that was left alone.
    const QVariantMap stored{{"type", 0},        {"frequency", 500.0}, {"bandwidthOctaves", 2.0}, {"gain", -3.0},
                             {"resonance", 1.0}, {"bypass", true},     {"bandwidthUnits", 1},     {"gainLocked", true}};
    const struct {
        uint32_t bits;
        double hz, octaves, gain;
        bool bypass, gainLocked;
        int units;
    } cases[] = {
        {0x0, 1000, 1, 6, false, false, 0},      {0x1, 1000, 1, 6, true, false, 0},
        {0x4, 500, 1, 6, false, false, 0},       {0x8, 1000, 2, 6, false, false, 0},
        {0x10, 1000, 2, 6, false, false, 0},     {0x40, 1000, 1, -3, false, false, 0},
        {0x100, 1000, 1, 6, false, true, 0},     {0x200, 1000, 1, 6, false, false, 1},
        {0xFFFFFFFF, 500, 2, -3, true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        // Puts the band back to the start before each case. Keys left out here have to return to
        // their defaults: the 0x1 case turns bypass on, and the next case expects it off.
        data->updateWithDictionary(
            QVariantMap{{"type", 0}, {"frequency", 1000.0}, {"bandwidthOctaves", 1.0}, {"gain", 6.0}});
        b->updateWithChanges(CVLEqualizerFilterChangeAll);
        data->updateWithDictionary(stored);
        b->updateWithChanges(c.bits);
        EXPECT_EQ(b->frequency(), c.hz);
        EXPECT_EQ(b->octaves(), c.octaves);
        // The Hz width is derived and must follow whichever half changed. Reading just the
        // frequency gives 500 Hz at the old 1 octave, so 333.333 Hz.
        EXPECT_NEAR(b->bandwidthHz(), b->bandwidthForFrequencyOctaves(c.hz, c.octaves), 1e-9);
        EXPECT_EQ(b->gain(), c.gain);
        EXPECT_EQ(b->bypass(), c.bypass);
        EXPECT_EQ(b->gainLocked(), c.gainLocked);
        EXPECT_EQ(b->bandwidthUnits(), c.units);
    }

    // A stored Low Shelf read into a Parametric band: width zeroed, then the distance to the lower edge.
    data->updateWithDictionary(QVariantMap{{"type", 7}, {"frequency", 1000.0}, {"gain", 2.0}});
    // The type change drops the parametric width, and the shelf then reaches down to the edge:
    // 1000 - 20 = 980.
    b->updateWithChanges(CVLEqualizerFilterChangeAll);
    EXPECT_NEAR(b->bandwidthHz(), 980, 1e-9);
}

TEST(EqualizerBand, AcceptedChangesAreWrittenBackAndAnnouncedByTheStoredBand)
{
    Store store;
    auto data = CVLEqualizerFilterData::createInContext(store.context);
    data->updateWithDictionary(QVariantMap{{"type", 0}, {"frequency", 1000.0}, {"bandwidthOctaves", 1.0}});
    FakeEqualizer eq;
    const auto b = CVLEqualizerFilter::filterWithFilterData(data, &eq);
    QList<QVariantMap> posted;
    // Listens to this record alone, so notifications from other records cannot enter the list.
    const auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLEqualizerFilterData::kChangeNotification, data.get(), {},
        [&](const pf::Notification &n) { posted << n.userInfo; });
    EXPECT_EQ(b->changeGain(5), 0x40u);
    EXPECT_EQ(b->changeGain(-2, false), 0x40u);
    EXPECT_TRUE(b->changeFrequencyLocked(true));
    EXPECT_TRUE(b->changeBandwidthUnits(CVLEqualizerBandwidthUnitsOctaves));
    EXPECT_EQ(b->changeFrequencyOctaves(2000, 3), 0xCu);
    // Lets notifications still waiting in the event loop arrive before the observer goes. The
    // observer must be removed before the end of the test because its lambda holds a reference to
    // the local list.
    settle();
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    EXPECT_EQ(data->gainAsDouble(), -2);
    EXPECT_TRUE(data->frequencyLockedAsBool());
    EXPECT_EQ(data->bandwidthUnitsAsEnum(), 1u);
    EXPECT_EQ(data->frequencyAsDouble(), 2000);
    EXPECT_EQ(data->bandwidthOctavesAsDouble(), 3);
    QList<uint> bits;
    for (const auto &p : posted) {
        bits << p.value("changes").toUInt();
        // The notification names the band as its notifier, which lets a listener tell who made the
        // change.
        EXPECT_EQ(p.value("notifier").value<pf::ObjectRef>(), b);
    }
    // Five accepted changes leave four notifications: the two gain changes appear as a single
    // 0x40, although the record holds the later value, -2. A lock or unit change also carries the
    // bit of its value: 0x104 is 0x100 with frequency, 0x208 is 0x200 with width.
    EXPECT_EQ(bits, (QList<uint>{0x40, 0x104, 0x208, 0xC}));
}

TEST(EqualizerBand, UnitsAndSymmetryFollowTheType)
{
    FakeEqualizer eq;
    // Types 0 and 6 are centred on their frequency and take the asked units and symmetry. The pass
    // and shelf types have a width set by the edge, so they stay at units 0 and not symmetric, and
    // the request is dropped without an error.
    const struct {
        int type;
        int askedUnits, units;
        bool symmetric;
    } cases[] = {
        {0, 2, 2, true}, {1, 2, 0, false}, {2, 1, 0, false}, {6, 1, 1, true}, {7, 2, 0, false}, {8, 1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const auto b = band(c.type, 1000, 1, &eq);
        b->setBandwidthUnits(c.askedUnits);
        EXPECT_EQ(b->bandwidthUnits(), c.units);
        b->setBandwidthSymmetric(true);
        EXPECT_EQ(b->bandwidthSymmetric(), c.symmetric);
    }
}

TEST(EqualizerBand, ABandFromADictionaryIsSetUpForItsTypeAndDrawsItsCurve)
{
    FakeEqualizer eq;
    const auto shelf = band(7, 200, 0, &eq, -9);
    ASSERT_TRUE(shelf->dspFilter());
    // A low shelf at 200 Hz applies its full -9 dB a decade below the corner and next to nothing
    // far above it, hence the different tolerances.
    EXPECT_NEAR(shelf->frequencyResponse(20), -9, 0.5);
    EXPECT_NEAR(shelf->frequencyResponse(10000), 0, 0.1);

    // Numbers that are not finite are left out; a type that is none has no filter.
    const auto odd =
        CVLEqualizerFilter::filterFromPList(QVariantMap{{"type", 14}, {"frequency", std::nan("")}, {"gain", 3.0}}, &eq);
    EXPECT_FALSE(odd->dspFilter());
    EXPECT_EQ(odd->frequency(), 20) << "kept in the equalizer's range";
    // A band with no filter draws a flat curve at 0 dB.
    EXPECT_EQ(odd->frequencyResponse(100), 0);

    const auto bandPass = band(5, 1000, 1, &eq, 4);
    EXPECT_FALSE(bandPass->gainSupported());
    EXPECT_FALSE(bandPass->dspFilter());
    float samples[4] = {1, 2, 3, 4};
    pf::AudioBufferList list;
    list.count = 1;
    // The list points at the local array and processing works in place, so the samples themselves
    // show whether a band touched the audio. The frame count passed must match the array's 4
    // entries.
    list.buffers[0].data = samples;
    // Type 5 has no filter, so both audio calls have to cope with a null one and pass the samples
    // through.
    eqFilterReset(bandPass.get());
    eqFilterProcess(bandPass.get(), &list, 4);
    EXPECT_EQ(samples[3], 4);

    // Bypass flattens the drawn curve as well as the audio path, though the filter itself still
    // exists.
    shelf->setBypass(true);
    EXPECT_EQ(shelf->frequencyResponse(20), 0);
    eqFilterProcess(shelf.get(), &list, 4);
    EXPECT_EQ(samples[0], 1) << "a bypassed band leaves the audio alone";
}

TEST(EqualizerBand, AReplacedFilterLivesUntilTheAudioThreadHasLeft)
{
    Store store;
    auto data = CVLEqualizerFilterData::createInContext(store.context);
    data->updateWithDictionary(QVariantMap{{"type", 7}, {"frequency", 200.0}, {"gain", 6.0}});
    const auto b = CVLEqualizerFilter::filterWithFilterData(data, nullptr);
    CVLDspFilter *running = b->dspFilter();
    // Stops the test here if there is no filter, since the pointer is dereferenced further down.
    ASSERT_TRUE(running);
    data->setTypeAsEnum(8);
    b->updateWithChanges(CVLEqualizerFilterChangeType);
    EXPECT_NE(b->dspFilter(), running);
    // The audio thread may still be inside the old one: it is still whole.
    EXPECT_EQ(running->design()->design(), pf::dsp::Design::ButterworthLowShelf);
    // Ends the life of retired filters, so the old pointer must not be used from here on. Call it
    // once the audio thread can no longer be inside one.
    b->releaseRetiredFilters();
    EXPECT_EQ(b->dspFilter()->design()->design(), pf::dsp::Design::ButterworthHighShelf);
}

TEST(EqualizerBand, TheIndexFollowsTheStoredPosition)
{
    Store store;
    auto data = CVLEqualizerFilterData::createInContext(store.context);
    const auto b = CVLEqualizerFilter::filterWithFilterData(data, nullptr);
    // A new record has no position, and the band answers kNotFound rather than 0, which would be a
    // valid first place.
    EXPECT_EQ(b->index(), CVLEqualizerFilter::kNotFound);
    data->setIndexAsNumber(qint64(3));
    // The band asks the record each time: no update call or event processing stands between the
    // write and the read.
    EXPECT_EQ(b->index(), 3u);
    data->setIndexAsNumber(QVariant());
    EXPECT_EQ(b->index(), CVLEqualizerFilter::kNotFound);
    (void)b->changeFilterData(nullptr, false); // whether anything changed is not the point: the index is
    // With no record at all the answer is the same as for a record without a position.
    EXPECT_EQ(b->index(), CVLEqualizerFilter::kNotFound);
}

} // namespace equalizerbandtest
} // namespace
