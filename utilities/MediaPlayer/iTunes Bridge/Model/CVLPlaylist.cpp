/*
 * Builds playlists and their entries from the library's playlist records. The constructor copies
 * only the record's own data, item IDs included; fillEntries then turns those IDs into entries, so
 * it needs an index of items that is already filled. Entries share the indexed items rather than
 * copying them, and their duration and track number are read through the item at each call.
 */
#include "CVLPlaylist.h"

#include "ObjcExceptions.h"

// Lists sort and filter entries by their item's texts ("mediaItem.title").
const pf::KeyTable &CVLPlaylistItem::classKeyTable()
{
    using I = CVLPlaylistItem;
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<I>(QStringLiteral("index"), [](const I &i) { return i.index(); })
            .add<I>(QStringLiteral("persistentID"), [](const I &i) { return i.persistentID(); })
            .add<I>(QStringLiteral("mediaItem"), [](const I &i) { return pf::toVariant(i.m_mediaItem); })
            .add<I>(QStringLiteral("trackNumber"), [](const I &i) { return i.trackNumber(); })
            .add<I>(QStringLiteral("playbackDuration"), [](const I &i) { return i.playbackDuration(); });
    return table;
}

// The ID is read before the item is moved from, because members initialise in their declared
// order: keep m_persistentID declared ahead of m_mediaItem. It is a copy, so a later setMediaItem
// leaves it as it was.
CVLPlaylistItem::CVLPlaylistItem(quint64 index, std::shared_ptr<CVLMediaItem> mediaItem)
    : m_index(QVariant(index)), m_persistentID(mediaItem ? mediaItem->cvlPersistentIDAsNumber() : QVariant()),
      m_mediaItem(std::move(mediaItem))
{
}

QVariant CVLPlaylistItem::playbackDuration() const
{
    return m_mediaItem ? QVariant(m_mediaItem->playbackDuration()) : QVariant();
}

QVariant CVLPlaylistItem::trackNumber() const
{
    return m_mediaItem ? m_mediaItem->trackNumber() : QVariant();
}

CVLPlaylist::CVLPlaylist(quint64 persistentID, const QString &name)
    : CVLMediaEntity(persistentID), m_name(name.isNull() ? QStringLiteral("") : name)
{
}

CVLPlaylist::CVLPlaylist(const pf::MusicLibraryPlaylist &playlist) : CVLPlaylist(playlist.persistentID, playlist.name)
{
    // A parent ID of 0 means no parent, and the variant then stays null.
    if (playlist.parentID != 0)
        m_parentPersistentID = QVariant(playlist.parentID);
    m_isFolder = playlist.kind == pf::MusicPlaylistKind::Folder;
    m_childPersistentIDs.reserve(playlist.itemIDs.size());
    for (quint64 id : playlist.itemIDs)
        m_childPersistentIDs.append(QVariant(id));
    // Negative kinds become 0; cast directly to unsigned they would turn into huge values.
    m_distinguishedKind = quint64(std::max(0, playlist.distinguishedKind));
    m_kind = quint64(std::max(0, playlist.kind));
}

void CVLPlaylist::fillEntries(const pf::MusicLibraryPlaylist &playlist, const ItemIndex &items,
                              QList<pf::Error> &errors, const EntryMaker &makeEntry)
{
    QList<std::shared_ptr<CVLIPlaylistItem>> entries;
    quint64 counter = 1;
    for (quint64 id : playlist.itemIDs) {
        const auto found = items.constFind(id);
        // A null item in the index counts as not found. With IDs 10, 20, 30 and 20 not found, 10
        // gets number 1 and 30 gets 2.
        if (found == items.constEnd() || !*found)
            continue;
        std::shared_ptr<CVLPlaylistItem> entry;
        pf::Error error;
        const bool made = ObjcExceptions::catchException(
            [&] {
                entry = makeEntry ? makeEntry(counter, *found) : std::make_shared<CVLPlaylistItem>(counter, *found);
            },
            &error);
        if (!made)
            errors.append(error);
        else if (entry)
            entries.append(entry);
        // Reached after a failure too: if the entry for 20 fails instead, 30 gets number 3.
        ++counter;
    }
    // Replaces the earlier entries, so a repeated call doesn't double them, whereas `errors` keeps
    // growing.
    m_mediaItems = std::move(entries);
}
