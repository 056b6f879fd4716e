/*
 * Checks how a song whose source has gone missing gets a new one. The media controller answers a
 * request with an alert, a file panel or a sheet; a test replies through `alerts` and then reads
 * the song's persistent ID, asset URL or import status. From the locator sheet the path goes on to
 * the file panel or to the selector over the music library. The main window and the installed
 * sheets are shared state, set before each test and withdrawn after it, and added library items
 * are followed by a resync before a prompt looks for them.
 */
#include "MusicLibraryFixture.h"

#include "CVLBrowserRelinkSheets.h"
#include "CVLITunesManager.h"
#include "CVLITunesMediaSelectorWindowController.h"
#include "CVLRelinkSheets.h"
#include "CVLSongLocatorWindowController.h"

#include "CVLTreeController.h"
#include "DozUduzoOutlineViewController.h"
#include "ITunesPanes.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace librarytest;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;

namespace {

class Relinking : public MusicLibraryFixture {
protected:
    void SetUp() override
    {
        // The base runs first because the next call hands over `controller`, which comes from it.
        MusicLibraryFixture::SetUp();
        CVLBrowserRelinkSheets::install(controller);
        // The presenter keeps this pointer outside the fixture. Without it the locator is not
        // shown at all, so every sheet test depends on it.
        pf::MessageBoxAlertPresenter::setMainWindow(&mainWindow);
    }
    void TearDown() override
    {
        // Withdrawn while `mainWindow` is still alive: the member is destroyed only after TearDown
        // returns, and the presenter must not keep its address.
        pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
        CVLRelinkSheets::install(nullptr);
        MusicLibraryFixture::TearDown();
    }

    // Presses the latest alert's button of that title.
    bool pressButton(const QString &title)
    {
        const auto shown = alerts->shown();
        // The title must match exactly, case included. An empty alert list gives false before
        // anything is pressed; otherwise the title is turned into the button's index in the latest
        // request, and the result is what `press` answers.
        return !shown.empty() && alerts->press(int(shown.back().request.buttons.indexOf(title)));
    }

    // Text that is no number would come out as 0, so the tests use item IDs above 0 to tell a
    // relinked song from that.
    qint64 persistentIDOf(const Song &song) { return song->persistentID().toLongLong(); }

    // Goes from the sheet on top to the controller owning that window. The result is null when the
    // current sheet belongs to another kind of controller, and it shares ownership, so a test may
    // go on reading a locator after its sheet has ended.
    std::shared_ptr<CVLSongLocatorWindowController> currentLocator()
    {
        QWidget *sheet = alerts->currentSheet();
        auto *controller = pf::ui::WindowController::controllerOfWindow(sheet);
        return controller ? std::dynamic_pointer_cast<CVLSongLocatorWindowController>(controller->shared_from_this())
                          : nullptr;
    }

    // Same route as `currentLocator`, for the other sheet type. While the locator is on top this
    // gives null, so it also proves that the selector has taken its place.
    std::shared_ptr<CVLITunesMediaSelectorWindowController> currentSelector()
    {
        QWidget *sheet = alerts->currentSheet();
        auto *controller = pf::ui::WindowController::controllerOfWindow(sheet);
        return controller
                   ? std::dynamic_pointer_cast<CVLITunesMediaSelectorWindowController>(controller->shared_from_this())
                   : nullptr;
    }

    // The selector's Songs page once it lists `count` songs.
    static std::shared_ptr<ITunesSongsViewController> selectorSongs(CVLITunesMediaSelectorWindowController &selector,
                                                                    qsizetype count)
    {
        // The list is filled while the event loop runs, so both conditions are awaited: loading
        // has ended and the expected number is there. On a timeout the expectation fails but the
        // pane is still returned, and the caller's later steps run on whatever it lists.
        const auto pane = selector.dozUduzoOutlineViewController()->iTunesSongsViewController();
        const bool listed = spinUntil(
            [&] { return !pane->isLoading() && pane->itemsArrayController()->arrangedObjects().size() == count; });
        EXPECT_TRUE(listed);
        return pane;
    }

    // Serves only as the parent of the sheets; the tests compare a sheet's parent with its
    // address.
    QWidget mainWindow;
};

} // namespace

TEST_F(Relinking, TheDurationBoundaryPicksTheAlert)
{
    // Items answer their length in whole seconds.
    const struct {
        double songDuration;
        double itemDuration;
        const char *title;
    } rows[] = {
        {200.5, 202, "Song Selected"},
        {200.5, 199, "Song Selected"},
        {200.49, 202, "Song Is Not Same Duration"},
        {200.51, 199, "Song Is Not Same Duration"},
        {200.5, 202.9, "Song Selected"}, // 202 s: the fraction is dropped
    };
    // Declared outside the loop because the check after it reuses the last row's song.
    Song song;
    quint64 id = 1000;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.itemDuration);
        song = newSong(QStringLiteral("Gone"), 1, QStringLiteral("Album"), QStringLiteral("Band"), row.songDuration);
        // The ID is raised before use, so the rows get 1001 to 1005 and each relink below asks for
        // the item just added, not for one of an earlier row.
        library->addItem(
            libraryItem(++id, QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B"), row.itemDuration));
        resync();
        // Alerts pile up over the rows, so only the growth by one shows that this row brought its
        // own alert.
        const size_t before = alerts->shown().size();
        controller->relinkMild(song, qint64(id));
        ASSERT_EQ(alerts->shown().size(), before + 1);
        EXPECT_EQ(alerts->shown().back().request.title, QString::fromUtf8(row.title));
        // Answers the alert before the next row starts, and leaves the song as it was.
        EXPECT_TRUE(pressButton(QStringLiteral("Cancel")));
    }
    // No item has the ID: nothing is shown.
    const size_t before = alerts->shown().size();
    // 424242 lies outside the IDs 1001 to 1005 handed out above, so the lookup finds no item.
    controller->relinkMild(song, 424242);
    EXPECT_EQ(alerts->shown().size(), before);
}

TEST_F(Relinking, DescriptionsFillBlanksWithPlaceholders)
{
    EXPECT_EQ(CVLMediaController::descriptionWithTitle(QStringLiteral("Song"), QStringLiteral("Record"),
                                                       QStringLiteral("Band"), QStringLiteral("3:20")),
              QStringLiteral("Title: \"Song\"\nAlbum: \"Record\"\nArtist: \"Band\"\nDuration: 3:20"));
    // A lone space counts as blank just like an empty string. The three names get a placeholder in
    // angle brackets, while a blank duration becomes a plain 0.
    EXPECT_EQ(
        CVLMediaController::descriptionWithTitle(QString(), QStringLiteral(" "), QString(), QString()),
        QStringLiteral("Title: \"<No Title>\"\nAlbum: \"<No Album Title>\"\nArtist: \"<No Artist>\"\nDuration: 0"));

    // The song-selected alert: the item, "Original Song", then the song.
    const Song song = newSong(QStringLiteral("Gone"), 1, QString(), QStringLiteral("Band"), 65);
    // 65.4 s against the song's 65 s is within the limit, so this is the plain alert and not the
    // warning. Both lengths read 1:05.
    library->addItem(libraryItem(77, QStringLiteral("Found"), QStringLiteral("Record"), QStringLiteral("Band"), 65.4));
    resync();
    controller->relinkMild(song, 77);
    ASSERT_EQ(alerts->shown().size(), 1u);
    const pf::AlertRequest shown = alerts->shown()[0].request;
    // The whole text is compared, since the order matters to the user: the item that would be used
    // comes first, the song it replaces last. The song was made without an album and so shows the
    // placeholder.
    EXPECT_EQ(
        shown.message,
        QStringLiteral("Title: \"Found\"\nAlbum: \"Record\"\nArtist: \"Band\"\nDuration: 1:05\n\nOriginal Song\n\n"
                       "Title: \"Gone\"\nAlbum: \"<No Album Title>\"\nArtist: \"Band\"\nDuration: 1:05"));
    EXPECT_TRUE(shown.buttons.contains(QStringLiteral("Cancel")));
    EXPECT_TRUE(shown.buttons.contains(QStringLiteral("Use Song")));

    // The duration warning leads with its explanation.
    library->addItem(libraryItem(78, QStringLiteral("Long"), QString(), QString(), 300));
    resync();
    controller->relinkMild(song, 78);
    const QString warning = alerts->shown().back().request.message;
    // The message must not open with the lookup key itself, which would mean that no readable text
    // was found for it.
    EXPECT_FALSE(warning.startsWith(QStringLiteral("Song duration mismatch message"))) << "the catalogue has a text";
    // The explanation's wording is left open; only the blank line after it and the item's
    // description are fixed here, and the song's description at the end is checked next.
    EXPECT_TRUE(warning.contains(QStringLiteral("\n\nTitle: \"Long\"\nAlbum: \"<No Album Title>\"")));
    EXPECT_TRUE(warning.endsWith(QStringLiteral("\n\nOriginal Song\n\nTitle: \"Gone\"\nAlbum: \"<No Album Title>\"\n"
                                                "Artist: \"Band\"\nDuration: 1:05")));
}

TEST_F(Relinking, UseSongRelinksAndCancelLeavesTheSong)
{
    const Song song = newSong(QStringLiteral("Gone"), 1, QStringLiteral("Album"), QStringLiteral("Band"), 100);
    // Taken before the first alert, so that Cancel can be checked against the song's own ID,
    // whatever the fixture gave it.
    const qint64 before = persistentIDOf(song);
    library->addItem(libraryItem(501, QStringLiteral("Here"), QStringLiteral("Album"), QStringLiteral("Band"), 100));
    resync();

    controller->relinkMild(song, 501);
    ASSERT_TRUE(pressButton(QStringLiteral("Cancel")));
    EXPECT_EQ(persistentIDOf(song), before);
    EXPECT_EQ(song->title(), QStringLiteral("Gone"));

    // The cancelled alert leaves nothing behind that blocks a second try with the same item.
    controller->relinkMild(song, 501);
    ASSERT_TRUE(pressButton(QStringLiteral("Use Song")));
    // Accepting changes more than the link: the title is taken from the item, and the import
    // status goes to not imported, so the song counts as one still to be read from its new source.
    EXPECT_EQ(persistentIDOf(song), 501);
    EXPECT_EQ(song->title(), QStringLiteral("Here"));
    EXPECT_EQ(import::importStatus(*song), unsigned(import::ImportStatusNotImported));
}

TEST_F(Relinking, TheFilePanelNamesTheLastLocationOrNotFound)
{
    // The test writes no file at this path; the panel's texts and folder are derived from the path
    // alone.
    const QString lost = dir.filePath(QStringLiteral("old/Gone Song.m4a"));
    const Song song = newSong(QStringLiteral("Gone"), 1);
    // Before `::` the name `files` can only mean the namespace alias, while `files->` further down
    // means the fixture's member of the same name. Both are used in this test.
    files::setAssetURLasURL(*song, QUrl::fromLocalFile(lost));
    controller->promptUserToFindFileForMild(song);
    ASSERT_EQ(alerts->openPanels().size(), 1u);
    pf::OpenPanelRequest request = alerts->openPanels()[0].request;
    EXPECT_EQ(request.title, QStringLiteral("Practyx could not open Gone Song.m4a"));
    EXPECT_EQ(request.message,
              QStringLiteral("Practyx is unable to open the song file for Gone\nIt was last found in the following "
                             "location:\n%1\n\nPlease tell Practyx where it can be found now, or cancel and put it "
                             "back where it used to be.")
                  .arg(lost));
    // The panel opens in the folder of the last location, here `old`, and not at the file itself.
    EXPECT_EQ(request.directory, dir.filePath(QStringLiteral("old")));
    EXPECT_TRUE(request.canChooseFiles);
    EXPECT_FALSE(request.canChooseDirectories);
    // Compared with the file manager's own list, so a media type added there needs no change here.
    EXPECT_EQ(request.allowedMimeTypes, CVLFileManager::mediaFileUTIs());

    // Cancel changes nothing; a chosen file becomes the song's source.
    ASSERT_TRUE(alerts->answerOpenPanel(pf::kModalResponseCancel));
    // Checked before the second prompt, as the next answer replaces the URL.
    EXPECT_EQ(files::assetURLasURL(*song), QUrl::fromLocalFile(lost));
    controller->promptUserToFindFileForMild(song);
    const QString found = writeM4A(QStringLiteral("Found Song.m4a"));
    ASSERT_TRUE(alerts->answerOpenPanel(pf::kModalResponseOK, {QUrl::fromLocalFile(found)}));
    EXPECT_EQ(files::assetURLasURL(*song), QUrl::fromLocalFile(found));
    // Choosing a file also stores a bookmark for it, looked up by its file URL; the new asset URL
    // alone would not be enough.
    EXPECT_FALSE(files->bookmarkURLFromFileURL(QUrl::fromLocalFile(found)).isEmpty());

    // Without any location the title names the song and the message says so.
    const Song nowhere = newSong(QStringLiteral("Nowhere"), 1);
    // This song never had an asset URL set. The title falls back from the file name to the song's
    // title, and there is no folder for the panel to start in.
    controller->promptUserToFindFileForMild(nowhere);
    request = alerts->openPanels().back().request;
    EXPECT_EQ(request.title, QStringLiteral("Practyx could not open Nowhere"));
    EXPECT_TRUE(request.message.contains(QStringLiteral("location:\nNot Found\n\n")));
    EXPECT_TRUE(request.directory.isEmpty());
}

TEST_F(Relinking, AMusicLibrarySongsLastLocationIsItsCopy)
{
    const QString copy = dir.filePath(QStringLiteral("copies/123.m4a"));
    const Song song = newSong(QStringLiteral("Copied"), 2);
    // The library URL's last part is `item.m4a`, the cached copy's is `123.m4a`. The expected
    // title shows which of the two counts as the last location.
    files::setAssetURLasURL(*song, QUrl(QStringLiteral("ipod-library://item/item.m4a?id=123")));
    files::setCachedAudioDataURLAsPath(*song, copy);
    controller->promptUserToFindFileForMild(song);
    ASSERT_EQ(alerts->openPanels().size(), 1u);
    EXPECT_EQ(alerts->openPanels()[0].request.title, QStringLiteral("Practyx could not open 123.m4a"));
    EXPECT_EQ(alerts->openPanels()[0].request.directory, dir.filePath(QStringLiteral("copies")));
}

TEST_F(Relinking, ASongThatCouldNotBeReadIsOnlyOfferedItsFolderAndIsImportedAgain)
{
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file really exists here, unlike in the tests for lost files: the denied status alone
    // leads to the folder panel.
    const QString file = writeM4A(QStringLiteral("locked/Song.m4a"));
    const Song song = newSong(QStringLiteral("Locked"), 1);
    files::setAssetURLasURL(*song, QUrl::fromLocalFile(file));
    import::setImportStatus(*song, import::ImportStatusDeniedPermissions);

    controller->promptUserToFindFileForMild(song);
    ASSERT_EQ(alerts->openPanels().size(), 1u);
    pf::OpenPanelRequest request = alerts->openPanels()[0].request;
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_FALSE(request.canChooseFiles) << "no file panel for a song the program may not read";
    // Only the folder's last path component is named, while the panel's directory is the full
    // path.
    EXPECT_EQ(request.title, QStringLiteral("Allow Access to locked"));
    EXPECT_EQ(request.directory, folder);
    ASSERT_TRUE(alerts->answerOpenPanel(pf::kModalResponseCancel));
    // The condition is never true, so this simply runs the event loop for 50 ms. Work started late
    // by the answer would get its chance to change the status before the next line says that it
    // did not.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(import::importStatus(*song), unsigned(import::ImportStatusDeniedPermissions));

    controller->promptUserToFindFileForMild(song);
    ASSERT_TRUE(alerts->answerOpenPanel(pf::kModalResponseOK, {QUrl::fromLocalFile(folder)}));
    // The status is awaited and not read at once, since it may change only after the panel has
    // been answered.
    EXPECT_TRUE(spinUntil([&] { return import::importStatus(*song) == import::ImportStatusNotImported; }));
    EXPECT_EQ(files::assetURLasURL(*song), QUrl::fromLocalFile(file)) << "the path is kept";
    // The bookmark belongs to the folder that was chosen, not to the song's file inside it.
    EXPECT_FALSE(files->bookmarkURLFromFileURL(QUrl::fromLocalFile(folder)).isEmpty());
}

TEST_F(Relinking, TheLocatorOffersTheRecommendationsAndItsButtonsRouteOn)
{
    // Three candidates for a song of 200 s: 601 has the same names but is 10 s off, 602 has the
    // same names and is 3 s off, and 603 has the exact length under other names. Only 602 is
    // recommended.
    const Song song = newSong(QStringLiteral("A"), 2, QStringLiteral("Y"), QStringLiteral("X"), 200);
    library->addItem(libraryItem(601, QStringLiteral("A"), QStringLiteral("Y"), QStringLiteral("X"), 210));
    resync();
    library->addItem(libraryItem(602, QStringLiteral("A"), QStringLiteral("Y"), QStringLiteral("X"), 203));
    resync();
    library->addItem(libraryItem(603, QStringLiteral("Other"), QStringLiteral("Z"), QStringLiteral("W"), 200));
    resync();

    // Without a main window nothing is shown.
    pf::MessageBoxAlertPresenter::setMainWindow(nullptr);
    // The request is dropped, not kept for later: once the window is back, the prompt has to be
    // asked for again.
    controller->promptUserToReplaceMILD(song);
    EXPECT_TRUE(alerts->sheets().empty());
    pf::MessageBoxAlertPresenter::setMainWindow(&mainWindow);

    controller->promptUserToReplaceMILD(song);
    auto locator = currentLocator();
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(alerts->sheets().back().parent.data(), &mainWindow);
    ASSERT_EQ(locator->recommendedSongs().size(), 1);
    EXPECT_EQ(locator->recommendedSongs()[0]->persistentID(), 602u);
    EXPECT_EQ(locator->tableView()->rowCount(), 1);
    // The table pads the minutes, so 203 s reads 03:23, while the song's own field above it shows
    // 200 s as 3:20.
    EXPECT_EQ(locator->objectValueForTableColumn(QStringLiteral("Duration"), 0).toString(), QStringLiteral("03:23"));
    EXPECT_EQ(locator->songTitleTextField()->text(), QStringLiteral("A"));
    EXPECT_EQ(locator->durationTextField()->text(), QStringLiteral("3:20"));
    EXPECT_TRUE(locator->isITunesLibraryAvailable());

    // A click beside the rows keeps the selection; "Use Suggested" relinks and ends with OK.
    locator->useRecommended();
    EXPECT_EQ(alerts->currentSheet(), locator->window()) << "nothing selected: nothing happens";
    locator->click(0);
    // The table has one row, so row 5 is beside it. The choice of row 0 must survive, or the
    // button would have nothing to use.
    locator->click(5);
    locator->useSuggestedButton()->click();
    EXPECT_EQ(persistentIDOf(song), 602);
    EXPECT_EQ(alerts->sheets().back().response, pf::kModalResponseOK);
    EXPECT_EQ(alerts->currentSheet(), nullptr);

    // "Cancel" ends with 0.
    controller->promptUserToReplaceMILD(song);
    // Each prompt brings a new locator, so it is fetched again here and not taken from `locator`,
    // which belongs to the ended sheet.
    currentLocator()->cancelButton()->click();
    EXPECT_EQ(alerts->sheets().back().response, pf::kModalResponseCancel);

    // "Locate Filesystem" ends it to go on, then the file panel opens.
    controller->promptUserToReplaceMILD(song);
    currentLocator()->locateFilesystemButton()->click();
    // This response differs from both OK and Cancel: it tells that the search goes on elsewhere
    // and that the song is still unchanged.
    EXPECT_EQ(alerts->sheets().back().response, pf::kModalResponseContinue);
    EXPECT_EQ(alerts->openPanels().size(), 1u);
}

TEST_F(Relinking, TheSelectorsChoiceRelinksAndEndsItsSheet)
{
    // At 120 s the song is 20 s and 280 s away from the two items, so the user has to go past the
    // suggestions to the full list.
    const Song song = newSong(QStringLiteral("Lost"), 2, QStringLiteral("Album"), QStringLiteral("Band"), 120);
    library->addItem(libraryItem(701, QStringLiteral("First"), QStringLiteral("Album"), QStringLiteral("Band"), 100));
    resync();
    library->addItem(libraryItem(702, QStringLiteral("Second"), QStringLiteral("Album"), QStringLiteral("Band"), 400));
    resync();

    controller->promptUserToReplaceMILD(song);
    currentLocator()->locateITunesButton()->click();
    // One click does both steps: the locator's sheet ends and the selector's opens, so the list
    // holds the locator at 0 and the selector at 1.
    ASSERT_EQ(alerts->sheets().size(), 2u);
    EXPECT_EQ(alerts->sheets()[0].response, pf::kModalResponseContinue);
    auto selector = currentSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_FALSE(selector->titleTextField()->text().isEmpty());
    // The field must show the text found for this key, not the key itself.
    EXPECT_NE(selector->titleTextField()->text(), QStringLiteral("iTunes locator prompt message"));
    EXPECT_EQ(selector->songTitleTextField()->text(), QStringLiteral("Lost"));
    EXPECT_EQ(selector->songArtistTextField()->text(), QStringLiteral("Band"));
    EXPECT_EQ(selector->songAlbumTextField()->text(), QStringLiteral("Album"));
    EXPECT_EQ(selector->songDurationTextField()->text(), QStringLiteral("2:00"));
    EXPECT_EQ(selector->selectButton()->text(), QStringLiteral("Select"));
    // A picker over the music library alone: its group only, nothing to
    // create, and a search that leaves the program's own lists out.
    const auto browser = selector->dozUduzoOutlineViewController();
    EXPECT_FALSE(browser->shouldShowPractyxPlaylists());
    EXPECT_FALSE(browser->allowsContentCreation());
    for (const QToolButton *button :
         {browser->playlistsAddButton(), browser->playlistsDelButton(), browser->cloudButton(),
          browser->autoSyncButton(), browser->iTunesRefreshButton()})
        EXPECT_TRUE(button->isHidden()) << button->objectName().toStdString();
    EXPECT_FALSE(browser->mediaSearchViewController()->allowsPractyxLibraryResults());
    EXPECT_EQ(browser->playlistTreeController()->arrangedObjects()->childNodes().size(), 1);
    EXPECT_EQ(browser->selectedTabIdentifier(), DozUduzoOutlineViewController::kSongsSelectedTabIdentifier);
    const auto songs = selectorSongs(*selector, 2);

    selector->selectButton()->click();
    EXPECT_EQ(alerts->currentSheet(), selector->window()) << "nothing selected: the sheet stays";
    // Row 1 is `Second`, 702, so the list is expected in the order First, Second.
    songs->itemsTableView()->selectRow(1);
    selector->selectButton()->click();
    // The item is 280 s longer than the song, yet no alert has to be answered: a choice made in
    // the selector is taken directly.
    EXPECT_EQ(persistentIDOf(song), 702);
    EXPECT_EQ(alerts->sheets()[1].response, pf::kModalResponseOK);
    EXPECT_EQ(alerts->currentSheet(), nullptr);

    // "Cancel" leaves the song.
    controller->promptToReplaceITunesSong(song);
    // The new sheet has its own list, which loads again, so it is awaited before a row is
    // selected. The selection makes sure that Cancel drops a real choice.
    selectorSongs(*currentSelector(), 2)->itemsTableView()->selectRow(0);
    currentSelector()->cancelButton()->click();
    EXPECT_EQ(alerts->sheets().back().response, pf::kModalResponseCancel);
    EXPECT_EQ(persistentIDOf(song), 702);
}

// An unreadable music folder (unmounted, gone) keeps the songs of its last
// good reading: the locator offers them still. Disconnected, it offers nothing.
TEST_F(Relinking, WithTheMusicLibraryUnreadableTheLocatorOffersItsLastSongsAndDisconnectedNothing)
{
    const Song song = newSong(QStringLiteral("A"), 2, QStringLiteral("Y"), QStringLiteral("X"), 200);
    library->addItem(libraryItem(801, QStringLiteral("A"), QStringLiteral("Y"), QStringLiteral("X"), 200));
    resync();
    library->setAvailable(false);
    resync(); // the program syncs what the library then holds
    resync(); // the program syncs what the library then holds
    controller->promptUserToReplaceMILD(song);
    const auto locator = currentLocator();
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(locator->recommendedSongs().size(), 1);
    EXPECT_EQ(locator->tableView()->rowCount(), 1);
    EXPECT_TRUE(locator->isITunesLibraryAvailable()) << "still connected: only the bridge's state counts";
    // A double-click with nothing selected does nothing; the sheet stays.
    locator->tableView()->clearSelection();
    locator->doubleClick();
    EXPECT_EQ(alerts->currentSheet(), locator->window());
    // Ends this sheet, so that `currentLocator` finds the next one further down.
    locator->cancel();
    library->setAvailable(true);
    resync(); // the program syncs what the library then holds
    resync(); // the program syncs what the library then holds

    // Disconnected, the same library recommends nothing and is not available.
    CVLITunesManager::sharedInstance().disconnect();
    controller->promptUserToReplaceMILD(song);
    const auto disconnected = currentLocator();
    ASSERT_NE(disconnected, nullptr);
    EXPECT_TRUE(disconnected->recommendedSongs().isEmpty());
    EXPECT_EQ(disconnected->tableView()->rowCount(), 0);
    EXPECT_FALSE(disconnected->isITunesLibraryAvailable());
    disconnected->cancel();
}

TEST_F(Relinking, TheLocatorListsSimilarSongsByDurationAndKeepsARowAcrossClicksBesideIt)
{
    // No exact match: songs by the same artist within 5 s, closest first.
    const Song song = newSong(QStringLiteral("A"), 2, QStringLiteral("Y"), QStringLiteral("X"), 200);
    // The distances from 200 s are 2, 1, 4 and 6 s. The last is over the limit and falls out, the
    // others are sorted by distance, not by ID or length, which gives 902, 901, 903.
    for (const auto &[id, seconds] : {std::pair{901, 198.0}, {902, 201.0}, {903, 204.0}, {904, 206.0}}) {
        library->addItem(
            libraryItem(quint64(id), QStringLiteral("B%1").arg(id), QStringLiteral("Z"), QStringLiteral("X"), seconds));
        resync();
    }
    controller->promptUserToReplaceMILD(song);
    const auto locator = currentLocator();
    ASSERT_NE(locator, nullptr);
    QList<quint64> ids;
    for (const auto &item : locator->recommendedSongs())
        ids << item->persistentID();
    EXPECT_EQ(ids, (QList<quint64>{902, 901, 903}));
    EXPECT_EQ(locator->objectValueForTableColumn(QStringLiteral("Album"), 0).toString(), QStringLiteral("Z"));
    EXPECT_EQ(locator->objectValueForTableColumn(QStringLiteral("MildType"), 0).toString(),
              QStringLiteral("icon_tunes_ipod_mac"));
    // A column the table does not know answers with the song's title and not with an empty value.
    EXPECT_EQ(locator->objectValueForTableColumn(QStringLiteral("Unknown"), 0).toString(), QStringLiteral("B902"));
    // Three songs fill the rows 0 to 2, so row 3 is the first one past the end and gives an
    // invalid variant.
    EXPECT_FALSE(locator->objectValueForTableColumn(QStringLiteral("Title"), 3).isValid()) << "past the rows";
    const QStringList headers = [&] {
        QStringList out;
        for (int c = 0; c < locator->tableView()->columnCount(); ++c)
            out << locator->tableView()->horizontalHeaderItem(c)->text();
        return out;
    }();
    // The fifth column has an empty header, as it holds a picture only; the order here is the
    // order the user sees.
    EXPECT_EQ(headers, (QStringList{"Title", "Album", "Artist", "Duration", ""}));
    EXPECT_FALSE(locator->tableView()->item(0, 4)->icon().isNull()) << "the type column shows its picture";

    // Row 2, then a click below the rows: "Use Suggested" takes row 2.
    locator->click(2);
    // Both ways to miss are tried: one past the last row and -1. Neither may clear or move the
    // choice of row 2.
    locator->click(3);
    locator->click(-1);
    locator->useSuggestedButton()->click();
    EXPECT_EQ(persistentIDOf(song), 903);
    EXPECT_EQ(alerts->sheets().back().response, pf::kModalResponseOK);
}

// The suggestions are chosen by the keyboard too: the arrows move the choice
// that "Use Suggested" takes.
TEST_F(Relinking, TheKeyboardChoosesASuggestion)
{
    const Song song = newSong(QStringLiteral("A"), 2, QStringLiteral("Y"), QStringLiteral("X"), 200);
    for (const auto &[id, seconds] : {std::pair{921, 199.0}, {922, 202.0}}) {
        library->addItem(
            libraryItem(quint64(id), QStringLiteral("K%1").arg(id), QStringLiteral("Z"), QStringLiteral("X"), seconds));
        resync();
    }
    controller->promptUserToReplaceMILD(song);
    const auto locator = currentLocator();
    ASSERT_NE(locator, nullptr);
    ASSERT_EQ(locator->recommendedSongs().size(), 2);
    QTableWidget *table = locator->tableView();
    table->setFocus();
    // The two keys must leave row 1 current; the assertion below stops the test if they do not,
    // since the button would then take another song.
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_Down);
    ASSERT_EQ(table->currentRow(), 1);
    locator->useSuggestedButton()->click();
    // Compared with the list's own second entry, so table row and list index must agree. Here that
    // is 922, 2 s away, behind 921 at 1 s.
    EXPECT_EQ(persistentIDOf(song), locator->recommendedSongs()[1]->persistentID());
    EXPECT_EQ(alerts->sheets().back().response, pf::kModalResponseOK);
}

TEST_F(Relinking, ASongWithoutDurationShowsThatItNeedsAnalysis)
{
    // No length is passed, so the field has no time to show and names the missing analysis
    // instead.
    const Song song = newSong(QStringLiteral("Unmeasured"), 2, QStringLiteral("Y"), QStringLiteral("X"));
    controller->promptUserToReplaceMILD(song);
    const auto locator = currentLocator();
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(locator->durationTextField()->text(), QStringLiteral("Analysis Required"));
    locator->cancel();
}
