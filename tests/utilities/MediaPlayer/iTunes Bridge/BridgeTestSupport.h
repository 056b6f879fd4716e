#pragma once
// Helpers the bridge's tests share: standard output caught while a test
// looks at the manager's log, and the shared manager's synced copy filled
// as a sync would leave it.
#include "CVLITunesManager.h"
#include "CVLMediaItem.h"
#include "MusicLibrary.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace bridgetestsupport {

// Standard output of the process, caught in a file while it lives.
class StdoutCapture {
public:
    StdoutCapture()
    {
        EXPECT_TRUE(m_file.open());
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

inline pf::MusicLibraryItem songRecord(quint64 id, const QString &title, const QString &artist = QString(),
                                       const QString &album = QString(), qint64 seconds = 200)
{
    pf::MusicLibraryItem r;
    r.persistentID = id;
    r.title = title;
    r.artist = artist;
    r.album = album;
    r.totalTime = seconds * 1000;
    r.playbackDuration = double(seconds);
    r.filePath = QStringLiteral("/music/%1.mp3").arg(id);
    return r;
}

// The shared manager connected, its copy holding the items given; empty and
// never connected again when it ends.
class SyncedItems {
public:
    explicit SyncedItems(const QList<std::shared_ptr<CVLMediaItem>> &items = {},
                         const CVLITunesManager::PlaylistIndex &playlists = {})
    {
        set(items, playlists);
        manager().setState(CVLITunesManager::State::connected);
    }
    ~SyncedItems()
    {
        manager().iTunesCache().removeAll();
        manager().setState(CVLITunesManager::State::neverConnected);
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(CVLITunesManager::stateUserDefaultsKey());
    }
    SyncedItems(const SyncedItems &) = delete;
    SyncedItems &operator=(const SyncedItems &) = delete;

    static CVLITunesManager &manager() { return CVLITunesManager::sharedInstance(); }
    static void set(const QList<std::shared_ptr<CVLMediaItem>> &items,
                    const CVLITunesManager::PlaylistIndex &playlists = {})
    {
        CVLITunesManager::ItemIndex index;
        for (const auto &item : items)
            index.insert(item->persistentID(), item);
        manager().iTunesCache().replaceAll(index, index, playlists);
    }
    static QList<std::shared_ptr<CVLMediaItem>> itemsOf(const QList<pf::MusicLibraryItem> &records)
    {
        QList<std::shared_ptr<CVLMediaItem>> items;
        for (const auto &r : records)
            items.append(CVLMediaItem::itemWithRecord(r));
        return items;
    }
};

} // namespace bridgetestsupport
