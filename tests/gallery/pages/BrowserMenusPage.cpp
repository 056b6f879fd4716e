// The library browser's two context menus as a right click titles them (a
// song outside the selection, with marks on the clipboard; a folder), and
// the images a dragged row of the music library shows: an item, and a
// playlist with its icon.
#include "Gallery.h"

#include "CVLClipboardHelper.h"
#include "CVLMediaItem.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaylist.h"
#include "CVLSongTableModel.h"
#include "CVLTreeModel.h"
#include "DozUduzoOutlineViewController.h"
#include "LibraryFixture.h"
#include "MacMediaItemMainTableViewCell.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace gallery {

namespace browsermenuspage {

// A library of its own, kept as long as the page.
class MenusWorld : public librarytest::LibraryFixture {
public:
    // The fixture is a test class whose body is abstract; the empty override lets the page create
    // one outside a test run. The using lines below make the members that the page needs public.
    void TestBody() override {}
    using LibraryFixture::close;
    using LibraryFixture::config;
    using LibraryFixture::controller;
    using LibraryFixture::main;
    using LibraryFixture::open;
};

class MenusKeeper : public QObject {
public:
    using QObject::QObject;
    // The browser works on the world's controller, so it is released before the library is closed.
    // The world is null if the keeper goes before one was made.
    ~MenusKeeper() override
    {
        browser.reset();
        if (world)
            world->close();
    }
    std::unique_ptr<MenusWorld> world;
    std::shared_ptr<DozUduzoOutlineViewController> browser;
};

// The menu drawn in place, as it looks open.
QWidget *menuInPlace(QMenu *menu, QWidget *parent)
{
    // A menu is a popup window by default. Giving it a parent and the plain widget type places it
    // inside the page.
    menu->setParent(parent, Qt::Widget);
    // No popup call sizes the menu here, so it gets the size its entries ask for; they must be up
    // to date by now.
    menu->setFixedSize(menu->sizeHint());
    // setParent hides a widget, so the menu has to be shown again.
    menu->show();
    return menu;
}

// Measures the drag image once to size the box, then asks the cell for it again on each paint. The
// painter's copy of the shared pointer keeps the cell alive as long as the box.
QWidget *dragImage(const pf::ObjectRef &object, const QString &fieldText)
{
    auto cell = std::make_shared<MacMediaItemMainTableViewCell>();
    cell->objectValue = object;
    cell->text = fieldText;
    cell->imageViewSize = QSizeF(16, 16);
    const QSizeF size = cell->draggingImageComponents(1).front().frame.size();
    // The extra 16 by 12 is a margin of 8 at the sides and 6 above and below, matching the offset
    // (8, 6) at which the image is drawn.
    return new PaintedBox((size + QSizeF(16, 12)).toSize(), [cell](QPainter &painter, const QRectF &) {
        const qreal ratio = painter.device()->devicePixelRatioF();
        // Asked for at the ratio of the device being painted on, so the image is sharp on a dense
        // screen; the frame stays in points.
        const auto component = cell->draggingImageComponents(ratio).front();
        // The image is black by design; a white row under it shows it on either side.
        painter.fillRect(QRectF(QPointF(4, 3), component.frame.size() + QSizeF(8, 6)), Qt::white);
        painter.drawImage(QRectF(QPointF(8, 6), component.frame.size()), component.contents);
    });
}

} // namespace browsermenuspage

using namespace browsermenuspage;

QWidget *browserMenusPage()
{
    auto *page = new QWidget;
    auto *keeper = new MenusKeeper(page);
    keeper->world = std::make_unique<MenusWorld>();
    auto &world = *keeper->world;
    world.open();
    // Without a controller there is nothing to browse, so the page stays empty. The keeper already
    // owns the world and still closes it.
    if (!world.controller)
        return page;
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    // Each song is added to the configuration before the playlist below takes it in. The third
    // title has a comma in it.
    for (const char *title : {"Autumn Leaves", "Blue in Green", "Scales, warm-up"}) {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            world.main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(QString::fromUtf8(title));
        GALLERY_REQUIRE(world.config()->addMediaItems({s}));
        songs << s;
    }
    const auto playlist =
        world.controller->mediaPlaylistCreateWithName(QStringLiteral("Warm-ups"), world.config()->playlists());
    GALLERY_REQUIRE(playlist->addMediaItems(songs));
    const auto folder = world.controller->mediaPlaylistCreateFolderWithName(QStringLiteral("Recital, spring term"),
                                                                            world.config()->playlists());
    // Pending inserts are processed before the browser is built over the same library.
    world.main()->processPendingChanges();

    keeper->browser = std::make_shared<DozUduzoOutlineViewController>(world.controller);
    auto &browser = *keeper->browser;
    // The view is loaded before the tables, menus and tree below are used.
    browser.loadViewIfNeeded();
    // Rebuilds the tree, so that the playlist and the folder just created have nodes to select and
    // to look up.
    browser.playlistTreeController()->rearrangeObjects();
    browser.setSelectedPlaylist(playlist);
    // Has to come before the menus are updated, because they are titled for what is on the
    // clipboard at that moment.
    GALLERY_REQUIRE(CVLClipboardHelper::makeCopyOfMildToClipboard(songs.at(0)));
    auto *table = browser.mediaItemsTableView();
    // Row 0 is selected and row 2 is the clicked one, so the click falls outside the selection.
    // The playlist's three songs are just enough for both.
    table->selectionModel()->select(browser.mediaItemsTableModel()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    browser.setMediaItemsClickedRow(2);
    // No real click opens the menu, so its update is called by hand, after the clicked row is set.
    browser.menuNeedsUpdate(browser.mediaItemsContextMenu());
    // Stands in for a right click on the folder, and again comes before the update of its menu.
    browser.setClickedNode(browser.playlistTreeController()->nodeForObject(folder.get()));
    browser.menuNeedsUpdate(browser.playlistsContextMenu());

    auto *column = new QVBoxLayout(page);
    column->addWidget(
        row({cell(QStringLiteral("Song menu: a song outside the selection, marks copied"),
                  menuInPlace(browser.mediaItemsContextMenu(), page)),
             cell(QStringLiteral("Outline menu: a folder"), menuInPlace(browser.playlistsContextMenu(), page))}));

    // A record made in memory with just an id and a title, so the picture does not depend on a
    // music library being present.
    pf::MusicLibraryItem item;
    item.persistentID = 1;
    item.title = QStringLiteral("Blue in Green");
    auto musicList = std::make_shared<CVLPlaylist>(2, QStringLiteral("Practice mix, autumn"));
    column->addWidget(row({cell(QStringLiteral("Drag image: a music-library song"),
                                dragImage(CVLMediaItem::itemWithRecord(item), QStringLiteral("Blue in Green"))),
                           cell(QStringLiteral("Drag image: a music-library playlist"),
                                dragImage(musicList, QStringLiteral("Practice mix, autumn")))}));
    // Fixed last, when the hint takes in both rows of cells.
    page->setFixedSize(page->sizeHint());
    return page;
}

} // namespace gallery
