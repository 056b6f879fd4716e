/*
 * Tests the audio mark record: how marks compare, how its setters round, trim and clamp values,
 * and how links, flags and labels follow a change. mark() and song() write primitive values, so a
 * case can start from a state that the setters would alter; the code under test is then reached
 * through a setter, setValueForKey or a method, and the outcome read back as a primitive, a typed
 * value or a count of announcements. Chain builds linked marks for the sorting tests. Tables
 * usually make a fresh Store per row, so that rows cannot influence one another.
 */
#include "CVLAudioMark.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "NotificationCenter.h"
#include "QtPrinters.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace recordtest;

namespace {

// Makes a mark from primitive values, past the rules of the setters. That allows states a setter
// would not leave, such as a position mark with a loop end or a mark of type 7. Without loopTime
// the mark has no loop end.
CVLAudioMarkRef mark(Store &store, int type, double time, const QVariant &loopTime = {})
{
    auto m = CVLAudioMark::createInContext(store.context);
    EXPECT_OK(m->setPrimitiveValueForKey("audioMarkType", type));
    EXPECT_OK(m->setPrimitiveValueForKey("time", time));
    EXPECT_OK(m->setPrimitiveValueForKey("loopTime", loopTime));
    return m;
}

std::shared_ptr<CVLMediaItemLocalData> song(Store &store, const QVariant &start, const QVariant &end)
{
    auto s = store.insert<CVLMediaItemLocalData>();
    EXPECT_OK(s->setPrimitiveValueForKey("playbackStartTime", start));
    EXPECT_OK(s->setPrimitiveValueForKey("playbackEndTime", end));
    return s;
}

} // namespace

TEST(AudioMark, OrderByTimeWithinToleranceThenTypeThenLoopEnd)
{
    struct Side {
        int type;
        double time;
        QVariant loopTime;
    };
    struct Case {
        const char *what;
        Side a, b;
        int expected;
    };
    // Times 0.00005 apart still count as simultaneous, while 0.001 apart do not. In the first row
    // 10.00005 and 10.0 tie, so type 2 sorts behind type 1. Loop ends have a tolerance as well and
    // decide between two loops: 12.0 and 12.00009 are equal.
    const Case cases[] = {
        {"times 0.00005 apart count as equal: type decides", {2, 10.00005, {}}, {1, 10.0, 11.0}, 1},
        {"times 0.001 apart: time decides over type", {3, 10.0, {}}, {1, 10.001, 12.0}, -1},
        {"loop before position at one time", {1, 10.0, 12.0}, {2, 10.0, {}}, -1},
        {"two loops at one time: earlier end first", {1, 10.0, 12.0}, {1, 10.0, 11.0}, 1},
        {"two loops whose ends are within tolerance are equal", {1, 10.0, 12.0}, {1, 10.0, 12.00009}, 0},
        {"two positions at one time are equal", {2, 5.0, {}}, {2, 5.00001, {}}, 0},
        {"a mark without time reads 0", {2, 0.0, {}}, {3, 0.5, {}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto a = mark(store, c.a.type, c.a.time, c.a.loopTime);
        auto b = mark(store, c.b.type, c.b.time, c.b.loopTime);
        EXPECT_EQ(a->compare(*b), c.expected);
        // Swapping the sides has to turn the sign round, or sorting would depend on the order in
        // which marks are compared; 0 stays 0. compareBackwards() gives that same reversed result.
        EXPECT_EQ(b->compare(*a), -c.expected);
        EXPECT_EQ(a->compareBackwards(*b), -c.expected);
    }
}

TEST(AudioMark, DelayAndChangePeriodRoundToTenthsAndAlwaysAnnounce)
{
    struct Case {
        QVariant value;
        double stored;
    };
    // Rounding is to whole tenths with halves away from zero. 0.25 becomes three tenths, and 3 *
    // 0.1 in doubles is 0.30000000000000004, hence the long literal. 0.15 goes down to 0.1,
    // because the nearest double lies just below 0.15. An invalid value is stored as 0.
    const Case cases[] = {{0.25, 0.30000000000000004}, {0.15, 0.1}, {-0.25, -0.30000000000000004}, {4.96, 5.0},
                          {QVariant(), 0.0},           {2.0, 2.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        Store store;
        auto m = mark(store, 2, 1.0);
        auto seen = Announcements::watch(m, {"delayTime", "changePeriod"});
        m->setDelayTime(c.value);
        EXPECT_OK(m->setValueForKey("changePeriod", c.value));
        EXPECT_EQ(m->delayTime().toDouble(), c.stored);
        EXPECT_EQ(m->changePeriodAsInterval(), c.stored);
        // Sets the value a second time. Nothing changes, yet delayTime is announced again, which
        // gives the two announcements expected below against one for changePeriod, set only once.
        m->setDelayTime(c.value);
        EXPECT_EQ(seen->count("delayTime"), 2);
        EXPECT_EQ(seen->count("changePeriod"), 1);
    }
}

TEST(AudioMark, LabelsAreTrimmedAndShortLabelsEqualToTheIndexAreNotStored)
{
    struct Case {
        const char *what;
        int type;
        qint64 index;
        QString label, shortLabel;
        QVariant storedLabel, storedShortLabel;
        QString shown, shownShort, shownLong;
    };
    // An empty {} means that nothing is stored. The short label falls back to the index when none
    // is stored: with index 3, the text " 3 " is trimmed to 3, equals the index and is left out,
    // yet 3 is shown. A skip mark shows no short label even with X stored, and its long label then
    // begins with the index, as in 4 - Intro.
    const Case cases[] = {
        {"plain labels", 1, 2, "Chorus", "C", "Chorus", "C", "Chorus", "C", "C - Chorus"},
        {"trimmed", 2, 1, "  Verse\n", "\tV ", "Verse", "V", "Verse", "V", "V - Verse"},
        {"blank label shows the type", 1, 3, "   ", "", {}, {}, "Loop Mark", "3", "3 - Loop Mark"},
        {"short label equal to the index", 2, 3, "Bridge", " 3 ", "Bridge", {}, "Bridge", "3", "3 - Bridge"},
        {"skip has no short label", 3, 4, "Intro", "X", "Intro", "X", "Intro", "", "4 - Intro"},
        {"label kept as given", 2, 1, "50% [a]*", "", "50% [a]*", {}, "50% [a]*", "1", "1 - 50% [a]*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto m = mark(store, c.type, 1.0, c.type == 1 ? QVariant(2.0) : QVariant());
        // The index comes first, because a short label is measured against the index the mark has
        // at the moment it is set.
        m->setIndex(c.index);
        m->setLabel(c.label);
        EXPECT_OK(m->setValueForKey("shortLabel", c.shortLabel));
        EXPECT_EQ(m->primitiveValueForKey("label"), c.storedLabel);
        EXPECT_EQ(m->primitiveValueForKey("shortLabel"), c.storedShortLabel);
        EXPECT_EQ(m->audioMarkLabel(), c.shown);
        EXPECT_EQ(m->audioMarkShortLabel(), c.shownShort);
        EXPECT_EQ(m->audioMarkLongLabel(), c.shownLong);
    }
}

TEST(AudioMark, IndexAndTypeChangesRefreshTheLabelsShown)
{
    Store store;
    auto m = mark(store, 2, 1.0);
    m->setIndex(5);
    EXPECT_EQ(m->audioMarkShortLabel(), "5");
    EXPECT_EQ(m->audioMarkLongLabel(), "5 - Position Mark");
    m->setIndex(-3);
    EXPECT_EQ(m->index(), 0);
    m->setIndex(7);
    m->setType(CVLAudioMarkTypeSkip);
    EXPECT_EQ(m->audioMarkLabel(), "Skip Mark");
    EXPECT_TRUE(m->audioMarkShortLabel().isNull());
    EXPECT_EQ(m->audioMarkLongLabel(), "7 - Skip Mark");
    // A type out of range is taken as 0 rather than refused. The index is untouched, so with the
    // skip type gone the short label shows 7 again.
    m->setType(9);
    EXPECT_EQ(m->type(), 0);
    EXPECT_EQ(m->audioMarkLabel(), "Undefined");
    EXPECT_EQ(m->audioMarkShortLabel(), "7");
    m->setType(-1);
    EXPECT_EQ(m->type(), 0);
}

TEST(AudioMark, ChangeBitsAndTheirBooleanMirrorsStayInStep)
{
    Store store;
    auto m = mark(store, 2, 1.0);
    auto seen = Announcements::watch(m, {"changeFlags", "changeFlagTempo", "changeFlagFileGain", "changeFlagPitch",
                                         "changeIncremental", "changeIncrementalPitch"});
    // Tempo is bit 1 and file gain bit 8, together 9. The pitch flag is off before and after, so
    // it is not announced.
    m->setChangeFlagsAsBits(CVLAudioMarkChangeFlagTempo | CVLAudioMarkChangeFlagFileGain);
    EXPECT_TRUE(m->changeFlagTempo().toBool());
    EXPECT_TRUE(m->changeFlagFileGain().toBool());
    EXPECT_FALSE(m->changeFlagPitch().toBool());
    EXPECT_EQ(seen->count("changeFlags"), 1);
    EXPECT_EQ(seen->count("changeFlagTempo"), 1);
    EXPECT_EQ(seen->count("changeFlagPitch"), 0);

    // The same bit set again announces nothing.
    m->setChangeFlagsAsBits(9);
    EXPECT_EQ(seen->count("changeFlags"), 1);

    struct Step {
        const char *key;
        bool on;
        quint64 flags;
    };
    // The flags column is a running sum. From 9, pitch adds 2 (11), tempo off takes 1 (10), line
    // gain adds 32 (42), line pan 16 (58), file pan 4 (62), and file gain off takes 8 (54). Tempo
    // is already off in the last step.
    const Step steps[] = {{"changeFlagPitch", true, 11},    {"changeFlagTempo", false, 10},
                          {"changeFlagLineGain", true, 42}, {"changeFlagLinePan", true, 58},
                          {"changeFlagFilePan", true, 62},  {"changeFlagFileGain", false, 54},
                          {"changeFlagTempo", false, 54}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_OK(m->setValueForKey(s.key, s.on));
        EXPECT_EQ(m->changeFlagsAsBits(), s.flags);
        EXPECT_EQ(m->valueForKey(s.key).valueOr(QVariant()).toBool(), s.on);
    }
    EXPECT_EQ(seen->count("changeFlags"), 7); // the last step changed nothing

    m->setChangeIncrementalPitch(true);
    EXPECT_EQ(m->changeIncrementalAsBits(), 2u);
    // Replaces both bits at once: tempo is bit 1, pitch bit 2. Pitch goes off with this, so it has
    // been announced twice, once for on and once for off.
    m->setChangeIncrementalAsBits(1);
    EXPECT_TRUE(m->changeIncrementalTempo().toBool());
    EXPECT_FALSE(m->changeIncrementalPitch().toBool());
    EXPECT_EQ(seen->count("changeIncrementalPitch"), 2);
}

TEST(AudioMark, TimesStayWithinTheSongAndLoopEndsBehindTheirStart)
{
    enum Setter { Time, LoopTime };
    struct Case {
        const char *what;
        int type;
        QVariant start, end;
        double time;
        QVariant loopTime;
        Setter setter;
        QVariant value;
        double timeAfter;
        QVariant loopTimeAfter;
    };
    // Times are clamped to the song and loop ends to the time of their mark. With a song from 5 to
    // 100, a time of 2 becomes 5 and 150 becomes 100. A loop from 10 to 20 whose start moves to 30
    // takes its end along to 30, so it has length zero instead of running backwards. Missing
    // values follow the same path: no time means 0, which is then raised to the start at 3.
    const Case cases[] = {
        {"below the playback start", 2, 5.0, 100.0, 20, {}, Time, 2.0, 5.0, {}},
        {"above the playback end", 2, 5.0, 100.0, 20, {}, Time, 150.0, 100.0, {}},
        {"loop start past its end takes the end along", 1, 0.0, 100.0, 10, 20.0, Time, 30.0, 30.0, 30.0},
        {"loop start before its end leaves it", 1, 0.0, 100.0, 10, 20.0, Time, 15.0, 15.0, 20.0},
        {"position needs no loop end", 2, 0.0, 100.0, 10, {}, Time, 30.0, 30.0, {}},
        {"no playback end yet: no upper limit", 2, 0.0, {}, 10, {}, Time, 500.0, 500.0, {}},
        {"missing time stores 0 (raised to the start)", 2, 3.0, 100.0, 10, {}, Time, {}, 3.0, {}},
        {"loop end before the start is raised to it", 1, 0.0, 100.0, 10, 20.0, LoopTime, 5.0, 10.0, 10.0},
        {"loop end above the playback end", 1, 0.0, 100.0, 10, 20.0, LoopTime, 120.0, 10.0, 100.0},
        {"no loop end given: a loop of zero length", 1, 0.0, 100.0, 10, 20.0, LoopTime, {}, 10.0, 10.0},
        {"a position keeps no loop end", 2, 0.0, 100.0, 10, {}, LoopTime, 40.0, 10.0, {}},
        {"a skip keeps no loop end", 3, 0.0, 100.0, 10, {}, LoopTime, 40.0, 10.0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto s = song(store, c.start, c.end);
        auto m = mark(store, c.type, c.time, c.loopTime);
        EXPECT_OK(m->setMediaItemLocalData(s));
        if (c.setter == Time)
            m->setTime(c.value);
        else
            EXPECT_OK(m->setValueForKey("loopTime", c.value));
        EXPECT_EQ(m->timeAsInterval(), c.timeAfter);
        EXPECT_EQ(m->loopTime(), c.loopTimeAfter);
    }
}

TEST(AudioMark, TheCurrentLoopFollowsItsMarks)
{
    Store store;
    auto s = song(store, 0.0, 100.0);
    auto loop = mark(store, 1, 10.0, 20.0);
    EXPECT_OK(loop->setMediaItemLocalData(s));
    // With a loop mark as loop A, the song takes both positions from this one mark: A from its
    // time, B from its loop end.
    EXPECT_OK(loop->setMildLoopA(s));
    loop->setTimeAsInterval(12.0);
    EXPECT_EQ(s->primitiveValueForKey("loopPositionA").toDouble(), 12.0);
    loop->setLoopTimeAsInterval(30.0);
    EXPECT_EQ(s->primitiveValueForKey("loopPositionB").toDouble(), 30.0);

    auto end = mark(store, 2, 50.0);
    EXPECT_OK(end->setMediaItemLocalData(s));
    // A separate position mark as loop B gives position B by its time instead, 60 here.
    EXPECT_OK(end->setMildLoopB(s));
    end->setTimeAsInterval(60.0);
    EXPECT_EQ(s->primitiveValueForKey("loopPositionB").toDouble(), 60.0);
}

TEST(AudioMark, TypeChangeClearsTheLoopEndOfNonLoops)
{
    struct Case {
        int type;
        bool keepsLoopEnd;
    };
    // Type 0 keeps the loop end as type 1 does; 2, 3 and 4 lose it. canSegue() draws another line:
    // of these types it holds for 1 and 2.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{4, false}, Case{0, true}}) {
        SCOPED_TRACE(c.type);
        Store store;
        auto m = mark(store, 1, 10.0, 20.0);
        m->setType(c.type);
        EXPECT_EQ(m->loopTime().isValid(), c.keepsLoopEnd);
        EXPECT_EQ(m->canSegue(), c.type == 1 || c.type == 2);
    }
}

namespace {

// A song with marks at the given times, chained and numbered in that order.
struct Chain {
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<CVLAudioMarkRef> marks;

    // Numbers the marks from 1 in the order given, which need not be by rising time. Only the
    // previous link is set here, and walk() relies on the relation to fill in the next link on the
    // other side.
    Chain(Store &store, std::initializer_list<double> times)
    {
        song = store.insert<CVLMediaItemLocalData>();
        CVLAudioMarkRef previous;
        qint64 i = 1;
        for (double t : times) {
            auto m = mark(store, 2, t);
            EXPECT_OK(m->setMediaItemLocalData(song));
            m->setIndex(i++);
            if (previous) {
                EXPECT_OK(m->setPreviousAudioMark(previous));
            }
            marks.append(m);
            previous = m;
        }
    }
    // The chain from its first mark: each mark's time and index.
    QList<std::pair<double, qint64>> walk() const
    {
        // The first mark made may have moved, so this goes back to the true head before following
        // the next links. Both directions of the chain are used that way, and a break in either
        // shows in the list.
        CVLAudioMarkRef first = marks.first();
        while (first->previousAudioMark())
            first = first->previousAudioMark();
        QList<std::pair<double, qint64>> out;
        for (auto m = first; m; m = m->nextAudioMark())
            out.append({m->timeAsInterval(), m->index()});
        return out;
    }
};

} // namespace

TEST(AudioMark, CheckSortedIndexSwapsWithOneNeighbourOrResortsTheSong)
{
    using Walk = QList<std::pair<double, qint64>>;
    // moved indexes Chain::marks from 0, and the marks start at 10, 20, 30 and 40 with indices 1
    // to 4. result is the index the mark had before the call: moving marks[1] from 20 to 5 swaps
    // it to the front with index 1, yet 2 is returned. Passing more than one neighbour sorts the
    // whole song and returns the largest qint64.
    struct Case {
        const char *what;
        int moved;
        double to;
        qint64 result;
        Walk chain;
    };
    const qint64 resorted = std::numeric_limits<qint64>::max();
    const Case cases[] = {
        {"still in place", 1, 15, 2, {{10, 1}, {15, 2}, {30, 3}, {40, 4}}},
        {"past its only earlier neighbour", 1, 5, 2, {{5, 1}, {10, 2}, {30, 3}, {40, 4}}},
        {"past one earlier neighbour", 2, 15, 3, {{10, 1}, {15, 2}, {20, 3}, {40, 4}}},
        {"past one later neighbour", 1, 35, 2, {{10, 1}, {30, 2}, {35, 3}, {40, 4}}},
        {"past the last mark", 2, 50, 3, {{10, 1}, {20, 2}, {40, 3}, {50, 4}}},
        {"over two earlier marks", 3, 5, resorted, {{5, 1}, {10, 2}, {20, 3}, {30, 4}}},
        {"over two later marks", 0, 35, resorted, {{20, 1}, {30, 2}, {35, 3}, {40, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        Chain chain(store, {10, 20, 30, 40});
        auto m = chain.marks[c.moved];
        // Set as a primitive so that the chain still has its old order when checkSortedIndex() is
        // called.
        EXPECT_OK(m->setPrimitiveValueForKey("time", c.to));
        EXPECT_EQ(m->checkSortedIndex(), c.result);
        EXPECT_EQ(chain.walk(), c.chain);
    }
}

TEST(AudioMark, SortedMarksOfASongAreNumberedAndChainedInBothDirections)
{
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        Store store;
        Chain chain(store, {30, 10, 40, 20});
        const QList<CVLAudioMarkRef> sorted = CVLAudioMark::sortedAudioMarksOfSong(*chain.song, ascending);
        EXPECT_EQ(sorted.size(), 4);
        if (!sorted.isEmpty()) {
            EXPECT_EQ(sorted.first()->timeAsInterval(), ascending ? 10 : 40);
        }
        // The direction affects the returned list alone. In both runs the marks are numbered and
        // linked by rising time, so marks[1], at 10, ends up first and marks[2], at 40, last.
        EXPECT_EQ(chain.walk(), (QList<std::pair<double, qint64>>{{10, 1}, {20, 2}, {30, 3}, {40, 4}}));
        EXPECT_EQ(chain.marks[1]->previousAudioMark(), nullptr);
        EXPECT_EQ(chain.marks[2]->nextAudioMark(), nullptr);
        EXPECT_EQ(chain.marks[1]->audioMarkShortLabel(), "1");
    }
}

TEST(AudioMark, DictionaryRoundTripAndUndecidedTypes)
{
    Store store;
    auto m = mark(store, 1, 10.0, 20.0);
    m->setLabel("Chorus");
    m->setUuid("uuid-1");
    // 3 is tempo plus pitch. The dictionary carries these bits but not the flags derived from
    // them, so the pitch flag of the copy has to be worked out anew from changeFlags.
    m->setChangeFlagsAsBits(3);
    m->changePlaybackParams()->setTempo(12.0);
    const QVariantMap d = m->asDictionary();
    EXPECT_EQ(d.value("label"), "Chorus");
    EXPECT_EQ(d.value("loopTime").toDouble(), 20.0);
    EXPECT_EQ(d.value("changePlaybackParams").toMap().value("tempo").toDouble(), 12.0);
    EXPECT_FALSE(d.contains("audioMarkLabel")); // derived values stay out
    EXPECT_FALSE(d.contains("changeFlagTempo"));

    auto copy = CVLAudioMark::createInContext(store.context);
    copy->updateFromDictionary(d);
    EXPECT_EQ(copy->type(), CVLAudioMarkTypeLoop);
    EXPECT_EQ(copy->loopTimeAsInterval(), 20.0);
    EXPECT_EQ(copy->uuid(), "uuid-1");
    EXPECT_TRUE(copy->changeFlagPitch().toBool());
    EXPECT_EQ(copy->changePlaybackParams()->tempo().toDouble(), 12.0);
    EXPECT_EQ(copy->audioMarkLabel(), "Chorus");

    struct Case {
        const char *what;
        QVariantMap dictionary;
        int type;
        QVariant loopTime;
    };
    // Type 0 is settled by the loop end: 4.0 makes the mark a loop, none makes it a position. A
    // stated type 2 wins over the loop end, which is dropped.
    const Case cases[] = {
        {"type 0 with a loop end imports as a loop", {{"audioMarkType", 0}, {"time", 1.0}, {"loopTime", 4.0}}, 1, 4.0},
        {"type 0 without one as a position", {{"audioMarkType", 0}, {"time", 1.0}}, 2, {}},
        {"no type at all as a position", {{"time", 1.0}}, 2, {}},
        {"a position keeps no loop end", {{"audioMarkType", 2}, {"time", 1.0}, {"loopTime", 4.0}}, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto target = mark(store, 2, 0.0);
        target->setUuid("keep-me");
        target->updateFromDictionary(c.dictionary);
        EXPECT_EQ(target->type(), c.type);
        EXPECT_EQ(target->loopTime(), c.loopTime);
        EXPECT_EQ(target->uuid(), "keep-me"); // a dictionary without uuid keeps the mark's own
        EXPECT_TRUE(target->changePlaybackParams());
    }
    // The short label is judged against the index the mark had, not the one
    // the same dictionary brings.
    auto moved = mark(store, 2, 0.0);
    // The fresh mark does not have index 3 yet, so the short label 3 differs from it and is
    // stored, although sortedIndex becomes 3 in the same call.
    moved->updateFromDictionary(
        QVariantMap{{"audioMarkType", 2}, {"time", 1.0}, {"shortLabel", "3"}, {"sortedIndex", 3}});
    EXPECT_EQ(moved->primitiveValueForKey("shortLabel"), QVariant(QStringLiteral("3")));
    EXPECT_EQ(moved->primitiveValueForKey("sortedIndex").toLongLong(), 3);
    // Anything but a dictionary is ignored.
    copy->updateFromDictionary(QVariant(QStringLiteral("not a dictionary")));
    EXPECT_EQ(copy->uuid(), "uuid-1");
}

TEST(AudioMark, LoadingRebuildsDerivedValuesAndRepairsUuidAndLoopEnd)
{
    Store store;
    auto m = mark(store, 2, 10.0);
    (void)m->setPrimitiveValueForKey("loopTime", 20.0); // left behind by an older version
    // 6 is pitch (2) plus file pan (4), without tempo (1). These values are set past the setters,
    // so the flags checked after reloading have to be worked out during the load.
    EXPECT_OK(m->setPrimitiveValueForKey("changeFlags", 6));
    EXPECT_OK(m->setPrimitiveValueForKey("changeIncremental", 2));
    EXPECT_OK(m->setPrimitiveValueForKey("sortedIndex", 4));
    EXPECT_OK(m->setPrimitiveValueForKey("label", "Solo"));
    auto loaded = store.reloaded(m);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->uuid().isEmpty());
    EXPECT_FALSE(loaded->loopTime().isValid());
    EXPECT_TRUE(loaded->changeFlagPitch().toBool());
    EXPECT_TRUE(loaded->changeFlagFilePan().toBool());
    EXPECT_FALSE(loaded->changeFlagTempo().toBool());
    EXPECT_TRUE(loaded->changeIncrementalPitch().toBool());
    EXPECT_EQ(loaded->audioMarkLongLabel(), "4 - Solo");
}

TEST(AudioMark, ObservationKeysAnnounceTheirMembers)
{
    struct Case {
        const char *key;
        const char *changed;
        QVariant value;
        bool announced;
    };
    // A group key is announced when one of its member keys changes. The same key can belong to one
    // group and not another: time is in engineKVOs but not in segueKVOs, and loopRepeatCount in
    // segueKVOs but not in uiKVOs.
    const Case cases[] = {
        {"uiKVOs", "label", "Intro", true},
        {"uiKVOs", "textNote", "note", true},
        {"uiKVOs", "loopRepeatCount", 2, false},
        {"segueKVOs", "loopRepeatCount", 2, true},
        {"segueKVOs", "changePeriod", 1.0, true},
        {"segueKVOs", "time", 3.0, false},
        {"engineKVOs", "userTouchingAsNumber", true, true},
        {"engineKVOs", "time", 3.0, true},
        {"engineKVOs", "label", "x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.changed);
        Store store;
        auto m = mark(store, 2, 1.0);
        auto seen = Announcements::watch(m, {c.key});
        EXPECT_OK(m->setValueForKey(c.changed, c.value));
        EXPECT_EQ(seen->count(c.key) > 0, c.announced);
    }
}

TEST(AudioMark, Texts)
{
    struct TypeCase {
        int type;
        const char *name, *log, *image;
        bool hasDescription;
    };
    // Type 4 is named Undefined like 0 but shares the description of type 2, while 5 has no
    // description. The types without a name of their own use the position icon.
    const TypeCase types[] = {
        {1, "Loop Mark", "loop", "icon_marks_loop", true},
        {2, "Position Mark", "pos", "icon_marks_position", true},
        {3, "Skip Mark", "skip", "icon_marks_skip", true},
        {0, "Undefined", "undef", "icon_marks_position", true},
        {4, "Undefined", "undef", "icon_marks_position", true},
        {5, "Undefined", "undef", "icon_marks_position", false},
    };
    for (const TypeCase &c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CVLAudioMark::stringForAudioMarkType(c.type), c.name);
        EXPECT_EQ(CVLAudioMark::logStringForAudioMarkType(c.type), c.log);
        EXPECT_EQ(CVLAudioMark::imageNameForAudioMarkType(c.type), c.image);
        EXPECT_EQ(!CVLAudioMark::descriptionForAudioMarkType(c.type).isEmpty(), c.hasDescription);
    }
    EXPECT_EQ(CVLAudioMark::descriptionForAudioMarkType(4), CVLAudioMark::descriptionForAudioMarkType(2));
    EXPECT_EQ(CVLAudioMark::descriptionForAudioMarkType(3),
              "Causes the audio playback to skip forward to the next audio mark.");

    EXPECT_EQ(CVLAudioMark::stringForLoopRepeatCount(0), "None");
    EXPECT_EQ(CVLAudioMark::stringForLoopRepeatCount(-1), "Forever");
    EXPECT_EQ(CVLAudioMark::stringForLoopRepeatCount(3), "3 times");

    Store store;
    auto loop = mark(store, 1, 1.5, 2.25);
    loop->setIndex(3);
    loop->setLabel("Chorus");
    EXPECT_EQ(loop->stringForTypeAndIndex(), "3 - Loop Mark - Chorus");
    EXPECT_EQ(loop->prependTextForMarkTime(), "A | ");
    EXPECT_EQ(loop->prependTextForLoopTime(), "B | ");
    // The log text is index, type, time and loop end, both times with six decimals. With a mark at
    // hand the two numbers passed in are ignored; without one they supply the time and the index,
    // and the loop end reads 0.
    EXPECT_EQ(CVLAudioMark::logStringForAudioMark(loop.get(), 0, 0), "3:loop:1.500000:2.250000");
    EXPECT_EQ(CVLAudioMark::logStringForAudioMark(nullptr, 4.0, 7), "7:undef:4.000000:0.000000");
    auto position = mark(store, 2, 1.0);
    position->setIndex(1);
    EXPECT_EQ(position->stringForTypeAndIndex(), "1 - Position Mark");
    EXPECT_TRUE(position->prependTextForMarkTime().isNull());
}

TEST(AudioMark, UserTouchingPostsItsNotification)
{
    Store store;
    auto m = mark(store, 2, 1.0);
    int posted = 0;
    const pf::Object *sender = nullptr;
    // Listens to any sender, so the sender is recorded and compared separately. Both results are
    // read right after setUserTouching(), which needs the notification to be delivered before the
    // setter returns.
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLAudioMark::kCVLAudioMarkUserTouchingChangeNotificationName, nullptr, nullptr,
        [&](const pf::Notification &n) {
            ++posted;
            sender = n.sender;
        });
    m->setUserTouching(true);
    EXPECT_TRUE(m->userTouching());
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sender, m.get());
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST(AudioMark, OptionsListDelayRepeatsChangesAndPeriod)
{
    struct Case {
        const char *what;
        double delay;
        qint64 repeats;
        quint64 flags;
        double period;
        QString expected;
    };
    // Delays show tenths of a second; 65.2 is one minute and 5.2 seconds and reads 1:05.2. In the
    // last row the period of 3 is dropped because no change flag is set.
    const Case cases[] = {
        {"nothing to list", 0, 0, 0, 0, QString()},
        {"delay in tenths", 1.5, 0, 0, 0, "Delay Time: 1.5s"},
        {"a long delay with minutes", 65.2, 0, 0, 0, "Delay Time: 1:05.2"},
        {"repeats forever", 0, -1, 0, 0, "Loop Repeat: Forever"},
        {"a period without changes is not listed", 0, 2, 0, 3, "Loop Repeat: 2 times"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        auto m = mark(store, 2, 1.0);
        m->setDelayTimeAsInterval(c.delay);
        m->setLoopRepeatCountAsInt(c.repeats);
        m->setChangeFlagsAsBits(c.flags);
        m->setChangePeriodAsInterval(c.period);
        EXPECT_EQ(m->optionsAsStringWithFilePanMode(0, 0), c.expected);
    }
    Store store;
    auto m = mark(store, 2, 1.0);
    m->setChangeFlagsAsBits(CVLAudioMarkChangeFlagTempo);
    m->setChangePeriodAsInterval(2.0);
    // The expected text comes from the parameters themselves, with 1 for the tempo bit, so what is
    // checked here is the joining and the period. An empty text would prove nothing, hence the
    // assertion.
    const QString changes = m->changePlaybackParams()->paramsAsStringWithParams(1, 0, 0, 0);
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(m->optionsAsStringWithFilePanMode(0, 0), changes + "; Change Period: 2.0s");
}

// The bulk reader must give exactly what the accessors give, for loaded marks
// and for marks still to be loaded from the store.
TEST(AudioMark, ReaderGivesWhatTheAccessorsGive)
{
    Store store;
    auto songRecord = song(store, QVariant(), QVariant());
    auto bare = CVLAudioMark::createInContext(store.context); // nothing set
    auto loop = mark(store, 1, 12.5, 20.25);
    for (const auto &[key, value] :
         std::initializer_list<std::pair<const char *, QVariant>>{{"delayTime", 1.5},
                                                                  {"changePeriod", 4.0},
                                                                  {"loopRepeatCount", 3},
                                                                  {"changeFlags", 0x3f},
                                                                  {"changeIncremental", 3},
                                                                  {"sortedIndex", 2},
                                                                  {"userTouchingAsNumber", true}})
        EXPECT_OK(loop->setPrimitiveValueForKey(key, value));
    auto position = mark(store, 2, 30.0, 40.0); // a loop end left behind
    auto future = mark(store, 7, 5.0);          // a type of a later version
    auto negative = mark(store, -1, 6.0);
    EXPECT_OK(negative->setPrimitiveValueForKey("changeFlags", 0));
    EXPECT_OK(negative->setPrimitiveValueForKey("loopRepeatCount", -2));
    // bare, loop and position form a chain, so the loop has a neighbour on each side, while future
    // and negative have none and cover the null links.
    EXPECT_OK(bare->setNextAudioMark(loop));
    EXPECT_OK(loop->setNextAudioMark(position));
    for (const auto &m : {bare, loop, position})
        EXPECT_OK(m->setMediaItemLocalData(songRecord));
    ASSERT_TRUE(store.context->save().ok());
    // A second context holds the saved loop as a fault, that is, an object whose values have not
    // been loaded. If it were loaded already, the last row would not cover loading by the reader,
    // so this is asserted.
    const auto other = store.newContext();
    const auto faulted = std::dynamic_pointer_cast<CVLAudioMark>(other->objectWithID(loop->objectID()));
    ASSERT_TRUE(faulted);
    ASSERT_TRUE(faulted->isFault());

    const std::pair<const char *, CVLAudioMarkRef> rows[] = {{"nothing set", bare},       {"loop", loop},
                                                             {"position", position},      {"later type", future},
                                                             {"negative type", negative}, {"faulted loop", faulted}};
    CVLAudioMarkReader reader;
    for (const auto &[name, m] : rows) {
        SCOPED_TRACE(name);
        // Read before any accessor, so that the faulted mark is loaded by the reader.
        const CVLAudioMarkPlaybackFields f = reader.fields(*m);
        const double time = reader.time(*m);
        const CVLAudioMarkRef next = reader.nextAudioMark(*m);
        const CVLAudioMarkRef previous = reader.previousAudioMark(*m);
        const auto params = reader.changePlaybackParams(*m);
        // Reading through the reader must have loaded the object; the accessors called next would
        // otherwise load it themselves and hide that.
        EXPECT_FALSE(m->isFault());
        EXPECT_EQ(f.time, m->timeAsInterval());
        EXPECT_EQ(time, m->timeAsInterval());
        EXPECT_EQ(f.loopTime, m->loopTimeAsInterval());
        EXPECT_EQ(f.delayTime, m->delayTimeAsInterval());
        EXPECT_EQ(f.changePeriod, m->changePeriodAsInterval());
        EXPECT_EQ(f.type, m->type());
        EXPECT_EQ(f.loopRepeatCount, m->loopRepeatCountAsInt());
        EXPECT_EQ(f.changeFlags, m->changeFlagsAsBits());
        EXPECT_EQ(f.changeIncremental, m->changeIncrementalAsBits());
        EXPECT_EQ(f.sortedIndex, pf::isNilOrNull(m->sortedIndex()) ? 0u : m->sortedIndex().toULongLong());
        EXPECT_EQ(f.userTouching, m->userTouching());
        EXPECT_EQ(next, m->nextAudioMark());
        EXPECT_EQ(previous, m->previousAudioMark());
        EXPECT_EQ(params, m->changePlaybackParams());
    }
    // The rows differ where it matters: the reader is not reading defaults.
    EXPECT_EQ(reader.fields(*loop).changeFlags, 0x3fu);
    EXPECT_EQ(reader.fields(*future).type, CVLAudioMarkTypeUndefined);
    // Follows the link inside the second context: the mark after the loop is the position at 30.
    const CVLAudioMarkRef afterFaulted = reader.nextAudioMark(*faulted);
    ASSERT_TRUE(afterFaulted);
    EXPECT_EQ(afterFaulted->timeAsInterval(), 30.0);
    EXPECT_FALSE(reader.fields(*faulted).userTouching); // never stored: a fresh load has none
}
