// The play queue's song summaries: their stored form, equality, the album and
// artist line and the factories; and the up-next list over a playback controller.
#include "SongTableFixture.h"

#include "CVLMediaItem.h"
#include "CVLMediaItemSummaryData.h"
#include "CVLPlaylist.h"
#include "CVLValueTransformers.h"
#include "MacUpNextQueueViewController.h"

#include <QTest>

using namespace songtabletest;

namespace songsummarytest {

// A std::nullopt, or {} for an argument, leaves that field missing, which these tests treat as
// different from an empty string.
CVLMediaItemSummaryData summary(std::optional<QString> title, std::optional<QString> album,
                                std::optional<QString> artist, std::optional<qint64> id)
{
    CVLMediaItemSummaryData s;
    s.title = std::move(title);
    s.album = std::move(album);
    s.artist = std::move(artist);
    s.persistentID = id;
    return s;
}

// Gives each test a playlist of six songs, "song 0" to "song 5", shown in the browser. The tests
// create upNext themselves, because whether it exists before or after the first play() is part of
// what they check.
class UpNextQueue : public SongTableFixture {
protected:
    void SetUp() override
    {
        // The base goes first: song() and playlist() need the library, controller and browser that
        // it sets up.
        SongTableFixture::SetUp();
        for (int i = 0; i < 6; ++i)
            songs << song(QStringLiteral("song %1").arg(i), QStringLiteral("artist %1").arg(i));
        list = playlist(QStringLiteral("Queue"), songs);
        browser->setSelectedPlaylist(list);
    }
    void TearDown() override
    {
        // The view controller was built on the playback controller, so it is let go before the
        // base tears that one down.
        upNext.reset();
        SongTableFixture::TearDown();
    }
    // Queues the shown list by way of the browser, as a user's selection would. The list is
    // unfiltered and in its own order, so row and queue index agree: play(3) makes "song 3"
    // current at index 3. A failing ASSERT here leaves only this helper, not the test that called
    // it.
    void play(int index)
    {
        selectRow(index);
        browser->setupPlaybackItemsFromCurrentSelectionBringToView(false);
        ASSERT_EQ(playback->currentItemIndex(), index);
    }
    void selectQueueRow(int row)
    {
        // Moves the current index and makes the whole row the sole selection, so that code reading
        // either one sees the same row.
        upNext->tableView()->selectionModel()->setCurrentIndex(
            upNext->arrayController()->index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QList<Song> songs;
    Playlist list;
    std::shared_ptr<MacUpNextQueueViewController> upNext;
};

} // namespace songsummarytest

using namespace songsummarytest;

TEST(SongSummary, TheStoredFormKeepsMissingAndExactValues)
{
    const auto original = summary(QStringLiteral("T"), std::nullopt, QStringLiteral("A"), 42);
    const auto back = CVLMediaItemSummaryData::fromVariant(original.toVariant());
    EXPECT_EQ(back, original);
    // Equality alone would not show that both sides are missing rather than both empty.
    EXPECT_FALSE(back.album.has_value());

    // The music library's IDs use all 64 bits.
    const qint64 big = qint64(0xF234567890ABCDEFull);
    // With its top bit set the number is negative as a qint64, and it needs more bits than the 53
    // a double holds exactly, so a detour through a double would change it.
    EXPECT_EQ(CVLMediaItemSummaryData::fromVariant(summary({}, {}, {}, big).toVariant()).persistentID, big);

    // Removing the key altogether must read the same as a missing value, and must not disturb the
    // fields beside it.
    QVariantMap withoutArtist = original.toVariant().toMap();
    withoutArtist.remove(QStringLiteral("artist"));
    EXPECT_FALSE(CVLMediaItemSummaryData::fromVariant(withoutArtist).artist.has_value());
    EXPECT_EQ(CVLMediaItemSummaryData::fromVariant(withoutArtist).title, QStringLiteral("T"));
    // Only the four keys are written.
    for (const QString &key : original.toVariant().toMap().keys())
        EXPECT_TRUE(QStringList({"title", "album", "artist", "persistentID"}).contains(key)) << key.toStdString();
    // Anything else reads as an empty record.
    EXPECT_EQ(CVLMediaItemSummaryData::fromVariant(QStringLiteral("junk")), CVLMediaItemSummaryData());
}

TEST(SongSummary, EqualityTellsMissingFromEmptyAndRecordsFromOtherObjects)
{
    // QString("") is a value that happens to be empty, while std::nullopt is no value. The other
    // three fields match, so the title alone decides the comparison.
    const auto withEmpty = summary(QString(""), QStringLiteral("B"), QStringLiteral("C"), 1);
    const auto withMissing = summary(std::nullopt, QStringLiteral("B"), QStringLiteral("C"), 1);
    EXPECT_FALSE(withEmpty == withMissing);
    EXPECT_TRUE(withMissing == summary(std::nullopt, QStringLiteral("B"), QStringLiteral("C"), 1));
    EXPECT_FALSE(withEmpty == summary(QString(""), QStringLiteral("B"), QStringLiteral("C"), 2));
    // The plain string equals the record's album, yet a variant that holds no summary is never
    // equal to one.
    EXPECT_FALSE(withEmpty.isEqual(QStringLiteral("B")));
    EXPECT_TRUE(withEmpty.isEqual(QVariant::fromValue(withEmpty)));
    EXPECT_EQ(withMissing.description(), QStringLiteral("{\r\ttitle: (null)\r\talbum: B\r\tartist: C\r\tpid: 1\r}"));
}

TEST(SongSummary, AlbumAndArtistShareOneLine)
{
    // Both parts are trimmed before they are joined, and a part with nothing left drops out along
    // with the separator: "  Word  " and "" give "Word", not "Word - ". If neither part has text
    // the result is a missing value rather than an empty string.
    const struct {
        std::optional<QString> album, artist;
        std::optional<QString> line;
    } rows[] = {
        {QStringLiteral("  Word  "), QString(""), QStringLiteral("Word")},
        {std::nullopt, QStringLiteral("Artist"), QStringLiteral("Artist")},
        {QStringLiteral("Album"), QStringLiteral("Artist"), QStringLiteral("Album - Artist")},
        {QStringLiteral(" \n\t"), QStringLiteral("  "), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(summary(QStringLiteral("title"), row.album, row.artist, 1).albumArtistTitleString(), row.line)
            << row.album.value_or("nil").toStdString() << " / " << row.artist.value_or("nil").toStdString();
}

TEST(SongSummary, FactoriesTakeItemsAndEntriesAndSkipEverythingElse)
{
    // Album and artist are the same for each item, so the id and title tell the results apart.
    auto item = [](quint64 id, const QString &title) {
        pf::MusicLibraryItem record;
        record.persistentID = id;
        record.title = title;
        record.album = QStringLiteral("Album");
        record.artist = QStringLiteral("Artist");
        return std::make_shared<CVLMediaItem>(record);
    };
    const auto first = item(1, QStringLiteral("first")), second = item(2, QStringLiteral("second"));
    // A playlist entry is summarised through the item it holds, so the entry built on nullptr has
    // nothing to offer and is skipped.
    const auto entry = std::make_shared<CVLPlaylistItem>(0, item(3, QStringLiteral("third")));
    const auto emptyEntry = std::make_shared<CVLPlaylistItem>(1, nullptr);
    // Of these five objects three can be summarised. The transformer and the empty entry are
    // passed over without leaving a gap, so the results come out as ids 1, 3, 2 in the order of
    // the input.
    const QList<pf::ObjectRef> objects{first, entry, std::make_shared<CVLMILDStatusTooltipTransformer>(), emptyEntry,
                                       second};
    const auto summaries = CVLMediaItemSummaryData::mediaItemSummaryArrayFromMPMediaItemArray(objects);
    // Has to stop the test on failure, since the at() calls below need three elements.
    ASSERT_EQ(summaries.size(), 3);
    EXPECT_EQ(summaries.at(0), summary(QStringLiteral("first"), QStringLiteral("Album"), QStringLiteral("Artist"), 1));
    EXPECT_EQ(summaries.at(1).title, QStringLiteral("third"));
    EXPECT_EQ(summaries.at(2).persistentID, 2);
    // The sibling factory accepts a different kind of object. None is in this list, so the result
    // is empty rather than five blank records.
    EXPECT_TRUE(CVLMediaItemSummaryData::mediaItemSummaryArrayFromMediaItemLocalDataArray(objects).isEmpty());
}

TEST_F(UpNextQueue, TheSelectionFollowsTheCurrentSongFromBeforeTheViewLoads)
{
    play(3);
    upNext = std::make_shared<MacUpNextQueueViewController>(playback);
    // Set while no view is loaded: the index has to be kept and applied to the array controller
    // once the view loads.
    upNext->setSelectionIndex(3);
    upNext->loadViewIfNeeded();
    EXPECT_EQ(upNext->arrayController()->rowCount(), 6);
    EXPECT_EQ(upNext->arrayControllerSelectionIndex(), 3);
    EXPECT_EQ(upNext->arrayController()->index(3).data().toString(), QStringLiteral("song 3"));
    EXPECT_EQ(upNext->arrayController()->index(3).data(MacUpNextQueueModel::SecondLineRole).toString(),
              QStringLiteral("artist 3"));

    playback->setCurrentItemIndex(5);
    // Nothing tells upNext directly about the new index. It hears of it from the playback
    // controller, possibly only when the event loop runs, hence the wait.
    EXPECT_TRUE(pftest::spinUntil([&] { return upNext->arrayControllerSelectionIndex() == 5; }));
    EXPECT_EQ(upNext->selectionIndex(), 5);
}

TEST_F(UpNextQueue, DoubleClickAndSpacePlayTheSelectedRowAndNoSelectionDoesNothing)
{
    play(3);
    upNext = std::make_shared<MacUpNextQueueViewController>(playback);
    upNext->loadViewIfNeeded();
    // The keys below act on the selected row, so the first selection must have arrived before any
    // of them is sent.
    EXPECT_TRUE(pftest::spinUntil([&] { return upNext->arrayControllerSelectionIndex() == 3; }));
    QTableView *table = upNext->tableView();
    table->setFocus();

    // The current row: Space plays or pauses.
    QTest::keyClick(table, Qt::Key_Space);
    // Row 3 is already current, so Space turns into the play or pause command, which travels up to
    // the counter, and the queue stays where it is.
    EXPECT_EQ(playPause.count, 1);
    EXPECT_EQ(playback->currentItemIndex(), 3);
    // Another row: Space makes it current.
    selectQueueRow(5);
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(playback->currentItemIndex(), 5);
    // Still 1: making another row current sends no play or pause command of its own.
    EXPECT_EQ(playPause.count, 1);
    // Waits until the view has caught up with index 5. An update arriving later could otherwise
    // replace the row selected next.
    EXPECT_TRUE(pftest::spinUntil([&] { return upNext->selectionIndex() == 5; }));
    selectQueueRow(1);
    upNext->doubleClickedTableView();
    EXPECT_EQ(playback->currentItemIndex(), 1);
    EXPECT_TRUE(pftest::spinUntil([&] { return upNext->selectionIndex() == 1; }));

    // Nothing selected: neither makes anything current.
    table->clearSelection();
    // clearSelection() leaves the view's current index on row 1, so both actions have to go by the
    // selection and not by the current index.
    upNext->doubleClickedTableView();
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(playback->currentItemIndex(), 1);
    EXPECT_EQ(playPause.count, 1);

    // Typing never selects a row.
    selectQueueRow(0);
    // The keyboard search built into item views jumps to a row whose text starts with what is
    // typed. All titles here start with "song", so with the search active the selection would
    // leave row 0.
    QTest::keyClicks(table, QStringLiteral("song4"));
    EXPECT_EQ(upNext->arrayControllerSelectionIndex(), 0);
}

TEST_F(UpNextQueue, TheSummaryAreaMovesOutByItsHeight)
{
    upNext = std::make_shared<MacUpNextQueueViewController>(playback);
    upNext->loadViewIfNeeded();
    // The constant is an offset: hidden, the area is shifted by its full height, so 40 gives -40;
    // shown, it sits at 0.
    upNext->setPlaylistInfoHeight(40);
    upNext->setShowPlaylistSummary(false);
    EXPECT_EQ(upNext->playlistInfoBottomConstant(), -40);
    upNext->setShowPlaylistSummary(true);
    EXPECT_EQ(upNext->playlistInfoBottomConstant(), 0);
}
