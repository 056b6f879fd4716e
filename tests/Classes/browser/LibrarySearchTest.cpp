// The library search through the browser's field and its popover (groups,
// order, matching, the snapshot of the music library, choosing a result), and
// the browser's pages: the identifier rules, the outline following, the
// loading indicator and the page that says the music library cannot be read.
#include "MusicLibraryPanesFixture.h"

#include "CVLIMediaLibrary.h"
#include "CVLMediaItemLocalData_Import.h"
#include "MediaSearchViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

namespace librarysearchtest {

using namespace panestest;
using CellType = MediaSearchViewController::CellType;

// Remembers what a chosen row sent.
class RecordingDelegate : public MediaSearchSelectionProtocol {
public:
    // Each override ignores its argument and appends one word, so sent keeps both the number and
    // the order of the calls. A test can therefore tell "nothing was sent" from "the wrong kind
    // was sent".
    void didSelectSongWithMediaItem(const std::shared_ptr<CVLIMediaItem> &) override { sent << "song"; }
    void didSelectTuneWithMILD(const std::shared_ptr<CVLMediaItemLocalData> &) override { sent << "tune"; }
    void didSelectPlaylist(const pf::ObjectRef &) override { sent << "playlist"; }
    void didSelectArtist(const std::shared_ptr<CVLIMediaItemCollection> &) override { sent << "artist"; }
    void didSelectAlbum(const std::shared_ptr<CVLIMediaItemCollection> &) override { sent << "album"; }
    void didSelectPractyxPlaylist(const CVLMediaPlaylistRef &) override { sent << "practyx playlist"; }
    QStringList sent;
};

// Puts the browser's view inside a window of its own, because focus and visibility can only be
// tested on a view that sits in a window. The tests fill the libraries, type into the real search
// field and compare the rows as text.
class LibrarySearch : public MusicLibraryPanesFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the lines after it already use the browser.
        MusicLibraryPanesFixture::SetUp();
        window.resize(1000, 600);
        browser->view()->setParent(&window);
        browser->view()->resize(1000, 600);
    }
    void TearDown() override
    {
        // A search still on its way reads the store on the main thread.
        if (browser->mediaSearchViewController())
            finishSearches();
        // A Qt parent widget deletes its children. The view has to leave window while the fixture
        // is still whole, otherwise the destructor of window would delete a view that belongs to
        // the browser.
        browser->view()->setParent(nullptr);
        MusicLibraryPanesFixture::TearDown();
    }

    // Own songs and playlists and a music library in which "ab" is found in
    // every group, in titles, artists, albums and names, in any case or accent.
    void fill()
    {
        // One song for each way to match "ab": Zabaglione by its title, Quiet only by its artist
        // ABBA, Crème only by Åbo once case and accent are folded away. Nothing by Nobody must
        // stay out.
        const QList<Song> own = {song(QStringLiteral("Zabaglione"), QStringLiteral("Cook")),
                                 song(QStringLiteral("Quiet"), QStringLiteral("ABBA")),
                                 song(QStringLiteral("Nothing"), QStringLiteral("Nobody")),
                                 song(QStringLiteral("Crème"), QStringLiteral("Åbo Band"))};
        // The order of addition matters: the tunes are expected as Zabaglione, Quiet, Crème, which
        // is this order and not the alphabetical one. A failed ASSERT leaves only fill(), not the
        // test that called it.
        ASSERT_TRUE(controller->mediaPlaylistAllTunes()->addMediaItems(own).ok());
        playlist(QStringLiteral("Grab Bag"), {});
        playlist(QStringLiteral("abacus"), {});
        playlist(QStringLiteral("Other"), {});
        // Zed has no "ab" in its title, so it never shows as a song, but its artist Abel and its
        // album Fab Four each give a row in their own group. None and Dull match nowhere and prove
        // that rows are left out.
        sync({item(1, "Tabla", "Ravi", "Sitar Songs"), item(2, "about", "Ann", "Ab Album"),
              item(3, "Zed", "Abel", "Fab Four"), item(4, "None", "X", "Y")},
             {playlistRecord(10, "Fab Mix", 0, false, {1}), playlistRecord(11, "Dull", 0, false, {4})});
    }
    const std::shared_ptr<MediaSearchViewController> &search() { return browser->mediaSearchViewController(); }
    // Types the text into the search field and waits for its results.
    void type(const QString &text)
    {
        // The count is read before the text is set, so results that land at any moment afterwards
        // are noticed. Any installed search raises it, so a search left over from earlier should
        // be finished before a test relies on this wait.
        const quint64 before = search()->installedSearchCount();
        browser->songSearchField()->setText(text);
        // An empty text is not waited for. The callers check straight afterwards that the popover
        // is closed, so the closing has to happen within setText itself.
        if (!text.isEmpty()) {
            ASSERT_TRUE(pftest::spinUntil([&] { return search()->installedSearchCount() > before; }));
        }
    }
    void finishSearches()
    {
        // A marker job is put behind the searches already waiting on the background queue. Once it
        // has run, the jobs ahead of it have had their turn, provided the queue keeps its order.
        bool done = false;
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->async([&done] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        // The results still have to reach the main thread, so the events already posted there are
        // handled before returning.
        QCoreApplication::processEvents();
    }
    // The rows as "cell type:shown text".
    QStringList rows()
    {
        // Takes the kind of a row from filteredItemsArray and its text from the table's model, by
        // the same index. The two must therefore have the same length and order. A song row reads
        // "SongCell:Tabla", a header "HeaderCell:Songs".
        QStringList out;
        QAbstractItemModel *m = search()->tableView()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << MediaSearchViewController::cellTypeName(search()->filteredItemsArray()[r].cellType) + ":" +
                       m->index(r, 0).data().toString();
        return out;
    }
    // Gives -1 when the row is not listed, which is why callers assert that the result is at least
    // 0 before they use it. The text must match in full, the kind included.
    int rowOf(const QString &row) { return int(rows().indexOf(row)); }
    void choose(int row)
    {
        // Goes through the table's selection model, as a click would, so the whole route from
        // selection to delegate to browser is used. ClearAndSelect replaces an earlier choice
        // instead of adding to it.
        QTableView *t = search()->tableView();
        t->selectionModel()->select(t->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    bool showActive()
    {
        // A widget has the keyboard focus only while its window is active, so a test about focus
        // must wait for this. The result is false if the window never became active, and the
        // caller then stops.
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget window;
};

// The rows fill() must give for "ab", in group order. Tunes keep their order in the playlist,
// whereas the other groups are sorted without regard to case: abacus comes before Grab Bag
// although it was made second. The artists of own songs, such as ABBA, get no row under Artists,
// as that group comes from the music library alone.
const QStringList kAllGroupsForAb = {"HeaderCell:Tunes",
                                     "TunesCell:Zabaglione",
                                     "TunesCell:Quiet",
                                     "TunesCell:Crème",
                                     "HeaderCell:Practyx Playlists",
                                     "PractyxPlaylistCell:abacus",
                                     "PractyxPlaylistCell:Grab Bag",
                                     "HeaderCell:Songs",
                                     "SongCell:about",
                                     "SongCell:Tabla",
                                     "HeaderCell:Playlists",
                                     "PlaylistCell:Fab Mix",
                                     "HeaderCell:Albums",
                                     "AlbumCell:Ab Album",
                                     "AlbumCell:Fab Four",
                                     "HeaderCell:Artists",
                                     "ArtistCell:Abel"};

// Runs the same search in three spellings against one expected list, then checks row heights and
// the picker mode on the same contents.
TEST_F(LibrarySearch, TwoLettersListEveryGroupInOrderIgnoringCaseAndAccents)
{
    fill();
    // The three texts differ as strings, so each one changes the field and starts a search of its
    // own, yet all three fold to "ab".
    for (const QString text : {"ab", "ÅB", "aB"}) {
        SCOPED_TRACE(text.toStdString());
        type(text);
        EXPECT_TRUE(browser->mediaSearchPopoverIsShown());
        EXPECT_EQ(rows(), kAllGroupsForAb);
    }
    // Own playlists' rows are low, all others (headers too, and past the end) high.
    for (int r = 0; r < kAllGroupsForAb.size(); ++r)
        EXPECT_EQ(search()->heightOfRow(r), kAllGroupsForAb[r].startsWith("PractyxPlaylistCell") ? 22 : 44) << r;
    // The list has 17 rows, numbered 0 to 16, so this asks for row 17, which does not exist. It
    // must get the ordinary height and not read outside the array.
    EXPECT_EQ(search()->heightOfRow(int(kAllGroupsForAb.size())), 44);
    QTableView *t = search()->tableView();
    // Asks the table's delegate for the height as well, because heightOfRow alone would not show
    // that the table really draws its rows that high.
    const auto drawnHeight = [t](int row) {
        return t->itemDelegate()->sizeHint(QStyleOptionViewItem(), t->model()->index(row, 0)).height();
    };
    EXPECT_EQ(drawnHeight(rowOf("PractyxPlaylistCell:abacus")), 22);
    EXPECT_EQ(drawnHeight(0), 44);

    // Used as a picker, the program's own groups never show.
    browser->setShouldShowPractyxPlaylists(false);
    type(QStringLiteral("abc"));
    type(QStringLiteral("ab"));
    // The Songs header is at index 7, so the last 10 of the 17 rows remain. The Tunes and Practyx
    // Playlists groups go together with their headers.
    EXPECT_EQ(rows(), kAllGroupsForAb.mid(kAllGroupsForAb.indexOf("HeaderCell:Songs")));
}

// Follows one popover through its life. The music library is read at its first search and kept
// until an empty text closes it, while own songs are looked up again for every text.
TEST_F(LibrarySearch, EmptyClosesNoMatchEmptiesAndTheMusicLibraryIsReadOncePerPopover)
{
    fill();
    type(QStringLiteral("ab"));
    // A text without a match leaves the popover open with no rows, not even headers. As it stays
    // open, the snapshot taken for the first "ab" also stays in use.
    type(QStringLiteral("qqqzz"));
    EXPECT_TRUE(browser->mediaSearchPopoverIsShown());
    EXPECT_TRUE(rows().isEmpty());

    // Added while the popover is open: not found until it opened again.
    sync({item(1, "Tabla", "Ravi", "Sitar Songs"), item(5, "Abacab", "G", "H")});
    type(QStringLiteral("ab"));
    // The sync removed about and added Abacab, but the open popover still answers from the older
    // snapshot. So the new song is missing and the removed one is still listed.
    EXPECT_FALSE(rows().contains("SongCell:Abacab"));
    EXPECT_TRUE(rows().contains("SongCell:about")) << "the snapshot of the first search stays";
    // An own song is read afresh for every text.
    song(QStringLiteral("Fabric"));
    type(QStringLiteral("fab"));
    EXPECT_TRUE(rows().contains("TunesCell:Fabric"));

    type(QString());
    EXPECT_FALSE(browser->mediaSearchPopoverIsShown());
    type(QStringLiteral("ab"));
    // Closing the popover dropped the snapshot, so this search reads the library again: Abacab is
    // found now and about is gone.
    EXPECT_TRUE(rows().contains("SongCell:Abacab"));
    EXPECT_FALSE(rows().contains("SongCell:about"));
}

TEST_F(LibrarySearch, EachKindOfRowSendsItsOperationAndHeadersNothing)
{
    fill();
    type(QStringLiteral("ab"));
    const auto delegate = std::make_shared<RecordingDelegate>();
    // The recorder takes the place of the search's delegate, so the calls end in its list and the
    // choices below do not turn the browser's pages.
    search()->setDelegate(delegate);
    const struct {
        const char *row;
        const char *sent;
    } cases[] = {
        {"TunesCell:Quiet", "tune"},     {"PractyxPlaylistCell:abacus", "practyx playlist"},
        {"SongCell:Tabla", "song"},      {"PlaylistCell:Fab Mix", "playlist"},
        {"AlbumCell:Fab Four", "album"}, {"ArtistCell:Abel", "artist"},
        {"HeaderCell:Albums", nullptr},
    };
    // The null entry for the header row becomes an empty expected list. The rows are passed
    // directly to selectedObjectsDidChange, without the table's selection, so only the choice of
    // operation is tested.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        delegate->sent.clear();
        const int row = rowOf(QString::fromUtf8(c.row));
        ASSERT_GE(row, 0);
        search()->selectedObjectsDidChange({row});
        EXPECT_EQ(delegate->sent, c.sent ? QStringList{QString::fromUtf8(c.sent)} : QStringList());
    }
    // Of several rows only the first counts; no row sends nothing.
    delegate->sent.clear();
    // First means first in the list passed, not topmost in the table: Ab Album is row 13 and about
    // is row 8, yet the album is sent. The two calls after it, with no row and with row 20, add
    // nothing, so a single "album" is left.
    search()->selectedObjectsDidChange({rowOf("AlbumCell:Ab Album"), rowOf("SongCell:about")});
    search()->selectedObjectsDidChange({});
    search()->selectedObjectsDidChange({int(kAllGroupsForAb.size()) + 3});
    EXPECT_EQ(delegate->sent, QStringList{"album"});
}

// Chooses a row of five kinds in turn, each time waiting until the browser shows the right page
// with the right thing selected. It needs an active window, because the search ends when its field
// loses the focus.
TEST_F(LibrarySearch, ChoosingAResultShowsItWhereItLivesAndEndsTheSearch)
{
    fill();
    ASSERT_TRUE(showActive());
    const auto albums = browser->iTunesAlbumsViewController();
    const auto songs = browser->iTunesSongsViewController();
    // Each shown function is called again and again while the events run, so it must cope with a
    // page that is only half loaded: null selections and empty lists count as not yet there, not
    // as errors.
    const struct {
        const char *row;
        QString tab;
        std::function<bool()> shown;
    } cases[] = {
        {"AlbumCell:Fab Four", Browser::kAlbumsSelectedTabIdentifier,
         [&] {
             const auto album = std::dynamic_pointer_cast<CVLIMediaItemCollection>(albums->selectedSourceListItem());
             // The page lists the chosen album's songs, not those of the album shown before.
             const QVariantList listed = albums->itemsArrayController()->arrangedObjects();
             // Zed is the only song on Fab Four, so exactly one listed song with that title proves
             // that the list belongs to the chosen album. The first entry is looked at only when
             // the list is not empty.
             const auto first = listed.isEmpty() ? nullptr : ITunesBaseViewController::songOfItem(listed.first());
             return album && album->representativeItem()->album() == "Fab Four" &&
                    albums->filterSearchField()->text().isEmpty() && listed.size() == 1 && first &&
                    first->title() == "Zed" && !albums->isLoading();
         }},
        {"SongCell:Tabla", Browser::kSongsSelectedTabIdentifier,
         [&] {
             const auto item = ITunesBaseViewController::songOfItem(songs->selectedItem());
             return item && item->title() == "Tabla" && songs->filterSearchField()->text().isEmpty();
         }},
        {"TunesCell:Quiet", Browser::kTunesSelectedTabIdentifier,
         [&] {
             return browser->selectedPlaylist() == controller->mediaPlaylistAllTunes() && selectedRows().size() == 1 &&
                    shownTitles().value(selectedRows().first()) == "Quiet";
         }},
        {"PractyxPlaylistCell:abacus", Browser::kTunesSelectedTabIdentifier,
         [&] { return browser->selectedPlaylist() && browser->selectedPlaylist()->name() == "abacus"; }},
        {"ArtistCell:Abel", Browser::kArtistsSelectedTabIdentifier,
         [&] {
             const auto artist = std::dynamic_pointer_cast<CVLIMediaItemCollection>(
                 browser->iTunesArtistsViewController()->selectedSourceListItem());
             return artist && artist->representativeItem()->artist() == "Abel";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // The pane's own filter is cleared on the way.
        albums->filterSearchField()->setText(QStringLiteral("zzz"));
        // No song title, artist or album here contains "zzz", so a filter left in place would hide
        // the very item that was chosen.
        songs->filterSearchField()->setText(QStringLiteral("zzz"));
        // The field must really hold the focus before the choice. Otherwise it could not lose it
        // afterwards, and the search would have nothing to end it.
        browser->songSearchField()->setFocus();
        ASSERT_TRUE(pftest::spinUntil([&] { return browser->songSearchField()->hasFocus(); }));
        type(QStringLiteral("ab"));
        const int row = rowOf(QString::fromUtf8(c.row));
        ASSERT_GE(row, 0);
        choose(row);
        // The page is compared first, so shown() is asked only once the right page is up. Both can
        // arrive later than the selection, hence the wait.
        EXPECT_TRUE(pftest::spinUntil([&] { return browser->selectedTabIdentifier() == c.tab && c.shown(); }));
        // The focus moved on, which ended the search.
        EXPECT_TRUE(pftest::spinUntil(
            [&] { return !browser->mediaSearchPopoverIsShown() && browser->songSearchField()->text().isEmpty(); }));
        EXPECT_FALSE(browser->songSearchField()->hasFocus());
        // A result still on its way could raise the count that type() waits for in the next round,
        // and the rows read then might belong to the older search.
        finishSearches();
    }
}

// Nothing shows the window in this test, so what is checked is the browser's own record of pages
// and panes, not what is on the screen.
TEST_F(LibrarySearch, PagesKeepTheirIdentifierRulesAndTheOutlineFollows)
{
    sync({item(1, "one", "A", "X")});
    browser->setSelectedTabIdentifier(Browser::kAlbumsSelectedTabIdentifier);
    EXPECT_EQ(browser->tabView()->currentWidget()->objectName(), Browser::kAlbumsSelectedTabIdentifier);
    EXPECT_EQ(browser->selectedPlaylist(), controller->mediaPlaylistITunesOfType(CVLMediaPlaylistTypeAlbums));
    EXPECT_EQ(browser->selectedViewController(), browser->iTunesAlbumsViewController().get());

    // The same identifier again changes nothing, not even a page moved behind its back.
    browser->tabView()->setCurrentIndex(0);
    // The stack was moved to page 0 directly, past the browser's setter. Setting the identifier it
    // already has returns without touching the stack, so index 0 stays. The next, different
    // identifier moves it again.
    browser->setSelectedTabIdentifier(Browser::kAlbumsSelectedTabIdentifier);
    EXPECT_EQ(browser->tabView()->currentIndex(), 0);
    browser->setSelectedTabIdentifier(Browser::kSongsSelectedTabIdentifier);
    EXPECT_EQ(browser->selectedPlaylist(), controller->mediaPlaylistITunesOfType(CVLMediaPlaylistTypeSongs));

    // An unknown identifier is kept; the page stays.
    browser->setSelectedTabIdentifier(QStringLiteral("kNoSuchTab"));
    EXPECT_EQ(browser->selectedTabIdentifier(), QStringLiteral("kNoSuchTab"));
    EXPECT_EQ(browser->tabView()->currentWidget()->objectName(), Browser::kSongsSelectedTabIdentifier);

    // Only the shown pane is visible.
    browser->selectArtistsMenuItem();
    EXPECT_TRUE(browser->iTunesArtistsViewController()->viewIsVisible());
    EXPECT_FALSE(browser->iTunesSongsViewController()->viewIsVisible());
    EXPECT_FALSE(browser->iTunesAlbumsViewController()->viewIsVisible());
    browser->selectTunesMenuItem();
    EXPECT_FALSE(browser->iTunesArtistsViewController()->viewIsVisible());
    // The song table's page has no music library pane of its own, so users of
    // selectedViewController must be ready for null.
    EXPECT_EQ(browser->selectedViewController(), nullptr);
}

// The indicator is tied to one pane at a time, the one shown last, and leaves that pane only when
// another music library pane is shown, not when the song table is.
TEST_F(LibrarySearch, TheLoadingIndicatorFollowsThePaneOfTheLastMusicLibraryPage)
{
    sync({item(1, "one", "A", "X")});
    const auto songs = browser->iTunesSongsViewController();
    const auto albums = browser->iTunesAlbumsViewController();
    browser->selectSongsMenuItem();
    ASSERT_TRUE(settled(*songs));
    // The result says whether the indicator reached the expected state, so animating(false) being
    // true means that it is at rest. isVisibleTo answers as if the view were shown, which is why
    // no visible window is needed.
    const auto animating = [&](bool expected) {
        return pftest::spinUntil([&] {
            return browser->loadingIndicatorIsAnimating() == expected &&
                   browser->loadingIndicator()->isVisibleTo(browser->view()) == expected;
        });
    };
    EXPECT_TRUE(animating(false));
    songs->setItemsLoading(true);
    EXPECT_TRUE(animating(true));
    // The song table's page leaves the indicator to the pane that still loads.
    browser->selectTunesMenuItem();
    EXPECT_TRUE(animating(true));
    songs->setItemsLoading(false);
    EXPECT_TRUE(animating(false));
    songs->setItemsLoading(true);
    EXPECT_TRUE(animating(true));
    // Another pane takes it over; the first one's changes no longer count.
    browser->selectAlbumsMenuItem();
    ASSERT_TRUE(settled(*albums));
    EXPECT_TRUE(animating(false));
    songs->setItemsLoading(false);
    songs->setItemsLoading(true);
    // The indicator is already at rest, so the check below would succeed at once. Handling the
    // posted events first gives a wrong reaction to the songs pane the chance to show.
    QCoreApplication::processEvents();
    EXPECT_TRUE(animating(false));
    albums->setItemsLoading(true);
    EXPECT_TRUE(animating(true));
    albums->setItemsLoading(false);
    songs->setItemsLoading(false);
    EXPECT_TRUE(animating(false));
}

// Takes the library away, checks the page that replaces the music library pages in both its
// wordings, then makes the library readable again and presses Retry.
TEST_F(LibrarySearch, AnUnreadableMusicLibraryShowsThePageThatSaysSoAndRetryBringsThePageBack)
{
    sync({item(1, "one", "A", "X")});
    // Shown over another music-library page, which must not show through.
    const auto albums = browser->iTunesAlbumsViewController();
    browser->selectAlbumsMenuItem();
    ASSERT_TRUE(settled(*albums));
    library->setAvailable(false);
    browser->selectMediaPlaylist(controller->mediaPlaylistITunesOfType(CVLMediaPlaylistTypeSongs));
    EXPECT_EQ(browser->selectedTabIdentifier(), Browser::kNoItunesLibraryFoundSelectedTabIdentifier);
    EXPECT_TRUE(browser->noITunesLibraryTitleTextField()->isVisibleTo(browser->view()));
    EXPECT_FALSE(albums->view()->isVisibleTo(browser->view()));
    {
        // The page paints all of its area itself: drawn over whatever lay
        // there before (here a marker colour), none of that is left in its corners.
        QWidget *page = browser->noITunesLibraryTitleTextField()->parentWidget();
        page->resize(600, 400);
        QPixmap drawn(page->size());
        // Every pixel starts in a colour the page does not use, so whatever the page fails to
        // paint stays magenta and can be recognised.
        drawn.fill(Qt::magenta);
        // DrawChildren alone leaves out DrawWindowBackground, which render() would otherwise
        // include. A background filled in by Qt would hide that the page does not paint its own.
        page->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage image = drawn.toImage();
        for (const QPoint corner : {QPoint(1, 1), QPoint(598, 1), QPoint(1, 398), QPoint(598, 398)})
            EXPECT_NE(image.pixelColor(corner), QColor(Qt::magenta)) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(browser->noITunesLibraryTitleTextField()->text(), QStringLiteral("Music Folder Not Found"));
    EXPECT_EQ(browser->noITunesLibraryDescriptionTextField()->text(),
              QStringLiteral("Practyx is unable to access your music folder"));
    EXPECT_EQ(browser->noITunesLibraryRetryButton()->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(browser->noItunesInstructionsView()->isHidden());
    // The prompt starts at once: the bridge's not-found alert.
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown().back().request.title, QStringLiteral("Music folder not found"));
    // The alert has to be answered before the next page is asked for, as each of those requests is
    // expected to raise one of its own.
    ASSERT_TRUE(alerts->press(0));

    // Each music-library page asks first.
    for (const auto select :
         {&Browser::selectPlaylistsMenuItem, &Browser::selectAlbumsMenuItem, &Browser::selectArtistsMenuItem}) {
        // Going back to the song table first makes each request a real change of page. The empty
        // braces in the call after it are needed because a call through a member pointer cannot
        // use default arguments.
        browser->selectTunesMenuItem();
        ((*browser).*select)({});
        EXPECT_EQ(browser->selectedTabIdentifier(), Browser::kNoItunesLibraryFoundSelectedTabIdentifier);
        ASSERT_TRUE(alerts->press(0));
    }

    // Access denied has its own texts, and no instructions.
    browser->updateITunesLibraryNotFoundView(CVLIMediaLibrary::kAccessStatusPermissionDenied);
    EXPECT_EQ(browser->noITunesLibraryTitleTextField()->text(), QStringLiteral("Access Denied to Music Folder"));
    EXPECT_TRUE(browser->noITunesLibraryDescriptionTextField()->text().startsWith(
        QStringLiteral("Due to system security features")));
    EXPECT_TRUE(browser->noITunesLibraryDescriptionTextField()->text().contains(QStringLiteral("click the \"Allow\"")));
    EXPECT_EQ(browser->noITunesLibraryRetryButton()->text(), QStringLiteral("Allow"));
    EXPECT_TRUE(browser->noItunesInstructionsView()->isHidden());

    // Readable again: Retry brings the outline's page back, and the music-library
    // song that could not play is analysed again.
    library->setAvailable(true);
    const Song current = song(QStringLiteral("Borrowed"), {}, 0, 2);
    // The failed state is set before Retry is pressed, so the RedoAnalysis state found at the end
    // can only have been set after this point. The song is also made the current one, as that is
    // the song looked at again.
    CVLMediaItemLocalData_Import::setImportStatus(*current, CVLMediaItemLocalData_Import::ImportStatusFailed);
    playback->setCurrentItemLocalData(current, true);
    const size_t alertsBefore = alerts->shown().size();
    browser->noITunesLibraryRetryButton()->click();
    EXPECT_TRUE(
        pftest::spinUntil([&] { return browser->selectedTabIdentifier() == Browser::kSongsSelectedTabIdentifier; }));
    // The same count as before the click shows that a successful Retry raises no further alert.
    EXPECT_EQ(alerts->shown().size(), alertsBefore);
    // The texts for denied access were showing before the click, so the page must have been set
    // back to its ordinary wording as well.
    EXPECT_EQ(browser->noITunesLibraryTitleTextField()->text(), QStringLiteral("Music Folder Not Found"));
    EXPECT_EQ(CVLMediaItemLocalData_Import::importStatus(*current),
              unsigned(CVLMediaItemLocalData_Import::ImportStatusRedoAnalysis));
}

} // namespace librarysearchtest
