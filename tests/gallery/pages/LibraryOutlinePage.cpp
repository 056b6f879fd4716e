// The library outline: the three groups, playlists, an expanded folder, a
// selection and a row being renamed, over a store of its own.
#include "Gallery.h"

#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaPlaylist.h"
#include "CVLTableViews.h"
#include "CVLTreeModel.h"
#include "DozUduzoOutlineViewController.h"
#include "PersistentStoreCoordinator.h"

#include <QTemporaryDir>

namespace gallery {

namespace {

// The store and the browser live as long as the page.
class OutlineKeeper : public QObject {
public:
    using QObject::QObject;
    // Members are destroyed in reverse order of declaration, so the browser goes first, then the
    // context and the coordinator, and the folder holding the store file is removed last. Keep the
    // directory at the top, or the file would vanish under an open store.
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<DozUduzoOutlineViewController> browser;
};

// Creates one entry in the keeper's context. A null parent makes a top-level group, and the sort
// index gives the place among siblings, so each parent's children are numbered from 0 on their
// own.
CVLMediaPlaylistRef outlineEntry(OutlineKeeper *k, int type, const QString &name, const CVLMediaPlaylistRef &parent,
                                 qint64 sortIndex)
{
    return CVLMediaPlaylist::createPlaylistOfType(type, name, parent, {}, sortIndex, k->context);
}

} // namespace

QWidget *libraryOutlinePage()
{
    auto *page = new QWidget;
    auto *keeper = new OutlineKeeper(page);
    keeper->coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    // If the store cannot be opened the page comes back empty. The keeper is already a child of
    // the page, so it is still freed with it.
    if (!keeper->coordinator->addStore(keeper->dir.filePath(QStringLiteral("Outline.sqlite"))).ok())
        return page;
    keeper->context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, keeper->coordinator);
    // The cast gives null if the entity comes back as another class, and the links from the
    // configuration to the three groups are then left out.
    auto config = std::dynamic_pointer_cast<CVLConfigData>(
        keeper->context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    const auto music = outlineEntry(keeper, CVLMediaPlaylistTypeGroup, QStringLiteral("iTunes"), nullptr, 0);
    const auto tunes = outlineEntry(keeper, CVLMediaPlaylistTypeGroup, QStringLiteral("Practyx Tunes"), nullptr, 1);
    const auto lists = outlineEntry(keeper, CVLMediaPlaylistTypeGroup, QStringLiteral("Practyx Playlists"), nullptr, 2);
    if (config) {
        GALLERY_REQUIRE(config->setTunes(tunes));
        GALLERY_REQUIRE(config->setPlaylists(lists));
        GALLERY_REQUIRE(config->setITunesLists(music));
    }
    const char *views[] = {"Songs", "Playlists", "Artists", "Albums"};
    // The types are reached by counting up from the songs type, so the names must stand in the
    // order of the enumeration: i = 2 pairs "Artists" with the type two after songs.
    for (int i = 0; i < 4; ++i)
        outlineEntry(keeper, CVLMediaPlaylistTypeSongs + i, QString::fromLatin1(views[i]), music, i);
    outlineEntry(keeper, CVLMediaPlaylistTypeAllTunes, QStringLiteral("All Tunes"), tunes, 0);
    outlineEntry(keeper, CVLMediaPlaylistTypeAllTunesWithMarks, QStringLiteral("Marked Tunes"), tunes, 1);
    outlineEntry(keeper, CVLMediaPlaylistTypePlaylist, QStringLiteral("Warm-ups"), lists, 0);
    const auto folder =
        outlineEntry(keeper, CVLMediaPlaylistTypeFolder, QStringLiteral("Recital, spring term"), lists, 1);
    const auto etudes = outlineEntry(keeper, CVLMediaPlaylistTypePlaylist, QStringLiteral("Études"), folder, 0);
    const auto renamed =
        outlineEntry(keeper, CVLMediaPlaylistTypePlaylist, QStringLiteral("Untitled Playlist"), folder, 1);
    outlineEntry(keeper, CVLMediaPlaylistTypePlaylist,
                 QStringLiteral("Sight-reading with a very long name that elides"), lists, 2);

    keeper->browser = std::make_shared<DozUduzoOutlineViewController>(nullptr);
    // The view is fetched before the context is handed to the tree controller, and the context is
    // set before any node is looked up below.
    QWidget *view = keeper->browser->view();
    keeper->browser->playlistTreeController()->setManagedObjectContext(keeper->context);
    view->setParent(page);
    view->setFixedSize(520, 380);
    page->setFixedSize(520, 380);
    auto *outline = keeper->browser->playlistOutlineView();
    auto *model = keeper->browser->playlistOutlineModel();
    auto tree = keeper->browser->playlistTreeController();
    // The selected row and the renamed row are both children of this folder, so it is opened
    // before either is touched.
    outline->expand(model->indexForNode(tree->nodeForObject(folder.get())));
    keeper->browser->selectMediaPlaylist(etudes);
    // Editing starts last and on another row than the selected one, so the page shows a selection
    // and an open editor together.
    outline->edit(model->indexForNode(tree->nodeForObject(renamed.get())));
    return page;
}

} // namespace gallery
