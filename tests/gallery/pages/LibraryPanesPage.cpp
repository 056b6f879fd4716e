// The four music-library panes over a small synced library: songs sorted by
// title with a selection; the playlist tree with nested folders; albums with
// artwork and bold titles; artists with their album runs. Beside them the
// sync button's three images and the auto-sync menu switched on and off.
#include "Gallery.h"

#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"
#include "DispatchQueue.h"
#include "DozUduzoOutlineViewController.h"
#include "IMediaController.h"
#include "ITunesPanes.h"
#include "ITunesSyncButton.h"
#include "MusicLibrary.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace gallery {

namespace librarypanespage {

// The program's songs, of which the page has none.
class NoSongs : public IMediaController {
public:
    // A null answer means that no library song has local data in the program, whatever identifier
    // is asked for.
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

// The library manager logs to standard output, where the gallery prints its
// size for the checks: its lines go nowhere while the page is made.
class QuietStandardOutput {
public:
    // Text already buffered is flushed first, so that it reaches the real output. Then the
    // descriptor is copied and the original is pointed at the null device. If that device cannot
    // be opened, output simply goes on as before.
    QuietStandardOutput()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    // The flush must come before the descriptor is put back: lines still in the buffer were
    // written while output was quiet and would otherwise appear on the real one. A failed copy
    // leaves -1 in the member, and nothing is restored.
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
        }
    }
    // A copy would hold the same saved descriptor, and both destructors would restore and close
    // it.
    QuietStandardOutput(const QuietStandardOutput &) = delete;
    QuietStandardOutput &operator=(const QuietStandardOutput &) = delete;

private:
    int m_saved = -1;
};

// Being a child of the page, it keeps the panes, browsers and library alive until the page is
// deleted. The page functions hold them otherwise only in local variables.
class PanesKeeper : public QObject {
public:
    using QObject::QObject;
    std::shared_ptr<pf::MusicLibrary> library;
    QList<std::shared_ptr<ITunesBaseViewController>> panes;
    std::shared_ptr<DozUduzoOutlineViewController> browser;
    std::shared_ptr<DozUduzoOutlineViewController> offBrowser;
};

// Draws a white ring on a plain square and returns it encoded as PNG. The painter is ended before
// the image is saved, so that all drawing is finished when it is encoded.
QByteArray coverArt(QColor color)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(QRect(14, 14, 36, 36));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one library record whose length follows from its identifier, so that no two songs are
// equally long: song 1 gets 150000 + 7000 = 157000 ms, or 157 s, and song 7 gets 199000 ms. The
// artwork count is 1 only when image bytes were given.
pf::MusicLibraryItem song(quint64 id, const char *title, const char *artist, const char *album, int track,
                          const QByteArray &art = {})
{
    pf::MusicLibraryItem r;
    r.persistentID = id;
    r.title = QString::fromUtf8(title);
    r.artist = QString::fromUtf8(artist);
    r.album = QString::fromUtf8(album);
    r.trackNumber = track;
    r.totalTime = 150'000 + qint64(id) * 7'000;
    r.playbackDuration = double(r.totalTime) / 1000;
    r.filePath = QStringLiteral("/music/%1.flac").arg(id);
    r.artworkData = art;
    r.artworkCount = art.isEmpty() ? 0 : 1;
    return r;
}

// A parent of 0 puts the entry at the top level. Folders get no file path, and the item
// identifiers keep the order in which they are passed.
pf::MusicLibraryPlaylist playlist(quint64 id, const char *name, quint64 parent, bool folder, QList<quint64> items)
{
    pf::MusicLibraryPlaylist p;
    p.persistentID = id;
    p.parentID = parent;
    p.name = QString::fromUtf8(name);
    p.kind = folder ? pf::MusicPlaylistKind::Folder : pf::MusicPlaylistKind::Regular;
    p.itemIDs = std::move(items);
    p.filePath = folder ? QString() : QStringLiteral("/music/%1.m3u").arg(id);
    return p;
}

// The library every build of the page syncs into the manager.
std::shared_ptr<pf::MusicLibrary> fixtureLibrary()
{
    // The data covers the edge cases the panes must draw: songs 4 to 7 have no artwork, song 7 has
    // neither artist nor album, and song 3 has a title meant to elide. Playlist 12 lies two
    // folders deep (10, then 11) and lists song 3 before song 1, so its order differs from that of
    // the identifiers.
    const QByteArray blue = coverArt(QColor(0x3a, 0x6e, 0xc8));
    const QByteArray red = coverArt(QColor(0xc8, 0x4a, 0x3a));
    auto library = std::make_shared<pf::MusicLibrary>();
    library->setItems({song(1, "Autumn Leaves", "Quartet", "Standards", 1, blue),
                       song(2, "Blue in Green", "Quartet", "Standards", 2, blue),
                       song(3, "Étude in E major, with a title long enough to elide", "Pianist", "Études", 1, red),
                       song(4, "So What", "Quartet", "Kind of Modal", 1), song(5, "Giant Steps", "Sextet", "Steps", 1),
                       song(6, "Naima", "Sextet", "Steps", 2), song(7, "Warm-up scales", "", "", 0)});
    library->setPlaylists({playlist(10, "Lessons", 0, true, {}), playlist(11, "Week 1", 10, true, {}),
                           playlist(12, "Etudes to learn", 11, false, {3, 1}),
                           playlist(13, "Gig set", 0, false, {4, 5, 6, 2})});
    return library;
}

// Synced once per process: a second sync would reload the panes of a page
// built earlier while it is drawn.
bool connectAndSync(const std::shared_ptr<pf::MusicLibrary> &library)
{
    // The flag is set from the outcome of the wait, so a sync that did not end in time is tried
    // again by the next caller. Once it is true, the library passed in is ignored.
    static bool synced = false;
    if (synced)
        return true;
    // The library and the opener are in place before the manager connects. The opener captures the
    // shared pointer and so keeps the library alive for as long as the manager holds the opener.
    CVLIMediaLibrary::setMusicLibrary(library);
    CVLITunesManager::setLibraryOpener(
        [library]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> { return library; });
    auto &manager = CVLITunesManager::sharedInstance();
    // The manager is shared by the whole process, so its state is set explicitly before connecting
    // and does not depend on what ran earlier.
    manager.setState(CVLITunesManager::State::neverConnected);
    static const auto noSongs = std::make_shared<NoSongs>();
    manager.connectWithBlock({}, noSongs);
    // The flag lives on the heap and is shared with the callback. If the wait gives up first, a
    // late callback still writes to valid memory, which a captured local variable would not offer.
    auto ended = std::make_shared<bool>(false);
    manager.syncWithBlock([ended] { *ended = true; });
    synced = pftest::spinUntil([ended] { return *ended; });
    return synced;
}

// Waits until the pane has been idle for six passes in a row. Each pass waits on the background
// queue, then lets the main thread handle what was posted, which may itself start another load.
// One busy pass resets the count: after four quiet passes and a busy one, six more are needed.
void settle(ITunesBaseViewController &pane)
{
    int quiet = 0;
    GALLERY_REQUIRE(pftest::spinUntil([&] {
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->sync([] {});
        QCoreApplication::processEvents();
        quiet = pane.isLoading() ? 0 : quiet + 1;
        return quiet >= 6;
    }));
}

// Selecting a source row can make the pane load its items, so the pane is settled again before the
// caller goes on. The path has one zero-based number per tree level.
void selectSourceRow(ITunesBaseViewController &pane, const CVLIndexPath &path)
{
    GALLERY_REQUIRE(pane.sourceListTreeController()->setSelectionIndexPath(path));
    settle(pane);
}

// The pane is sized and marked visible before the wait, and it is handed to the keeper before it
// is returned, so its view can be laid out in the page without the pane being freed.
template <class Pane> std::shared_ptr<Pane> makePane(PanesKeeper *keeper, QSize size)
{
    auto pane = std::make_shared<Pane>(nullptr, nullptr);
    pane->view()->setFixedSize(size);
    pane->setViewIsVisible(true);
    settle(*pane);
    keeper->panes.append(pane);
    return pane;
}

// Reparenting with the plain widget flag takes away the menu's popup window type, so it can sit in
// a layout. Reparenting also hides a widget, hence the explicit show.
QWidget *panesMenuInPlace(QMenu *menu, QWidget *parent)
{
    menu->setParent(parent, Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    menu->show();
    return menu;
}

// The images follow the order of the caption, each 24 wide and 48 apart: they start at 8, 56 and
// 104, and the last ends at 128, inside the width of 150.
QWidget *syncImages()
{
    return new PaintedBox(QSize(150, 40), [](QPainter &p, const QRectF &) {
        const bool states[][2] = {{false, false}, {true, false}, {false, true}};
        for (int i = 0; i < 3; ++i) {
            const QImage image = ITunesSyncButton::imageForState(states[i][0], states[i][1]);
            p.drawImage(QRectF(8 + i * 48, 8, 24, 24), image);
        }
    });
}

} // namespace librarypanespage

using namespace librarypanespage;

QWidget *libraryPanesPage()
{
    // Declared first, so it is destroyed last among the locals, and output stays quiet on the
    // early return as well.
    const QuietStandardOutput quiet;
    auto *page = new QWidget;
    auto *keeper = new PanesKeeper(page);
    // The switch is written straight into the defaults: switching it through
    // the manager would ask for syncs that reload the panes while they are drawn.
    auto &manager = CVLITunesManager::sharedInstance();
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->setBool(true, CVLITunesManager::UserDefaultsITunesAutoSyncKey());
    // One browser's menu per state: the first stops following the switch.
    keeper->browser = std::make_shared<DozUduzoOutlineViewController>(nullptr);
    // The menu is fetched while the switch is on. With the observer then removed, the later change
    // to off no longer reaches this browser.
    QMenu *autoSyncOn = keeper->browser->autoSyncMenu();
    pf::NotificationCenter::defaultCenter().removeObserver(keeper->browser.get(),
                                                           CVLITunesManager::NotificationName::AutoSyncChanged());
    static const std::shared_ptr<pf::MusicLibrary> library = fixtureLibrary();
    keeper->library = library;
    if (!connectAndSync(keeper->library))
        return page;
    auto *column = new QVBoxLayout(page);

    auto songs = makePane<ITunesSongsViewController>(keeper, QSize(620, 210));
    auto playlists = makePane<ITunesPlaylistsViewController>(keeper, QSize(620, 200));
    auto albums = makePane<ITunesAlbumsViewController>(keeper, QSize(620, 230));
    auto artists = makePane<ITunesArtistsViewController>(keeper, QSize(620, 200));
    // Every sync reloads every pane: choose once no sync is on its way and
    // all have settled.
    for (int round = 0; round < 3; ++round) {
        // Handling events may let another sync begin, so waiting for the manager and settling the
        // panes is repeated for three rounds.
        GALLERY_REQUIRE(pftest::spinUntil([&manager] {
            manager.backgroundQueue()->sync([] {});
            QCoreApplication::processEvents();
            return !manager.isSyncing();
        }));
        for (const auto &pane : keeper->panes)
            settle(*pane);
    }
    // The path starts at the root, takes its second entry and goes down two more levels. Only the
    // nested chain Lessons, Week 1, Etudes to learn is that deep.
    selectSourceRow(*playlists, {0, 1, 0, 0});
    playlists->sourceListOutlineView()->expandAll();
    selectSourceRow(*albums, {2});
    // The first number picks the artist and the second an album run below it, so this is the
    // second run of the third artist.
    selectSourceRow(*artists, {2, 1});
    artists->sourceListOutlineView()->expandAll();
    // Indexes count from 0, so this selects the second song in the sorted order.
    GALLERY_REQUIRE(songs->itemsArrayController()->setSelectionIndex(1));
    column->addWidget(row({cell(QStringLiteral("Songs, sorted by title, a selection"), songs->view())}));
    column->addWidget(
        row({cell(QStringLiteral("Playlists: the root, nested folders, a chosen playlist"), playlists->view())}));
    column->addWidget(row({cell(QStringLiteral("Albums: artwork, album in bold over artist"), albums->view())}));
    column->addWidget(row({cell(QStringLiteral("Artists with their album runs, an album chosen"), artists->view())}));

    // The switch goes off before the second browser is made, so that its menu is built in the off
    // state.
    defaults->setBool(false, CVLITunesManager::UserDefaultsITunesAutoSyncKey());
    keeper->offBrowser = std::make_shared<DozUduzoOutlineViewController>(nullptr);
    auto *on = panesMenuInPlace(autoSyncOn, page);
    auto *off = panesMenuInPlace(keeper->offBrowser->autoSyncMenu(), page);
    column->addWidget(row({cell(QStringLiteral("Sync button: on, off, paused"), syncImages()),
                           cell(QStringLiteral("Auto-sync menu, switched on"), on),
                           cell(QStringLiteral("Auto-sync menu, switched off"), off)}));
    // The size is fixed once all rows are in the layout, because the hint depends on them.
    page->setFixedSize(page->sizeHint());
    return page;
}

} // namespace gallery
