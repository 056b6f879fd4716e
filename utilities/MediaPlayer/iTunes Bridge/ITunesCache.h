#pragma once
// The library manager's in-memory copy of the synced music library: every
// synced item, the items offered as songs and the playlists, each by
// persistent ID. Readers get the dictionaries as values, so a sync that
// replaces them later never disturbs a reader's walk. No lock: the manager
// replaces them on the main thread only.
#include "CVLMediaItem.h"
#include "CVLPlaylist.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>

#include <memory>
#include <optional>

class ITunesCache {
public:
    using ItemDictionary = QHash<quint64, std::shared_ptr<CVLMediaItem>>;
    using PlaylistDictionary = QHash<quint64, std::shared_ptr<CVLPlaylist>>;

    ItemDictionary mediaItems() const { return m_mediaItems; }
    void setMediaItems(ItemDictionary items) { m_mediaItems = std::move(items); }
    ItemDictionary songMediaItems() const { return m_songMediaItems; }
    void setSongMediaItems(ItemDictionary items) { m_songMediaItems = std::move(items); }
    PlaylistDictionary playlists() const { return m_playlists; }
    void setPlaylists(PlaylistDictionary playlists) { m_playlists = std::move(playlists); }

    // A persistent ID as a key: the library's IDs are unsigned, and a signed
    // number holding the same 64 bits names the same entry. None for anything
    // that is not a whole number.
    static std::optional<quint64> keyOf(const QVariant &persistentID)
    {
        switch (persistentID.metaType().id()) {
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
            return persistentID.toULongLong();
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::Short:
            return quint64(persistentID.toLongLong());
        default:
            return std::nullopt;
        }
    }

    std::shared_ptr<CVLMediaItem> mediaItemForPersistentID(const QVariant &persistentID) const
    {
        const auto key = keyOf(persistentID);
        return key ? m_mediaItems.value(*key) : nullptr;
    }
    std::shared_ptr<CVLPlaylist> playlistForPersistentID(const QVariant &persistentID) const
    {
        const auto key = keyOf(persistentID);
        return key ? m_playlists.value(*key) : nullptr;
    }

    void removeAll()
    {
        m_mediaItems = {};
        m_songMediaItems = {};
        m_playlists = {};
    }

private:
    ItemDictionary m_mediaItems;
    ItemDictionary m_songMediaItems;
    PlaylistDictionary m_playlists;
};

// A value with the moment it was made.
template <class T> class ITunesCacheRecord {
public:
    explicit ITunesCacheRecord(T record) : m_record(std::move(record)), m_created(QDateTime::currentDateTimeUtc()) {}
    const T &record() const { return m_record; }
    QDateTime created() const { return m_created; }

private:
    const T m_record;
    const QDateTime m_created;
};

// The elements without repetitions, each where it first occurs. A hash set
// keeps it linear: the artist lists of large libraries have thousands of names.
template <class T> QList<T> uniqueElements(const QList<T> &elements)
{
    QList<T> unique;
    QSet<T> seen;
    seen.reserve(elements.size());
    for (const T &element : elements) {
        if (seen.contains(element))
            continue;
        seen.insert(element);
        unique.append(element);
    }
    return unique;
}
