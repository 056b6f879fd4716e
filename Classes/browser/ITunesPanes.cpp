/*
 * Supplies the songs pane and the playlists pane with their rows, filters and playback names,
 * while the shared base class does the selecting and loading. The songs pane lists the whole
 * library; the playlists pane lists the entries of the playlist selected in its source list. That
 * source list is a tree built from a flat query result by following parent IDs, placed under a
 * single heading node. Playlists are recognised by persistent ID and not by pointer, so an object
 * fetched again still matches an older one. Restoring a saved selection searches on the library's
 * background queue and selects on the main queue.
 */
#include "ITunesPanes.h"

#include "CVLBundleStrings.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIMediaQuery.h"
#include "CVLIPlaylist.h"
#include "CVLITunesManager.h"
#include "CVLTreeModel.h"
#include "CVLValueTransformers.h"
#include "DispatchQueue.h"
#include "NSColor_AppColors.h"

#include <QFont>
#include <QTreeView>

#include <algorithm>

namespace itunespanes {

QString panesText(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// The formats are constants, so a parse failure is a programming error and asserts. Where the
// assertion does not stop the program, a null predicate is returned.
pf::Predicate templateWithFormat(const char *format)
{
    const auto predicate = pf::Predicate::predicateWithFormat(QString::fromLatin1(format));
    PF_ASSERT(predicate.ok(), "the panes' filter templates parse");
    return predicate.ok() ? *predicate : pf::Predicate();
}

// Anything that is neither a playlist nor the heading gives an invalid variant, which sameID never
// matches.
QVariant playlistIDOf(const pf::ObjectRef &object)
{
    if (const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(object))
        return playlist->persistentID();
    if (const auto root = std::dynamic_pointer_cast<ITunesPlaylistRoot>(object))
        return root->persistentID();
    return {};
}

// Compares IDs whatever number type they are stored in. Read as unsigned, a negative qint64 wraps
// around, so -1 equals the quint64 18446744073709551615, which has the same 64 bits.
bool sameID(const QVariant &a, const QVariant &b)
{
    bool okA = false;
    bool okB = false;
    const quint64 x = a.toULongLong(&okA);
    const quint64 y = b.toULongLong(&okB);
    if (okA && okB)
        return x == y;
    // Reached when either value cannot be read as unsigned, such as the text "-5". Values that are
    // not numbers fail here too, so two invalid variants do not count as the same ID.
    const qint64 sx = a.toLongLong(&okA);
    const qint64 sy = b.toLongLong(&okB);
    return okA && okB && sx == sy;
}

} // namespace itunespanes

using namespace itunespanes;

QString ITunesUnknownAlbumText()
{
    return panesText(QStringLiteral("Unknown Album"));
}

QString ITunesUnknownArtistText()
{
    return panesText(QStringLiteral("Unknown Artist"));
}

// ---- the playlist root ----

const pf::KeyTable &ITunesPlaylistRoot::classKeyTable()
{
    using R = ITunesPlaylistRoot;
    // Built at the first call and shared afterwards. It extends the base table, so the inherited
    // keys keep working beside these three.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<R>(QStringLiteral("persistentID"), [](const R &r) { return r.persistentID(); })
            .add<R>(QStringLiteral("parentPersistentID"), [](const R &r) { return r.parentPersistentID(); })
            .add<R>(QStringLiteral("name"), [](const R &r) { return QVariant(r.name()); });
    return table;
}

std::shared_ptr<ITunesPlaylistRoot> ITunesPlaylistRoot::makeRoot()
{
    auto root = std::make_shared<ITunesPlaylistRoot>();
    // The heading carries ID 0 and names 0 as its own parent. A comparison by ID alone could
    // therefore take it for a playlist with ID 0; sourceListItemIsEqualTo guards against that by
    // checking the kind as well.
    root->setPersistentID(QVariant(qint64(0)));
    root->setParentPersistentID(QVariant(qint64(0)));
    root->setName(panesText(QStringLiteral("iTunes Playlists")).toUpper());
    return root;
}

// ---- songs ----

std::optional<QVariantList> ITunesSongsViewController::itemsForItemsArray()
{
    QVariantList items;
    for (const auto &item : CVLIMediaQuery::songsQuery()->items())
        items.append(pf::toVariant(item));
    // An empty library is reported as no list at all, unlike an empty playlist in the other pane,
    // which gives an empty list.
    return items.isEmpty() ? std::nullopt : std::optional<QVariantList>(items);
}

QString ITunesSongsViewController::defaultSortKey() const
{
    return CVLIMediaItemPropertyTitle;
}

QString ITunesSongsViewController::defaultSortSelector() const
{
    return pf::SortDescriptor::kLocalizedCaseInsensitiveCompare;
}

pf::Predicate ITunesSongsViewController::filterPredicateTemplate()
{
    // Parsed once and kept. $FILTER is a variable to be filled in with the search text, and [cd]
    // ignores case and accents, so "cafe" finds "Café".
    if (m_filterPredicateTemplate.isNull())
        m_filterPredicateTemplate = templateWithFormat(
            "(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (album contains[cd] $FILTER)");
    return m_filterPredicateTemplate;
}

QString ITunesSongsViewController::playlistName() const
{
    return panesText(QStringLiteral("iTunes Songs"));
}

// ---- playlists ----

ITunesPlaylistsViewController::ITunesPlaylistsViewController(Playback playback,
                                                             std::shared_ptr<CVLMediaController> mediaController)
    : ITunesBaseViewController(std::move(playback), std::move(mediaController))
{
    setHasSourceList();
}

QList<CVLArrayTableModel::Column> ITunesPlaylistsViewController::itemColumns() const
{
    QList<CVLArrayTableModel::Column> columns = ITunesBaseViewController::itemColumns();
    // The rows here are playlist entries and not songs, so each column has to reach through the
    // entry: "title" becomes "mediaItem.title".
    for (auto &column : columns)
        column.keyPath = QStringLiteral("mediaItem.") + column.keyPath;
    return columns;
}

std::optional<QVariantList> ITunesPlaylistsViewController::itemsForItemsArray()
{
    // With nothing selected, or with an object that is not a playlist, there is no list to show.
    const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(selectedSourceListItem());
    if (!playlist)
        return std::nullopt;
    QVariantList entries;
    for (const auto &entry : playlist->mediaItems())
        entries.append(pf::toVariant(entry));
    // A playlist without songs returns an empty list, which stays distinct from having no playlist
    // selected.
    return entries;
}

// Turns the flat list into nested nodes whatever order the playlists come in. Given song list P
// inside folder G inside folder F, with P first, add() climbs from P to G to F, places F at the
// top, then G in F and P in G. When G and F come up later in the list, they are found already
// placed.
ITunesSourceNodes ITunesPlaylistsViewController::playlistTree(const QList<pf::ObjectRef> &playlists,
                                                              const ParentLookup &parentOf)
{
    ITunesSourceNodes top;
    // The node of a playlist anywhere in the tree; a folder's descendants count.
    std::function<ITunesSourceNodeRef(const ITunesSourceNodes &, const QVariant &)> find =
        [&](const ITunesSourceNodes &nodes, const QVariant &id) -> ITunesSourceNodeRef {
        for (const ITunesSourceNodeRef &node : nodes) {
            const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(node->representedObject);
            if (!playlist)
                continue;
            if (sameID(playlist->persistentID(), id))
                return node;
            // Only folders are searched further down, since add() gives children to no other node.
            if (playlist->isFolder())
                if (ITunesSourceNodeRef found = find(node->children, id))
                    return found;
        }
        return nullptr;
    };
    // A chain of folders is built upwards on demand; `seen` stops a parent
    // chain that loops back on itself.
    std::function<ITunesSourceNodeRef(const std::shared_ptr<CVLIPlaylist> &, const pf::ObjectRef &, int)> add =
        [&](const std::shared_ptr<CVLIPlaylist> &child, const pf::ObjectRef &parentObject,
            int depth) -> ITunesSourceNodeRef {
        // A playlist that was placed earlier, as another one's parent or as a duplicate in the
        // input, keeps its one node.
        if (ITunesSourceNodeRef existing = find(top, child->persistentID()))
            return existing;
        auto node = std::make_shared<ITunesSourceNode>();
        node->representedObject = child;
        const auto parent = std::dynamic_pointer_cast<CVLIPlaylist>(parentObject);
        // A playlist goes to the top level if its parent is missing, is no folder or is itself, or
        // if the climb is 64 deep. That limit ends loops: for folders A and B that name each other
        // as parent, the climb alternates until A lands on top at depth 64, B goes under it, and
        // the outer calls find both already placed.
        if (parent && parent->isFolder() && depth < 64 && !sameID(parent->persistentID(), child->persistentID())) {
            ITunesSourceNodeRef parentNode = find(top, parent->persistentID());
            if (!parentNode) {
                // The grandparent is looked up only now, so just the missing part of a chain is
                // fetched. If the lookup gives nothing, this parent becomes a top-level node.
                const QVariant grand = parent->parentPersistentID();
                parentNode = add(parent, grand.isValid() ? parentOf(grand) : nullptr, depth + 1);
            }
            // The parent's own chain may have placed the child meanwhile.
            if (ITunesSourceNodeRef existing = find(top, child->persistentID()))
                return existing;
            parentNode->children.append(node);
        } else {
            top.append(node);
        }
        return node;
    };
    for (const pf::ObjectRef &object : playlists) {
        const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(object);
        if (!playlist)
            continue;
        // An invalid parent ID is not looked up; the playlist is then treated as having no parent.
        const QVariant parentID = playlist->parentPersistentID();
        (void)add(playlist, parentID.isValid() ? parentOf(parentID) : nullptr, 0); // placed in the tree there
    }
    std::function<void(ITunesSourceNodes &)> sortLevel = [&](ITunesSourceNodes &level) {
        // The pointers need no null check because add() puts nothing but playlists into the nodes.
        // Capitals sort before small letters, so "Zoo" comes before "apple", and equal names keep
        // their earlier order.
        std::stable_sort(level.begin(), level.end(), [](const ITunesSourceNodeRef &a, const ITunesSourceNodeRef &b) {
            const auto x = std::dynamic_pointer_cast<CVLIPlaylist>(a->representedObject);
            const auto y = std::dynamic_pointer_cast<CVLIPlaylist>(b->representedObject);
            return QString::compare(x->name(), y->name()) < 0;
        });
        for (const ITunesSourceNodeRef &node : level)
            sortLevel(node->children);
    };
    sortLevel(top);
    // The heading is added after the sort because it is no playlist and the comparison above would
    // get a null pointer from it.
    auto root = std::make_shared<ITunesSourceNode>();
    root->representedObject = ITunesPlaylistRoot::makeRoot();
    root->children = top;
    return {root};
}

std::optional<ITunesSourceNodes> ITunesPlaylistsViewController::itemsForSourceListItemsArray()
{
    // With no playlists there is no tree, not even the heading.
    const auto collections = CVLIMediaQuery::playlistsQuery()->collections();
    if (!collections || collections->isEmpty())
        return std::nullopt;
    // Parents are looked up through the manager, so a folder that is absent from the query's
    // result can still be placed as a parent.
    return playlistTree(*collections, [](const QVariant &id) -> pf::ObjectRef {
        return CVLITunesManager::sharedInstance().playlist(id);
    });
}

pf::Predicate ITunesPlaylistsViewController::filterPredicateTemplate()
{
    // The same three fields as in the songs pane, reached through the entry as in itemColumns().
    if (m_filterPredicateTemplate.isNull())
        m_filterPredicateTemplate =
            templateWithFormat("(mediaItem.title contains[cd] $FILTER) || (mediaItem.artist contains[cd] $FILTER) || "
                               "(mediaItem.album contains[cd] $FILTER)");
    return m_filterPredicateTemplate;
}

QString ITunesPlaylistsViewController::playlistName() const
{
    const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(selectedSourceListItem());
    return playlist ? playlist->name() : QString();
}

bool ITunesPlaylistsViewController::sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                                            const pf::ObjectRef &sought) const
{
    if (!candidate || !sought)
        return false;
    const QVariant a = playlistIDOf(candidate);
    const QVariant b = playlistIDOf(sought);
    // Both must be of the same kind as well as share an ID, so the heading and a playlist with ID
    // 0 stay apart.
    return a.isValid() && b.isValid() && sameID(a, b) &&
           bool(std::dynamic_pointer_cast<ITunesPlaylistRoot>(candidate)) ==
               bool(std::dynamic_pointer_cast<ITunesPlaylistRoot>(sought));
}

QVariant ITunesPlaylistsViewController::sourceListData(const CVLTreeNode *node, int role) const
{
    const pf::ObjectRef object = node ? node->representedObject() : nullptr;
    const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(object);
    const auto root = std::dynamic_pointer_cast<ITunesPlaylistRoot>(object);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return playlist ? playlist->name() : root ? root->name() : QString();
    case Qt::DecorationRole:
        return playlist ? CVLImageForIMediaPlaylist().transformedValue(pf::toVariant(object)) : QVariant();
    case Qt::FontRole:
        // Bold type sets the heading apart from the playlists below it.
        if (root) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

bool ITunesPlaylistsViewController::sourceListRowIsSelectable(const CVLTreeNode *node) const
{
    // The heading cannot be selected, as it has no songs to list.
    return node && std::dynamic_pointer_cast<CVLIPlaylist>(node->representedObject());
}

void ITunesPlaylistsViewController::refreshSourceList()
{
    m_didFirstExpansion = false;
    ITunesBaseViewController::refreshSourceList();
}

void ITunesPlaylistsViewController::sourceListArrangedObjectsDidChange()
{
    // Called once per load that lands, whose tree has a root of its own: it
    // opens every time. Two loads asked for before the first lands would
    // otherwise leave the second one's root shut.
    const auto &top = sourceListTreeController()->arrangedObjects()->childNodes();
    if (top.isEmpty())
        return;
    m_didFirstExpansion = true;
    // The outline may not exist yet, in which case there is nothing to expand.
    if (QTreeView *outline = sourceListOutlineView())
        for (const CVLTreeNodeRef &node : top)
            outline->expand(sourceListModel()->indexForNode(node.get()));
}

void ITunesPlaylistsViewController::encodeRestorableState(QVariantMap &state) const
{
    // Saves the first selected playlist's ID. With no selection or with the heading selected
    // nothing is written, and restoreState then does nothing.
    const auto nodes = sourceListTreeController()->selectedNodes();
    if (nodes.isEmpty())
        return;
    if (const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(nodes.first()->representedObject()))
        state.insert(QStringLiteral("playlistPersistentID"), playlist->persistentID());
}

void ITunesPlaylistsViewController::restoreState(const QVariantMap &state)
{
    // A missing entry gives an invalid variant, whose type fails the test below.
    const QVariant id = state.value(QStringLiteral("playlistPersistentID"));
    const int type = id.typeId();
    // Only numbers were written; anything else restores nothing.
    if (type != QMetaType::LongLong && type != QMetaType::ULongLong && type != QMetaType::Int &&
        type != QMetaType::UInt)
        return;
    // Held weakly, so a search still under way does not keep a closed pane alive.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    itunesLibraryBackgroundQueue()->async([weak, id] {
        pf::ObjectRef match;
        // The query may return no collections at all, which counts as no match.
        if (const auto collections = CVLIMediaQuery::playlistsQuery()->collections())
            for (const pf::ObjectRef &object : *collections)
                if (const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(object);
                    playlist && sameID(playlist->persistentID(), id)) {
                    match = object;
                    break;
                }
        // A playlist deleted since the state was saved leaves the current selection as it is.
        if (!match)
            return;
        pf::DispatchQueue::main()->async([weak, match] {
            // The cast cannot meet another type, since the weak pointer was made from this
            // controller. If the source tree is not loaded by now, setSelectedSourceListItem keeps
            // the playlist waiting until its node appears.
            if (auto self = std::static_pointer_cast<ITunesBaseViewController>(weak.lock()))
                self->setSelectedSourceListItem(match);
        });
    });
}
