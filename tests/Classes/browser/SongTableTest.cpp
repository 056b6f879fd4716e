// The library browser's song table over a real library: which playlists it
// shows and how, its sort and filter, following the store and the song that
// plays, handing a song and its list to the playback controller, editing,
// and the keys it keeps from the window's menu.
#include "SongTableFixture.h"

#include "CVLBrowserValueTransformers.h"
#include "CVLBundleStrings.h"
#include "CVLSongFilter.h"
#include "NSSortDescriptor_CVLEnhancements.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace songtabletest;

namespace songtabletest {
// Adds nothing to the fixture; its name becomes the suite name of the tests below.
class SongTable : public SongTableFixture {};
} // namespace songtabletest

TEST_F(SongTable, EachPlaylistTypeShowsOrKeepsTheRowsWithItsFlagsAndPage)
{
    const auto a = song(QStringLiteral("A")), b = song(QStringLiteral("B"));
    const auto start = playlist(QStringLiteral("Start"), {a, b});
    const auto p = playlist(QStringLiteral("P"), {a, b});
    const auto folder = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    // reloads tells whether selecting the playlist fetches rows again, and an empty tab means that
    // the page showing before is expected to stay.
    const struct Row {
        const char *what;
        Playlist playlist;
        bool reloads, allowsDeletion, allowsImport;
        QString tab;
    } rows[] = {
        {"playlist", p, true, true, true, Browser::kTunesSelectedTabIdentifier},
        {"folder", folder, true, false, false, Browser::kTunesSelectedTabIdentifier},
        {"group", config()->playlists(), false, false, false, QString()},
        {"all tunes", controller->mediaPlaylistAllTunes(), true, true, true, Browser::kTunesSelectedTabIdentifier},
        {"with marks", controller->mediaPlaylistAllTunesWithMarks(), true, true, false,
         Browser::kTunesSelectedTabIdentifier},
        {"songs pane", controller->mediaPlaylistITunesOfType(5), false, false, false,
         Browser::kSongsSelectedTabIdentifier},
        {"playlists pane", controller->mediaPlaylistITunesOfType(6), false, false, false,
         Browser::kPlaylistsSelectedTabIdentifier},
        {"artists pane", controller->mediaPlaylistITunesOfType(7), false, false, false,
         Browser::kArtistsSelectedTabIdentifier},
        {"albums pane", controller->mediaPlaylistITunesOfType(8), false, false, false,
         Browser::kAlbumsSelectedTabIdentifier},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A null playlist is a valid selection with behaviour of its own, so a failed lookup has
        // to stop the test instead of quietly checking that case.
        ASSERT_NE(row.playlist, nullptr);
        // Start from two rows, on the songs page.
        browser->setSelectedPlaylist(start, true);
        // The round before may have left another page open, which would blur the check that a
        // group keeps the current one.
        browser->setSelectedTabIdentifier(Browser::kTunesSelectedTabIdentifier);
        // Counted after the starting playlist has loaded, so that its forced reload is not
        // credited to the row under test.
        const int reloads = browser->mediaItemsReloadCount();
        browser->setSelectedPlaylist(row.playlist);
        EXPECT_EQ(browser->selectedPlaylist(), row.playlist);
        // Asks for at least one reload, not for exactly one.
        EXPECT_EQ(browser->mediaItemsReloadCount() > reloads, row.reloads);
        if (!row.reloads) {
            // Without a reload the table still holds the two songs of the starting playlist.
            EXPECT_EQ(shownTitles(), (QStringList{"A", "B"}));
        }
        EXPECT_EQ(browser->selectedPlaylistAllowsDeletion(), row.allowsDeletion);
        EXPECT_EQ(browser->selectedPlaylistAllowsFileImport(), row.allowsImport);
        // A group selects no page: the songs page stays.
        EXPECT_EQ(browser->selectedTabIdentifier(), row.tab.isEmpty() ? Browser::kTunesSelectedTabIdentifier : row.tab);
    }

    // The same playlist again does nothing; forced, it arranges and reloads.
    browser->setSelectedPlaylist(p);
    const int reloads = browser->mediaItemsReloadCount();
    browser->setSelectedPlaylist(p);
    // Equal and not merely close: selecting the shown playlist again must not cost a single
    // reload.
    EXPECT_EQ(browser->mediaItemsReloadCount(), reloads);
    browser->setSelectedPlaylist(p, true);
    EXPECT_GT(browser->mediaItemsReloadCount(), reloads);
    // Forcing re-registers the observation: a song added afterwards shows.
    ASSERT_TRUE(p->addMediaItems({song(QStringLiteral("C"))}).ok());
    // The playlist was not selected again after the insertion, so C can only appear because the
    // browser still observes the list.
    EXPECT_EQ(shownTitles(), (QStringList{"A", "B", "C"}));

    // No playlist: no rows, nothing to delete.
    browser->setSelectedPlaylist(nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(browser->selectedPlaylistAllowsDeletion());
    // The two flags do not go together: with no playlist there is nothing to delete, but files may
    // still be imported.
    EXPECT_TRUE(browser->selectedPlaylistAllowsFileImport());
}

TEST_F(SongTable, AStoredSortShowsItsOrderHeaderAndCountdownRowNumbers)
{
    // Added in the order 60, 180, 120, which is neither the sorted order nor its reverse, so the
    // result below can only come from a real sort by tempo.
    const auto p = playlist(QStringLiteral("P"), {song("slow", {}, 60), song("fast", {}, 180), song("mid", {}, 120)});
    // Both values are stored before the playlist is shown, because the browser takes the sort from
    // the playlist at the moment of selection. Order 3 stands for the tempo column, whose
    // descriptor key is "bpm".
    p->setMediaSortOrder(3);
    p->setMediaSortAscending(false);
    browser->setSelectedPlaylist(p);
    EXPECT_EQ(shownTitles(), (QStringList{"fast", "mid", "slow"}));
    ASSERT_EQ(browser->mediaItemsTableSortDescriptors().size(), 1);
    EXPECT_EQ(browser->mediaItemsTableSortDescriptors().front().key(), QStringLiteral("bpm"));
    EXPECT_FALSE(browser->mediaItemsTableSortDescriptors().front().ascending());
    // The header has to show the stored sort although nobody clicked it.
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), int(CVLSongTableModel::BpmColumn));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QList<int> numbers;
    for (int r = 0; r < model->rowCount(); ++r)
        numbers << model->index(r, CVLSongTableModel::NumberColumn).data().toInt();
    // In a descending sort the numbers run down with the rows: of three songs the top one shows 3
    // and the last one 1.
    EXPECT_EQ(numbers, (QList<int>{3, 2, 1}));
}

TEST_F(SongTable, HeaderSortsAreKeptByThePlaylistAndTheDefaults)
{
    // Own order b, c, a, ascending a, b, c and descending c, b, a are all different, so each step
    // below is told apart by the titles alone.
    const auto p = playlist(QStringLiteral("P"), {song("b"), song("c"), song("a")});
    browser->setSelectedPlaylist(p);
    EXPECT_EQ(shownTitles(), (QStringList{"b", "c", "a"}));

    // A click on the Title header sorts by title; a second click turns it round.
    const QPoint title = QPoint(table->horizontalHeader()->sectionViewportPosition(CVLSongTableModel::TitleColumn) + 5,
                                table->horizontalHeader()->height() / 2);
    // The point lies 5 pixels inside the Title section at half the header's height. The click goes
    // to the viewport, the child widget that receives an item view's mouse events.
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(shownTitles(), (QStringList{"a", "b", "c"}));
    // The click is written back to the playlist as well: the title has sort order 1.
    EXPECT_EQ(p->mediaSortOrder().toInt(), 1);
    EXPECT_TRUE(p->mediaSortAscending().toBool());
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(shownTitles(), (QStringList{"c", "b", "a"}));
    EXPECT_FALSE(p->mediaSortAscending().toBool());

    // A key outside the sort keys sorts by the playlist's own order.
    browser->tableViewSortDescriptorsDidChange({pf::SortDescriptor(QStringLiteral("composer"), true)});
    // The unknown key falls back to method 0, which the playlist stores too, so the songs return
    // to b, c, a.
    EXPECT_EQ(browser->mediaItemsSortMethod(), 0);
    EXPECT_EQ(p->mediaSortOrder().toInt(), 0);
    EXPECT_EQ(shownTitles(), (QStringList{"b", "c", "a"}));
    const auto stored = NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(
        Browser::kTunesMediaItemsSortDescriptorsUserDefaultsKey);
    // The optional has to hold a value before it is dereferenced below.
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    // The defaults keep the descriptor as it was given, although the playlist recorded order 0 for
    // the same change.
    EXPECT_EQ(stored->front().key(), QStringLiteral("composer"));
}

TEST_F(SongTable, FollowsInsertionsRemovalsAndMovesReloadingOnlyWhatShows)
{
    // With the filter "an" only banana and mango can show; apple, cherry and kiwi lack those
    // letters.
    const auto a = song("apple"), b = song("banana"), c = song("cherry");
    const auto p = playlist(QStringLiteral("P"), {a, b, c});
    browser->setSelectedPlaylist(p);
    browser->setMediaItemsFilterText(QStringLiteral("an"));
    EXPECT_EQ(shownTitles(), (QStringList{"banana"}));
    // A running count: each ++reloads below stands for exactly one expected reload, while a plain
    // reloads demands that none took place.
    int reloads = browser->mediaItemsReloadCount();

    const auto hidden = song("kiwi"), shown = song("mango");
    ASSERT_TRUE(p->addMediaItems({hidden}).ok());
    EXPECT_EQ(browser->mediaItemsReloadCount(), reloads) << "an insertion the filter hides";
    ASSERT_TRUE(p->addMediaItems({shown}).ok());
    EXPECT_EQ(browser->mediaItemsReloadCount(), ++reloads);
    EXPECT_EQ(shownTitles(), (QStringList{"banana", "mango"}));
    // apple really leaves the playlist here, although the table has nothing to redraw. The
    // unfiltered list further down confirms that it is gone.
    ASSERT_TRUE(p->removeMediaItems({a}).ok());
    EXPECT_EQ(browser->mediaItemsReloadCount(), reloads) << "a removal the filter hides";
    ASSERT_TRUE(p->removeMediaItems({b}).ok());
    EXPECT_EQ(browser->mediaItemsReloadCount(), ++reloads);
    EXPECT_EQ(shownTitles(), (QStringList{"mango"}));

    // A move in the playlist's own order reloads once, on its insertion.
    browser->setMediaItemsFilterText(QString());
    // Clearing the filter reveals what the playlist holds after all the edits: kiwi, added while
    // hidden, is there, and apple and banana are not.
    EXPECT_EQ(shownTitles(), (QStringList{"cherry", "kiwi", "mango"}));
    reloads = browser->mediaItemsReloadCount();
    // Index 2 counts in the arranged list, so it names mango, which ends up in front of cherry and
    // kiwi.
    controller->mediaPlaylistMoveMediaItemsAtIndexes(p, browser->mediaItemsArrangedObjects(), pf::IndexSet(2), 0, 0,
                                                     true, pf::Predicate());
    // The new order may reach the table only when the event loop runs. The count is read after it
    // has settled, so that a second reload would be noticed.
    EXPECT_TRUE(pftest::spinUntil([&] { return shownTitles() == QStringList{"mango", "cherry", "kiwi"}; }));
    EXPECT_EQ(browser->mediaItemsReloadCount(), reloads + 1);
}

TEST_F(SongTable, TheFilterIsLiteralAndAgreesWithTheStore)
{
    // The zero character sits in the middle of an eight-character string. Code that treats the
    // text as a C string would stop after "nul".
    const QString nul = QStringLiteral("nul") + QChar(0) + QStringLiteral("byte");
    const QString huge(10000, QLatin1Char('z'));
    // Besides the long and plain ones, these titles contain what has a meaning in a predicate
    // format: a placeholder, a variable, quotes, a backslash and a keyword. Pasted into a format
    // unescaped, they would fail to parse or change the search.
    const QStringList titles{"plain",       "100%@ sure", "$FILTER here", "say \"hi\"", "it's",
                             "back\\slash", nul,          huge,           "ANY 'quote"};
    QList<Song> songs;
    for (const QString &t : titles)
        songs << song(t);
    const auto p = playlist(QStringLiteral("P"), songs);
    browser->setSelectedPlaylist(p);
    const QStringList filters{"%@", "$FILTER", "\"", "'", "\\", nul, huge, "a", "nothing matches this"};
    for (const QString &filter : filters) {
        SCOPED_TRACE(filter.left(20).toStdString());
        // Goes through the text field, so the path from the field to the filter is tested as well.
        browser->mediaItemsFilterField()->setText(filter);
        // The store runs the same search in the playlist's own order, ascending. The comparison
        // below therefore covers the order of the songs and not just which ones match.
        const auto fromStore = controller->mediaPlaylistMediaItemsArrangedBy(
            p, 0, true, controller->predicateForMediaItemLocalDataFilter(filter));
        ASSERT_TRUE(fromStore.has_value());
        EXPECT_EQ(titlesOf(browser->mediaItemsArrangedObjects()), titlesOf(*fromStore));
        // A third answer that involves no predicate at all, in case the table and the store were
        // wrong in the same way. For "a" it gives four titles: plain, say "hi", back\slash and,
        // because case is ignored, ANY 'quote.
        QStringList literal;
        for (const QString &t : titles)
            if (t.contains(filter, Qt::CaseInsensitive))
                literal << t;
        EXPECT_EQ(titlesOf(browser->mediaItemsArrangedObjects()), literal);
    }
    browser->mediaItemsFilterField()->clear();
    // An empty filter means no restriction, so all nine songs are back.
    EXPECT_EQ(model->rowCount(), titles.size());
}

// The filter reads each song's texts straight from the song for the library's
// form of predicate, and evaluates any other predicate as it stands: either
// way a song is kept exactly when the predicate takes it, also after an edit.
TEST_F(SongTable, TheInMemoryFilterKeepsWhatThePredicateTakes)
{
    // The searched text sits in a different attribute from song to song: in the title of the first
    // two, in the notes of the third and in the album title of the fourth.
    const auto a = song(QStringLiteral("Étude in E"), QStringLiteral("Chopin"), 90);
    const auto b = song(QStringLiteral("ETUDE"), {}, 140);
    const auto c = song(QStringLiteral("Nocturne"), QStringLiteral("Field"));
    const auto d = song(QString());
    c->setNotes(QStringLiteral("an étude of sorts"));
    d->setAlbumTitle(QStringLiteral("Études"));
    const QList<Song> songs{a, b, c, d};
    const auto parse = [](const char *format) {
        // A format that does not parse becomes a null predicate. That one keeps every song, so the
        // loop refuses it before comparing anything.
        return pf::Predicate::predicateWithFormat(QString::fromUtf8(format)).valueOr(pf::Predicate());
    };
    // textSearch names the route the filter is expected to take. "contains" tests on a song's own
    // texts, alone or joined by OR, can be read directly; a number, a key path or another operator
    // sends the whole predicate to general evaluation, even when part of it is a text test.
    const struct Case {
        const char *what;
        pf::Predicate predicate;
        bool textSearch;
    } cases[] = {
        {"the library's form", controller->predicateForMediaItemLocalDataFilter(QStringLiteral("etude")), true},
        {"the library's form, accented", controller->predicateForMediaItemLocalDataFilter(QStringLiteral("ÉTU")), true},
        {"a key without options", parse("title contains \"ETU\""), true},
        {"nested alternatives", parse("(title contains[c] 'noc' OR artist contains[c] 'chop') OR notes contains 'x'"),
         true},
        {"a number", parse("bpm > 100"), false},
        {"text and number", parse("title contains[c] 'etude' AND bpm > 100"), false},
        {"a key path", parse("configData.mediaItems contains[c] 'x'"), false},
        {"another operator", parse("title beginswith[cd] 'e'"), false},
    };
    // Inside this loop c is the case and hides the song of the same name; after the loop c is the
    // song again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.predicate.isNull());
        // The expected list comes from evaluating the predicate on one song after another, so both
        // routes are measured against the same rule and the same order.
        QList<Song> expected;
        for (const Song &s : songs)
            if (c.predicate.evaluateWithObject(pf::toVariant(s)))
                expected << s;
        CVLSongFilter filter(c.predicate);
        // Checked apart from the result, since both routes should give equal lists and the list
        // could not show which one ran.
        EXPECT_EQ(filter.isTextSearch(), c.textSearch);
        EXPECT_EQ(filter.filtered(songs), expected);
    }

    // An edit shows at the next keystroke: nothing is kept from an earlier pass.
    CVLSongFilter filter(controller->predicateForMediaItemLocalDataFilter(QStringLiteral("noc")));
    EXPECT_EQ(filter.filtered(songs), (QList<Song>{c}));
    // The same filter object is used for both passes. "noc" first finds Nocturne in the title of
    // c; after the edits it must drop c, now Prelude, and find a by its artist Nocturnal.
    c->setTitle(QStringLiteral("Prelude"));
    a->setArtist(QStringLiteral("Nocturnal"));
    EXPECT_EQ(filter.filtered(songs), (QList<Song>{a}));
    EXPECT_TRUE(CVLSongFilter(pf::Predicate()).filtered(songs) == songs) << "no predicate keeps every song";
}

// A folder's songs are those of the playlists inside it, which the folder's
// own list does not announce; refreshing the shown folder reads them again.
TEST_F(SongTable, RefreshingTheShownFolderShowsWhatItsPlaylistsHoldNow)
{
    const auto a = song(QStringLiteral("a")), b = song(QStringLiteral("b")), c = song(QStringLiteral("c"));
    const auto folder = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), config()->playlists());
    // Created inside the folder, unlike the playlist Outside below, whose song b must not turn up
    // among the folder's songs.
    const auto inner = controller->mediaPlaylistCreateWithName(QStringLiteral("Inner"), folder);
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->addMediaItems({a}).ok());
    const auto outside = playlist(QStringLiteral("Outside"), {b});
    main()->processPendingChanges();
    browser->playlistTreeController()->rearrangeObjects();
    // Sorted because this test is about which songs the folder shows, not about their order.
    const auto sortedShown = [this] {
        QStringList shown = shownTitles();
        shown.sort();
        return shown;
    };
    // Uses selectMediaPlaylist() and not setSelectedPlaylist(), because the tree controller's
    // selection is checked further down as well.
    browser->selectMediaPlaylist(folder);
    ASSERT_EQ(browser->selectedPlaylist(), folder);
    EXPECT_EQ(sortedShown(), (QStringList{"a"}));

    ASSERT_TRUE(inner->addMediaItems({c}).ok());
    main()->processPendingChanges();
    // The refresh is what brings c into the table, and it must leave the folder selected both in
    // the browser and in the tree.
    browser->refreshSelectedPlaylistFolder(folder);
    EXPECT_EQ(sortedShown(), (QStringList{"a", "c"}));
    EXPECT_EQ(browser->selectedPlaylist(), folder);
    // front() below needs exactly this one element.
    ASSERT_EQ(browser->playlistTreeController()->selectedObjects().size(), 1);
    EXPECT_EQ(pf::objectFromVariant<CVLMediaPlaylist>(browser->playlistTreeController()->selectedObjects().front()),
              folder)
        << "the outline shows the folder selected again";

    // Only folders and groups are refreshed: a playlist follows its own list already.
    const int reloads = browser->mediaItemsReloadCount();
    // One playlist that is not shown, and a null one: neither may reload the table or take the
    // selection away from the folder.
    for (const Playlist &other : {outside, Playlist()}) {
        browser->refreshSelectedPlaylistFolder(other);
        EXPECT_EQ(browser->mediaItemsReloadCount(), reloads);
        EXPECT_EQ(browser->selectedPlaylist(), folder);
    }
}

// A filter narrows what is shown, not what is queued. Row 1 of the filtered table is "five x",
// which stands at index 4 of the six songs, so the controller has to receive all six ids and the
// index 4.
TEST_F(SongTable, ADoubleClickUnderAFilterHandsOverTheWholeListAtTheSongsIndex)
{
    QList<Song> songs;
    for (const char *t : {"one", "two x", "three", "four", "five x", "six"})
        songs << song(QString::fromLatin1(t));
    const auto p = playlist(QStringLiteral("P"), songs);
    browser->setSelectedPlaylist(p);
    browser->setMediaItemsFilterText(QStringLiteral(" x"));
    ASSERT_EQ(shownTitles(), (QStringList{"two x", "five x"}));
    selectRow(1);
    // The signal is emitted directly, so the test does not depend on where the row is drawn.
    emit table->doubleClicked(model->index(1, CVLSongTableModel::TitleColumn));
    // Compared with the ids of the full list in playlist order, not with the two rows on show.
    EXPECT_EQ(playback->playbackItemsPersistentIDList(), idsOf(songs));
    EXPECT_EQ(playback->currentItemIndex(), 4);
    EXPECT_EQ(playback->currentItemLocalData(), songs.at(4));
    EXPECT_EQ(playback->playbackPlaylist(), p);
    // The browser registers itself as the source of the queue, so that the controller can tell
    // where the list came from.
    EXPECT_EQ(playback->playbackItemsProvider(), browser);
    EXPECT_EQ(playback->playbackItemSummaryArray().size(), 6);
    // Exactly one request reached the callback, and it carried false.
    EXPECT_EQ(shownTunesList, (QList<bool>{false}));
}

// Typed key by key, the filter keeps the selection of the rows it still
// shows; a row it hides leaves the selection, and comes back unselected.
TEST_F(SongTable, TypingInTheFilterKeepsTheSelectionOfTheRowsStillShown)
{
    QList<Song> songs;
    for (const char *t : {"alpha", "beta", "gamma", "delta"})
        songs << song(QString::fromLatin1(t));
    browser->selectMediaPlaylist(playlist(QStringLiteral("P"), songs));
    // Each range spans all columns, because selectedRows() reports a row only when every column in
    // it is selected. The second call uses Select without clearing, so rows 0 and 2 are selected
    // together.
    table->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(0, model->columnCount() - 1)),
                                    QItemSelectionModel::ClearAndSelect);
    table->selectionModel()->select(QItemSelection(model->index(2, 0), model->index(2, model->columnCount() - 1)),
                                    QItemSelectionModel::Select);
    ASSERT_EQ(selectedRows(), (QList<int>{0, 2}));
    // The first "m" already hides alpha, beta and delta, so alpha loses its selection at that
    // point, and gamma moves from row 2 to row 0.
    QTest::keyClicks(browser->mediaItemsFilterField(), QStringLiteral("mm"));
    EXPECT_EQ(shownTitles(), QStringList{"gamma"});
    EXPECT_EQ(selectedRows(), QList<int>{0}) << "gamma stays selected";
    browser->mediaItemsFilterField()->clear();
    EXPECT_EQ(shownTitles().size(), 4);
    // Back in the full list gamma is at row 2 again. The selection is tied to the song and not to
    // the row number, or row 0 would be selected now.
    EXPECT_EQ(selectedRows(), QList<int>{2}) << "only gamma: alpha was hidden on the way";
}

TEST_F(SongTable, FollowsTheCurrentSongThroughSortsAndFilters)
{
    // The own order c, a, d, b and the order by title, a, b, c, d, put the songs on different
    // rows, so an index taken from the wrong list shows up at once.
    QList<Song> songs;
    for (const char *t : {"c", "a", "d", "b"})
        songs << song(QString::fromLatin1(t));
    const auto p = playlist(QStringLiteral("P"), songs);
    browser->selectMediaPlaylist(p);
    ASSERT_EQ(browser->selectedPlaylist(), p);
    selectRow(2);
    // Queues the list in its own order, with d current at index 2. The later sorts and filters
    // change the table but not this queue.
    browser->setupPlaybackItemsFromCurrentSelectionBringToView(false);
    ASSERT_EQ(playback->currentItemLocalData(), songs.at(2));
    browser->selectCurrentItemAndScroll(false);
    EXPECT_EQ(selectedRows(), (QList<int>{2}));

    // After a re-sort, the queue's index names another row: the song is looked up.
    browser->tableViewSortDescriptorsDidChange({pf::SortDescriptor(QStringLiteral("title"), true)});
    table->clearSelection();
    // The queue's index is still 2, which by title would be c. The right answer, row 3, comes from
    // finding d itself in the arranged list.
    browser->selectCurrentItemAndScroll(true);
    EXPECT_EQ(selectedRows(), (QList<int>{3})) << "d is last by title";

    // Under a filter: the song's row, or none when the filter hides it.
    browser->setMediaItemsFilterText(QStringLiteral("d"));
    browser->selectCurrentItemAndScroll(false);
    // d is the only row left under this filter, so it is found at row 0.
    EXPECT_EQ(selectedRows(), (QList<int>{0}));
    browser->setMediaItemsFilterText(QStringLiteral("a"));
    browser->selectCurrentItemAndScroll(false);
    // With d hidden the selection ends up empty, rather than staying on a or on whichever row has
    // the old number.
    EXPECT_TRUE(selectedRows().isEmpty());

    // The controller reports a change of the current song by itself.
    browser->setMediaItemsFilterText(QString());
    // Index 0 of the queue is c, because the queue kept the order in which it was handed over,
    // while the table shows c at row 2.
    playback->setCurrentItemIndex(0);
    EXPECT_TRUE(pftest::spinUntil([&] { return selectedRows() == QList<int>{2}; })) << "c is third by title";

    // A hidden browser does not move its selection.
    browser->setViewIsVisible(false);
    table->clearSelection();
    // The same call selected the song's row while the browser was visible, so the visibility alone
    // makes the difference.
    browser->selectCurrentItemAndScroll(false);
    EXPECT_TRUE(selectedRows().isEmpty());
}

TEST_F(SongTable, AnEmptyPlaylistHandsNothingOverAndSpaceStillPlaysOrPauses)
{
    const auto filled = playlist(QStringLiteral("Filled"), {song("x"), song("y")});
    const auto empty = playlist(QStringLiteral("Empty"), {});
    browser->setSelectedPlaylist(empty);
    // The two accessors report an empty playlist differently: the items come as an empty list, the
    // summaries as a missing value.
    EXPECT_TRUE(browser->playbackItemsArray().isEmpty());
    EXPECT_FALSE(browser->playbackItemSummaryArray().has_value());
    browser->mediaItemsTableViewDoubleClickAction();
    // The double-click action must not replace the queue when there is no row to play.
    EXPECT_TRUE(playback->playbackItemsPersistentIDList().isEmpty());

    table->setFocus();
    QTest::keyClick(table, Qt::Key_Space);
    // The command is sent even though nothing could be queued, so Space can still pause a song
    // that came from elsewhere.
    EXPECT_EQ(playPause.count, 1);
    EXPECT_TRUE(playback->playbackItemsPersistentIDList().isEmpty());

    // With a row selected, Space hands the list over first.
    browser->setSelectedPlaylist(filled);
    selectRow(1);
    QTest::keyClick(table, Qt::Key_Space);
    // The counter is never reset, so 2 means that this key press added one command, in addition to
    // handing over the list with y at index 1.
    EXPECT_EQ(playPause.count, 2);
    EXPECT_EQ(playback->currentItemIndex(), 1);
    const QVariantList items = browser->playbackItemsArray();
    ASSERT_EQ(items.size(), 2);
    // Each item is handed over as a map, and the persistent ID is the only key in it.
    EXPECT_EQ(items.at(0).toMap().keys(), QStringList{"persistentID"});

    // In the outline Space only plays or pauses.
    QTest::keyClick(browser->playlistOutlineView(), Qt::Key_Space);
    // One more command from the outline, without a selection in the song table being needed for
    // it.
    EXPECT_EQ(playPause.count, 3);
}

TEST_F(SongTable, EditingWaitsForTheSelectionToSettleAndFollowsTheSourceType)
{
    // One song for each source type of interest, 1, 2, 0 and 7, added in that order so that the
    // rows 0 to 3 below stand for them.
    const auto imported = song("imported", {}, 0, 1);
    const auto library = song("library", {}, 0, 2);
    const auto undefined = song("undefined", {}, 0, 0);
    const auto pasted = song("pasted", {}, 0, 7);
    browser->setSelectedPlaylist(playlist(QStringLiteral("P"), {imported, library, undefined, pasted}));
    // texts tells whether the source type allows the text columns to be edited.
    const struct Row {
        int row;
        bool texts;
    } rows[] = {{0, true}, {1, false}, {2, false}, {3, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        // Together the three loops cover columns 0 to 10: 1, 4 and 5 depend on the source type, 8
        // and 9 can be edited for each of these songs, and the remaining six for none.
        for (int column : {1, 4, 5})
            EXPECT_EQ(browser->shouldEditTableColumn(column, r.row), r.texts) << column;
        for (int column : {8, 9})
            EXPECT_TRUE(browser->shouldEditTableColumn(column, r.row)) << column;
        for (int column : {0, 2, 3, 6, 7, 10})
            EXPECT_FALSE(browser->shouldEditTableColumn(column, r.row)) << column;
    }

    // Selecting a row holds editing off; the restartable timer lets it back.
    selectRow(0);
    EXPECT_TRUE(browser->disableRowEditing());
    // The source type of row 0 would allow editing, so the missing flag comes from the hold that
    // the selection started.
    EXPECT_FALSE(model->flags(model->index(0, CVLSongTableModel::TitleColumn)) & Qt::ItemIsEditable);
    ASSERT_TRUE(browser->rowEditingTimer()->isActive());
    EXPECT_EQ(browser->rowEditingTimer()->interval(), 1500);
    EXPECT_TRUE(browser->rowEditingTimer()->isSingleShot());
    // Fires the timer's signal by hand instead of waiting for 1.5 seconds.
    ASSERT_TRUE(QMetaObject::invokeMethod(browser->rowEditingTimer(), "timeout"));
    EXPECT_FALSE(browser->disableRowEditing());
    EXPECT_TRUE(model->flags(model->index(0, CVLSongTableModel::TitleColumn)) & Qt::ItemIsEditable);
    // The end of the hold does not open every row: the song in row 1 has type 2, whose title stays
    // closed. Both conditions have to be met.
    EXPECT_FALSE(model->flags(model->index(1, CVLSongTableModel::TitleColumn)) & Qt::ItemIsEditable);
}

TEST_F(SongTable, EditsReachTheSongOnlyWhenTheStoreCanTakeThem)
{
    const auto s = song("old", {}, 100, 1);
    browser->setSelectedPlaylist(playlist(QStringLiteral("P"), {s}));
    // Ends any hold on editing at once, so that a refusal below is down to the value or the song
    // and not to the timer.
    browser->reenableRowEditing();
    // Returns the model's immediate answer. The value itself may reach the song later, which is
    // why accepted edits are awaited with spinUntil().
    const auto edit = [&](int column, const QString &text) {
        const bool taken = model->setData(model->index(0, column), text, Qt::EditRole);
        QCoreApplication::processEvents();
        return taken;
    };
    EXPECT_TRUE(edit(CVLSongTableModel::TitleColumn, QStringLiteral("new")));
    EXPECT_TRUE(pftest::spinUntil([&] { return s->title() == QStringLiteral("new"); }));
    EXPECT_EQ(shownTitles(), QStringList{"new"}) << "the row reads the song again";

    // None of these is a usable tempo: a word, a negative number, one that fits a double but is
    // far beyond the range of a float, and the two special values that a number parser may accept.
    const QStringList refused{"abc", "-5", "1e308", "nan", "inf"};
    for (const QString &text : refused) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(edit(CVLSongTableModel::BpmColumn, text));
        // A refused edit must leave the old tempo of 100 in place, not clear it or set it to 0.
        EXPECT_FLOAT_EQ(s->bpm().toFloat(), 100.0f);
    }
    EXPECT_TRUE(edit(CVLSongTableModel::BpmColumn, QStringLiteral("132")));
    EXPECT_TRUE(pftest::spinUntil([&] { return s->bpm().toFloat() == 132.0f; }));

    const QString megabyte(1 << 20, QLatin1Char('n'));
    EXPECT_TRUE(edit(CVLSongTableModel::NotesColumn, megabyte));
    // All 1,048,576 characters have to arrive: the long text is stored whole.
    EXPECT_TRUE(pftest::spinUntil([&] { return s->notes().size() == megabyte.size(); }));
    // The cell shows at most 600 characters of it. The limit applies to the display and not to the
    // stored notes.
    EXPECT_LE(model->index(0, CVLSongTableModel::NotesColumn).data().toString().size(), 600);
    main()->processPendingChanges();
    EXPECT_TRUE(main()->save().ok()) << "the song stays valid";

    // A music-library song's texts are not the user's to edit.
    const auto fromLibrary = song("theirs", {}, 0, 2);
    browser->setSelectedPlaylist(playlist(QStringLiteral("Q"), {fromLibrary}));
    browser->reenableRowEditing();
    // Editing has been switched back on, so the source type 2 alone causes the refusal. The model
    // enforces it in setData() too, not only through the item flags.
    EXPECT_FALSE(edit(CVLSongTableModel::TitleColumn, QStringLiteral("mine")));
    EXPECT_EQ(fromLibrary->title(), QStringLiteral("theirs"));
}

TEST_F(SongTable, TheFocusedListKeepsTheArrowsFromTheTempoMenu)
{
    QMainWindow window;
    // The window takes ownership of its central widget, so the view has to be taken out again at
    // the end of the test, or the window would delete it.
    window.setCentralWidget(browser->view());
    int tempoChanges = 0;
    auto *tempoUp = window.addAction(QStringLiteral("Tempo Up"));
    // The same key that moves the selection in the table, valid throughout the window. The list
    // must claim it before the shortcut fires.
    tempoUp->setShortcut(QKeySequence(Qt::Key_Up));
    tempoUp->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(tempoUp, &QAction::triggered, &window, [&] { ++tempoChanges; });
    auto *tempoDown = window.addAction(QStringLiteral("Tempo Down"));
    tempoDown->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Down));
    QObject::connect(tempoDown, &QAction::triggered, &window, [&] { ++tempoChanges; });
    window.show();
    window.activateWindow();
    // Shortcuts act only in an active window. Without the wait, a count of 0 below would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    browser->setSelectedPlaylist(playlist(QStringLiteral("P"), {song("a"), song("b"), song("c")}));
    table->setFocus();
    selectRow(1);
    QTest::keyClick(table, Qt::Key_Up);
    EXPECT_EQ(selectedRows(), QList<int>{0});
    // Shift and Down extends the selection from row 0 to row 1, although the same combination is a
    // shortcut in this window.
    QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(tempoChanges, 0);

    // A tempo command reaching the browser by the chain moves the list instead.
    selectRow(2);
    // The action starts at the table and goes along the responder chain. It counts as handled, and
    // the selection moves up from row 2 to row 1.
    EXPECT_TRUE(pf::ui::sendAction(QStringLiteral("moveUp:"), nullptr, QVariant(), table));
    EXPECT_EQ(selectedRows(), QList<int>{1});
    EXPECT_EQ(tempoChanges, 0);

    // Elsewhere in the window the key is the menu's.
    browser->mediaItemsFilterField()->clearFocus();
    window.setFocus();
    QWidget *elsewhere = new QWidget(&window);
    // The central place is taken by the browser's view, so the menu widget's place serves to put a
    // second focusable widget in the window.
    window.setMenuWidget(elsewhere);
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->setFocus();
    QTest::keyClick(elsewhere, Qt::Key_Up);
    // Shows that the shortcut does work in this window, so the zeros above are the table's doing.
    EXPECT_EQ(tempoChanges, 1);
    // Hands the view back to the browser before the window is destroyed.
    window.takeCentralWidget();
}

TEST(SongTableTransformers, SourceTypesAndStatusCodesTransformAsTheListsShowThem)
{
    // Has to come before the lookups, which find the transformers by the names registered here.
    CVLBrowserValueTransformers::registerNamedTransformers();
    const auto editable = CVLValueTransformer::valueTransformerForName(QStringLiteral("CVLMildTypeIsEditable"));
    ASSERT_NE(editable, nullptr);
    EXPECT_FALSE(editable->allowsReverseTransformation());
    const struct {
        QVariant type;
        bool editable;
    } types[] = {{0, false}, {1, true}, {2, false}, {3, true}, {6, true}, {7, true}, {8, false}, {QVariant(), false}};
    // A missing type counts as not editable, like the types 0, 2 and 8; the types 1, 3, 6 and 7
    // are editable.
    for (const auto &t : types)
        EXPECT_EQ(editable->transformedValue(t.type).toBool(), t.editable) << t.type.toString().toStdString();

    const auto tip =
        CVLValueTransformer::valueTransformerForName(QStringLiteral("CVLMediaItemStatusTooltipTransformer"));
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->allowsReverseTransformation());
    // These codes give an invalid variant, that is no tooltip at all, rather than an empty text.
    // They include the neighbours just outside the tested range of 2 to 9, and a negative one.
    for (int code : {0, 1, 10, -1})
        EXPECT_FALSE(tip->transformedValue(code).isValid()) << code;
    const QString missing = QStringLiteral("Song Missing from Local Drive");
    // The expected text is looked up in the same way as the real one, so the check does not depend
    // on the language in use.
    EXPECT_EQ(tip->transformedValue(8).toString(),
              CVLBundleStrings::localizedString(missing, missing, QStringLiteral("Localizable")));
    EXPECT_TRUE(tip->transformedValue(2).isValid());
    EXPECT_TRUE(tip->transformedValue(9).isValid());
}
