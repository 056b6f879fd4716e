/*
 * Turns a backup's playlist dictionaries into a tree of nodes and answers what the restore window
 * asks of it: songs, counts, icons. playlistsFromConfigDictionary() makes All Tunes from the whole
 * entry list, hashes the entries once, then runs buildTree() on each top-level dictionary, which
 * gets its nodes from nodeFromDictionary(). Nodes share the backup's entries, so a restoration
 * type set on an entry is seen by every playlist holding it, yet counts already taken stay until
 * setItemsCounted(false). The lock guards the counts alone; children and songs are read without
 * it, so a tree must be complete before a second thread uses it.
 */
#include "PractyxCloudBackupPlaylist.h"

#include "CVLBundleStrings.h"
#include "CVLMediaPlaylist.h"
#include "CVLPersistentIDManager.h"
#include "Log.h"
#include "Object.h"

#include <QImage>

#include <algorithm>

namespace {

bool playlistValueAbsent(const QVariant &value)
{
    // A JSON null can arrive as a valid variant holding nullptr, so its type is tested as well.
    return pf::isNilOrNull(value) || value.typeId() == QMetaType::Nullptr;
}

// The types from TypeSongs to TypeAlbums are neither containers nor holders of songs, so both
// tests answer false for them.
bool isContainer(int type)
{
    return type == PractyxCloudBackupPlaylist::TypeFolder || type == PractyxCloudBackupPlaylist::TypeGroup;
}

bool holdsSongs(int type)
{
    return type == PractyxCloudBackupPlaylist::TypePlaylist || type == PractyxCloudBackupPlaylist::TypeAllTunes ||
           type == PractyxCloudBackupPlaylist::TypeAllTunesWithMarks;
}

// Of several equal entries the first one stays, because insert() leaves an equal element in place;
// playlists then refer to that one.
PractyxCloudBackupPlaylist::ItemIndex indexOf(const QList<PractyxCloudBackupItemRef> &items)
{
    PractyxCloudBackupPlaylist::ItemIndex index;
    index.reserve(size_t(items.size()));
    for (const auto &item : items)
        if (item)
            index.insert(item);
    return index;
}

} // namespace

PractyxCloudBackupPlaylist::Ref PractyxCloudBackupPlaylist::create(int playlistType, qint64 persistentID,
                                                                   const QString &name, quint64 sortIndex)
{
    auto node = std::make_shared<PractyxCloudBackupPlaylist>();
    node->m_type = playlistType;
    node->m_persistentID = persistentID;
    node->m_name = name;
    node->m_sortIndex = sortIndex;
    return node;
}

void PractyxCloudBackupPlaylist::addChild(const Ref &child)
{
    if (!child)
        return;
    // The link upward is weak, since parent and child owning each other would never be freed. This
    // node must itself be held by a shared_ptr, or the link stays empty.
    child->m_parent = weak_from_this();
    // Needs children that are already in order. The search ends behind equal positions, so a child
    // with position 2 added to 1, 2, 2, 5 lands just before the 5.
    const auto at = std::upper_bound(m_children.begin(), m_children.end(), child->m_sortIndex,
                                     [](quint64 index, const auto &c) { return index < c->m_sortIndex; });
    m_children.insert(at, child);
}

// The node of one dictionary without its children: none when a required key
// is missing, for the music-library views, and for a playlist none of whose
// songs is in the backup.
PractyxCloudBackupPlaylist::Ref PractyxCloudBackupPlaylist::nodeFromDictionary(const QVariantMap &dictionary,
                                                                               const ItemIndex &index)
{
    const QVariant type = dictionary.value(kPlaylistTypeKey);
    const QVariant id = dictionary.value(kPersistentIDAsStringKey);
    if (playlistValueAbsent(type) || playlistValueAbsent(id))
        return nullptr;
    const QVariant name = dictionary.value(kNameKey);
    const QVariant sortIndex = dictionary.value(kSortIndexKey);
    const QVariant ascending = dictionary.value(kMediaSortAscendingKey);
    const QVariant order = dictionary.value(kMediaSortOrderKey);
    // A type that cannot be read as a number becomes 0, a plain playlist. A missing name gives a
    // null string and a missing position gives 0.
    auto node = create(int(type.toUInt()), CVLPersistentIDManager::persisentIDFromString(id.toString()),
                       playlistValueAbsent(name) ? QString() : name.toString(),
                       playlistValueAbsent(sortIndex) ? 0 : sortIndex.toULongLong());
    node->m_dict = dictionary;
    // A playlist that doesn't say sorts ascending; All Tunes has the opposite default.
    node->m_sortAscending = playlistValueAbsent(ascending) || ascending.toBool();
    node->m_sortOrder = playlistValueAbsent(order) ? 0 : order.toInt();
    const int t = node->m_type;
    if (t >= TypeSongs && t <= TypeAlbums)
        return nullptr;
    if (holdsSongs(t)) {
        const QVariant list = dictionary.value(kMediaItemsKey);
        if (list.typeId() != QMetaType::QVariantList)
            return nullptr;
        QList<PractyxCloudBackupItemRef> found;
        for (const QVariant &element : list.toList()) {
            if (playlistValueAbsent(element))
                continue;
            // The index compares by persistent ID here, so a song that left no ID in the backup is
            // never found. The list's order and repeats are kept: A, X, A with X not in the backup
            // gives A, A.
            const auto key = PractyxCloudBackupItem::practyxCloudBackupItemSearchingForPersistentID(
                CVLPersistentIDManager::persisentIDFromString(element.toString()));
            if (const auto it = index.find(key); it != index.end())
                found.append(*it);
        }
        if (found.isEmpty())
            return nullptr;
        node->m_items = std::move(found);
    }
    return node;
}

// Folders nest as deep as the backup says; the tree is built with a stack of
// its own, so no backup can exhaust the thread's, and folders deeper than
// kMaximumDepth are dropped.
PractyxCloudBackupPlaylist::Ref PractyxCloudBackupPlaylist::buildTree(const QVariantMap &dictionary, const Ref &parent,
                                                                      const ItemIndex &index)
{
    const Ref root = nodeFromDictionary(dictionary, index);
    if (!root)
        return nullptr;
    // Only the upward link is set; the parent's list of children is left to the caller.
    if (parent)
        root->m_parent = parent;
    if (!isContainer(root->m_type))
        return root;

    // One open folder: the child dictionaries still to visit from next onwards, and the child
    // nodes finished so far.
    struct Frame {
        Ref node;
        QVariantList children;
        qsizetype next = 0;
        QList<Ref> built;
    };
    std::vector<Frame> stack;
    // False for a folder without a list of children; such a folder is left out, and as the root it
    // ends the build with none.
    const auto open = [&](const Ref &node) -> bool {
        const QVariant children = node->m_dict.value(kChildrenKey);
        if (children.typeId() != QMetaType::QVariantList)
            return false;
        stack.push_back({node, children.toList(), 0, {}});
        return true;
    };
    if (!open(root))
        return nullptr;
    bool loggedDepth = false;
    Ref result;
    while (!stack.empty()) {
        // This reference dies when open() pushes a frame, as the vector may move its elements.
        // That is why the loop starts over right after open().
        Frame &top = stack.back();
        if (top.next < top.children.size()) {
            const QVariant child = top.children.at(top.next++);
            if (child.typeId() != QMetaType::QVariantMap)
                continue;
            const Ref node = nodeFromDictionary(child.toMap(), index);
            if (!node)
                continue;
            if (!isContainer(node->m_type)) {
                top.built.append(node);
                continue;
            }
            // The root is level 1, so a folder met while 64 frames are open would be level 65. It
            // is dropped with all it contains.
            if (stack.size() >= size_t(kMaximumDepth)) {
                if (!loggedDepth)
                    PF_LOG(QStringLiteral("Backup folders nested deeper than %1 are left out").arg(kMaximumDepth));
                loggedDepth = true;
                continue;
            }
            if (!open(node))
                continue;
            continue;
        }
        // The frame is moved out before it is popped; after the pop, the back of the stack is the
        // folder that contains this one.
        Frame done = std::move(top);
        stack.pop_back();
        Ref finished;
        // A folder is attached only once its children are done, so emptiness travels upward: a
        // folder holding nothing but empty folders disappears too.
        if (!done.built.isEmpty()) {
            sortPlaylistsArray(done.built);
            done.node->m_children.clear();
            for (const Ref &child : done.built) {
                child->m_parent = done.node;
                done.node->m_children.append(child);
            }
            finished = done.node;
        }
        // The last frame popped is the root's, so its node, or none if it came out empty, is the
        // result.
        if (stack.empty())
            result = finished;
        else if (finished)
            stack.back().built.append(finished);
    }
    return result;
}

PractyxCloudBackupPlaylist::Ref
PractyxCloudBackupPlaylist::playlistFromDictionary(const QVariantMap &dictionary, const Ref &parent,
                                                   const QList<PractyxCloudBackupItemRef> &items)
{
    return buildTree(dictionary, parent, indexOf(items));
}

PractyxCloudBackupPlaylist::Ref
PractyxCloudBackupPlaylist::allTunesPlaylistFromConfigDictionary(const QVariantMap &backup,
                                                                 const QList<PractyxCloudBackupItemRef> &items)
{
    // All Tunes takes ID 0 and position 0, and its songs are the given list itself, with no
    // lookup.
    const QString name = CVLBundleStrings::localizedString(QStringLiteral("All Tunes"), QStringLiteral("All Tunes"),
                                                           QStringLiteral("Localizable"));
    auto node = create(TypeAllTunes, 0, name, 0);
    node->m_items = items;
    const QVariant ascending = backup.value(kAllTunesMediaSortAscendingKey);
    const QVariant order = backup.value(kAllTunesMediaSortOrderKey);
    // Unlike in a playlist, a missing direction means descending here, and a missing order means 4
    // instead of 0.
    node->m_sortAscending = !playlistValueAbsent(ascending) && ascending.toBool();
    node->m_sortOrder = playlistValueAbsent(order) ? 4 : order.toInt();
    return node;
}

QList<PractyxCloudBackupPlaylist::Ref>
PractyxCloudBackupPlaylist::playlistsFromConfigDictionary(const QVariantMap &backup,
                                                          const QList<PractyxCloudBackupItemRef> &items)
{
    QVariantList playlists;
    if (const QVariant value = backup.value(kPlaylistsKey); value.typeId() == QMetaType::QVariantList)
        playlists = value.toList();
    // One damaged element makes the whole list suspect.
    for (const QVariant &element : std::as_const(playlists))
        if (element.typeId() != QMetaType::QVariantMap || !CVLMediaPlaylist::validPList(element.toMap())) {
            playlists.clear();
            break;
        }
    QList<Ref> result{allTunesPlaylistFromConfigDictionary(backup, items)};
    if (!playlists.isEmpty()) {
        const ItemIndex index = indexOf(items);
        for (const QVariant &element : std::as_const(playlists))
            if (const Ref node = buildTree(element.toMap(), nullptr, index)) {
                // Makes room for All Tunes at position 0: playlists stored at 0 and 1 move to 1
                // and 2. Only top-level nodes are shifted.
                node->m_sortIndex += 1;
                result.append(node);
            }
    }
    sortPlaylistsArray(result);
    return result;
}

void PractyxCloudBackupPlaylist::sortPlaylistsArray(QList<Ref> &playlists)
{
    // The sort is stable, so nodes with the same position keep the order they had in the backup.
    std::stable_sort(playlists.begin(), playlists.end(),
                     [](const Ref &a, const Ref &b) { return a->m_sortIndex < b->m_sortIndex; });
}

QList<PractyxCloudBackupItemRef> PractyxCloudBackupPlaylist::backupItemsFromPlaylists(const QList<Ref> &playlists)
{
    QList<PractyxCloudBackupItemRef> ordered;
    ItemIndex seen;
    for (const Ref &node : playlists)
        if (node)
            node->getBackupItems(ordered, seen);
    return ordered;
}

// The caller's seen set is shared by the whole walk, so playlists A, B and B, C together give A,
// B, C. Types other than containers, TypePlaylist and TypeAllTunes add nothing.
void PractyxCloudBackupPlaylist::getBackupItems(QList<PractyxCloudBackupItemRef> &ordered, ItemIndex &seen) const
{
    if (isContainer(m_type)) {
        for (const Ref &child : m_children)
            child->getBackupItems(ordered, seen);
    } else if (m_type == TypePlaylist || m_type == TypeAllTunes) {
        for (const auto &item : m_items)
            if (item && seen.insert(item).second)
                ordered.append(item);
    }
}

void PractyxCloudBackupPlaylist::countItems()
{
    // The children's counts first, outside this node's lock (the order of
    // locks is always parent before child, but a child's count needs no parent's).
    {
        std::lock_guard lock(m_countLock);
        if (m_itemsCounted)
            return;
    }
    quint64 items = 0, incomplete = 0;
    if (holdsSongs(m_type)) {
        items = quint64(m_items.size());
        // Songs to be imported from the music library count as complete; only unavailable ones are
        // incomplete.
        for (const auto &item : m_items)
            if (item->restorationType() == PractyxCloudBackupItem::RestorationUnavailable)
                ++incomplete;
    } else if (isContainer(m_type)) {
        // A playlist counts as one, however many songs it has, and a nested folder adds its own
        // totals. Two playlists, one with 3 unavailable songs, beside a folder of two complete
        // ones give 4 items, 1 incomplete.
        for (const Ref &child : m_children) {
            if (holdsSongs(child->m_type)) {
                items += 1;
                incomplete += child->incompleteItemsCount() != 0 ? 1 : 0;
            } else if (isContainer(child->m_type)) {
                items += child->itemsCount();
                incomplete += child->incompleteItemsCount();
            }
        }
    }
    std::lock_guard lock(m_countLock);
    m_itemsCount = items;
    m_incompleteItemsCount = incomplete;
    m_itemsCounted = true;
}

quint64 PractyxCloudBackupPlaylist::itemsCount()
{
    // Must run before the lock is taken: countItems() locks the same mutex, which is not
    // recursive.
    countItems();
    std::lock_guard lock(m_countLock);
    return m_itemsCount;
}

quint64 PractyxCloudBackupPlaylist::incompleteItemsCount()
{
    countItems();
    std::lock_guard lock(m_countLock);
    return m_incompleteItemsCount;
}

bool PractyxCloudBackupPlaylist::itemsCounted() const
{
    std::lock_guard lock(m_countLock);
    return m_itemsCounted;
}

void PractyxCloudBackupPlaylist::setItemsCounted(bool counted)
{
    {
        std::lock_guard lock(m_countLock);
        m_itemsCounted = counted;
    }
    // Invalidation goes down, not up, so start at the topmost node whose counts have to be
    // renewed. Passing true marks this node alone and computes nothing.
    if (!counted)
        for (const Ref &child : m_children)
            child->setItemsCounted(false);
}

QList<PractyxCloudBackupTreeItemRef> PractyxCloudBackupPlaylist::treeChildren()
{
    return QList<PractyxCloudBackupTreeItemRef>(m_children.cbegin(), m_children.cend());
}

bool PractyxCloudBackupPlaylist::isLeaf() const
{
    // The library view types are not leaves even without children; a type number beyond TypeAlbums
    // is one.
    return !(isContainer(m_type) || (m_type >= TypeSongs && m_type <= TypeAlbums));
}

size_t PractyxCloudBackupPlaylist::hash() const
{
    // Uses the same single field as isEqual(), so equal nodes hash equal; both must change
    // together.
    return qHash(m_persistentID);
}

QVariant CVLImageForPractyxCloudBackupPlaylist::transformedValue(const QVariant &value) const
{
    int type = -1;
    // canConvert() also accepts types that merely convert to a node reference; comparing the exact
    // type lets only real ones through.
    if (value.canConvert<PractyxCloudBackupPlaylistRef>() &&
        value.metaType() == QMetaType::fromType<PractyxCloudBackupPlaylistRef>()) {
        const auto node = value.value<PractyxCloudBackupPlaylistRef>();
        if (!node)
            return {};
        type = node->playlistType();
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        type = value.toInt();
    } else {
        return {};
    }
    if (type == PractyxCloudBackupPlaylist::TypeGroup)
        return {};
    const QImage image = CVLMediaPlaylist::iconImageForPlaylistType(type);
    // A null image becomes an invalid variant, so no icon looks the same to the caller as an
    // unsupported value.
    return image.isNull() ? QVariant() : QVariant(image);
}
