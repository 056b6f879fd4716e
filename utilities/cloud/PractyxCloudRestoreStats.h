#pragma once
// The statistics of one restore: planned amounts, result counters, the
// progress they make and the summary text the restore window shows.
//
// Every result counter's change moves the count of items done by the
// difference, which moves the progress fraction; the fraction is reported
// through the callback in steps of more than a hundredth, held below 1 until
// the restore is complete. The restore sets counters from its own thread and
// from the main queue, so every access takes the record's lock; the callback
// runs after the lock is let go, on the thread whose change reported it.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

class PractyxCloudRestoreStats {
public:
    using ProgressBlock = std::function<void(PractyxCloudRestoreStats &)>;

    PractyxCloudRestoreStats() = default;
    explicit PractyxCloudRestoreStats(ProgressBlock progressBlock) : m_progressBlock(std::move(progressBlock)) {}
    PractyxCloudRestoreStats(const PractyxCloudRestoreStats &) = delete;
    PractyxCloudRestoreStats &operator=(const PractyxCloudRestoreStats &) = delete;

    static std::shared_ptr<PractyxCloudRestoreStats> restoreStatsWithProgressBlock(ProgressBlock progressBlock)
    {
        return std::make_shared<PractyxCloudRestoreStats>(std::move(progressBlock));
    }

    // The planned amounts: setting one sets the total, reporting nothing.
#define PRACTYX_RESTORE_PLANNED(X)                                                                                     \
    X(playlistsToDo, PlaylistsToDo)                                                                                    \
    X(foldersToDo, FoldersToDo)                                                                                        \
    X(tracksToDo, TracksToDo)
    // The result counters: a change moves the items done.
#define PRACTYX_RESTORE_RESULTS(X)                                                                                     \
    X(playlistsCreated, PlaylistsCreated)                                                                              \
    X(playlistsUpdated, PlaylistsUpdated)                                                                              \
    X(playlistsFailed, PlaylistsFailed)                                                                                \
    X(foldersCreated, FoldersCreated)                                                                                  \
    X(tracksConsidered, TracksConsidered)                                                                              \
    X(tracksAdded, TracksAdded)                                                                                        \
    X(tracksUpdated, TracksUpdated)                                                                                    \
    X(tracksFailed, TracksFailed)                                                                                      \
    X(tracksRemoved, TracksRemoved)

#define PRACTYX_RESTORE_PLANNED_ACCESSORS(key, Key)                                                                    \
    quint64 key() const                                                                                                \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        return m_##key;                                                                                                \
    }                                                                                                                  \
    void set##Key(quint64 value)                                                                                       \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        m_##key = value;                                                                                               \
        m_itemsTotal = m_playlistsToDo + m_foldersToDo + m_tracksToDo;                                                 \
    }                                                                                                                  \
    void raise##Key(quint64 by = 1)                                                                                    \
    {                                                                                                                  \
        std::lock_guard lock(m_lock); /* one step, so raises from two threads both count */                            \
        m_##key += by;                                                                                                 \
        m_itemsTotal = m_playlistsToDo + m_foldersToDo + m_tracksToDo;                                                 \
    }
    PRACTYX_RESTORE_PLANNED(PRACTYX_RESTORE_PLANNED_ACCESSORS)
#undef PRACTYX_RESTORE_PLANNED_ACCESSORS

#define PRACTYX_RESTORE_RESULT_ACCESSORS(key, Key)                                                                     \
    quint64 key() const                                                                                                \
    {                                                                                                                  \
        std::lock_guard lock(m_lock);                                                                                  \
        return m_##key;                                                                                                \
    }                                                                                                                  \
    void set##Key(quint64 value)                                                                                       \
    {                                                                                                                  \
        updateItem(&PractyxCloudRestoreStats::m_##key, value, false);                                                  \
    }                                                                                                                  \
    /* one step under the lock, so raises from two threads both count */                                               \
    void raise##Key(quint64 by = 1)                                                                                    \
    {                                                                                                                  \
        updateItem(&PractyxCloudRestoreStats::m_##key, by, true);                                                      \
    }
    PRACTYX_RESTORE_RESULTS(PRACTYX_RESTORE_RESULT_ACCESSORS)
#undef PRACTYX_RESTORE_RESULT_ACCESSORS

    quint64 itemsTotal() const
    {
        std::lock_guard lock(m_lock);
        return m_itemsTotal;
    }
    // The items done so far, as the counters moved it.
    qint64 itemsDone() const
    {
        std::lock_guard lock(m_lock);
        return m_itemsDone;
    }
    void setItemsDone(qint64 value);
    float percentDone() const
    {
        std::lock_guard lock(m_lock);
        return m_percentDone;
    }
    // Stores the value and, when it changed, calls the callback.
    void setPercentDone(float value);

    // Whether the restore changed anything worth saving (failures and songs
    // only considered do not count).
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
    // Completing reports 1.
    void setComplete(bool complete);
    bool showedResults() const
    {
        std::lock_guard lock(m_lock);
        return m_showedResults;
    }
    void setShowedResults(bool value)
    {
        std::lock_guard lock(m_lock);
        m_showedResults = value;
    }
    void setProgressBlock(ProgressBlock block)
    {
        std::lock_guard lock(m_lock);
        m_progressBlock = std::move(block);
    }

    // None for 0, `one` for 1, else `manyFormat` with its "%lu" filled.
    static QString resultCounterString(quint64 count, const QString &manyFormat, const QString &one);
    // The summary: a line per section that has anything, the removal notice
    // after an empty line when songs were removed, else "No changes made.".
    QString resultsString() const;

private:
    void updateItem(quint64 PractyxCloudRestoreStats::*counter, quint64 value, bool raise);
    // The fraction to report after a change of the items done, or a negative
    // value for none; called under the lock.
    float fractionToReportLocked() const;
    void report(float value);

    mutable std::mutex m_lock;
    ProgressBlock m_progressBlock;
    bool m_complete = false;
    bool m_showedResults = false;
    float m_percentDone = 0;
    quint64 m_itemsTotal = 0;
    qint64 m_itemsDone = 0;
#define PRACTYX_RESTORE_COUNTER_FIELD(key, Key) quint64 m_##key = 0;
    PRACTYX_RESTORE_PLANNED(PRACTYX_RESTORE_COUNTER_FIELD)
    PRACTYX_RESTORE_RESULTS(PRACTYX_RESTORE_COUNTER_FIELD)
#undef PRACTYX_RESTORE_COUNTER_FIELD
};
