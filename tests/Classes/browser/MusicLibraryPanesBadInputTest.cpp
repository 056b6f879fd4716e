// The music-library panes over awkward libraries and stored state: one huge
// album, empty and maximal texts, identical titles, missing artists and
// albums, and stored sort orders and restoration values of the wrong kinds.
#include "MusicLibraryPanesFixture.h"

#include <QLineEdit>

namespace musiclibrarypanesbadinputtest {

using namespace panestest;

// Gives the panes extreme sizes, blank and repeated texts and stored values of unexpected types,
// and checks that they still list, filter, play and restore. Library records go in through sync()
// and are read back as titles or tree text. A bad sort order is put into the user defaults before
// a pane is made, because the pane picks it up from there. Bad restoration maps are applied one
// after another to the same shown panes, so none of them may leave a selection behind for the
// next.
class MusicLibraryPanesBadInput : public MusicLibraryPanesFixture {};

TEST_F(MusicLibraryPanesBadInput, TwentyThousandSongsInOneAlbumListFilterAndGroup)
{
    QList<Item> items;
    // The number is padded to five digits, so text order equals counting order; without the zeros
    // Take 10 could sort before Take 2. Ids and track numbers start at 1, so Take 19999 has track
    // 20'000.
    for (int i = 0; i < 20'000; ++i)
        items.append(
            item(quint64(i + 1), QStringLiteral("Take %1").arg(i, 5, 10, QLatin1Char('0')), "Band", "Marathon", i + 1));
    sync(items);
    auto songs = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    auto albums = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    auto artists = shown(std::make_shared<ITunesArtistsViewController>(playback, controller));
    EXPECT_EQ(songs->itemsArrayController()->arrangedObjects().size(), 20'000);
    EXPECT_EQ(titles(*songs).first(), QStringLiteral("Take 00000"));
    EXPECT_EQ(treeText(*albums), QStringLiteral("Marathon/Band"));
    EXPECT_EQ(treeText(*artists), QStringLiteral("Band[Marathon]"));
    // The space before 1999 and the padding keep Take 01999 out: only numbers that begin with 1999
    // match, which leaves the ten from 19990 on.
    songs->filterSearchField()->setText(QStringLiteral("take 1999"));
    ASSERT_TRUE(settled(*songs));
    EXPECT_EQ(songs->itemsArrayController()->arrangedObjects().size(), 10) << "Take 19990 to Take 19999";
    ASSERT_TRUE(selectSource(*albums, "Marathon/Band"));
    EXPECT_EQ(albums->itemsArrayController()->arrangedObjects().size(), 20'000);
    EXPECT_EQ(titles(*albums).last(), QStringLiteral("Take 19999")) << "by track number";
}

TEST_F(MusicLibraryPanesBadInput, EmptyLongAndIdenticalTextsAndMissingNames)
{
    // The letter lies outside ASCII, so the later search for 600 of these characters in upper case
    // succeeds only if ignoring case covers such letters too.
    const QString longText(1024, QChar(u'ä'));
    sync({item(1, QString(), QString(), QString()), item(2, longText, longText, longText), item(3, "Same", "A", "X"),
          item(4, "Same", "B", "Y")});
    auto songs = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    auto albums = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    auto artists = shown(std::make_shared<ITunesArtistsViewController>(playback, controller));
    ASSERT_EQ(songs->itemsArrayController()->arrangedObjects().size(), 4);
    // Only song 1 lacks both names. The count makes sure the empty texts give one row under the
    // placeholders, neither none nor several.
    EXPECT_EQ(treeText(*albums).count(QStringLiteral("Unknown Album/Unknown Artist")), 1);
    EXPECT_TRUE(treeText(*albums).contains(longText + QLatin1Char('/') + longText));
    EXPECT_TRUE(treeText(*artists).startsWith(QStringLiteral("Unknown Artist[Unknown Album]")));

    // The long text filters like any other; one of two songs of the same title plays as itself.
    songs->filterSearchField()->setText(longText.left(600).toUpper());
    ASSERT_TRUE(settled(*songs));
    EXPECT_EQ(songs->itemsArrayController()->arrangedObjects().size(), 1);
    songs->filterSearchField()->setText(QStringLiteral("same"));
    ASSERT_TRUE(settled(*songs));
    ASSERT_EQ(titles(*songs), (QStringList{"Same", "Same"}));
    const qsizetype second = 1;
    // Which of the two equal titles comes first is left open, so the song is read from the pane's
    // second row instead of being named by id 3 or 4. Comparing ids then shows that playback got
    // this one and not its twin.
    const auto secondSong =
        ITunesBaseViewController::songOfItem(songs->itemsArrayController()->arrangedObjects().at(1));
    songs->selectedObjectsDidChange({songs->itemsArrayController()->arrangedObjects().at(second)});
    EXPECT_EQ(playback->currentItemIndex(), second);
    EXPECT_EQ(playback->playbackItemsPersistentIDList().at(second), qint64(secondSong->persistentID()));

    // Selected, the song without texts names nothing but plays.
    QVariantMap state;
    ASSERT_TRUE(selectSource(*albums, "Unknown Album/Unknown Artist"));
    albums->encodeRestorableState(state);
    EXPECT_EQ(state.value("album").typeId(), qMetaTypeId<pf::Null>());
    EXPECT_EQ(state.value("artist").typeId(), qMetaTypeId<pf::Null>());
    auto restored = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    // Both stored values are null, and that still identifies a row: null has to be read as "the
    // name is missing", not as "nothing to restore".
    restored->restoreState(state);
    ASSERT_TRUE(pftest::spinUntil([&] { return settled(*restored) && restored->selectedSourceListItem(); }));
    EXPECT_EQ(restored->itemsArrayController()->arrangedObjects().size(), 1);
}

TEST_F(MusicLibraryPanesBadInput, StoredSortOrdersOfTheWrongKindAreReplacedByTheDefault)
{
    // Song 1 is "b" and song 2 is "a", so the order by title differs from the order of the records
    // and the last check can tell them apart.
    sync({item(1, "b"), item(2, "a")});
    const QString key = QStringLiteral("ITunesSongsViewControllerSortDescriptorsKey");
    // A valid value is a list of maps with a text key, a boolean and a selector name. These miss
    // it at different depths: no list at all, a list of numbers, a bare map, a map whose fields
    // have the wrong types, and a list with no entry.
    const QVariant stored[] = {
        QVariant(QStringLiteral("title")),
        QVariant(QVariantList{1, 2, 3}),
        QVariant(QVariantMap{{"key", "title"}}),
        QVariant(QVariantList{QVariantMap{{"key", 5}, {"ascending", "yes"}, {"selector", QVariantList{}}}}),
        QVariant(QVariantList{}),
    };
    for (const QVariant &value : stored) {
        // Stored again in each round, because the pane of the round before has replaced the bad
        // value with a usable order.
        pf::UserDefaults::standardUserDefaults()->setObject(value, key);
        auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
        EXPECT_EQ(pane->itemsArrayController()->arrangedObjects().size(), 2) << value.typeName();
        // Read back from the defaults, not from the pane: the replacement must have been written,
        // so that the next pane does not meet the bad value again.
        const auto now = NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(key);
        ASSERT_TRUE(now.has_value()) << value.typeName();
        EXPECT_FALSE(now->isEmpty());
    }
    pf::UserDefaults::standardUserDefaults()->setObject(QVariant(QStringLiteral("title")), key);
    auto pane = shown(std::make_shared<ITunesSongsViewController>(playback, controller));
    EXPECT_EQ(titles(*pane), (QStringList{"a", "b"})) << "a string is no order: the default takes over";
}

TEST_F(MusicLibraryPanesBadInput, RestorationValuesOfTheWrongKindRestoreNothing)
{
    sync({item(1, "one", "A", "X")}, {playlistRecord(50, "List", 0, false, {1})});
    auto playlists = shown(std::make_shared<ITunesPlaylistsViewController>(playback, controller));
    auto albums = shown(std::make_shared<ITunesAlbumsViewController>(playback, controller));
    auto artists = shown(std::make_shared<ITunesArtistsViewController>(playback, controller));
    // The first two name the real playlist 50, as text and inside a list, so a lenient conversion
    // would wrongly select it. In the fifth the album X exists but the artist is a list: half a
    // match must not count. The last has usable types but names nothing in the library.
    const QVariantMap states[] = {
        {{"playlistPersistentID", "50"}},
        {{"playlistPersistentID", QVariantList{50}}},
        {{"playlistPersistentID", 3.5}},
        {{"album", 5}, {"artist", 7}},
        {{"album", "X"}, {"artist", QVariantList{"A"}}},
        {{"artist", QVariantMap{{"A", 1}}}},
        {{"playlistPersistentID", qint64(999)}, {"album", "nope"}, {"artist", "nobody"}},
    };
    // Each state goes to all three panes, so a pane also meets maps that lack some or all of the
    // keys it could use.
    for (const QVariantMap &state : states) {
        playlists->restoreState(state);
        albums->restoreState(state);
        artists->restoreState(state);
        // An initializer list needs one element type, so the three pane classes are cast to their
        // common base and share the checks.
        for (ITunesBaseViewController *pane : {static_cast<ITunesBaseViewController *>(playlists.get()),
                                               static_cast<ITunesBaseViewController *>(albums.get()),
                                               static_cast<ITunesBaseViewController *>(artists.get())}) {
            ASSERT_TRUE(settled(*pane));
            EXPECT_EQ(pane->selectedSourceListItem(), nullptr) << pane->className().toStdString();
        }
    }
}

} // namespace musiclibrarypanesbadinputtest
