/*
 * Checks a position in an audio file that is held as seconds and as a frame number, tied together
 * by a rate. The first tests convert in both directions and pin down the special values: -1 for
 * unset, infinity and the largest frame for unbounded. The next ones record which keys are
 * announced when time, frame or rate is set, and compare positions under a narrow and a wide
 * tolerance. The last ones bind a location's time or rate to a property of another object and
 * check that changes arrive there and in copies until the binding ends or the location is
 * destroyed.
 */
#include "CVLAudioFileLocation.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMaxFrame = std::numeric_limits<int64_t>::max();

// Records every announcement of an observed object, in order.
class Recorder : public pf::Object {
public:
    // Order and repeats are kept, so comparing the whole list also catches a key announced twice
    // or in the wrong order.
    QStringList keys;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &, void *) override
    {
        keys << keyPath;
    }
    // Registers this recorder by plain pointer, so the tests call unwatch() with the same paths
    // while recorder and object both still exist.
    void watch(pf::Object &object, const QStringList &paths)
    {
        for (const QString &path : paths)
            EXPECT_TRUE(object.addObserver(this, path).ok());
    }
    void unwatch(pf::Object &object, const QStringList &paths)
    {
        for (const QString &path : paths)
            object.removeObserver(this, path);
    }
};

// An object with one observable value that may hold anything, null included.
class Source : public pf::Object {
    // Provides the declaration of classKeyTable(), whose definition follows the class.
    PF_KEY_TABLE
public:
    QVariant value() const { return m_value; }
    // The key announced here has to be the one registered in the table below, since bindings and
    // observers look the property up by that name.
    void setValue(QVariant v) { changeValue(u"value", m_value, std::move(v)); }

private:
    QVariant m_value;
};

const pf::KeyTable &Source::classKeyTable()
{
    // Built once, on the first call, on top of the parent's table so that inherited keys stay
    // reachable. The getter and setter make "value" usable as a key path.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable()).add("value", &Source::value, &Source::setValue);
    return table;
}

// Shared by watch() and unwatch() calls so that the same keys are registered and removed.
const QStringList kAllKeys{"time", "frame", "framesPerSecond"};

} // namespace

// Frames are time times rate, rounded to the nearest with halves going up: 3.25 s at 22050 is
// 71662.5 and gives 71663. Special values bypass the product: -1.0 at 8000 must give -1, not
// -8000, and 1e300 s must give the largest frame instead of overflowing.
TEST(CVLAudioFileLocation, TimeToFrameAtSeveralRates)
{
    struct Row {
        double rate;
        double time;
        int64_t frame;
    };
    const Row rows[] = {
        {44100, 1.0, 44100},        {44100, 0.0, 0},
        {44100, 10.5 / 44100, 11}, // half a frame past 10 rounds away from zero
        {44100, 10.49 / 44100, 10}, {48000, 2.5, 120000},
        {8000, 0.5 / 8000, 1},                                 // a half at the very start rounds up too
        {22050, 3.25, 71663},                                  // 71662.5 rounds up
        {44100, -1.0, -1},                                     // unset stays unset at any rate
        {8000, -1.0, -1},           {44100, kInf, kMaxFrame},  // unbounded
        {48000, kInf, kMaxFrame},   {44100, 1e300, kMaxFrame}, // past the largest frame is unbounded too
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate << " time " << row.time);
        auto location = CVLAudioFileLocation::locationWithTime(row.time, row.rate);
        EXPECT_EQ(location->frame(), row.frame);
        EXPECT_EQ(location->framesPerSecond(), row.rate);
        // The time is kept as given and not recomputed from the rounded frame: 10.5 / 44100 stays
        // exact although its frame is 11.
        EXPECT_EQ(location->time(), row.time);
    }
}

// Time is frame divided by rate, so 24000 at 48000 gives 0.5. Frame -1 must become -1.0 rather
// than a tiny negative time, and the largest frame must become infinity.
TEST(CVLAudioFileLocation, FrameToTimeAtSeveralRates)
{
    struct Row {
        double rate;
        int64_t frame;
        double time;
    };
    const Row rows[] = {
        {44100, 22050, 0.5}, {48000, 24000, 0.5}, {44100, 0, 0.0},          {96000, 1, 1.0 / 96000},
        {44100, -1, -1.0},   {48000, -1, -1.0},   {44100, kMaxFrame, kInf}, {8000, kMaxFrame, kInf},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate << " frame " << row.frame);
        auto location = CVLAudioFileLocation::locationWithFrame(row.frame, row.rate);
        EXPECT_EQ(location->time(), row.time);
        EXPECT_EQ(location->frame(), row.frame);
        // And back: the time gives the same frame.
        EXPECT_EQ(CVLAudioFileLocation::frameForTime(location->time(), row.rate), row.frame);
    }
}

TEST(CVLAudioFileLocation, StartsUnsetAndDescribesItself)
{
    auto location = CVLAudioFileLocation::location();
    EXPECT_EQ(location->time(), -1.0);
    EXPECT_EQ(location->frame(), -1);
    // A location made without a rate starts at 44100, which later tests rely on when they leave
    // the rate out.
    EXPECT_EQ(location->framesPerSecond(), 44100.0);
    EXPECT_FALSE(location->isSet());
    location->setTime(1.5);
    // The text holds the time with six decimals and then the frame, here 1.5 * 44100 = 66150.
    EXPECT_EQ(location->description(), "1.500000 (66150)");
    EXPECT_TRUE(location->isSet());
}

// The time stays fixed and the frame is worked out again, so 1.0 s moves from frame 44100 to
// 48000. Where the frame comes out the same, as for unset, unbounded or zero times, only the rate
// may be announced.
TEST(CVLAudioFileLocation, RateChangesKeepTheTime)
{
    struct Row {
        const char *name;
        double time;
        double newRate;
        int64_t frame;
        QStringList announced;
    };
    const Row rows[] = {
        {"set time", 1.0, 48000, 48000, {"framesPerSecond", "frame"}},
        {"unset", -1.0, 48000, -1, {"framesPerSecond"}},
        {"unbounded", kInf, 48000, kMaxFrame, {"framesPerSecond"}},
        {"same rate", 1.0, 44100, 44100, {}},
        {"zero time", 0.0, 8000, 0, {"framesPerSecond"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto location = CVLAudioFileLocation::locationWithTime(row.time);
        auto recorder = std::make_shared<Recorder>();
        recorder->watch(*location, kAllKeys);
        location->setFramesPerSecond(row.newRate);
        EXPECT_EQ(location->time(), row.time);
        EXPECT_EQ(location->frame(), row.frame);
        EXPECT_EQ(location->framesPerSecond(), row.newRate);
        // Both lists are sorted because the order of the two announcements is not part of what is
        // checked; a repeated key would still fail.
        QStringList sorted = recorder->keys;
        QStringList expected = row.announced;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected);
        recorder->unwatch(*location, kAllKeys);
    }
}

TEST(CVLAudioFileLocation, AnnouncesOnlyRealChanges)
{
    auto location = CVLAudioFileLocation::location();
    auto recorder = std::make_shared<Recorder>();
    recorder->watch(*location, kAllKeys);

    location->setTime(2.0);
    // Here the order does matter: the time is announced before the frame.
    EXPECT_EQ(recorder->keys, (QStringList{"time", "frame"}));
    recorder->keys.clear();
    location->setTime(2.0);
    // Frame 88200 is 2.0 s at 44100, so setting it changes neither value.
    location->setFrame(88200);
    EXPECT_TRUE(recorder->keys.isEmpty()) << recorder->keys.join(',').toStdString();

    // A time that moves within one frame changes the time only.
    location->setTime(2.0 + 0.1 / 44100);
    // The step is a tenth of a frame: 88200.1 still rounds to 88200.
    EXPECT_EQ(recorder->keys, QStringList{"time"});
    recorder->keys.clear();

    // Both stored at once: only what differs.
    location->doSetTime(location->time(), 5);
    // doSetTime() takes both values as they are, without deriving one from the other, so frame 5
    // is stored beside a time of about 2 s.
    EXPECT_EQ(recorder->keys, QStringList{"frame"});
    recorder->keys.clear();

    // A time that is no number is always a change.
    location->setTime(std::nan(""));
    location->setTime(std::nan(""));
    // NaN is unequal even to itself, so setting it a second time counts as a change again. Its
    // frame is -1, as for an unset time.
    EXPECT_EQ(recorder->keys.count("time"), 2);
    EXPECT_EQ(location->frame(), -1);
    recorder->unwatch(*location, kAllKeys);
}

// The rows bracket two tolerances without touching their limits: a gap of 0.00005 is equal and
// 0.0002 is not, while 0.0999 is still similar and 0.2 is not.
TEST(CVLAudioFileLocation, EqualitySimilarityAndHashAroundTheirTolerances)
{
    struct Row {
        double a;
        double b;
        bool equal;
        bool similar;
        std::weak_ordering order;        // a compared with b
        std::weak_ordering similarOrder; // the same with the wide tolerance
    };
    using O = std::weak_ordering;
    // In every row an ordering is equivalent exactly where the matching flag is true, so
    // comparison and equality must use the same tolerance. Unset has no special rank: -1.0 simply
    // sorts below 0.0.
    const Row rows[] = {
        {1.0, 1.0, true, true, O::equivalent, O::equivalent},
        {1.0, 1.00005, true, true, O::equivalent, O::equivalent},
        {1.00005, 1.0, true, true, O::equivalent, O::equivalent},
        {1.0, 1.0002, false, true, O::less, O::equivalent},
        {1.0002, 1.0, false, true, O::greater, O::equivalent},
        {1.0, 1.05, false, true, O::less, O::equivalent},
        {1.0, 1.0999, false, true, O::less, O::equivalent},
        {1.0, 1.2, false, false, O::less, O::less},
        {1.2, 1.0, false, false, O::greater, O::greater},
        {-1.0, 0.0, false, false, O::less, O::less},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " vs " << row.b);
        auto a = CVLAudioFileLocation::locationWithTime(row.a);
        auto b = CVLAudioFileLocation::locationWithTime(row.b);
        EXPECT_EQ(a->isEqual(b.get()), row.equal);
        EXPECT_EQ(a->isSimilar(*b), row.similar);
        EXPECT_TRUE(a->compare(*b) == row.order);
        EXPECT_TRUE(a->compareSimilar(*b) == row.similarOrder);
    }

    auto location = CVLAudioFileLocation::locationWithTime(12.9);
    EXPECT_FALSE(location->isEqual(nullptr));
    // An object of another class must compare unequal rather than be read as a location.
    EXPECT_FALSE(location->isEqual(std::make_shared<Source>().get()));

    struct HashRow {
        double time;
        uint64_t hash;
    };
    // The hash is the time cut to whole seconds, so 12.9 gives 12. Unset gives 0, and infinity,
    // which has no whole part to convert, gives the largest value.
    const HashRow hashes[] = {{12.9, 12}, {0.99, 0}, {3.0, 3}, {-1.0, 0}, {kInf, std::numeric_limits<uint64_t>::max()}};
    for (const HashRow &row : hashes) {
        SCOPED_TRACE(testing::Message() << "hash of " << row.time);
        EXPECT_EQ(CVLAudioFileLocation::locationWithTime(row.time)->hash(), row.hash);
    }
}

TEST(CVLAudioFileLocation, FollowsAnotherObjectsTime)
{
    auto source = std::make_shared<Source>();
    source->setValue(12.5);
    auto location = CVLAudioFileLocation::locationWithTimeFromObject(source, "value");
    EXPECT_EQ(location->time(), 12.5); // taken at once
    // 12.5 s * 44100 = 551250, so the frame is derived from a bound time just as from one that was
    // set.
    EXPECT_EQ(location->frame(), 551250);
    EXPECT_EQ(location->timeObject(), source);
    EXPECT_EQ(location->timeKeyPath(), "value");
    ASSERT_TRUE(location->timeKvo());

    auto recorder = std::make_shared<Recorder>();
    recorder->watch(*location, kAllKeys);
    source->setValue(13);
    EXPECT_EQ(location->time(), 13.0);
    // A value arriving through the binding is announced like a direct setTime(), time first.
    EXPECT_EQ(recorder->keys, (QStringList{"time", "frame"}));

    // A copy follows the same property.
    auto copy = location->copy();
    EXPECT_EQ(copy->time(), 13.0);
    EXPECT_EQ(copy->timeObject(), source);

    // A null value reads as 0.
    source->setValue(pf::nullVariant());
    // A null value is taken as the start of the file and does not make the location unset, which
    // would read -1.0.
    EXPECT_EQ(location->time(), 0.0);
    EXPECT_EQ(copy->time(), 0.0);
    // Puts 13 back so that the time kept after unbinding can be told from the 0 just tested.
    source->setValue(13);

    // Binding again to the same property changes nothing.
    const auto kvo = location->timeKvo();
    location->setTimeObject(source, "value");
    // The same observation object shows that the binding was left in place, not removed and made
    // anew.
    EXPECT_EQ(location->timeKvo(), kvo);

    // Unbinding stops following and keeps the last time.
    location->setTimeObject(nullptr, QString());
    EXPECT_FALSE(location->timeKvo());
    EXPECT_FALSE(location->timeObject());
    source->setValue(20);
    EXPECT_EQ(location->time(), 13.0);
    // The copy holds a binding of its own, so unbinding the original does not stop it.
    EXPECT_EQ(copy->time(), 20.0);

    // A missing key path only stops the following.
    copy->setTimeObject(source, QString());
    source->setValue(21);
    // Without a key path there is nothing to follow even though an object is given, so 21 does not
    // arrive and 20 remains.
    EXPECT_EQ(copy->time(), 20.0);
    recorder->unwatch(*location, kAllKeys);
}

TEST(CVLAudioFileLocation, FollowsAnotherObjectsRate)
{
    auto source = std::make_shared<Source>();
    source->setValue(48000);
    auto location = CVLAudioFileLocation::locationWithTime(1.0);
    location->setFramesPerSecondObject(source, "value");
    EXPECT_EQ(location->framesPerSecond(), 48000.0);
    // The time of 1.0 s is kept when the bound rate arrives, so in this test the frame always
    // equals the rate.
    EXPECT_EQ(location->frame(), 48000);
    EXPECT_EQ(location->time(), 1.0);

    auto copy = location->copy();
    EXPECT_EQ(copy->framesPerSecond(), 48000.0);
    EXPECT_EQ(copy->frame(), 48000);

    // A missing rate falls back to the default rate.
    source->setValue(QVariant());
    // An invalid value cannot serve as a rate, so the default of 44100 takes over, unlike a bound
    // time, where null reads as 0.
    EXPECT_EQ(location->framesPerSecond(), 44100.0);
    EXPECT_EQ(copy->frame(), 44100);
    source->setValue(96000);
    EXPECT_EQ(copy->frame(), 96000);

    location->setFramesPerSecondObject(nullptr, QString());
    source->setValue(8000);
    // Unbinding keeps the last rate received, while the copy goes on to 8000 through its own
    // binding.
    EXPECT_EQ(location->framesPerSecond(), 96000.0);
    EXPECT_EQ(copy->framesPerSecond(), 8000.0);
}

TEST(CVLAudioFileLocation, DestroyedBoundLocationStopsObserving)
{
    auto source = std::make_shared<Source>();
    source->setValue(1.0);
    {
        // The location is never unbound by hand, so its destruction at the end of the block has to
        // remove the observer from the source.
        auto location = CVLAudioFileLocation::locationWithTimeFromObject(source, "value");
        EXPECT_EQ(location->time(), 1.0);
    }
    source->setValue(2.0); // no observer left: must not reach a freed location
    EXPECT_EQ(source->value().toDouble(), 2.0);
}
