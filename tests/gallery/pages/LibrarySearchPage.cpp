// The library search's results with all six groups, the page that says the
// music library cannot be read (not found, and access denied), the song
// locator with two suggestions, and the song selector with its browser on
// the music library's songs.
#include "Gallery.h"

#include "CVLIMediaItemCollection.h"
#include "CVLIMediaLibrary.h"
#include "CVLITunesMediaSelectorWindowController.h"
#include "CVLMediaItem.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLPlaylist.h"
#include "CVLSongLocatorWindowController.h"
#include "DispatchQueue.h"
#include "DozUduzoOutlineViewController.h"
#include "ITunesPanes.h"
#include "LibraryFixture.h"
#include "MediaSearchViewController.h"
#include "MusicLibrary.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace gallery {

// The music-library panes' page syncs one library into the manager once per
// process; this page shows the same one.
namespace librarypanespage {
// These are defined by the music-library panes' page and declared again here, so both signatures
// must be kept in step with it by hand.
std::shared_ptr<pf::MusicLibrary> fixtureLibrary();
bool connectAndSync(const std::shared_ptr<pf::MusicLibrary> &library);
} // namespace librarypanespage

namespace librarysearchpage {

// A test fixture used as a plain object: the using declarations make the inherited members public,
// so the page can open the world, use its controller and close it without a test runner.
class SearchWorld : public librarytest::LibraryFixture {
public:
    // The fixture's base leaves this for each test to define; an empty body makes the class one
    // that can be created.
    void TestBody() override {}
    using LibraryFixture::close;
    using LibraryFixture::config;
    using LibraryFixture::controller;
    using LibraryFixture::main;
    using LibraryFixture::open;
};

class SearchKeeper : public QObject {
public:
    using QObject::QObject;
    // The controllers are released before the world is closed, as they were made from its
    // controller or may still use it. Left to the members' own destruction, they would go only
    // after this body, and so after the close. The check covers a keeper that never got a world.
    ~SearchKeeper() override
    {
        search.reset();
        notFound.reset();
        denied.reset();
        locator.reset();
        selector.reset();
        if (world)
            world->close();
    }
    std::unique_ptr<SearchWorld> world;
    std::shared_ptr<MediaSearchViewController> search;
    std::shared_ptr<DozUduzoOutlineViewController> notFound;
    std::shared_ptr<DozUduzoOutlineViewController> denied;
    std::shared_ptr<CVLSongLocatorWindowController> locator;
    std::shared_ptr<CVLITunesMediaSelectorWindowController> selector;
};

// Inserts a song into the program's own store and adds it to the configuration. A length of 0 or
// less leaves the duration unset, as for "Scales in thirds", so the row without a duration is
// shown too.
std::shared_ptr<CVLMediaItemLocalData> ownSong(SearchWorld &world, const char *title, const char *artist,
                                               const char *album, double seconds)
{
    auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        world.main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    s->setTitle(QString::fromUtf8(title));
    s->setArtist(QString::fromUtf8(artist));
    s->setAlbumTitle(QString::fromUtf8(album));
    if (seconds > 0)
        CVLMediaItemLocalData_Import::setPlaybackDurationAsInterval(*s, seconds);
    GALLERY_REQUIRE(world.config()->addMediaItems({s}));
    return s;
}

// Makes an item from a record written by hand, outside the synced library. The identifiers and
// texts passed below repeat those of the shared library's songs 2 and 3; fields not set here keep
// their defaults.
std::shared_ptr<CVLIMediaItem> libraryItem(quint64 id, const char *title, const char *artist, const char *album)
{
    pf::MusicLibraryItem record;
    record.persistentID = id;
    record.title = QString::fromUtf8(title);
    record.artist = QString::fromUtf8(artist);
    record.album = QString::fromUtf8(album);
    return CVLMediaItem::itemWithRecord(record);
}

// The rows a search for "in" would find, one group of each kind.
MediaSearchViewController::Rows sixGroups(SearchWorld &world)
{
    using Row = MediaSearchViewController::Row;
    using Type = MediaSearchViewController::CellType;
    // A header row carries only its title and no object, whereas the rows under it carry an object
    // and leave the title empty.
    const auto header = [](const char *title) { return Row{Type::Header, QString::fromUtf8(title), nullptr}; };
    const auto blue = libraryItem(2, "Blue in Green", "Quartet", "Standards");
    const auto etude = libraryItem(3, "Étude in E major, with a title long enough to elide", "Pianist", "Études");
    const auto playlist =
        world.controller->mediaPlaylistCreateWithName(QStringLiteral("Intonation drills"), world.config()->playlists());
    world.main()->processPendingChanges();
    // Each header comes directly before its own rows, which gives 6 headers and 8 results, 14 rows
    // in all. A braced list is evaluated from left to right, so the two own songs are inserted in
    // the order shown.
    return {header("Tunes"),
            Row{Type::Tunes, {}, ownSong(world, "Autumn in New York", "Trio", "Live at the Club", 200)},
            Row{Type::Tunes, {}, ownSong(world, "Scales in thirds", "", "", 0)},
            header("Practyx Playlists"),
            Row{Type::PractyxPlaylist, {}, playlist},
            header("Songs"),
            Row{Type::Song, {}, blue},
            Row{Type::Song, {}, etude},
            header("Playlists"),
            Row{Type::Playlist, {}, std::make_shared<CVLPlaylist>(13, QStringLiteral("Gig set: in order"))},
            header("Albums"),
            Row{Type::Album, {}, CVLIMediaItemCollection::collectionWithItems({blue})},
            header("Artists"),
            Row{Type::Artist, {}, CVLIMediaItemCollection::collectionWithItems({etude})}};
}

// The view is made as tall as all its rows together plus two pixels, so that the whole list can be
// seen without scrolling. The rows are set before the heights are added up, since the sum runs
// over them.
QWidget *searchResults(SearchKeeper &keeper)
{
    keeper.search = std::make_shared<MediaSearchViewController>(keeper.world->controller);
    keeper.search->setFilteredItemsArray(sixGroups(*keeper.world));
    QWidget *view = keeper.search->view();
    int height = 2;
    for (int r = 0; r < keeper.search->filteredItemsArray().size(); ++r)
        height += keeper.search->heightOfRow(r);
    view->setFixedSize(360, height);
    return view;
}

// The browser is stored through the reference into the keeper, which keeps it alive after the view
// is returned. The view is updated for the given status first, and then its tab is brought to the
// front, found by the position of its identifier in the list of tabs.
QWidget *noLibraryPage(std::shared_ptr<DozUduzoOutlineViewController> &browser, int status)
{
    browser = std::make_shared<DozUduzoOutlineViewController>(nullptr);
    browser->updateITunesLibraryNotFoundView(status);
    browser->tabView()->setCurrentIndex(int(DozUduzoOutlineViewController::tabIdentifiers().indexOf(
        DozUduzoOutlineViewController::kNoItunesLibraryFoundSelectedTabIdentifier)));
    browser->view()->setFixedSize(760, 300);
    return browser->view();
}

// Counts idle passes in a row and starts again from 0 whenever the pane is loading. The empty
// block waits for the background queue, and the events then handled can deliver results or start a
// new load, so a single idle pass proves nothing.
void settleSelectorPane(ITunesBaseViewController &pane)
{
    int quiet = 0;
    GALLERY_REQUIRE(pftest::spinUntil([&] {
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->sync([] {});
        QCoreApplication::processEvents();
        quiet = pane.isLoading() ? 0 : quiet + 1;
        return quiet >= 6;
    }));
}

} // namespace librarysearchpage

using namespace librarysearchpage;

QWidget *librarySearchPage()
{
    auto *page = new QWidget;
    auto *keeper = new SearchKeeper(page);
    keeper->world = std::make_unique<SearchWorld>();
    auto &world = *keeper->world;
    world.open();
    // Static, so it is built once however often the page is made. If the panes' page has synced
    // already, this library is not used and the manager keeps the other one, which has the same
    // contents.
    static const std::shared_ptr<pf::MusicLibrary> library = librarypanespage::fixtureLibrary();
    // Without a controller or a finished sync the page is returned empty; the keeper, as its
    // child, still closes the world when the page is deleted.
    if (!world.controller || !librarypanespage::connectAndSync(library))
        return page;
    auto *column = new QVBoxLayout(page);
    column->addWidget(row({cell(QStringLiteral("Search results: all six groups"), searchResults(*keeper))}));
    column->addWidget(row({cell(QStringLiteral("No music library: not found"),
                                noLibraryPage(keeper->notFound, CVLIMediaLibrary::kAccessStatusNotFound))}));
    column->addWidget(row({cell(QStringLiteral("No music library: access denied"),
                                noLibraryPage(keeper->denied, CVLIMediaLibrary::kAccessStatusPermissionDenied))}));

    // A song like two of the library's: one by its title, one by its artist.
    const auto missing = ownSong(world, "Blue in Green", "Quartet", "Live Set", 160);
    // The missing song lasts 160 seconds, which is the 2:40 written into the selector further
    // down.
    keeper->locator = std::make_shared<CVLSongLocatorWindowController>(world.controller, missing);
    // The width is raised to at least 640 while the height stays as hinted: a hint of 500 by 300
    // would become 640 by 300.
    keeper->locator->window()->setFixedSize(keeper->locator->window()->sizeHint().expandedTo(QSize(640, 0)));
    column->addWidget(row({cell(QStringLiteral("Song locator with two suggestions"), keeper->locator->window())}));

    keeper->selector = std::make_shared<CVLITunesMediaSelectorWindowController>(world.controller);
    // The selector is given only the controller and no song, so its prompt and the details of the
    // missing song are filled in by hand, with the same values the locator's song has.
    keeper->selector->titleTextField()->setText(
        QStringLiteral("Choose the song in your music library that should take the place of the missing song."));
    keeper->selector->songTitleTextField()->setText(QStringLiteral("Blue in Green"));
    keeper->selector->songArtistTextField()->setText(QStringLiteral("Quartet"));
    keeper->selector->songAlbumTextField()->setText(QStringLiteral("Live Set"));
    keeper->selector->songDurationTextField()->setText(QStringLiteral("2:40"));
    // This pane belongs to the selector's own browser, so it loads separately. It must settle
    // before a row is chosen, because the selection needs the rows to be there.
    const auto songs = keeper->selector->dozUduzoOutlineViewController()->iTunesSongsViewController();
    settleSelectorPane(*songs);
    GALLERY_REQUIRE(songs->itemsArrayController()->setSelectionIndex(1));
    keeper->selector->window()->setFixedSize(820, 560);
    column->addWidget(
        row({cell(QStringLiteral("Song selector on the music library's songs"), keeper->selector->window())}));
    // Fixed last, when the hint takes in every row added above.
    page->setFixedSize(page->sizeHint());
    return page;
}

} // namespace gallery
