#pragma once
// A library browser whose music library is an in-memory one, synced into the
// shared library manager the way the program syncs at its first activation,
// with stand-ins for the alerts, the music program and the auto-sync timers.
#include "SongTableFixture.h"

#include "AlertPresenter.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIMediaQuery.h"
#include "CVLIPlaylist.h"
#include "CVLITunesManager.h"
#include "CVLTreeModel.h"
#include "ITunesPanes.h"
#include "ITunesSyncButton.h"
#include "MusicLibrary.h"
#include "MusicLibrarySync.h"
#include "NSSortDescriptor_CVLEnhancements.h"

#include <QMenu>
#include <QTableView>
#include <QTreeView>

namespace panestest {

using namespace songtabletest;
using Item = pf::MusicLibraryItem;

// Timers of the auto-sync that never fire by themselves.
class HeldTimer : public CVLITunesManager::Timer {
public:
    void invalidate() override {}
};

class MusicLibraryPanesFixture : public SongTableFixture {
protected:
    void SetUp() override
    {
        SongTableFixture::SetUp();
        for (const QString name : {"ITunesSongsViewController", "ITunesPlaylistsViewController",
                                   "ITunesAlbumsViewController", "ITunesArtistsViewController"})
            pf::UserDefaults::standardUserDefaults()->removeObjectForKey(name + QStringLiteral("SortDescriptorsKey"));
        alerts = std::make_shared<pf::ScriptedAlertPresenter>();
        previousAlerts = pf::AlertPresenter::install(alerts);
        ITunesBaseViewController::setLaunchMusicAppHook([this] { ++launches; });
        CVLITunesManager::sharedInstance().setTimerScheduler(
            [](std::chrono::milliseconds, CVLITunesManager::Block) { return std::make_shared<HeldTimer>(); });
        library = std::make_shared<pf::MusicLibrary>();
    }
    void TearDown() override
    {
        auto &manager = CVLITunesManager::sharedInstance();
        manager.clearAutoSyncTimeout();
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(CVLITunesManager::UserDefaultsITunesAutoSyncKey());
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(
            CVLITunesManager::UserDefaultsITunesTimeoutSyncKey());
        pftest::removeSyncedMusicLibrary();
        manager.setTimerScheduler({});
        ITunesBaseViewController::setLaunchMusicAppHook({});
        pf::AlertPresenter::install(previousAlerts);
        drainPanes();
        SongTableFixture::TearDown();
    }

    static Item item(quint64 id, const QString &title, const QString &artist = {}, const QString &album = {},
                     int track = 0)
    {
        Item r;
        r.persistentID = id;
        r.title = title;
        r.artist = artist;
        r.album = album;
        r.trackNumber = track;
        r.totalTime = 180'000;
        r.playbackDuration = 180;
        r.filePath = QStringLiteral("/music/%1.mp3").arg(id);
        return r;
    }
    static pf::MusicLibraryPlaylist playlistRecord(quint64 id, const QString &name, quint64 parent = 0,
                                                   bool folder = false, QList<quint64> items = {})
    {
        pf::MusicLibraryPlaylist p;
        p.persistentID = id;
        p.parentID = parent;
        p.name = name;
        p.kind = folder ? pf::MusicPlaylistKind::Folder : pf::MusicPlaylistKind::Regular;
        p.itemIDs = std::move(items);
        p.filePath = folder ? QString() : QStringLiteral("/music/%1.m3u").arg(id);
        return p;
    }
    // Fills the music library and syncs it into the manager.
    void sync(const QList<Item> &items, const QList<pf::MusicLibraryPlaylist> &playlists = {})
    {
        library->setItems(items);
        library->setPlaylists(playlists);
        ASSERT_TRUE(pftest::installSyncedMusicLibrary(library, controller));
    }
    // Lets every queued load run and land.
    static void drainPanes()
    {
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->sync([] {});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Waits until the pane has loaded what is queued and handled the observations.
    static bool settled(ITunesBaseViewController &pane)
    {
        // Observation handlers queue loads that queue their results: quiet
        // for several rounds in a row means nothing is on its way.
        int quiet = 0;
        return pftest::spinUntil([&] {
            ITunesBaseViewController::itunesLibraryBackgroundQueue()->sync([] {});
            QCoreApplication::processEvents();
            quiet = pane.isLoading() ? 0 : quiet + 1;
            return quiet >= 6;
        });
    }
    template <class Pane> std::shared_ptr<Pane> shown(std::shared_ptr<Pane> pane)
    {
        pane->view()->resize(800, 400);
        pane->setViewIsVisible(true);
        EXPECT_TRUE(settled(*pane));
        return pane;
    }
    static QStringList titles(const ITunesBaseViewController &pane)
    {
        QStringList out;
        for (const QVariant &object : pane.itemsArrayController()->arrangedObjects())
            if (const auto song = ITunesBaseViewController::songOfItem(object))
                out << song->title();
        return out;
    }
    // The source rows as "name" with children in brackets, depth first.
    static QString treeText(const CVLTreeNode *node, ITunesBaseViewController &pane)
    {
        QStringList parts;
        for (const CVLTreeNodeRef &child : node->childNodes()) {
            QString text = pane.sourceListModel()->indexForNode(child.get()).data().toString();
            text.replace(QLatin1Char('\n'), QLatin1Char('/'));
            if (!child->childNodes().isEmpty())
                text += QStringLiteral("[") + treeText(child.get(), pane) + QStringLiteral("]");
            parts << text;
        }
        return parts.join(QLatin1Char(','));
    }
    static QString treeText(ITunesBaseViewController &pane)
    {
        return treeText(pane.sourceListTreeController()->arrangedObjects().get(), pane);
    }
    // Selects the source row whose text is `text` (depth first).
    static bool selectSource(ITunesBaseViewController &pane, const QString &text)
    {
        std::function<CVLTreeNode *(CVLTreeNode *)> find = [&](CVLTreeNode *node) -> CVLTreeNode * {
            for (const CVLTreeNodeRef &child : node->childNodes()) {
                QString shown = pane.sourceListModel()->indexForNode(child.get()).data().toString();
                if (shown.replace(QLatin1Char('\n'), QLatin1Char('/')) == text)
                    return child.get();
                if (CVLTreeNode *found = find(child.get()))
                    return found;
            }
            return nullptr;
        };
        CVLTreeNode *node = find(pane.sourceListTreeController()->arrangedObjects().get());
        if (!node)
            return false;
        // The row may be selected already: the pane settling on it is the check.
        (void)pane.sourceListTreeController()->setSelectionIndexPath(node->indexPath());
        return settled(pane);
    }

    std::shared_ptr<pf::MusicLibrary> library;
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts;
    std::shared_ptr<pf::AlertPresenter> previousAlerts;
    int launches = 0;
};

} // namespace panestest
