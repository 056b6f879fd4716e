#pragma once
// The statistics of one restore. Every counter's setter moves the count of
// items done by the difference between the new and the old value, which
// drives the progress. The restore sets counters from its own thread and from
// the main queue, so every access takes the record's lock.
#include <QtGlobal>

#include <mutex>

class PractyxCloudRestoreStats {
public:
#define PRACTYX_RESTORE_COUNTERS(X)                                                                          \
    X(playlistsToDo, PlaylistsToDo)                                                                          \
    X(foldersToDo, FoldersToDo)                                                                              \
    X(tracksToDo, TracksToDo)                                                                                \
    X(playlistsCreated, PlaylistsCreated)                                                                    \
    X(playlistsUpdated, PlaylistsUpdated)                                                                    \
    X(playlistsFailed, PlaylistsFailed)                                                                      \
    X(foldersCreated, FoldersCreated)                                                                        \
    X(tracksConsidered, TracksConsidered)                                                                    \
    X(tracksAdded, TracksAdded)                                                                              \
    X(tracksUpdated, TracksUpdated)                                                                          \
    X(tracksFailed, TracksFailed)                                                                            \
    X(tracksRemoved, TracksRemoved)

#define PRACTYX_RESTORE_COUNTER_ACCESSORS(key, Key)                                                          \
    quint64 key() const                                                                                      \
    {                                                                                                        \
        std::lock_guard lock(m_lock);                                                                        \
        return m_##key;                                                                                      \
    }                                                                                                        \
    void set##Key(quint64 value)                                                                             \
    {                                                                                                        \
        std::lock_guard lock(m_lock);                                                                        \
        m_done += qint64(value) - qint64(m_##key);                                                           \
        m_##key = value;                                                                                     \
    }                                                                                                        \
    void raise##Key(quint64 by = 1)                                                                          \
    {                                                                                                        \
        std::lock_guard lock(m_lock); /* one step, so raises from two threads both count */                  \
        m_done += qint64(by);                                                                                \
        m_##key += by;                                                                                       \
    }
    PRACTYX_RESTORE_COUNTERS(PRACTYX_RESTORE_COUNTER_ACCESSORS)
#undef PRACTYX_RESTORE_COUNTER_ACCESSORS

    // The items done so far, as the counters moved it.
    qint64 itemsDone() const
    {
        std::lock_guard lock(m_lock);
        return m_done;
    }
    // Whether the restore changed anything worth saving (failures do not count).
    bool changesToSave() const
    {
        std::lock_guard lock(m_lock);
        return m_playlistsCreated || m_playlistsUpdated || m_foldersCreated || m_tracksAdded || m_tracksUpdated ||
               m_tracksRemoved;
    }
    bool complete() const
    {
        std::lock_guard lock(m_lock);
        return m_complete;
    }
    void setComplete(bool complete)
    {
        std::lock_guard lock(m_lock);
        m_complete = complete;
    }

private:
    mutable std::mutex m_lock;
    qint64 m_done = 0;
    bool m_complete = false;
#define PRACTYX_RESTORE_COUNTER_FIELD(key, Key) quint64 m_##key = 0;
    PRACTYX_RESTORE_COUNTERS(PRACTYX_RESTORE_COUNTER_FIELD)
#undef PRACTYX_RESTORE_COUNTER_FIELD
};
