// The song table with songs of every source type and several statuses, a
// sorted header and a selected row; the up-next list with its current row
// and summary area; the Get Info window on a song whose file is missing.
#include "Gallery.h"

#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSummaryData.h"
#include "CVLMediaPlaylist.h"
#include "CVLSongTableModel.h"
#include "DozUduzoOutlineViewController.h"
#include "MacGetInfoWindowController.h"
#include "MacUpNextQueueViewController.h"
#include "PersistentStoreCoordinator.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace gallery {

namespace {

// The store and the controllers live as long as the page.
class SongTableKeeper : public QObject {
public:
    using QObject::QObject;
    // Declared first and so destroyed last: the context and the coordinator let go of the store
    // before its directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    // The controllers are held here because the page takes only their views and windows.
    std::shared_ptr<DozUduzoOutlineViewController> browser;
    std::shared_ptr<MacUpNextQueueViewController> upNext;
    std::shared_ptr<MacGetInfoWindowController> info;
};

// The plain values of one song. A bpm of 0 means that none is set, and the type, status and reason
// are the raw numbers handed to the setters.
struct GallerySong {
    const char *title, *artist, *album;
    float bpm;
    unsigned type;
    int importStatus, failedReason;
    double seconds;
};

// Each entry has a type of its own. Those with status 4 also carry a failure reason, the others
// have 0. Entry 2, the Étude, is the one picked in the up-next list and in Get Info, so moving it
// changes what these show.
const GallerySong kGallerySongs[] = {
    {"Autumn Leaves", "Quartet", "Standards", 132, 1, 7, 0, 214},
    {"Blue in Green", "Trio", "Kind of Modal", 64, 2, 4, 3, 337},
    {"Étude in E major, with a title long enough to elide", "Pianist", "Études", 0, 3, 4, 1, 245},
    {"Scales, warm-up", "", "", 90, 4, 7, 0, 61},
    {"Rehearsal take 3", "Band", "Rehearsals", 120, 5, 4, 4, 402},
    {"Groove loop", "", "Loops", 100, 7, 7, 0, 32},
};

// Inserts the song into the keeper's context, which has to exist by then. The cast relies on the
// model making a CVLMediaItemLocalData for this entity. Nothing is saved, so the song lives in the
// context only.
std::shared_ptr<CVLMediaItemLocalData> gallerySong(SongTableKeeper *k, const GallerySong &g)
{
    auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        k->context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    // The texts are read as UTF-8, which the accented titles need.
    s->setTitle(QString::fromUtf8(g.title));
    s->setArtist(QString::fromUtf8(g.artist));
    s->setAlbumTitle(QString::fromUtf8(g.album));
    // At 0 the new object keeps the value it started with.
    if (g.bpm > 0)
        s->setBpm(g.bpm);
    s->setMildType(qint64(g.type));
    s->setImportFailedReasonNumber(g.failedReason);
    s->setImportStatusNumber(g.importStatus);
    s->setPlaybackDuration(g.seconds);
    return s;
}

} // namespace

QWidget *songTablePage()
{
    auto *page = new QWidget;
    auto *keeper = new SongTableKeeper(page);
    keeper->coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    // If the store cannot be opened, the page is returned bare, with the keeper as its only child.
    if (!keeper->coordinator->addStore(keeper->dir.filePath(QStringLiteral("Songs.sqlite"))).ok())
        return page;
    keeper->context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, keeper->coordinator);
    // In the order of kGallerySongs; the up-next list and Get Info are filled from this list too,
    // so their indexes mean the same songs.
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    for (const GallerySong &g : kGallerySongs)
        songs << gallerySong(keeper, g);

    auto *column = new QVBoxLayout(page);
    keeper->browser = std::make_shared<DozUduzoOutlineViewController>(nullptr);
    QWidget *browser = keeper->browser->view();
    browser->setFixedSize(760, 260);
    // The songs come first, because the index selected below has to name an existing row.
    keeper->browser->mediaItemsTableModel()->setSongs(songs, true);
    CVLSongTableView *table = keeper->browser->mediaItemsTableView();
    table->horizontalHeader()->setSortIndicator(CVLSongTableModel::TitleColumn, Qt::AscendingOrder);
    // The second row in the model's order at this point. Rows widens the selection from the one
    // cell to its whole row, and ClearAndSelect drops any earlier one.
    table->selectionModel()->setCurrentIndex(keeper->browser->mediaItemsTableModel()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    column->addWidget(
        cell(QStringLiteral("Song table: source icons, statuses, sorted by title, a selection"), browser));

    keeper->upNext = std::make_shared<MacUpNextQueueViewController>(nullptr);
    QWidget *upNext = keeper->upNext->view();
    upNext->setFixedSize(300, 220);
    QList<CVLMediaItemSummaryData> summaries;
    for (const auto &s : songs)
        summaries << CVLMediaItemSummaryData::mediaItemSummaryDataFromMediaItemLocalData(*s);
    // Set before the selection index, so that index 2 has an entry to point to.
    keeper->upNext->arrayController()->setSummaries(CVLMediaItemSummaryData::toVariantList(summaries));
    keeper->upNext->setSelectionIndex(2);
    keeper->upNext->setShowPlaylistSummary(true);

    keeper->info = std::make_shared<MacGetInfoWindowController>(nullptr, nullptr);
    keeper->info->setMediaItems(songs);
    keeper->info->setSelectedItemIndex(2);
    QWidget *info = keeper->info->window();
    // Passing Qt::Widget along with the parent puts the window inside the page instead of opening
    // it as one of its own.
    info->setParent(page, Qt::Widget);
    // At least 460 wide, while the 0 leaves the height to the hint: 400 x 520 becomes 460 x 520.
    info->setFixedSize(info->sizeHint().expandedTo(QSize(460, 0)));
    column->addWidget(row({cell(QStringLiteral("Up next: the current row and the summary area"), upNext),
                           cell(QStringLiteral("Get Info: a song whose file is missing"), info)}));
    // Done last, when the layout holds every cell and the hint covers them all.
    page->setFixedSize(page->sizeHint());
    return page;
}

} // namespace gallery
