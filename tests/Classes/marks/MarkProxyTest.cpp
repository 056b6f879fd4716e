// Mark rows over a song of a playback controller: what a row mirrors of its
// stored mark and when, edits that reach the mark and come back after the
// store's rules, the change grid, identity and order, a deleted mark, and the
// secondary-selection rule.
#include "CVLAudioMarkProxy.h"

#include "CVLKVOManager.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLPlaybackParams_Texts.h"
#include "CVLRecords.h"
#include "GuiSupport.h"
#include "PlaybackControllerFixture.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace {
namespace markproxytest {

using playbacktest::ControllerFixture;
using Proxy = std::shared_ptr<CVLAudioMarkProxy>;

// Sets the default locale to US English for as long as the object lives. The member saved is
// initialised before the constructor's body runs, so it takes the previous default, which the
// destructor puts back.
struct EnglishLocale {
    QLocale saved;
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(saved); }
};

// A 60 s song with a Position mark at 10 s, a Loop mark 20–25 s and a Skip
// mark at 40 s.
struct Rows : ::testing::Test {
    // Declared first, so it is built before the controller and destroyed after it; texts made
    // while the fixture stands are in English.
    EnglishLocale locale;
    ControllerFixture f;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    // Each entry gives time, type and loop end: type 1 is a loop, 3 a skip, and a left-out type
    // gives a position mark. Members are initialised in the order they are declared, so f and
    // marks have to stand above song, which uses both.
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}, {40, 3}}, &marks);

    // Runs the store queue (the main queue here) until what was queued so far ran.
    void settle()
    {
        // The block is queued behind the work already waiting, so done turns true only after that
        // work ran, including the first refresh of rows made earlier.
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    // Looks the row up in the controller's current list by the mark it is bound to; a mark without
    // a row gives nullptr.
    Proxy rowOf(const std::shared_ptr<CVLAudioMark> &mark)
    {
        for (const Proxy &row : f.controller->sortedAudioMarkProxyArray())
            if (row->audioMark() == mark)
                return row;
        return nullptr;
    }
    QVariant stored(const std::shared_ptr<CVLAudioMark> &mark, const QString &key)
    {
        QVariant value;
        // The value is read in the mark's own context, past the row. A failed read and a nil value
        // both come back as an invalid QVariant.
        mark->cvlPerformBlockAndWait([&] { value = mark->valueForKey(key).valueOr(QVariant()); });
        return value;
    }
};

TEST_F(Rows, MirroredKeysAreNilUntilTheFirstRefreshAndEachIsAnnouncedOnce)
{
    const auto mark = marks[1];
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("label"), QStringLiteral("Chorus")).ok());
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("textNote"), QStringLiteral("loud")).ok());
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("delayTime"), 1.5).ok());
    const Proxy row = CVLAudioMarkProxy::proxyForAudioMark(mark);
    // The recorder is in place before the queued first refresh runs, so it sees the announcements
    // that refresh makes.
    const auto watch = pftest::AnnouncementRecorder::watch(row, CVLAudioMarkProxy::audioMarkProperties());
    // The fallback is a valid value on purpose: a read that fails would then count as an error
    // here instead of passing for nil.
    for (const QString &key : CVLAudioMarkProxy::audioMarkProperties())
        EXPECT_FALSE(row->valueForKey(key).valueOr(QVariant(1)).isValid()) << qPrintable(key);
    settle();
    for (const QString &key : CVLAudioMarkProxy::audioMarkProperties()) {
        SCOPED_TRACE(qPrintable(key));
        const QVariant theirs = stored(mark, key);
        EXPECT_EQ(row->valueForKey(key).valueOr(QVariant()), theirs);
        // A key that is nil in the mark stays nil in the row, and a refresh that changes nothing
        // announces nothing.
        EXPECT_EQ(watch->count(key), theirs.isValid() ? 1 : 0);
    }
    EXPECT_EQ(row->label(), QStringLiteral("Chorus"));
    // marks[1] is the loop from 20 to 25 s, so its start is lettered A and its end B.
    EXPECT_EQ(row->prependTextForMarkTime(), QStringLiteral("A | "));
    EXPECT_EQ(row->prependTextForLoopTime(), QStringLiteral("B | "));
    EXPECT_FALSE(row->editable());
    // A later change of the mark comes back as one announcement of the key.
    watch->clear();
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("textNote"), QStringLiteral("soft")).ok());
    // No settle is needed here: once the first refresh is done, a change of the mark reaches the
    // row within the call that makes it.
    EXPECT_EQ(row->textNote(), QStringLiteral("soft"));
    EXPECT_EQ(watch->count(QStringLiteral("textNote")), 1);
}

// Whether a shown value is the expected one: seconds to within a rounding
// error, a flag that was never set reads as off.
bool shownAs(const QVariant &shown, const QVariant &expected)
{
    if (!expected.isValid())
        return !shown.isValid();
    // The expected value's type picks the comparison. Rounded seconds such as 1.2 may differ in
    // their last binary digits, so they need a tolerance and not equality.
    if (expected.typeId() == QMetaType::Double)
        return shown.isValid() && std::fabs(shown.toDouble() - expected.toDouble()) < 1e-9;
    // toBool of an invalid QVariant is false, which is what lets an unset flag match an expected
    // false.
    if (expected.typeId() == QMetaType::Bool)
        return shown.toBool() == expected.toBool();
    return shown.isValid() && shown == expected;
}

// Each edit goes to the stored mark and returns after its rules: the row's
// own value does not move before the store queue ran.
TEST_F(Rows, EditsReachTheMarkAndComeBackAfterTheStoresRules)
{
    struct Case {
        const char *name;
        int mark; // index into marks
        const char *key;
        QVariant sent;
        QList<std::pair<const char *, QVariant>> after;
    };
    // An invalid QVariant as the expected value means that the key has to be nil afterwards.
    const QVariant nil;
    // Times are held inside the 60 s song (75 gives 60, -3 gives 0), and a loop end is held at or
    // after its start (5 gives 20). Delay and period round to a tenth: 1.234 gives 1.2 and 2.06
    // gives 2.1. The bits 12 are 4 for pan and 8 for gain, so tempo, bit 1, stays off. The first
    // mark's index is 1, so a short label "1" is stored as nil and still shown as "1".
    const Case cases[] = {
        {"label trimmed",
         0,
         "label",
         QStringLiteral("  Verse \n"),
         {{"label", QStringLiteral("Verse")}, {"audioMarkLabel", QStringLiteral("Verse")}}},
        {"an empty shown label is the type's name",
         0,
         "audioMarkLabel",
         QStringLiteral(""),
         {{"label", nil}, {"audioMarkLabel", QStringLiteral("Position Mark")}}},
        {"a short label equal to the index",
         0,
         "shortLabel",
         QStringLiteral("1"),
         {{"shortLabel", nil}, {"audioMarkShortLabel", QStringLiteral("1")}}},
        {"a short label of its own",
         0,
         "shortLabel",
         QStringLiteral("V"),
         {{"shortLabel", QStringLiteral("V")}, {"audioMarkShortLabel", QStringLiteral("V")}}},
        {"note trimmed", 0, "textNote", QStringLiteral("  hold it \n"), {{"textNote", QStringLiteral("hold it")}}},
        {"colour", 0, "colorName", QStringLiteral("red"), {{"colorName", QStringLiteral("red")}}},
        {"time past the end", 0, "time", 75.0, {{"time", 60.0}}},
        {"time before the start", 0, "time", -3.0, {{"time", 0.0}}},
        {"loop end past the end", 1, "loopTime", 90.0, {{"loopTime", 60.0}}},
        {"loop end before its start", 1, "loopTime", 5.0, {{"loopTime", 20.0}}},
        {"delay to a tenth", 0, "delayTime", 1.234, {{"delayTime", 1.2}}},
        {"period to a tenth", 0, "changePeriod", 2.06, {{"changePeriod", 2.1}}},
        {"a flag sets its bit", 0, "changeFlagTempo", true, {{"changeFlags", 1}, {"changeFlagTempo", true}}},
        {"bits set their flags",
         0,
         "changeFlags",
         12,
         {{"changeFlagFilePan", true}, {"changeFlagFileGain", true}, {"changeFlagTempo", false}}},
        {"an incremental flag sets its bit", 0, "changeIncrementalPitch", true, {{"changeIncremental", 2}}},
        {"incremental bits set their flags",
         0,
         "changeIncremental",
         1,
         {{"changeIncrementalTempo", true}, {"changeIncrementalPitch", false}}},
        {"a loop made a position loses its end", 1, "audioMarkType", 2, {{"audioMarkType", 2}, {"loopTime", nil}}},
        {"a loop made a skip loses its end", 1, "audioMarkType", 3, {{"audioMarkType", 3}, {"loopTime", nil}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a controller and song of its own, because an edit that moves a mark or
        // changes its type would alter the starting point of the next case.
        ControllerFixture g;
        QList<std::shared_ptr<CVLAudioMark>> own;
        const auto ownSong = playbacktest::loadSong(g, 60, {{10}, {20, 1, 25}}, &own);
        const Proxy row = [&] {
            for (const Proxy &r : g.controller->sortedAudioMarkProxyArray())
                if (r->audioMark() == own[c.mark])
                    return r;
            return Proxy();
        }();
        ASSERT_TRUE(row);
        bool ready = false;
        // The row's first refresh has to be over before the edit; until then its mirrored keys are
        // nil and the value noted as before would say nothing.
        ownSong->cvlPerformBlock([&] { ready = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return ready; }));
        const QString key = QString::fromLatin1(c.key);
        const QVariant before = row->valueForKey(key).valueOr(QVariant());
        ASSERT_TRUE(row->setValueForKey(key, c.sent).ok());
        // Right after the call the row still shows the old value. The edit is queued for the mark,
        // and the row changes when the mark reports its result.
        EXPECT_EQ(row->valueForKey(key).valueOr(QVariant()), before) << "the row waits for the mark";
        for (const auto &after : c.after) {
            const char *name = after.first;
            const QVariant expected = after.second;
            const QString k = QString::fromLatin1(name);
            // The result arrives through the store queue, so each expected key is polled for up to
            // two seconds.
            EXPECT_TRUE(pftest::spinUntil([&] { return shownAs(row->valueForKey(k).valueOr(QVariant()), expected); },
                                          std::chrono::seconds(2)))
                << name << " is " << qPrintable(pf::describe(row->valueForKey(k).valueOr(QVariant())));
        }
        // The row shows what the store holds, nothing of its own.
        for (const QString &k : CVLAudioMarkProxy::audioMarkProperties()) {
            QVariant theirs;
            // All mirrored keys are compared, not just the edited one, so a side effect such as a
            // loop end dropped with the type has to reach the row as well.
            own[c.mark]->cvlPerformBlockAndWait([&] { theirs = own[c.mark]->valueForKey(k).valueOr(QVariant()); });
            EXPECT_EQ(row->valueForKey(k).valueOr(QVariant()), theirs) << qPrintable(k);
        }
    }
}

// The change grid over flags, incremental bits, pan mode, delay and period.
TEST_F(Rows, TheChangeGridFollowsTheMarksChanges)
{
    const auto mark = marks[0];
    const auto params = mark->changePlaybackParams();
    // All four parameters get a value up front, so the flags of a case decide which of them the
    // grid lists.
    params->setTempoAsFloat(10);
    params->setPitchAsFloat(-2);
    params->setFilePanAsFloat(0.5f);
    params->setFileGainDbAsFloat(-6);
    // The gain's name comes from the same texts the program uses, with the colon added, while the
    // other names are written out in the cases.
    const QString gain =
        pf::format(QStringLiteral("%@:"),
                   CVLPlaybackParamsTexts::abbreviatedStringForParamType(CVLPlaybackParamTypeFileGainDb, 0));
    struct Case {
        const char *name;
        qint64 flags, incremental;
        int panMode;
        double delay, period;
        QStringList names; // segue0 … segue5, empty for a cleared entry
        quint64 rows;
    };
    // Flag bits are 1 tempo, 2 pitch, 4 pan and 8 gain; 16 and 32 are the input changes. Entries
    // fill the grid column by column, two to a column: with tempo and pan, entries 0 and 2 are set
    // and one row is enough, while pitch goes into entry 1 and makes it two. Delay and period use
    // the last column, and a period counts only when there are changes for it to apply to.
    const Case cases[] = {
        {"tempo, pan and a delay", 1 | 4, 0, 2, 2.0, 0, {"Tempo:", "", "Pan:", "", "Delay:", ""}, 1},
        {"and pitch", 1 | 2 | 4, 0, 2, 2.0, 0, {"Tempo:", "Pitch:", "Pan:", "", "Delay:", ""}, 2},
        {"gain before pan, a period with changes", 8 | 4, 0, 2, 0, 1.5, {"", "", gain, "Pan:", "Period:", ""}, 2},
        {"a period without changes", 0, 0, 2, 0, 1.5, {"", "", "", "", "", ""}, 0},
        {"delay and period", 2, 2, 2, 1.0, 3.0, {"Pitch:", "", "", "", "Delay:", "Period:"}, 2},
        {"input changes get no entry", 16 | 32, 0, 2, 0, 0, {"", "", "", "", "", ""}, 0},
    };
    const Proxy row = rowOf(mark);
    ASSERT_TRUE(row);
    // The same row goes through all the cases, so an entry filled by one case has to be cleared
    // when the next does not use it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changeFlags"), c.flags).ok());
        ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changeIncremental"), c.incremental).ok());
        ASSERT_TRUE(mark->setValueForKey(QStringLiteral("delayTime"), c.delay).ok());
        ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changePeriod"), c.period).ok());
        // The pan entry's name depends on this mode: with 2 it reads "Pan:", with 0 it does not.
        row->setMediaPanMode(c.panMode);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(row->segueEntry(i)->name(), c.names[i].isEmpty() ? QString() : c.names[i]) << i;
            // Name and value go together: a cleared entry has neither.
            EXPECT_EQ(row->segueEntry(i)->value().isValid(), !c.names[i].isEmpty()) << i;
        }
        EXPECT_EQ(row->segueRows(), c.rows);
        QString options;
        // The row's text has to match what the mark itself builds for the same pan mode.
        mark->cvlPerformBlockAndWait([&] { options = mark->optionsAsStringWithFilePanMode(c.panMode, 0); });
        EXPECT_EQ(row->segueChanges(), options.isEmpty() ? QString() : options);
    }
    // A repeat count alone still lists the options; with it gone nothing is listed.
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changeFlags"), 0).ok());
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("delayTime"), 0.0).ok());
    // Three comes before zero, so the second pass shows that the text goes away again once the
    // repeat count does.
    for (const qint64 repeats : {qint64(3), qint64(0)}) {
        SCOPED_TRACE(repeats);
        ASSERT_TRUE(mark->setValueForKey(QStringLiteral("loopRepeatCount"), repeats).ok());
        QString options;
        mark->cvlPerformBlockAndWait([&] { options = mark->optionsAsStringWithFilePanMode(row->mediaPanMode(), 0); });
        EXPECT_EQ(options.isEmpty(), repeats == 0);
        EXPECT_EQ(row->segueChanges(), options.isEmpty() ? QString() : options);
    }
    // Incremental tempo reads as a change, absolute as a value.
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changeFlags"), 1).ok());
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changeIncremental"), 0).ok());
    const QString absolute = row->segueEntry(0)->value().toString();
    // Bit 1 of the incremental value belongs to tempo, like bit 1 of the flags. The parameter
    // stays at 10 throughout, so a different text can only come from how it is presented.
    ASSERT_TRUE(mark->setValueForKey(QStringLiteral("changeIncremental"), 1).ok());
    EXPECT_NE(row->segueEntry(0)->value().toString(), absolute);
}

TEST_F(Rows, TheSegueRowListsTheSongsChangedParametersOrNoChanges)
{
    auto &c = *f.controller;
    const auto set = f.newSet();
    // The song and the controller get the same set. The song's changed-parameter bits are written
    // further down, and the row reads them together with the values in this set.
    ASSERT_TRUE(song->setSegueParams(set).ok());
    c.setSeguePlaybackParams(set);
    c.doSetSegue(true);
    // With the segue switched on, its row stands before the rows of the marks.
    const Proxy row = c.sortedAudioMarkProxyArray().first();
    ASSERT_TRUE(row->isSegueRow());
    // The message is placed in entry 0 as a name without a value and counts as one row, unlike a
    // mark without changes, whose grid has no rows.
    EXPECT_EQ(row->segueEntry(0)->name(), QStringLiteral("No changes."));
    EXPECT_FALSE(row->segueEntry(0)->value().isValid());
    EXPECT_EQ(row->segueRows(), 1u);
    EXPECT_TRUE(row->segueChanges().isNull());
    EXPECT_EQ(row->audioMarkLabel(), QStringLiteral("Segue Initial Values"));
    EXPECT_EQ(row->time(), 0.0);
    EXPECT_FALSE(row->audioMarkType().isValid());
    EXPECT_TRUE(row->prependTextForMarkTime().isNull());
    EXPECT_EQ(row->imageName(), QStringLiteral("icon_marks_segue"));
    EXPECT_FALSE(row->iconForMark().isNull());
    // The row is bound to a parameter set and not to a mark, so there are no mark parameters to
    // hand out.
    EXPECT_FALSE(row->changePlaybackParams());
    // The song's changed parameters fill the first two columns.
    set->setTempoAsFloat(5);
    // The bits 1 and 8 are tempo and gain. They land in entries 0 and 2, the tops of the first two
    // columns, so the grid still needs a single row.
    CVLMediaItemLocalData_Enhancements::setSegueChangedParamFlagsAsBits(*song, 1 | 8);
    EXPECT_EQ(row->segueEntry(0)->name(), QStringLiteral("Tempo:"));
    EXPECT_TRUE(row->segueEntry(2)->value().isValid());
    EXPECT_EQ(row->segueRows(), 1u);
    EXPECT_FALSE(row->segueChanges().isEmpty());
    // The row keeps edits in itself and writes nothing.
    row->setLabel(QStringLiteral("  Start  "));
    // The label is trimmed at once, without a trip through the store queue, because there is no
    // mark to write to.
    EXPECT_EQ(row->label(), QStringLiteral("Start"));
    row->setAudioMarkType(1);
    // Type 1 would give a mark the loop icon; a segue row keeps its own icon whatever type is set
    // on it.
    EXPECT_EQ(row->imageName(), QStringLiteral("icon_marks_segue"));
}

TEST_F(Rows, IconsFollowTheMirroredType)
{
    // The icon is chosen from the mirrored type, which is nil until the first refresh has run.
    settle();
    const QStringList names{"icon_marks_position", "icon_marks_loop", "icon_marks_skip"};
    for (int i = 0; i < 3; ++i) {
        const Proxy row = rowOf(marks[i]);
        EXPECT_EQ(row->imageName(), names[i]);
        EXPECT_FALSE(row->iconForMark().isNull()) << i;
        EXPECT_EQ(row->toolTip(), CVLAudioMark::descriptionForAudioMarkType(row->audioMarkType().toInt()));
    }
    // The range includes 0 and 4, one below and one above the three types used here, and these
    // give an icon too.
    for (int type = 0; type <= 4; ++type)
        EXPECT_FALSE(CVLAudioMark::iconForAudioMarkType(type).isNull()) << type;
}

TEST_F(Rows, ViewsHearEveryShownChangeThroughTheAggregateKey)
{
    settle();
    const Proxy row = rowOf(marks[0]);
    const auto watch = pftest::AnnouncementRecorder::watch(row, {QStringLiteral("uiKVOs")});
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("time"), 12.0).ok());
    // The exact count is left open, since one change of time may touch several shown keys that
    // each feed the aggregate.
    EXPECT_GE(watch->count(QStringLiteral("uiKVOs")), 1);
    watch->clear();
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("changeFlags"), 1).ok());
    EXPECT_GE(watch->count(QStringLiteral("uiKVOs")), 1) << "a change-grid entry is shown too";
    watch->clear();
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("colorName"), QStringLiteral("blue")).ok());
    // The colour is mirrored but does not feed the aggregate key, so a listener that needs it has
    // to observe colorName itself.
    EXPECT_EQ(watch->count(QStringLiteral("uiKVOs")), 0);
}

TEST_F(Rows, IdentityIsTheMarkOrTheParameterSet)
{
    settle();
    const Proxy row = rowOf(marks[0]);
    const Proxy key = CVLAudioMarkProxy::proxySearchingForAudioMark(marks[0]);
    const Proxy other = CVLAudioMarkProxy::proxySearchingForAudioMark(marks[1]);
    const auto set = f.newSet();
    const Proxy segueKey = CVLAudioMarkProxy::proxySearchingForSegueParams(set);
    EXPECT_TRUE(row->isEqual(*key));
    // Equal rows have to hash alike; otherwise the lookup in the set further down would search the
    // wrong bucket.
    EXPECT_EQ(row->hash(), key->hash());
    // isEqual also takes the mark or the parameter set itself, so a row can be compared with what
    // it stands for.
    EXPECT_TRUE(row->isEqual(*marks[0]));
    EXPECT_FALSE(row->isEqual(*marks[1]));
    EXPECT_FALSE(row->isEqual(*other));
    EXPECT_FALSE(row->isEqual(*set));
    EXPECT_TRUE(segueKey->isEqual(*set));
    EXPECT_FALSE(segueKey->isEqual(*row));
    EXPECT_TRUE(key->isSearchKey());
    EXPECT_FALSE(row->isSearchKey());
    // A bare row equals another bare row (two nils), yet hashes as itself.
    const auto bareA = std::make_shared<CVLAudioMarkProxy>(), bareB = std::make_shared<CVLAudioMarkProxy>();
    EXPECT_TRUE(bareA->isEqual(*bareB));
    // A search key finds the live row in a set of rows.
    std::unordered_set<Proxy, CVLAudioMarkProxy::Hash, CVLAudioMarkProxy::Equal> rows;
    for (const Proxy &r : f.controller->sortedAudioMarkProxyArray())
        rows.insert(r);
    // The key is another object than the row, so this lookup works only through the Hash and Equal
    // given to the set.
    const auto found = rows.find(key);
    ASSERT_NE(found, rows.end());
    // This compares pointers: the search yields the live row, not the key it was searched with.
    EXPECT_EQ(*found, row);
    // The segue is not switched on in this test, so no row stands for that set.
    EXPECT_EQ(rows.find(segueKey), rows.end());
}

TEST_F(Rows, OrderIsByTimeThenTypeThenLoopEnd)
{
    struct Case {
        const char *name;
        double timeA;
        int typeA;
        double loopA, timeB;
        int typeB;
        double loopB;
        int expected;
    };
    // A difference of 0.00005 s counts as none. At 5.00005 and 5 s the times tie, and position (2)
    // goes before skip (3) although it is slightly later. Loop ends decide only when time and type
    // agree: 9 after 8 gives 1, while 9 and 9.00005 give 0.
    const Case cases[] = {
        {"earlier first", 1, 2, 0, 2, 2, 0, -1},
        {"later last", 3, 2, 0, 2, 2, 0, 1},
        {"5e-5 s apart: by type", 5.00005, 2, 0, 5, 3, 0, -1},
        {"position before skip", 5, 3, 0, 5, 2, 0, 1},
        {"same time and type", 5, 2, 0, 5, 2, 0, 0},
        {"two loops by their ends", 5, 1, 9, 5, 1, 8, 1},
        {"two loops ending within the tolerance", 5, 1, 9, 5, 1, 9.00005, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without a mark keep what is set on them, so the comparison can be tested without
        // going through the store.
        const auto a = std::make_shared<CVLAudioMarkProxy>(), b = std::make_shared<CVLAudioMarkProxy>();
        a->setTime(c.timeA), a->setAudioMarkType(c.typeA), a->setLoopTime(c.loopA);
        b->setTime(c.timeB), b->setAudioMarkType(c.typeB), b->setLoopTime(c.loopB);
        EXPECT_EQ(a->compare(*b), c.expected);
        // The backward order is the exact negation, so ties stay ties in both directions.
        EXPECT_EQ(a->compareBackwards(*b), -c.expected);
    }
}

TEST_F(Rows, ADeletedMarksRowKeepsItsValuesAndDropsEdits)
{
    settle();
    const Proxy row = rowOf(marks[0]);
    // Checked before the deletion, so that the missing parameters afterwards are known to result
    // from it.
    EXPECT_TRUE(row->changePlaybackParams());
    const QVariant label = row->audioMarkLabel();
    song->managedObjectContext()->deleteObject(marks[0]);
    row->setLabel(QStringLiteral("gone"));
    row->setTime(30.0);
    // Lets any queued edits run; without this the old values could merely mean that the edits had
    // not arrived yet.
    settle();
    EXPECT_EQ(row->audioMarkLabel(), label);
    // The mirrored values outlive the mark: the time is still the 10 s of the fixture, not the 30
    // s sent after the deletion.
    EXPECT_EQ(row->time(), 10.0);
    EXPECT_FALSE(row->changePlaybackParams());
    // The change grid is built from the mark's parameters, so it empties while the mirrored values
    // stay.
    EXPECT_TRUE(row->segueEntry(0)->name().isNull());
}

// The highlight: on the controller's secondary selection, not while stopped
// with auto-select on, not on the user's own mark, not while hidden.
TEST_F(Rows, TheSecondarySelectionRule)
{
    settle();
    const Proxy row = rowOf(marks[0]);
    struct Case {
        bool selected, suppressed, usersOwn, hidden, expected;
    };
    // The first case alone shows the highlight. The next takes the selection away, the three after
    // it each add one reason to hide it, and the last has every such reason without the selection.
    const Case cases[] = {
        {true, false, false, false, true}, {false, false, false, false, false}, {true, true, false, false, false},
        {true, false, true, false, false}, {true, false, false, true, false},   {false, true, true, true, false},
    };
    for (const Case &c : cases) {
        CVLAudioMarkProxy::SecondarySelection s;
        // A case that is not selected points the selection at another mark and does not leave it
        // null, so the row has to compare marks.
        s.select = c.selected ? marks[0] : marks[1];
        s.selectedByUser = c.usersOwn ? marks[0] : nullptr;
        s.hidden = c.hidden;
        s.suppressed = c.suppressed;
        row->setupSecondarySelection(s);
        EXPECT_EQ(row->hasSecondarySelection(), c.expected) << c.selected << c.suppressed << c.usersOwn << c.hidden;
    }
    // The controller's own state, pushed to its rows.
    auto &c = *f.controller;
    c.setAutoSelectOnSecondaryMarkNavigation(false);
    c.setAudioMarkSecondarySelect(marks[0], false);
    EXPECT_TRUE(row->hasSecondarySelection());
    c.setAutoSelectOnSecondaryMarkNavigation(true);
    // The selection moves to another mark and back, so marks[0] is selected anew under the changed
    // setting.
    c.setAudioMarkSecondarySelect(marks[1], false);
    c.setAudioMarkSecondarySelect(marks[0], false);
    EXPECT_FALSE(row->hasSecondarySelection()) << "stopped, with auto-select on";
    // A search key has no mark and never shows the highlight.
    const auto bare = std::make_shared<CVLAudioMarkProxy>();
    // Nothing in this state hides the highlight, so its absence comes from the row having no mark.
    bare->setupSecondarySelection({marks[0], nullptr, false, false});
    EXPECT_FALSE(bare->hasSecondarySelection());
}

TEST_F(Rows, APanModeSetToItsValueRecomputesNothing)
{
    settle();
    // Bit 4 is pan, which fills entry 2, the one watched below; without it a change of pan mode
    // would have nothing to rename.
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("changeFlags"), 4).ok());
    const Proxy row = rowOf(marks[0]);
    row->setMediaPanMode(2);
    // The entry is observed and not the row, because the names and values are announced by the
    // entry objects themselves.
    const auto watch =
        pftest::AnnouncementRecorder::watch(row->segueEntry(2), {QStringLiteral("name"), QStringLiteral("value")});
    row->setMediaPanMode(2);
    row->setInputPanMode(row->inputPanMode());
    // Total counts name and value together, so neither may be announced when a mode is set to what
    // it already is.
    EXPECT_EQ(watch->total(), 0);
    row->setMediaPanMode(0);
    // A real change of mode has to be announced, which also proves that the recorder above was
    // listening.
    EXPECT_GT(watch->total(), 0);
    EXPECT_NE(row->segueEntry(2)->name(), QStringLiteral("Pan:"));
}

// A list made for marks that already wait, repeat or change something shows
// on each new row what a row bound on its own shows: its change grid, and its
// mirrored values already as the list is made (a row alone has them after its
// first refresh); no row takes another mark's values.
TEST_F(Rows, ANewListsRowsShowWhatARowBoundAloneShows)
{
    struct Setting {
        qint64 flags, incremental;
        double delay, period;
        qint64 repeats;
        const char *label;
    };
    const Setting settings[] = {
        {1 | 8, 1, 2.0, 0, 0, "Verse"}, // tempo, gain, a delay
        {0, 0, 0, 0, 0, nullptr},       // nothing to list
        {2 | 4, 0, 0, 1.5, 3, "Solo"},  // pitch, pan, a period, repeats
    };
    // The marks are set up before the list is made, so the rows have to pick up existing state and
    // cannot rely on later announcements.
    for (int i = 0; i < 3; ++i) {
        const Setting &s = settings[i];
        ASSERT_TRUE(marks[i]->setValueForKey(QStringLiteral("changeFlags"), s.flags).ok());
        ASSERT_TRUE(marks[i]->setValueForKey(QStringLiteral("changeIncremental"), s.incremental).ok());
        ASSERT_TRUE(marks[i]->setValueForKey(QStringLiteral("delayTime"), s.delay).ok());
        ASSERT_TRUE(marks[i]->setValueForKey(QStringLiteral("changePeriod"), s.period).ok());
        ASSERT_TRUE(marks[i]->setValueForKey(QStringLiteral("loopRepeatCount"), s.repeats).ok());
        if (s.label) {
            ASSERT_TRUE(marks[i]->setValueForKey(QStringLiteral("label"), QString::fromLatin1(s.label)).ok());
        }
    }
    // The 2 is the media pan mode, the same that is set on each row bound alone below; with
    // differing modes the pan entries would not match.
    const CVLAudioMarkProxy::Shown shown{
        f.controller, 2, 0, nullptr, CVLAudioMarkProxy::secondarySelectionOf(*f.controller), 0};
    // A null parameter set gives no segue row, so listed[i] belongs to marks[i].
    const QList<Proxy> listed = CVLAudioMarkProxy::proxyArrayForSegueParams(nullptr, marks, {}, shown);
    ASSERT_EQ(listed.size(), marks.size());
    QList<Proxy> alone;
    for (int i = 0; i < marks.size(); ++i) {
        ASSERT_EQ(listed[i]->audioMark(), marks[i]) << i;
        alone.append(CVLAudioMarkProxy::proxyForAudioMark(marks[i]));
        alone[i]->setMediaPanMode(2);
    }
    // Compares the whole grid of the two rows at one index, along with the row count and the
    // options text derived from the same changes.
    const auto sameGrid = [&](int i) {
        SCOPED_TRACE(i);
        for (int e = 0; e < CVLAudioMarkProxy::kSegueEntryCount; ++e) {
            EXPECT_EQ(listed[i]->segueEntry(e)->name(), alone[i]->segueEntry(e)->name()) << e;
            EXPECT_EQ(listed[i]->segueEntry(e)->value(), alone[i]->segueEntry(e)->value()) << e;
        }
        EXPECT_EQ(listed[i]->segueRows(), alone[i]->segueRows());
        EXPECT_EQ(listed[i]->segueChanges(), alone[i]->segueChanges());
    };
    for (int i = 0; i < marks.size(); ++i)
        sameGrid(i);
    // Fixed expectations for the three marks: without them two grids that were both wrongly empty
    // would count as equal.
    EXPECT_GT(listed[0]->segueRows(), 0u);
    EXPECT_EQ(listed[1]->segueRows(), 0u);
    EXPECT_TRUE(listed[1]->segueChanges().isNull());
    EXPECT_FALSE(listed[2]->segueChanges().isEmpty());
    // This runs before settle on purpose: the rows of a list have their mirrored values at once,
    // where a row bound alone is still nil.
    for (int i = 0; i < marks.size(); ++i)
        for (const QString &key : CVLAudioMarkProxy::audioMarkProperties())
            EXPECT_EQ(listed[i]->valueForKey(key).valueOr(QVariant()), stored(marks[i], key))
                << i << " " << qPrintable(key);
    // Now the rows bound alone get their first refresh, so both kinds can be compared key by key.
    settle();
    for (int i = 0; i < marks.size(); ++i)
        for (const QString &key : CVLAudioMarkProxy::audioMarkProperties())
            EXPECT_EQ(listed[i]->valueForKey(key).valueOr(QVariant()), alone[i]->valueForKey(key).valueOr(QVariant()))
                << i << " " << qPrintable(key);
    EXPECT_EQ(listed[0]->label(), QStringLiteral("Verse"));
    EXPECT_EQ(listed[2]->label(), QStringLiteral("Solo"));
    // The new rows follow their marks afterwards like any row.
    ASSERT_TRUE(marks[1]->setValueForKey(QStringLiteral("changeFlags"), 1).ok());
    // The row bound alone is rebuilt by hand, while the listed one gets no such call; equal grids
    // then show that the listed row followed its mark by itself.
    alone[1]->setupSegueChanges();
    sameGrid(1);
    EXPECT_GT(listed[1]->segueRows(), 0u);
}

// A new list's row that nobody has read yet still shows its mark as it
// stands when first read, whatever changed since the list was made: values,
// change grid, pan mode and order; and one first touched by an observer hears
// the changes that follow, each once.
TEST_F(Rows, ANewListsRowShowsItsMarkAsItStandsWhenFirstReadOrObserved)
{
    const CVLAudioMarkProxy::Shown shown{
        f.controller, 0, 0, nullptr, CVLAudioMarkProxy::secondarySelectionOf(*f.controller), 0};
    // Every call makes new rows, so each block below starts with rows that nobody has read.
    const auto list = [&] { return CVLAudioMarkProxy::proxyArrayForSegueParams(nullptr, marks, {}, shown); };
    const auto sameAsStored = [&](const Proxy &row, const std::shared_ptr<CVLAudioMark> &mark) {
        for (const QString &key : CVLAudioMarkProxy::audioMarkProperties())
            EXPECT_EQ(row->valueForKey(key).valueOr(QVariant()), stored(mark, key)) << qPrintable(key);
    };
    {
        SCOPED_TRACE("the mark changed after the list was made");
        const QList<Proxy> listed = list();
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("label"), QStringLiteral("Intro")).ok());
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("time"), 12.0).ok());
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("changeFlags"), 1).ok());
        // This is the first read of the row, after three changes to its mark; a copy taken when
        // the list was made would still lack the label.
        EXPECT_EQ(listed[0]->label(), QStringLiteral("Intro"));
        EXPECT_GT(listed[0]->segueRows(), 0u);
        sameAsStored(listed[0], marks[0]);
        // Order read from rows nobody has read either.
        EXPECT_LT(listed[1]->compare(*listed[2]), 0);
        EXPECT_GT(listed[2]->compare(*listed[1]), 0);
    }
    {
        SCOPED_TRACE("the pan mode changed before the row was read");
        ASSERT_TRUE(marks[2]->setValueForKey(QStringLiteral("changeFlags"), 4).ok());
        const QList<Proxy> listed = list();
        // The mode is set before anything is read, so the grid has to be built with 2 and not with
        // the 0 the list was made with.
        listed[2]->setMediaPanMode(2);
        const Proxy alone = CVLAudioMarkProxy::proxyForAudioMark(marks[2]);
        alone->setMediaPanMode(2);
        settle();
        for (int e = 0; e < CVLAudioMarkProxy::kSegueEntryCount; ++e) {
            EXPECT_EQ(listed[2]->segueEntry(e)->name(), alone->segueEntry(e)->name()) << e;
            EXPECT_EQ(listed[2]->segueEntry(e)->value(), alone->segueEntry(e)->value()) << e;
        }
        EXPECT_EQ(listed[2]->segueChanges(), alone->segueChanges());
    }
    {
        SCOPED_TRACE("an observer is the first to touch the row");
        const QList<Proxy> listed = list();
        // Observing counts as a first touch: from here on the row has to follow its mark although
        // none of its values has been read.
        const auto watch = pftest::AnnouncementRecorder::watch(listed[1], {QStringLiteral("textNote")});
        ASSERT_TRUE(marks[1]->setValueForKey(QStringLiteral("textNote"), QStringLiteral("soft")).ok());
        EXPECT_EQ(watch->count(QStringLiteral("textNote")), 1);
        // From the value the row showed when it was first observed.
        const qsizetype at = watch->seen().indexOf(QStringLiteral("textNote"));
        // indexOf gives -1 for a missing key, which would turn into a huge index in the cast
        // below, so the test stops here in that case.
        ASSERT_GE(at, 0);
        const QVariantMap change = watch->changes()[size_t(at)];
        // The mark had no note when the observer was added, so the change has to run from nil to
        // "soft".
        EXPECT_TRUE(pf::isNilOrNull(change.value(pf::kKeyValueChangeOldKey)));
        EXPECT_EQ(change.value(pf::kKeyValueChangeNewKey).toString(), QStringLiteral("soft"));
        EXPECT_EQ(listed[1]->textNote(), QStringLiteral("soft"));
        watch->clear();
        ASSERT_TRUE(marks[1]->setValueForKey(QStringLiteral("colorName"), QStringLiteral("blue")).ok());
        // A change of another key must not announce this one again.
        EXPECT_EQ(watch->count(QStringLiteral("textNote")), 0);
        sameAsStored(listed[1], marks[1]);
    }
}

TEST_F(Rows, EntriesOutsideTheGridAreIgnored)
{
    const auto row = CVLAudioMarkProxy::proxyForSegueParams(f.newSet());
    // The index comes last. The grid has entries 0 to 5, so 6 lies just past its end and -1 just
    // before its start; both calls have to leave it as it is.
    row->setSegueName(QStringLiteral("x"), 1, 6);
    row->setSegueName(QStringLiteral("y"), 2, -1);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(row->segueEntry(i)->name(), QStringLiteral("x"));
    row->setSegueName(QStringLiteral("z"), 3, 5);
    // The range is cut to the grid: from 4 with a count or end of 99 it clears entries 4 and 5,
    // and so the "z" just set.
    row->clearSegueNameValuesFromIndex(4, 99);
    EXPECT_TRUE(row->segueEntry(5)->name().isNull());
    // Calls outside the grid do not make it grow; it stays at six entries.
    EXPECT_EQ(row->segueNameValues().size(), 6);
}

} // namespace markproxytest
} // namespace
