/*
 * Keeps the derived values of a playlist node in step with its stored ones, whether a change comes
 * through a typed setter, key-value coding, a tree edit or a fetch. The key table sends keys with
 * rules to the same routines the typed setters end in, and these store the value and then refresh
 * the upper-case name, leaf flag, sort order, depth or child count. Persistent IDs come from a
 * process-wide registry that records an owner for each; a new node is queued in willSave, and its
 * entry moves to the permanent owner at the next fetch or deletion of a playlist. The dictionary
 * code at the end turns a node into nested maps and reads such maps back into plain entries,
 * without creating stored objects.
 */
#include "CVLMediaPlaylist.h"

#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLMediaItemLocalData.h"
#include "CVLStoredValues.h"

#include "CVLBundleStrings.h"
#include "CVLPersistentIDManager.h"
#include "ManagedObjectContext.h"
#include "NSImage_CVLEnhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

using Keys = CVLMediaPlaylist::Keys;

#define CVL_STORED_CLASS CVLMediaPlaylist
CVL_DEFINE_STORED_KEYS(CVLMediaPlaylist_ATTRIBUTES, CVLMediaPlaylist_RELATIONSHIPS)
#undef CVL_STORED_CLASS

pf::Status CVLMediaPlaylist::setName(const QString &value)
{
    setupName(value);
    return {};
}

pf::Status CVLMediaPlaylist::setNameUpperCase(const QString &value)
{
    // Replaces the name as well, so the two keys cannot drift apart: "Rock" set here on a group
    // gives the name "Rock" and the upper-case name "ROCK".
    setupName(value);
    return {};
}

QVariant CVLMediaPlaylist::childrenCount() const
{
    return CVLStoredValues::number(*this, Keys::childrenCount);
}

QVariant CVLMediaPlaylist::depth() const
{
    return CVLStoredValues::number(*this, Keys::depth);
}

QVariant CVLMediaPlaylist::isLeaf() const
{
    return CVLStoredValues::number(*this, Keys::isLeaf);
}

pf::Status CVLMediaPlaylist::addChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    // A null child is skipped by addChildren, which then only refreshes the count.
    return addChildren({value});
}

pf::Status CVLMediaPlaylist::removeChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return removeChildren({value});
}

pf::Status CVLMediaPlaylist::setParent(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    // Boxed so that the typed setter and key-value coding share one routine, with its depth and
    // count updates.
    return doSetParent(pf::toVariant(value));
}

// ---- rules ----

namespace {

const QString kPersistentIDAsString = QStringLiteral("persistentIDAsString");
const QString kParentPersistentIDAsString = QStringLiteral("parentPersistentIDAsString");

struct TypeInfo {
    const char *name;
    const char *icon;
};

// Indexed directly by the playlist type, so the rows must stay in the order of
// CVLMediaPlaylistType: type 4 finds "All Tunes with Marks". A type added to the enum needs a row
// at its own position, or the lookups below treat it as out of range.
constexpr TypeInfo kTypes[] = {
    {"Playlist", "icon_tunes_playlist"},
    {"Folder", "icon_tunes_folder"},
    {"Group", "icon_tunes_folder"},
    {"All Tunes", "icon_tunes_alltunes"},
    {"All Tunes with Marks", "icon_tunes_withmarks"},
    {"Songs", "icon_itunes_songs"},
    {"Playlists", "icon_itunes_playlists"},
    {"Artists", "icon_itunes_artists"},
    {"Albums", "icon_itunes_albums"},
};

// The types that hold child nodes. The leaf flag, the sort-order rule and both directions of the
// dictionary form depend on this one test.
bool isContainerType(int type)
{
    return type == CVLMediaPlaylistTypeFolder || type == CVLMediaPlaylistTypeGroup;
}

// Nil and null count as 0, so a node without a stored type is handled as a plain playlist (type
// 0).
qint64 integer(const QVariant &value)
{
    return pf::isNilOrNull(value) ? 0 : value.toLongLong();
}

// IDs are brought to their signed form before being written as decimal text, so the node's, the
// parent's and the songs' IDs all follow one notation.
QString idText(const QVariant &persistentID)
{
    return QString::number(integer(CVLPersistentIDManager::signedPersistentID(persistentID)));
}

CVLPersistentIDManager &registry()
{
    return *CVLPersistentIDManager::sharedPersistentIDManager();
}

// A new playlist registers its ID under its temporary object ID; once a save
// has made the object ID permanent the registry must learn the new owner, or a
// later fetch of the same playlist would count as a duplicate and lose its ID.
struct PendingOwner {
    // Weak, so that waiting in the queue does not keep a playlist alive.
    std::weak_ptr<pf::ManagedObject> object;
    // Saved as text because the object can no longer produce it once its object ID has become
    // permanent.
    QString temporaryOwner;
};

std::mutex g_pendingLock;
QList<PendingOwner> g_pendingOwners;

// Moves queued registrations to their permanent owners. An entry whose object is gone or deleted
// is dropped, one whose object ID is still temporary goes back into the queue, and the others are
// handed to the registry.
void settlePendingOwners()
{
    QList<PendingOwner> pending;
    {
        std::lock_guard lock(g_pendingLock);
        // The queue is emptied in one step so that the lock is not held while objects and the
        // registry are called.
        pending.swap(g_pendingOwners);
    }
    QList<PendingOwner> keep;
    for (const PendingOwner &p : pending) {
        const auto object = p.object.lock();
        if (!object || object->isDeleted())
            continue;
        // The save has not given this object its permanent ID yet, so a later call has to try
        // again.
        if (object->objectID().isTemporaryID()) {
            keep.append(p);
            continue;
        }
        registry().changeOwnerOfPersistentID(object->primitiveValueForKey(Keys::persistentID),
                                             CVLMediaPlaylist::kPersistentIDDomain, p.temporaryOwner,
                                             CVLPersistentIDManager::ownerOfObject(object.get()));
    }
    std::lock_guard lock(g_pendingLock);
    // Appended rather than assigned, because other threads may have queued entries while the lock
    // was free.
    g_pendingOwners.append(keep);
}

} // namespace

const pf::KeyTable &CVLMediaPlaylist::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLMediaPlaylist>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        // Replaces only the setter of a key and keeps the getter it already had. The cast relies
        // on this table being used with CVLMediaPlaylist objects alone.
        auto route = [&t](const QString &key, pf::Status (CVLMediaPlaylist::*set)(const QVariant &)) {
            const pf::KeyTable::Entry *plain = t.find(key);
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [set](pf::Object &o, const QString &, const QVariant &v) {
                           return (static_cast<CVLMediaPlaylist &>(o).*set)(v);
                       });
        };
        // Both keys lead to setupName, whichever is set. Nil becomes a null string, which
        // setupName stores as nil, while an empty text stays an empty text.
        for (const QString &key : {Keys::name, Keys::nameUpperCase}) {
            const pf::KeyTable::Entry *plain = t.find(key);
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                           static_cast<CVLMediaPlaylist &>(o).setupName(pf::isNilOrNull(v) ? QString() : v.toString());
                           return {};
                       });
        }
        route(Keys::playlistType, &CVLMediaPlaylist::doSetPlaylistType);
        route(Keys::mediaSortOrder, &CVLMediaPlaylist::doSetMediaSortOrder);
        route(Keys::parent, &CVLMediaPlaylist::doSetParent);
        const pf::KeyTable::Entry *children = t.find(Keys::children);
        // The plain setter is copied into the lambda, since the entry it comes from is being
        // replaced here.
        t.addEntry(Keys::children, children ? children->get : pf::KeyTable::Getter(),
                   [set = children ? children->set : pf::KeyTable::Setter()](pf::Object &o, const QString &key,
                                                                             const QVariant &v) -> pf::Status {
                       auto &playlist = static_cast<CVLMediaPlaylist &>(o);
                       const pf::Status s = set ? set(o, key, v) : pf::Status();
                       // Counted from the relationship and not from the incoming list, so the
                       // number is also right when the setter refused the value.
                       playlist.updateChildrenCount(quint64(playlist.objectsForKey(Keys::children).size()));
                       return s;
                   });
    });
}

bool CVLMediaPlaylist::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // These four keys are announced by their own routines; automatic notification on top would
    // tell observers twice.
    if (key == Keys::name || key == Keys::nameUpperCase || key == Keys::playlistType || key == Keys::mediaSortOrder)
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

// ---- creation and IDs ----

std::shared_ptr<CVLMediaPlaylist>
CVLMediaPlaylist::createPlaylistOfType(int type, const QString &name, const std::shared_ptr<CVLMediaPlaylist> &parent,
                                       const QVariant &persistentID, qint64 sortIndex,
                                       const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    // The cast gives null when the insertion yields no object or one of another class.
    auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(context->insertNewObjectForEntityForName(kEntityName));
    if (!playlist)
        return nullptr;
    // In this order: the leaf, sort-order and upper-case rules read the type,
    // and the depth reads the parent.
    playlist->setPlaylistTypeAsEnum(type);
    playlist->getUniquePersistentIDForSuggestedPersistentID(persistentID);
    playlist->setSortIndex(sortIndex);
    // The type has to be known by now: a group named "Rock" gets the upper-case name "ROCK". Named
    // before its type was set, it would keep "Rock", because setting the type does not rebuild
    // that value.
    playlist->setupName(name);
    (void)playlist->setParent(parent); // of the same context: never refused
    return playlist;
}

std::shared_ptr<CVLMediaPlaylist>
CVLMediaPlaylist::createPlaylistOfType(int type, const QString &name, const std::shared_ptr<CVLMediaPlaylist> &parent,
                                       const QVariant &persistentID,
                                       const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    return createPlaylistOfType(type, name, parent, persistentID, kSortIndexLast, context);
}

QVariant CVLMediaPlaylist::getUniquePersistentIDInDomain()
{
    return registry().getUniquePersitentIDInDomain(kPersistentIDDomain);
}

void CVLMediaPlaylist::getUniquePersistentIDForSuggestedPersistentID(const QVariant &suggested)
{
    // The owner passed here is built from the current object ID, which is temporary for a node not
    // yet saved; willSave queues such a node for the later change of owner.
    setPersistentID(registry().getUniquePersitentIDForSuggestedPersistentID(
        suggested, kPersistentIDDomain, CVLPersistentIDManager::ownerOfObject(this)));
}

void CVLMediaPlaylist::getUniquePersistentID()
{
    // An invalid suggestion leaves the choice of the ID to the registry.
    getUniquePersistentIDForSuggestedPersistentID(QVariant());
}

// ---- name, type, sort order ----

QString CVLMediaPlaylist::upperCaseName(const QString &name) const
{
    // Only root groups are shown in capitals; for the other types the value equals the name. The
    // result depends on the stored type at the time of the call.
    return playlistTypeAsEnum() == CVLMediaPlaylistTypeGroup ? name.toUpper() : name;
}

void CVLMediaPlaylist::setupName(const QString &name)
{
    // Both announcements are opened before either value is written and closed after both are, so
    // an observer of one key never finds the other still holding the old text.
    willChangeValueForKey(Keys::name);
    willChangeValueForKey(Keys::nameUpperCase);
    CVLStoredValues::setPrimitive(*this, Keys::name, name.isNull() ? QVariant() : QVariant(name));
    CVLStoredValues::setPrimitive(*this, Keys::nameUpperCase,
                                  name.isNull() ? QVariant() : QVariant(upperCaseName(name)));
    didChangeValueForKey(Keys::nameUpperCase);
    didChangeValueForKey(Keys::name);
}

int CVLMediaPlaylist::playlistTypeAsEnum() const
{
    return int(integer(primitiveValueForKey(Keys::playlistType)));
}

void CVLMediaPlaylist::setPlaylistTypeAsEnum(int type)
{
    setPlaylistType(type);
}

pf::Status CVLMediaPlaylist::doSetPlaylistType(const QVariant &value)
{
    willChangeValueForKey(Keys::playlistType);
    CVLStoredValues::setPrimitive(*this, Keys::playlistType,
                                  pf::isNilOrNull(value) ? QVariant() : QVariant(value.toLongLong()));
    // Read back from the store, so that nil is treated as type 0. The leaf flag and sort order are
    // adjusted before the type's announcement closes, and its observers therefore see all three
    // agree.
    const int type = playlistTypeAsEnum();
    updateIsLeafWithPlaylistType(type);
    checkSortOrderForPlaylistType(type);
    didChangeValueForKey(Keys::playlistType);
    return {};
}

int CVLMediaPlaylist::sortOrderForSortOrder(int order, int type)
{
    // Order 0 on a folder becomes 1 and on a playlist stays 0; order 3 stays 3 on both.
    return order == 0 && isContainerType(type) ? 1 : order;
}

pf::Status CVLMediaPlaylist::doSetMediaSortOrder(const QVariant &value)
{
    // No order counts as the node's own order, which a folder or group does not have.
    const int type = playlistTypeAsEnum();
    // Nil on a playlist stays nil, while nil or 0 on a folder or group is stored as 1.
    QVariant stored;
    if (!pf::isNilOrNull(value) || isContainerType(type))
        stored = qint64(sortOrderForSortOrder(int(integer(value)), type));
    CVLStoredValues::storeAnnounced(*this, Keys::mediaSortOrder, stored);
    return {};
}

// Applies the rule to the order already stored and writes only if that changes it. A playlist with
// no order stays untouched, a folder with none gets 1, and a folder turned back into a playlist
// keeps its 1.
void CVLMediaPlaylist::checkSortOrderForPlaylistType(int type)
{
    const QVariant stored = primitiveValueForKey(Keys::mediaSortOrder);
    const int order = int(integer(stored));
    const int wanted = sortOrderForSortOrder(order, type);
    if (wanted != order)
        setMediaSortOrder(wanted);
}

void CVLMediaPlaylist::updateIsLeafWithPlaylistType(int type)
{
    const bool leaf = !isContainerType(type);
    const QVariant stored = primitiveValueForKey(Keys::isLeaf);
    // Nil needs its own test: it reads as false, so a folder with no stored flag would otherwise
    // look already correct and stay nil.
    if (pf::isNilOrNull(stored) || stored.toBool() != leaf)
        setIsLeaf(leaf);
}

// The range test relies on the four music-library types having consecutive values, 5 to 8. A node
// of another type counts too when configDataITunesLists is set for it.
bool CVLMediaPlaylist::isITunesList() const
{
    const int type = playlistTypeAsEnum();
    if (type >= CVLMediaPlaylistTypeSongs && type <= CVLMediaPlaylistTypeAlbums)
        return true;
    return configDataITunesLists() != nullptr;
}

QString CVLMediaPlaylist::stringForPlaylistType(int type)
{
    // Covers negative values as well as those past the table, and returns its text untranslated.
    if (type < 0 || type >= int(std::size(kTypes)))
        return QStringLiteral("Undefined");
    const QString name = QString::fromLatin1(kTypes[type].name);
    return CVLBundleStrings::localizedString(name, name, QStringLiteral("Localizable"));
}

QString CVLMediaPlaylist::iconNameForPlaylistType(int type)
{
    if (type < 0 || type >= int(std::size(kTypes)))
        return QString();
    return QString::fromLatin1(kTypes[type].icon);
}

QImage CVLMediaPlaylist::iconImageForPlaylistType(int type)
{
    const QString name = iconNameForPlaylistType(type);
    // An out-of-range type has an empty icon name and gives a null image without a lookup.
    return name.isEmpty() ? QImage() : NSImage_CVLEnhancements::imageNamed(name);
}

// ---- tree ----

pf::Status CVLMediaPlaylist::doSetParent(const QVariant &value)
{
    // A value that is not a playlist gives null here, just like nil, and so detaches the node. The
    // old parent must be read now, because it can no longer be reached from this node after the
    // change.
    const auto newParent = std::dynamic_pointer_cast<CVLMediaPlaylist>(pf::objectFromVariant(value));
    const auto oldParent = parent();
    // The depth comes first, so that whoever watches the parent finds the
    // node's depth already matching it.
    setupDepthWithParent(newParent);
    const pf::Status s = setObjectForKey(Keys::parent, newParent);
    if (!s) {
        // The change was refused, so the depth set in advance is worked out again from the parent
        // the node still has.
        setupDepth();
        return s;
    }
    // The inverse side changed without passing through the parents' own mutators.
    if (oldParent && oldParent != newParent)
        oldParent->updateChildrenCount(quint64(oldParent->objectsForKey(Keys::children).size()));
    if (newParent)
        newParent->updateChildrenCount(quint64(newParent->objectsForKey(Keys::children).size()));
    return {};
}

// Takes the parent as an argument because callers run it before the relationship changes, when
// parent() would still give the old one. It stores this node's depth and then passes down the
// subtree.
void CVLMediaPlaylist::setupDepthWithParent(const std::shared_ptr<CVLMediaPlaylist> &parent)
{
    // Climbs until an ancestor has a depth or the root is reached. Filling in the parent also
    // visits its present children, so this node may already be right when its own value is
    // compared below.
    if (parent && pf::isNilOrNull(parent->primitiveValueForKey(Keys::depth)))
        parent->setupDepth();
    const qint64 wanted = parent ? integer(parent->primitiveValueForKey(Keys::depth)) + 1 : 0;
    const QVariant stored = primitiveValueForKey(Keys::depth);
    // A correct depth ends the walk here; the nodes below are taken to match already.
    if (!pf::isNilOrNull(stored) && stored.toLongLong() == wanted)
        return;
    // Stored before the children are visited, since they read it from this node. Moved under a
    // parent of depth 2, the node gets 3 and its children 4; without a parent it gets 0.
    setDepth(wanted);
    const auto self = std::static_pointer_cast<CVLMediaPlaylist>(shared_from_this());
    for (const auto &child : children())
        child->setupDepthWithParent(self);
}

void CVLMediaPlaylist::setupDepth()
{
    setupDepthWithParent(parent());
}

pf::Status CVLMediaPlaylist::addChildren(const QList<std::shared_ptr<CVLMediaPlaylist>> &children)
{
    for (const auto &child : children)
        if (child) {
            // Read before the child is added, because a node has one parent and joining this one
            // takes it away from the other.
            const auto oldParent = child->parent();
            // The depth first, as in doSetParent.
            child->setupDepthWithParent(std::static_pointer_cast<CVLMediaPlaylist>(shared_from_this()));
            if (const pf::Status s = addObjectForKey(Keys::children, child); !s) {
                // Puts the depth back to what the child's unchanged parent implies.
                child->setupDepth();
                return s;
            }
            // The former parent lost a child without any of its own methods running, so its count
            // has to be refreshed from here.
            if (oldParent && oldParent.get() != this)
                oldParent->updateChildrenCount(quint64(oldParent->objectsForKey(Keys::children).size()));
        }
    updateChildrenCount(quint64(objectsForKey(Keys::children).size()));
    return {};
}

pf::Status CVLMediaPlaylist::removeChildren(const QList<std::shared_ptr<CVLMediaPlaylist>> &children)
{
    for (const auto &child : children)
        if (child) {
            // A node that belongs elsewhere is passed over; going on would reset its depth to 0
            // while it still sits under its real parent.
            if (child->parent().get() != this)
                continue;
            // A removed node becomes a root, so its depth turns 0 and its subtree follows before
            // the relationship changes.
            child->setupDepthWithParent(nullptr);
            if (const pf::Status s = removeObjectForKey(Keys::children, child); !s) {
                child->setupDepth();
                return s;
            }
        }
    updateChildrenCount(quint64(objectsForKey(Keys::children).size()));
    return {};
}

pf::Status CVLMediaPlaylist::setChildren(const QList<std::shared_ptr<CVLMediaPlaylist>> &children)
{
    QVariantList list;
    for (const auto &child : children)
        list.append(pf::toVariant(child));
    // Goes through key-value coding so that the children entry of the key table runs and refreshes
    // the count.
    return setValueForKey(Keys::children, list);
}

void CVLMediaPlaylist::updateChildrenCount(quint64 count)
{
    const QVariant stored = primitiveValueForKey(Keys::childrenCount);
    // Nil is tested separately because it reads as 0, and a node without children would then never
    // get its count stored. An equal count is not written again, so callers may refresh freely.
    if (pf::isNilOrNull(stored) || stored.toULongLong() != count)
        setChildrenCount(count);
}

// ---- songs ----

pf::Status CVLMediaPlaylist::moveMediaItemsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    // None of the derived values kept here depends on the songs, so the four song methods pass
    // straight to the shared relationship helpers and return their status.
    return CVLStoredValues::moveRelated(*this, Keys::mediaItems, indexes, index);
}

pf::Status CVLMediaPlaylist::addMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
{
    return CVLStoredValues::addRelated(*this, Keys::mediaItems, songs);
}

pf::Status CVLMediaPlaylist::insertMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs,
                                              const pf::IndexSet &indexes)
{
    return CVLStoredValues::insertRelated(*this, Keys::mediaItems, songs, indexes);
}

pf::Status CVLMediaPlaylist::removeMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
{
    return CVLStoredValues::removeRelated(*this, Keys::mediaItems, songs);
}

// ---- store life cycle ----

void CVLMediaPlaylist::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    // Has to precede the registration at the end of this method, which must find a playlist saved
    // earlier under its permanent owner.
    settlePendingOwners();
    // Written as a primitive, without announcement: loading a node is not a change that observers
    // should react to.
    CVLStoredValues::setPrimitive(*this, Keys::childrenCount, quint64(objectsForKey(Keys::children).size()));
    const int type = playlistTypeAsEnum();
    updateIsLeafWithPlaylistType(type);
    checkSortOrderForPlaylistType(type);
    setupDepth();
    const QVariant name = primitiveValueForKey(Keys::name);
    const QVariant upper = pf::isNilOrNull(name) ? QVariant() : QVariant(upperCaseName(name.toString()));
    // Written only when it differs: a fetched node is otherwise unchanged, and
    // a start that changes nothing saves nothing.
    const QVariant stored = primitiveValueForKey(Keys::nameUpperCase);
    // The first test catches nil on one side only, the second compares the texts when there is one
    // to store. With both nil, nothing is written.
    if (pf::isNilOrNull(stored) != pf::isNilOrNull(upper) || (!pf::isNilOrNull(upper) && stored != upper))
        CVLStoredValues::setPrimitive(*this, Keys::nameUpperCase, upper);
    // The callback replaces the ID of a playlist whose stored one the registry does not accept,
    // such as one already held by another owner.
    registry().addPersistentIDsFromObjects({shared_from_this()}, Keys::persistentID, kPersistentIDDomain,
                                           [](const pf::ObjectRef &object) {
                                               if (auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(object))
                                                   playlist->getUniquePersistentID();
                                           });
}

void CVLMediaPlaylist::willSave()
{
    CVLManagedObject::willSave();
    // Only a new object still has an owner that will change with the save; updates of saved
    // playlists need no entry.
    if (isInserted() && objectID().isTemporaryID()) {
        std::lock_guard lock(g_pendingLock);
        g_pendingOwners.append({std::static_pointer_cast<pf::ManagedObject>(shared_from_this()),
                                CVLPersistentIDManager::ownerOfObject(this)});
    }
}

void CVLMediaPlaylist::prepareForDeletion()
{
    CVLManagedObject::prepareForDeletion();
    // Comes first so that the ID of a node saved since its creation is already filed under the
    // owner named in the next call.
    settlePendingOwners();
    registry().putPersistentID(primitiveValueForKey(Keys::persistentID), kPersistentIDDomain,
                               CVLPersistentIDManager::ownerOfObject(this));
}

// ---- dictionary ----

QVariantMap CVLMediaPlaylist::asDictionaryRecursive(bool recursive) const
{
    QVariantMap dictionary;
    // The constness is cast away because the helper takes a modifiable object. The shared pointer
    // also keeps the node alive while the block runs.
    auto self =
        std::const_pointer_cast<CVLMediaPlaylist>(std::static_pointer_cast<const CVLMediaPlaylist>(shared_from_this()));
    // The call waits for the block to finish, which is why the block can fill the local map by
    // reference.
    NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*self, [&] {
        dictionary = NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*this);
        dictionary.insert(kPersistentIDAsString, idText(primitiveValueForKey(Keys::persistentID)));
        // Left out for a node without a parent, or whose parent has no ID, so a reader can tell a
        // root by the missing key.
        if (const auto p = parent(); p && !pf::isNilOrNull(p->primitiveValueForKey(Keys::persistentID)))
            dictionary.insert(kParentPersistentIDAsString, idText(p->primitiveValueForKey(Keys::persistentID)));
        // Only type 0 writes its songs and only folders and groups write children. An empty list
        // adds no key, which entryFromDictionary reads back as an empty list.
        const int type = playlistTypeAsEnum();
        if (type == CVLMediaPlaylistTypePlaylist) {
            QVariantList songs;
            for (const auto &song : objectsForKey(Keys::mediaItems))
                songs.append(idText(song->valueForKey(Keys::persistentID).valueOr(QVariant())));
            if (!songs.isEmpty())
                dictionary.insert(Keys::mediaItems, songs);
        } else if (isContainerType(type) && recursive) {
            QVariantList list;
            for (const auto &child : children())
                list.append(child->asDictionaryRecursive(recursive));
            if (!list.isEmpty())
                dictionary.insert(Keys::children, list);
        }
    });
    return dictionary;
}

bool CVLMediaPlaylist::validPList(const QVariantMap &dictionary)
{
    // Tests only that the key is present, not that its text is a usable ID.
    return dictionary.contains(kPersistentIDAsString);
}

std::optional<CVLMediaPlaylistDictionaryEntry> CVLMediaPlaylist::entryFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap d = dictionary.toMap();
    // The type must be present, since a missing one would read as 0 and pass for a plain playlist.
    if (!d.contains(Keys::playlistType) || !validPList(d))
        return std::nullopt;
    CVLMediaPlaylistDictionaryEntry entry;
    entry.playlistType = int(integer(d.value(Keys::playlistType)));
    // Children are read through this same function, so a music-library view inside a folder is
    // dropped as well.
    if (entry.playlistType >= CVLMediaPlaylistTypeSongs && entry.playlistType <= CVLMediaPlaylistTypeAlbums)
        return std::nullopt;
    entry.persistentID = CVLPersistentIDManager::persisentIDFromString(d.value(kPersistentIDAsString).toString());
    entry.name = d.value(Keys::name).toString();
    entry.sortIndex = integer(d.value(Keys::sortIndex));
    entry.mediaSortOrder = quint32(integer(d.value(Keys::mediaSortOrder)));
    // A missing direction means ascending; only a stored false turns it off.
    entry.mediaSortAscending =
        pf::isNilOrNull(d.value(Keys::mediaSortAscending)) || d.value(Keys::mediaSortAscending).toBool();
    const int type = entry.playlistType;
    if (type == CVLMediaPlaylistTypePlaylist || type == CVLMediaPlaylistTypeAllTunes ||
        type == CVLMediaPlaylistTypeAllTunesWithMarks) {
        for (const QVariant &id : d.value(Keys::mediaItems).toList())
            entry.mediaItems.append(CVLPersistentIDManager::persisentIDFromString(id.toString()));
    } else if (isContainerType(type)) {
        // An unreadable child is left out together with everything below it, while its siblings
        // are kept.
        for (const QVariant &child : d.value(Keys::children).toList())
            if (auto c = entryFromDictionary(child))
                entry.children.append(std::move(*c));
        // Stable, so children with equal indexes, such as several at kSortIndexLast, keep their
        // order from the dictionary: indexes 2, 1a, 1b come out as 1a, 1b, 2.
        std::stable_sort(entry.children.begin(), entry.children.end(),
                         [](const auto &a, const auto &b) { return a.sortIndex < b.sortIndex; });
    }
    return entry;
}
