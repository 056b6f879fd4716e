#pragma once
// The library manager's in-memory copy of the synced music library: every
// synced item, the items offered as songs and the playlists, each by
// persistent ID. Readers get the dictionaries as values, so a sync that
// replaces them later never disturbs a reader's walk. The manager replaces
// them on the main thread; queries read them from the song library's queues
// too, so each hand-over takes a short lock.
#include "CVLMediaItem.h"
#include "CVLPlaylist.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>

#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class ITunesCache {
public:
    using ItemDictionary = QHash<quint64, std::shared_ptr<CVLMediaItem>>;
    using PlaylistDictionary = QHash<quint64, std::shared_ptr<CVLPlaylist>>;

    ItemDictionary mediaItems() const
    {
        std::lock_guard lock(m_lock);
        return m_mediaItems;
    }
    void setMediaItems(ItemDictionary items)
    {
        std::lock_guard lock(m_lock);
        std::swap(m_mediaItems, items); // the old one ends outside the lock
    }
    ItemDictionary songMediaItems() const
    {
        std::lock_guard lock(m_lock);
        return m_songMediaItems;
    }
    void setSongMediaItems(ItemDictionary items)
    {
        std::lock_guard lock(m_lock);
        std::swap(m_songMediaItems, items);
    }
    PlaylistDictionary playlists() const
    {
        std::lock_guard lock(m_lock);
        return m_playlists;
    }
    void setPlaylists(PlaylistDictionary playlists)
    {
        std::lock_guard lock(m_lock);
        std::swap(m_playlists, playlists);
    }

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
        std::lock_guard lock(m_lock);
        return key ? m_mediaItems.value(*key) : nullptr;
    }
    std::shared_ptr<CVLPlaylist> playlistForPersistentID(const QVariant &persistentID) const
    {
        const auto key = keyOf(persistentID);
        std::lock_guard lock(m_lock);
        return key ? m_playlists.value(*key) : nullptr;
    }

    struct Contents {
        ItemDictionary mediaItems;
        ItemDictionary songMediaItems;
        PlaylistDictionary playlists;
    };
    // All three at once: no reader sees the items of one sync beside the
    // playlists of another. Answers what was there, for the caller to let go
    // of where it likes.
    [[nodiscard]] Contents exchangeAll(ItemDictionary items, ItemDictionary songs, PlaylistDictionary playlists)
    {
        std::lock_guard lock(m_lock);
        std::swap(m_mediaItems, items);
        std::swap(m_songMediaItems, songs);
        std::swap(m_playlists, playlists);
        return {std::move(items), std::move(songs), std::move(playlists)};
    }
    void replaceAll(ItemDictionary items, ItemDictionary songs, PlaylistDictionary playlists)
    {
        const Contents old = exchangeAll(std::move(items), std::move(songs), std::move(playlists));
        Q_UNUSED(old) // ends here, outside the lock
    }
    void removeAll() { replaceAll({}, {}, {}); }

private:
    mutable std::mutex m_lock;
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

// The values `project` gives for the elements of `range`, without
// repetitions, each where it first occurs; an element it answers none for is
// left out. One pass and a hash set: the name lists of large libraries have
// thousands of names, and no list of all the values is built first.
template <class Range, class Project>
auto uniqueElements(const Range &range, Project project)
    -> QList<typename std::invoke_result_t<Project, decltype(*std::begin(range))>::value_type>
{
    using T = typename std::invoke_result_t<Project, decltype(*std::begin(range))>::value_type;
    QList<T> unique;
    QSet<T> seen;
    for (const auto &element : range) {
        std::optional<T> value = project(element);
        if (!value)
            continue;
        // One hash look-up per element: the set grows only for a new value.
        const auto before = seen.size();
        seen.insert(*value);
        if (seen.size() != before)
            unique.append(std::move(*value));
    }
    return unique;
}

// The elements without repetitions, each where it first occurs.
template <class T> QList<T> uniqueElements(const QList<T> &elements)
{
    return uniqueElements(elements, [](const T &element) { return std::optional<T>(element); });
}
