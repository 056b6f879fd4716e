#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

using playbacktest::ControllerFixture;

namespace {

struct SongWithMarks : ControllerFixture {
    std::shared_ptr<CVLMediaItemLocalData> song = store.insert<CVLMediaItemLocalData>();
    std::shared_ptr<CVLAudioMark> marks[3];

    SongWithMarks()
    {
        EXPECT_TRUE(song->setPlaybackParams(newSet()).ok());
        for (int i = 0; i < 3; ++i) {
            marks[i] = CVLAudioMark::createInContext(store.context);
            marks[i]->setTimeAsInterval(i);
            EXPECT_TRUE(marks[i]->setMediaItemLocalData(song).ok());
        }
        controller->setCurrentItemLocalData(song, false);
    }
    bool songHolds(const std::shared_ptr<CVLAudioMark> &mark) const { return song->audioMark().contains(mark); }
    // A second song, with a parameter set of its own, to switch to.
    std::shared_ptr<CVLMediaItemLocalData> otherSong()
    {
        auto other = store.insert<CVLMediaItemLocalData>();
        EXPECT_TRUE(other->setPlaybackParams(newSet()).ok());
        return other;
    }
};

// Notes, at each announcement of a key, whether the song still holds a mark.
class HeldAtAnnouncement : public pf::Object {
public:
    std::function<bool()> held;
    QList<bool> seen;
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override { seen << held(); }
};

} // namespace

TEST(PlaybackMarks, LoopMarksGoThroughTheEngineAndComeBack)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkForLoopA(f.marks[0]);
    c.setAudioMarkForLoopB(f.marks[2]);
    EXPECT_EQ(c.engine()->loopStartMark(), f.marks[0]);
    EXPECT_EQ(c.audioMarkForLoopA(), f.marks[0]);
    EXPECT_EQ(c.audioMarkForLoopB(), f.marks[2]);
}

TEST(PlaybackMarks, TheLoopThePlayheadIsInIsTheDeletableLoop)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkCurrentLoop(f.marks[1]);
    EXPECT_EQ(c.canDeleteLoopMark(), f.marks[1]);
    c.setAudioMarkCurrentLoop(f.marks[2]);
    EXPECT_EQ(c.canDeleteLoopMark(), f.marks[2]);
    c.setAudioMarkCurrentLoop(nullptr);
    EXPECT_EQ(c.canDeleteLoopMark(), nullptr);
}

TEST(PlaybackMarks, RemovedLoopAndSecondaryMarksAreLetGoBeforeTheyLeave)
{
    const std::pair<const char *, int> rows[] = {
        {"audioMarkForLoopA", 0}, {"audioMarkForLoopB", 1}, {"audioMarkSecondarySelect", 2}};
    for (const auto &[key, index] : rows) {
        SCOPED_TRACE(key);
        SongWithMarks f;
        auto &c = *f.controller;
        const auto mark = f.marks[index];
        c.setAudioMarkForLoopA(f.marks[0]);
        c.setAudioMarkForLoopB(f.marks[1]);
        c.setAudioMarkSecondarySelect(f.marks[2]);
        auto watcher = std::make_shared<HeldAtAnnouncement>();
        watcher->held = [&] { return f.songHolds(mark); };
        ASSERT_TRUE(f.controller->addObserver(watcher.get(), key).ok());
        EXPECT_TRUE(mark->setMediaItemLocalData(nullptr).ok());
        EXPECT_FALSE(pf::objectFromVariant(*c.valueForKey(key)));
        EXPECT_EQ(watcher->seen, QList<bool>{true}) << "cleared once, while the song still held the mark";
        f.controller->removeObserver(watcher.get(), key);
    }
}

TEST(PlaybackMarks, RemovingTheUsersMarkOnlyClearsItsSetByUserFlag)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkSelectedByUser(f.marks[1], true);
    EXPECT_TRUE(f.marks[1]->setMediaItemLocalData(nullptr).ok());
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[1]);
    EXPECT_FALSE(c.audioMarkSelectedByUserSetByUser());
}

TEST(PlaybackMarks, LoadingAnotherSongClearsTheLoopMarks)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkForLoopA(f.marks[0]);
    c.setAudioMarkForLoopB(f.marks[1]);
    auto other = f.store.insert<CVLMediaItemLocalData>();
    c.setCurrentItemLocalData(other, false);
    EXPECT_FALSE(c.audioMarkForLoopA());
    EXPECT_FALSE(c.audioMarkForLoopB());
    EXPECT_FALSE(c.engine()->loopStartMark());
}

TEST(PlaybackMarks, SortedMarksAndTheirRowsFollowTheSong)
{
    SongWithMarks f;
    auto &c = *f.controller;
    ASSERT_EQ(c.sortedAudioMarkArray(), (QList<std::shared_ptr<CVLAudioMark>>{f.marks[0], f.marks[1], f.marks[2]}));
    const auto rows = c.sortedAudioMarkProxyArray();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i]->audioMark(), f.marks[i]);

    // An equal list is no change.
    auto watch = recordtest::Announcements::watch(f.controller, {"sortedAudioMarkArray", "sortedAudioMarkProxyArray"});
    c.setSortedAudioMarkArray(c.sortedAudioMarkArray());
    EXPECT_EQ(watch->count("sortedAudioMarkArray"), 0);

    // A new mark between the first two: rebuilt on the song's queue, the old rows reused.
    auto early = CVLAudioMark::createInContext(f.store.context);
    early->setTimeAsInterval(0.5);
    EXPECT_TRUE(early->setMediaItemLocalData(f.song).ok());
    EXPECT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkArray().size() == 4; }));
    EXPECT_EQ(c.sortedAudioMarkArray()[1], early);
    const auto again = c.sortedAudioMarkProxyArray();
    ASSERT_EQ(again.size(), 4);
    EXPECT_EQ(again[0], rows[0]);
    EXPECT_EQ(again[2], rows[1]);
    EXPECT_EQ(again[3], rows[2]);
    EXPECT_EQ(watch->count("sortedAudioMarkProxyArray"), 1);
}

TEST(PlaybackMarks, RowsShowTheControllersPanModesUpNextAndSegue)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setMediaPanMode(2);
    c.setInputPanMode(1);
    c.doSetAudioMarkUpNext(f.marks[1]);
    // Stopped with auto-select on, navigation selects marks instead of highlighting them.
    c.setAutoSelectOnSecondaryMarkNavigation(false);
    c.setAudioMarkSecondarySelect(f.marks[2]);
    const auto rows = c.sortedAudioMarkProxyArray();
    ASSERT_EQ(rows.size(), 3);
    for (const auto &row : rows) {
        EXPECT_EQ(row->mediaPanMode(), 2);
        EXPECT_EQ(row->inputPanMode(), 1);
    }
    EXPECT_EQ((QList<bool>{rows[0]->isUpNext(), rows[1]->isUpNext(), rows[2]->isUpNext()}),
              (QList<bool>{false, true, false}));
    EXPECT_TRUE(rows[2]->hasSecondarySelection());
    // Segue in effect puts its starting values first.
    c.setSeguePlaybackParams(f.newSet());
    c.doSetSegue(true);
    ASSERT_EQ(c.sortedAudioMarkProxyArray().size(), 4);
    EXPECT_TRUE(c.sortedAudioMarkProxyArray().first()->isSegueRow());
    EXPECT_EQ(c.sortedAudioMarkProxyArray()[1], rows[0]);
}

// The highlight follows the secondary selection from row to row, also when
// the same selection is set again and across a switch away and back (whose
// rows are taken again), and never lands on the mark the user chose.
TEST(PlaybackMarks, RowsFollowTheSecondarySelection)
{
    SongWithMarks f;
    auto &c = *f.controller;
    auto other = f.otherSong();
    c.setAutoSelectOnSecondaryMarkNavigation(false);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().size() == 3; }));
    using Step = std::function<void()>;
    const auto select = [&](int i) { return Step([&c, &f, i] { c.setAudioMarkSecondarySelect(f.marks[i]); }); };
    const auto awayAndBack = [&] {
        c.setCurrentItemLocalData(other, false);
        ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().isEmpty(); }));
        c.setCurrentItemLocalData(f.song, false);
        ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().size() == 3; }));
    };
    struct Row {
        const char *name;
        Step step;
        int highlighted; // -1 for none
    };
    const Row rows[] = {
        {"the third mark", select(2), 2},
        {"the third again", select(2), 2},
        {"the first", select(0), 0},
        {"hidden", [&] { c.doSetAudioMarkSecondarySelectHide(true); }, -1},
        {"shown again", [&] { c.doSetAudioMarkSecondarySelectHide(false); }, 0},
        {"the first chosen by the user", [&] { c.setAudioMarkSelectedByUser(f.marks[0], false); }, -1},
        {"away and back", awayAndBack, -1},
        {"the second after coming back", select(1), 1},
        {"cleared", [&] { c.setAudioMarkSecondarySelect(nullptr); }, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.step();
        const auto shown = c.sortedAudioMarkProxyArray();
        ASSERT_EQ(shown.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shown[i]->hasSecondarySelection(), i == row.highlighted) << i;
    }
}

// Rows made for a song taken over, or for a mark added to it, show what rows
// kept up to date would show.
TEST(PlaybackMarks, NewRowsShowTheControllersState)
{
    SongWithMarks f;
    auto &c = *f.controller;
    auto other = f.otherSong();
    QList<std::shared_ptr<CVLAudioMark>> otherMarks;
    for (int i = 0; i < 2; ++i) {
        otherMarks << CVLAudioMark::createInContext(f.store.context);
        otherMarks[i]->setTimeAsInterval(5 + i);
        EXPECT_TRUE(otherMarks[i]->setMediaItemLocalData(other).ok());
    }
    // The pan modes come with the other song's set.
    EXPECT_TRUE(other->playbackParams()->setValueForKey(QStringLiteral("filePanModeCombined"), 2u).ok());
    EXPECT_TRUE(other->playbackParams()->setValueForKey(QStringLiteral("linePanModeCombined"), 1u).ok());
    const quint64 selectionMode = CVLConfigData::kMarkSelectionModePlayNextBit | 1;
    c.doSetMarkSelectionMode(selectionMode);
    c.setAutoSelectOnSecondaryMarkNavigation(false);
    c.setCurrentItemLocalData(other, false);
    c.setSeguePlaybackParams(f.newSet());
    c.doSetSegue(true);
    // A mark that plays next and is the secondary selection before its row
    // exists (the rows are rebuilt on the song's queue, later).
    auto added = CVLAudioMark::createInContext(f.store.context);
    added->setTimeAsInterval(9);
    c.doSetAudioMarkUpNext(added);
    EXPECT_TRUE(added->setMediaItemLocalData(other).ok());
    c.setAudioMarkSecondarySelect(added, false);
    EXPECT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().size() == 4; }));

    const auto rows = c.sortedAudioMarkProxyArray();
    ASSERT_EQ(rows.size(), 4);
    const QList<std::shared_ptr<CVLAudioMark>> shownMarks = {nullptr, otherMarks[0], otherMarks[1], added};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto &row = rows[i];
        EXPECT_EQ(row->isSegueRow(), i == 0);
        EXPECT_EQ(row->audioMark(), shownMarks[i]);
        EXPECT_EQ(row->mediaPanMode(), 2);
        EXPECT_EQ(row->inputPanMode(), 1);
        EXPECT_EQ(row->markSelectionMode(), selectionMode);
        EXPECT_EQ(row->isUpNext(), i == 3);
        EXPECT_EQ(row->hasSecondarySelection(), i == 3);
    }
}

// Going back to the song left last finds its rows again, brought up to what
// the controller shows now; a mark that joined or left the song meanwhile
// gains or loses its row.
TEST(PlaybackMarks, GoingBackToTheSongLeftLastFindsItsRows)
{
    SongWithMarks f;
    auto &c = *f.controller;
    auto other = f.otherSong();
    ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().size() == 3; }));
    const auto before = c.sortedAudioMarkProxyArray();

    // Nothing changed meanwhile: the same rows, in their order, showing a
    // mode set while the song was left.
    const quint64 selectionMode = CVLConfigData::kMarkSelectionModePlayNextBit | 1;
    c.setCurrentItemLocalData(other, false);
    EXPECT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().isEmpty(); }));
    c.doSetMarkSelectionMode(selectionMode);
    c.setCurrentItemLocalData(f.song, false);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().size() == 3; }));
    EXPECT_EQ(c.sortedAudioMarkProxyArray(), before);
    for (const auto &row : before)
        EXPECT_EQ(row->markSelectionMode(), selectionMode);

    c.setCurrentItemLocalData(other, false);
    EXPECT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().isEmpty(); }));
    auto added = CVLAudioMark::createInContext(f.store.context);
    added->setTimeAsInterval(9);
    EXPECT_TRUE(added->setMediaItemLocalData(f.song).ok());
    ASSERT_TRUE(CVLMediaItemLocalData_Enhancements::removeAudioMarkObject(*f.song, f.marks[1]).ok());

    c.setCurrentItemLocalData(f.song, false);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkProxyArray().size() == 3; }));
    const auto rows = c.sortedAudioMarkProxyArray();
    const QList<std::shared_ptr<CVLAudioMark>> shownMarks = {f.marks[0], f.marks[2], added};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->audioMark(), shownMarks[i]);
        EXPECT_EQ(rows[i] == before[0] || rows[i] == before[2], i < 2) << "kept rows are taken again";
        EXPECT_EQ(rows[i]->markSelectionMode(), selectionMode);
    }
}

// A song gone back to keeps the order it had only while nothing changed its
// marks: a move made while it was left, and a rollback of that move, are
// both found on the way back.
TEST(PlaybackMarks, TheOrderOfASongGoneBackToFollowsChangesMadeMeanwhile)
{
    SongWithMarks f;
    auto &c = *f.controller;
    auto other = f.otherSong();
    ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkArray().size() == 3; }));
    ASSERT_TRUE(f.store.context->save().ok());
    // Plain names, not a structured binding: the lambdas below capture them.
    const auto m0 = f.marks[0], m1 = f.marks[1], m2 = f.marks[2];
    struct Row {
        const char *name;
        std::function<void()> whileAway;
        QList<std::shared_ptr<CVLAudioMark>> order;
    };
    const Row rows[] = {
        {"nothing", [] {}, {m0, m1, m2}},
        {"nothing again (the order kept is taken)", [] {}, {m0, m1, m2}},
        {"the first mark moved last",
         [&] {
             m0->setTimeAsInterval(2.5);
             (void)m0->checkSortedIndex(); // re-sorts the song: the order is the check
         },
         {m1, m2, m0}},
        {"the move rolled back", [&] { f.store.context->rollback(); }, {m0, m1, m2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        c.setCurrentItemLocalData(other, false);
        ASSERT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkArray().isEmpty(); }));
        row.whileAway();
        c.setCurrentItemLocalData(f.song, false);
        EXPECT_TRUE(pftest::spinUntil([&] { return c.sortedAudioMarkArray() == row.order; }));
    }
}

// The list follows the chain the marks keep; a chain that does not reach every
// mark once is not trusted, and the list is sorted by time instead.
TEST(PlaybackMarks, TheSortedListOfASongWhoseChainIsBroken)
{
    using Marks = QList<std::shared_ptr<CVLAudioMark>>;
    struct Row {
        const char *name;
        std::function<void(const Marks &)> link; // the marks in time order
    };
    const auto link = [](const std::shared_ptr<CVLAudioMark> &from, const std::shared_ptr<CVLAudioMark> &to) {
        EXPECT_TRUE(from->setNextAudioMark(to).ok());
    };
    const Row rows[] = {
        {"no links at all", [](const Marks &) {}},
        {"a whole chain", [&](const Marks &m) { link(m[0], m[1]), link(m[1], m[2]), link(m[2], m[3]); }},
        {"two chains", [&](const Marks &m) { link(m[0], m[1]), link(m[2], m[3]); }},
        {"a chain missing its last mark", [&](const Marks &m) { link(m[0], m[1]), link(m[1], m[2]); }},
        {"a ring, with no head",
         [&](const Marks &m) { link(m[0], m[1]), link(m[1], m[2]), link(m[2], m[3]), link(m[3], m[0]); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        auto song = f.store.insert<CVLMediaItemLocalData>();
        EXPECT_TRUE(song->setPlaybackParams(f.newSet()).ok());
        Marks inTime;
        // Made out of time order, so that the song's own list is not sorted.
        for (double time : {30.0, 10.0, 40.0, 20.0}) {
            auto mark = CVLAudioMark::createInContext(f.store.context);
            mark->setTimeAsInterval(time);
            EXPECT_TRUE(mark->setMediaItemLocalData(song).ok());
            inTime << mark;
        }
        std::sort(inTime.begin(), inTime.end(),
                  [](const auto &a, const auto &b) { return a->timeAsInterval() < b->timeAsInterval(); });
        for (const auto &mark : inTime) {
            EXPECT_TRUE(mark->setNextAudioMark(nullptr).ok());
            EXPECT_TRUE(mark->setPreviousAudioMark(nullptr).ok());
        }
        row.link(inTime);
        f.controller->setCurrentItemLocalData(song, false);
        EXPECT_EQ(f.controller->sortedAudioMarkArray(), inTime);
    }
}

TEST(PlaybackMarks, TheRowsOfASongLeftBeforeTheLastGoWithIt)
{
    // The song left last keeps its rows for a quick way back; one left
    // before that keeps nothing of them. Rows made for a song bound afresh
    // share what holds their marks: a mark taken from one, weakly too, must
    // not go when the rows go.
    SongWithMarks f;
    auto &c = *f.controller;
    std::weak_ptr<CVLAudioMarkProxy> row = c.sortedAudioMarkProxyArray().value(0);
    ASSERT_FALSE(row.expired());
    std::weak_ptr<CVLAudioMark> taken = row.lock()->audioMark();
    EXPECT_EQ(taken.lock(), f.marks[0]);
    auto other = f.otherSong();
    auto third = f.otherSong();
    for (const auto &song : {other, third}) {
        auto mark = CVLAudioMark::createInContext(f.store.context);
        mark->setTimeAsInterval(1);
        EXPECT_TRUE(mark->setMediaItemLocalData(song).ok());
    }
    for (int round = 0; round < 3; ++round) {
        c.setCurrentItemLocalData(other, false);
        c.setCurrentItemLocalData(third, false);
        c.setCurrentItemLocalData(f.song, false);
    }
    c.setCurrentItemLocalData(other, false);
    c.setCurrentItemLocalData(third, false);
    f.settle();
    EXPECT_TRUE(row.expired()) << row.use_count();
    EXPECT_EQ(taken.lock(), f.marks[0]) << "the mark lives in its song";
}
