// What the library controller does when it is made, and the maintenance that
// follows once the store is open.
#include "CVLMediaController.h"

#include "AudioImportController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLApplicationExitState.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLEqualizerData.h"
#include "CVLFileManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "CVLPersistentIDManager.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "Format.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSNotificationCenter_Enhancements.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace ctx = NSManagedObjectContext_Enhancements;

using namespace CVLMediaController_Helpers;

namespace {

// One-time upgrades of the configuration's defaults, each guarded by its flag.
struct VersionUpgrade {
    // A key of the configuration itself, set to true once the upgrade's values are written. An
    // upgrade without values just sets its flag.
    const char *flag;
    std::vector<std::pair<const char *, QVariant>> values;
};

// A new default needs an entry with a flag of its own: a store whose flag is already set skips the
// whole entry, including values added to it later.
const std::vector<VersionUpgrade> &versionUpgrades()
{
    static const std::vector<VersionUpgrade> upgrades = {
        {"updatedDefaultsModelVersion5", {{"jumpForwardSeconds", 10.0}, {"jumpBackwardSeconds", 5.0}}},
        {"updatedDefaultsModelVersion6", {}},
        {"updatedDefaultsModelVersion8", {{"audioQuality", QStringLiteral("Best")}}},
        {"updatedDefaultsModelVersion10", {{"displayAudioMarksDuringPlayback", true}}},
        {"updatedDefaultsModelVersion11", {{"lyricFontSize", 17.0}, {"megabytesOfDataToCache", 0.0}}},
        {"updatedDefaultsModelVersion12",
         {{"lyricColorScheme", QStringLiteral("Black")},
          {"restartPlaylistWhenReachEnd", false},
          {"stopAtEndOfSong", false}}},
    };
    return upgrades;
}

} // namespace

// Needs the controller to be owned by a shared pointer already, as it calls shared_from_this, so
// it cannot run from the constructor. The order matters: the stack, the data manager, the
// observers and the hooks must be in place before configData() first opens the store. Maintenance
// then goes on in the background.
void CVLMediaController::init()
{
    // The stored value is the home folder for which the cleanup was done, not a plain yes.
    // Settings that name "/home/a" while the home is now "/home/b" count as not done, and the
    // recovery runs again.
    m_oneTimeFileSystemCleanup =
        m_defaults->stringForKey(kOneTimeFileSystemCleanupKey) == QDir::homePath() && !QDir::homePath().isEmpty();
    // Read before maintenance starts, because maintenance stores 1 under the same key when it has
    // gone through the songs.
    m_redoAnalysisAtStart = m_defaults->integerForKey(kRedoAnalysisKey);

    const auto self = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    // The handlers below hold the controller weakly. The stack belongs to the controller, so a
    // strong reference in its handlers would keep both alive for good.
    const std::weak_ptr<CVLMediaController> weakSelf = self;

    CVLStoreStack::Setup stackSetup;
    stackSetup.libraryDirectory = m_fileManager->applicationLibraryDirectory();
    stackSetup.defaults = m_defaults;
    stackSetup.olderModels = m_setup.olderModels;
    stackSetup.statusHandler = [weakSelf](qint64 status) {
        if (const auto controller = weakSelf.lock())
            controller->setStatus(int(status));
    };
    stackSetup.migrationProgressHandler = [weakSelf](double fraction) {
        if (const auto controller = weakSelf.lock()) {
            pf::NotificationCenter::defaultCenter().post(
                kCVLMediaControllerMigrationProgressNotificationKey, controller.get(),
                {{pf::kKeyValueChangeKindKey, int(pf::KeyValueChangeSetting)}, {pf::kKeyValueChangeNewKey, fraction}});
        }
    };
    if (m_setup.fatalMigrationError)
        stackSetup.fatalMigrationError = m_setup.fatalMigrationError;
    stackSetup.previousRunExitedCleanly = [exitedCleanly = m_setup.previousRunExitedCleanly] {
        return exitedCleanly ? exitedCleanly()
                             : CVLApplicationExitState::sharedApplicationExitState()->applicationDidExitCleanly();
    };
    m_stack = CVLStoreStack::create(std::move(stackSetup));

    // Only the shared controller uses the process-wide data manager. Any other one gets a manager
    // of its own and so leaves the shared one's data source alone.
    if (m_shared) {
        CVLCoreDataManager::createSharedCoreDataManagerWithDataSource(self,
                                                                      CVLCoreDataManager::ConcurrencyType::MainQueue);
        m_coreDataManager = CVLCoreDataManager::sharedCoreDataManager();
        m_coreDataManager->setDataSource(self);
    } else {
        m_coreDataManager = std::make_shared<CVLCoreDataManager>(CVLCoreDataManager::ConcurrencyType::MainQueue);
        m_coreDataManager->setDataSource(self);
    }

    // Observing starts before the store is opened, so an error from the first save already reaches
    // the controller.
    auto &center = pf::NotificationCenter::defaultCenter();
    m_notificationObservers[0] = center.addObserverForName(kCVLCoreDataManagerContextSaveError, nullptr, {},
                                                           [weakSelf](const pf::Notification &n) {
                                                               if (const auto controller = weakSelf.lock())
                                                                   controller->coreDataErrorNotification(n);
                                                           });
    m_notificationObservers[1] =
        center.addObserverForName(CVLMediaItemLocalData_Enhancements::kPersistentIDChangeNotification, nullptr, {},
                                  [weakSelf](const pf::Notification &n) {
                                      if (const auto controller = weakSelf.lock())
                                          controller->mildPersistentIDChangeNotification(n);
                                  });

    // Zeros hold the places until setUpPlaylistNodes puts the real IDs in. If the store cannot be
    // opened, they stay.
    m_mediaItemViewPersistentIDs = QList<QVariant>(kMediaItemViewTypeCount, QVariant(qint64(0)));
    installHooks();
    if (m_setup.beforeOpening)
        m_setup.beforeOpening(*this);

    // The first access to the store: opens (perhaps migrates) it.
    const auto config = configData();
    if (!config) {
        PF_LOG(QStringLiteral("No configuration: the store could not be opened"));
    } else {
        // Waits for the set-up, so that the playlists and parameter sets exist before maintenance
        // is queued and before init returns.
        if (const auto context = config->managedObjectContext())
            ctx::cvlPerformBlockAndWait(context, [&] { configurationSetUp(*config); });
    }

    const qint64 redoAnalysis = m_redoAnalysisAtStart;
    auto queue = CVLDispatchManager::sharedCVLDispatchManager().queueForKey(QStringLiteral("ipodcache"));
    if (!queue)
        queue = pf::DispatchQueue::global();
    // The job holds the controller strongly, so it cannot be destroyed in the middle of the
    // maintenance. The job is queued without a configuration too; runMaintenance checks for that
    // itself.
    queue->async([self, config, redoAnalysis]() mutable {
        self->runMaintenance(config, redoAnalysis);
        // The last reference may be this one: let it go on the main thread,
        // where the controller was made.
        pf::DispatchQueue::main()->async([self = std::move(self)] {});
    });
}

bool CVLMediaController::upgradeConfigurationVersions(CVLConfigData &c)
{
    bool changed = false;
    for (const VersionUpgrade &upgrade : versionUpgrades()) {
        const QString flag = QString::fromLatin1(upgrade.flag);
        if (c.valueForKey(flag).valueOr(QVariant()).toBool())
            continue;
        for (const auto &[key, value] : upgrade.values)
            logFailure(c.setValueForKey(QString::fromLatin1(key), value), __func__);
        logFailure(c.setValueForKey(flag, true), __func__);
        changed = true;
    }
    return changed;
}

// Makes the fixed playlist nodes that are absent, brings the names of existing ones to the current
// language and collects the ID that each media view shows. Existing nodes are kept and so keep
// their IDs. Must run on the configuration's context queue.
bool CVLMediaController::setUpPlaylistNodes(CVLConfigData &c)
{
    const auto context = c.managedObjectContext();
    bool changed = false;
    // Indexed by media view type. A slot that nothing below fills keeps 0.
    QList<QVariant> viewIDs(kMediaItemViewTypeCount, QVariant(qint64(0)));
    using Playlist = std::shared_ptr<CVLMediaPlaylist>;
    // Returns the existing root, renamed if need be, or makes one and hands it to the
    // configuration through the given setter. The setter is a member pointer, so one lambda serves
    // all three roots.
    const auto ensureRoot = [&](const QString &nameKey, const Playlist &existing, auto setter, qint64 sortIndex,
                                bool storesKey = false) {
        // The music-library group keeps its key as its name: the song
        // selector's outline finds it by that name, and shows it translated.
        const QString name = storesKey ? nameKey : localized(nameKey);
        Playlist root = existing;
        if (root) {
            if (root->name() != name) {
                root->setupName(name);
                changed = true;
            }
        } else {
            root = CVLMediaPlaylist::createPlaylistOfType(2, name, nullptr, QVariant(), context);
            logFailure((c.*setter)(root), __func__);
            changed = true;
        }
        // Written only when it differs, so a start with nothing new does not mark the root as
        // modified.
        if (!root->sortIndex().isValid() || root->sortIndex().toLongLong() != sortIndex)
            root->setSortIndex(sortIndex);
        return root;
    };
    // Sort index and media order are given only when the node is made, so later changes to them
    // last. Name and type are put right on each start.
    const auto ensureChild = [&](const Playlist &found, int type, const QString &nameKey, const Playlist &parent,
                                 qint64 sortIndex) {
        const QString name = localized(nameKey);
        Playlist node = found;
        if (!node) {
            node = CVLMediaPlaylist::createPlaylistOfType(type, name, parent, QVariant(), context);
            node->setSortIndex(sortIndex);
            node->setMediaSortOrder(1);
            changed = true;
        }
        if (node->name() != name) {
            node->setupName(name);
            changed = true;
        }
        if (node->playlistTypeAsEnum() != type)
            node->setPlaylistTypeAsEnum(type);
        return node;
    };

    const Playlist tunes = ensureRoot(QStringLiteral("Practyx Tunes"), c.tunes(), &CVLConfigData::setTunes, 1);
    // View types 1 and 2 both show the tunes root, so they share its ID.
    viewIDs[1] = viewIDs[2] = tunes->persistentID();
    ensureChild(c.mediaPlaylistAllTunesOfType(3), 3, QStringLiteral("All Tunes"), tunes, 0);
    ensureChild(c.mediaPlaylistAllTunesOfType(4), 4, QStringLiteral("Marked Tunes"), tunes, 1);
    ensureRoot(QStringLiteral("Practyx Playlists"), c.playlists(), &CVLConfigData::setPlaylists, 2);
    const Playlist musicLibrary =
        ensureRoot(QStringLiteral("iTunes"), c.iTunesLists(), &CVLConfigData::setITunesLists, 0, true);
    // The type number serves three times: as the playlist type, as the sort index and, less one,
    // as the slot in viewIDs. Songs, type 5, fills viewIDs[4]; Albums, type 8, fills viewIDs[7].
    // The sort indexes thus run Songs, Playlists, Artists, Albums, whatever the order of this
    // list.
    const std::pair<const char *, int> views[] = {{"Songs", 5}, {"Albums", 8}, {"Artists", 7}, {"Playlists", 6}};
    for (const auto &[nameKey, type] : views) {
        const Playlist view =
            ensureChild(c.mediaPlaylistITunesOfType(type), type, QString::fromLatin1(nameKey), musicLibrary, type);
        viewIDs[type - 1] = view->persistentID();
    }

    // The marks view's ID is held in the playlists' domain like a playlist's.
    const QString marksKey = QStringLiteral("marksMediaViewPersistentID");
    // An ID from an earlier run is entered in the registry again. Should the registry call back,
    // the view gets a fresh ID from the same domain.
    if (c.marksMediaViewPersistentID().isValid()) {
        m_registry->addPersistentIDsFromObjects(
            {c.shared_from_this()}, marksKey, CVLMediaPlaylist::kPersistentIDDomain, [&](const pf::ObjectRef &) {
                c.setMarksMediaViewPersistentID(CVLMediaPlaylist::getUniquePersistentIDInDomain());
                changed = true;
            });
    } else {
        c.setMarksMediaViewPersistentID(CVLMediaPlaylist::getUniquePersistentIDInDomain());
        changed = true;
    }
    // Read only now, since the steps above may have replaced the ID. The finished list is then put
    // into the member in one go, so the member never holds a half-filled one.
    viewIDs[3] = c.marksMediaViewPersistentID();
    m_mediaItemViewPersistentIDs = viewIDs;
    for (const Playlist &root : {c.tunes(), c.playlists(), c.iTunesLists()})
        mediaPlaylistPrint(root);
    return changed;
}

// Creates only the parameter sets that are absent, so the user's existing settings are left alone.
// The answer tells configurationSetUp whether there is something to save.
bool CVLMediaController::setUpParameterSets(CVLConfigData &c)
{
    const auto context = c.managedObjectContext();
    bool changed = false;
    if (!c.defaultPlaybackParams()) {
        logFailure(c.setDefaultPlaybackParams(std::dynamic_pointer_cast<CVLPlaybackParams>(
                       context->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName))),
                   __func__);
        changed = true;
    }
    if (!c.globalPlaybackParams()) {
        logFailure(c.setGlobalPlaybackParams(std::dynamic_pointer_cast<CVLPlaybackParams>(
                       context->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName))),
                   __func__);
        changed = true;
    }
    return changed;
}

// The presets are loaded on each start, and the call's answer counts as a change. The two global
// equalizers are made only when absent.
bool CVLMediaController::setUpEqualizers(CVLConfigData &c)
{
    const auto context = c.managedObjectContext();
    bool changed = false;
    if (c.equalizerLoadPredefinedPresets())
        changed = true;

    if (!c.globalPlaybackEQData()) {
        logFailure(c.setGlobalPlaybackEQData(CVLEqualizerData::createInContext(context)), __func__);
        changed = true;
    }
    if (!c.globalLineEQData()) {
        logFailure(c.setGlobalLineEQData(CVLEqualizerData::createInContext(context)), __func__);
        changed = true;
    }
    return changed;
}

// Runs while there are no labels at all or the flag is unset. After that a preset the user deleted
// stays deleted, as long as at least one label is left.
bool CVLMediaController::setUpMarkLabelPresets(CVLConfigData &c)
{
    const auto context = c.managedObjectContext();
    bool changed = false;
    if (c.audioMarkLabels().isEmpty() || !c.didAddNewMarkLabelPresets().toBool()) {
        for (const QVariant &entry : markLabelPresets()) {
            const QVariantMap preset = entry.toMap();
            const QString label = preset.value(QStringLiteral("label")).toString();
            if (label.isEmpty())
                continue;
            const QString table = QStringLiteral("AudioMarkLabelPresets");
            // The label is both the lookup key and the fallback text. The short form has its own
            // key: "Verse" is looked up as "short-Verse" and falls back to the preset's
            // shortLabel.
            const QString localizedLabel = CVLBundleStrings::localizedString(label, label, table);
            const QString localizedShort = CVLBundleStrings::localizedString(
                QStringLiteral("short-") + label, preset.value(QStringLiteral("shortLabel")).toString(), table);
            std::shared_ptr<CVLAudioMarkLabel> existing;
            for (const auto &markLabel : c.audioMarkLabels()) {
                if (markLabel->label() == localizedLabel) {
                    existing = markLabel;
                    break;
                }
            }
            // Labels are matched by their localized text. One that is already there only gets the
            // preset's short form, so no second label of the same name is added.
            if (existing) {
                (void)updateExistingMarksToShortLabel(localizedShort, localizedLabel, context,
                                                      false); // relabels now or not at all
                existing->setShortLabel(localizedShort);
            } else {
                const auto created = CVLAudioMarkLabel::createInContext(context, localizedLabel);
                logFailure(c.addAudioMarkLabelsObject(created), __func__);
                created->setShortLabel(localizedShort);
            }
        }
        c.setDidAddNewMarkLabelPresets(true);
        changed = true;
    }
    return changed;
}

// Runs on the context's queue, where init calls it. The steps change objects in memory, and a
// single save at the end covers them all.
void CVLMediaController::configurationSetUp(CVLConfigData &c)
{
    const auto context = c.managedObjectContext();
    // Every step runs, whether or not an earlier one changed anything.
    bool changed = upgradeConfigurationVersions(c);
    // The call must stand on the left: in "changed || setUp...(c)" the step would be skipped as
    // soon as an earlier one had changed something.
    changed = setUpPlaylistNodes(c) || changed;
    changed = setUpParameterSets(c) || changed;
    changed = setUpMarkLabelPresets(c) || changed;
    changed = setUpEqualizers(c) || changed;

    if (c.objectID().isTemporaryID()) {
        // A configuration not yet in the store would make any other context
        // that asks for one before the next save insert a second one.
        ctx::cvlSaveContext(context);
        std::lock_guard lock(m_configDataLock);
        // The save may have failed, leaving the ID temporary. Such an ID means nothing to another
        // context, so only a permanent one is remembered.
        if (!c.objectID().isTemporaryID())
            m_configDataObjectID = c.objectID();
    } else if (changed) {
        ctx::cvlSaveContextAsync(context);
    }
}

// A path in the set-up takes the place of the built-in resource. A list without the expected entry
// comes out empty, and then no presets are added.
QVariantList CVLMediaController::markLabelPresets() const
{
    const QString path = m_setup.markLabelPresetsPath.isEmpty() ? QStringLiteral(":/AudioMarkLabelPresets.plist")
                                                                : m_setup.markLabelPresetsPath;
    return CVLConfigData::propertyListFromFile(path).toMap().value(QStringLiteral("AudioMarkLabelPresets")).toList();
}

bool CVLMediaController::importCutOffByTheLastRun(CVLMediaItemLocalData &s)
{
    namespace song = CVLMediaItemLocalData_Enhancements;
    namespace import = CVLMediaItemLocalData_Import;
    namespace files = CVLMediaItemLocalData_Files;
    // No copy runs before the library is open: a song still copying was cut
    // off by the end of the last run, and so was a file's import still
    // waiting in its batch (only the music library's songs wait until
    // needed). One waiting has claimed no place yet: it is handed on only
    // while the place its copy will take is free, so that it never replaces
    // another's copy.
    const unsigned status = import::importStatus(s);
    if (status == import::ImportStatusCopyingFile)
        return true;
    const auto type = song::mildTypeAsEnum(s);
    // Only songs that came from a file, by import or by drag and drop, are taken up again; other
    // types waiting for import are left waiting.
    if (status != import::ImportStatusNotImported ||
        (type != song::MildTypeImport && type != song::MildTypeDragAndDrop))
        return false;
    const QUrl asset = files::assetURLasURL(s);
    // The output place is worked out only for a local asset whose song has no cached audio yet. In
    // the other cases the URL stays empty and the answer is false.
    const QUrl output = asset.isLocalFile() && files::cachedAudioDataURLAsURL(s).isEmpty()
                            ? importOutputURL(asset, type, QString())
                            : QUrl();
    // QFileInfo::exists follows links and answers false for a link whose target is gone. The
    // second test catches that, so a dangling link counts as a taken place too.
    return !output.isEmpty() && !QFileInfo::exists(output.toLocalFile()) &&
           !QFileInfo(output.toLocalFile()).isSymLink();
}

// Runs on a background queue and goes to the context in blocks it waits for. It must go through
// the songs before the recovery, which may add or remove some, and it hands on the interrupted
// imports only after both. The status is Ready once that is done.
void CVLMediaController::runMaintenance(const std::shared_ptr<CVLConfigData> &config, qint64 redoAnalysis)
{
    namespace song = CVLMediaItemLocalData_Enhancements;
    namespace import = CVLMediaItemLocalData_Import;
    namespace files = CVLMediaItemLocalData_Files;
    setStatus(StatusMaintenance);
    bool changed = false;
    QList<std::shared_ptr<CVLMediaItemLocalData>> interrupted;
    const auto m = managedObjectContext();
    if (m)
        changed = maintainSongs(m, redoAnalysis, interrupted);

    const bool exitedCleanly = m_setup.previousRunExitedCleanly
                                   ? m_setup.previousRunExitedCleanly()
                                   : CVLApplicationExitState::sharedApplicationExitState()->applicationDidExitCleanly();
    // The recovery is skipped only when three things hold together: the last run ended cleanly,
    // the database is not new and the cleanup was done for this home. A clean exit with a newly
    // created database still runs it.
    if (m && !(exitedCleanly && !databaseWasCreated() && m_oneTimeFileSystemCleanup)) {
        m_ranFileSystemRecovery = true;
        // The |= evaluates its right side each time, so the later steps run even when an earlier
        // one has already reported a change.
        changed |= addMildForApplicableFilesRelativeToPath(m_fileManager->criticalDataDirectory(), QString(), true, m);
        changed |= addMildForApplicableFilesRelativeToPath(m_fileManager->offlineDataDirectory(), QString(), false, m);
        changed |= cleanupStaleObjectsInContext(m);
        ctx::cvlPerformBlockAndWait(m, [&] {
            if (const auto cm = configDataForManagedObjectContext(m)) {
                for (const auto &s : cm->mediaItems())
                    changed |= files::fixFileLocationForMildType(*s);
            }
        });
        changed |= cleanupObjectsWithNoRelationshipsInContext(m);
        const std::weak_ptr<CVLMediaController> weakSelf =
            std::static_pointer_cast<CVLMediaController>(shared_from_this());
        // Queued only after all recovery steps, so a run that ends halfway leaves the flag unset
        // and the next start does them again.
        pf::DispatchQueue::main()->async([weakSelf] {
            if (const auto controller = weakSelf.lock())
                controller->setOneTimeFileSystemCleanup(true);
        });
    }

    // An interrupted import starts again from the beginning; a copy's claimed
    // place (kept, so the recovery above made no song of a copy that had
    // finished) names the copy again, and a finished one is replaced whole.
    if (m && !interrupted.isEmpty()) {
        // The reset to "not imported" is saved before any import is handed on, so the store no
        // longer calls these songs copying when the import controller gets them.
        ctx::cvlPerformBlockAndWait(m, [&] {
            for (const auto &s : interrupted)
                if (import::importStatus(*s) == import::ImportStatusCopyingFile)
                    import::setImportStatus(*s, import::ImportStatusNotImported);
            ctx::cvlSaveContext(m);
        });
        for (const auto &s : interrupted)
            (void)AudioImportController::sharedAudioImportController().import(s, QString()); // reports itself
    }

    setStatus(StatusReady);
    // This save catches what the song pass and the recovery changed. It is queued, so Ready can be
    // seen before the data is in the store.
    if (changed && config) {
        if (const auto context = config->managedObjectContext())
            ctx::cvlSaveContextAsync(context);
    }
}

// Works in three stages: one block fetches the songs and the two playlists, slices then check each
// song, and a last block adds what was gathered. Songs whose import was cut off are put into
// interrupted for the caller. Without a configuration nothing is done and the answer is false.
bool CVLMediaController::maintainSongs(const std::shared_ptr<pf::ManagedObjectContext> &m, qint64 redoAnalysis,
                                       QList<std::shared_ptr<CVLMediaItemLocalData>> &interrupted)
{
    namespace song = CVLMediaItemLocalData_Enhancements;
    namespace import = CVLMediaItemLocalData_Import;
    namespace files = CVLMediaItemLocalData_Files;
    // The context is the main thread's: one block over 20,000 songs held it
    // for over a second, and the main window waited behind it. A slice per
    // block lets the window show between them.
    constexpr qsizetype kSlice = 500;
    bool changed = false;
    std::shared_ptr<CVLConfigData> cm;
    // Declared out here so that the fetched songs stay held through the slices and serve the last
    // block again.
    std::optional<decltype(m->executeFetchRequest(pf::FetchRequest()))> prefetched;
    std::shared_ptr<CVLMediaPlaylist> allTunes, withMarks;
    // Lets each song be looked up at once instead of searching the playlist for it. The pointers
    // serve only for comparison and own nothing.
    QSet<const CVLMediaItemLocalData *> inAllTunes;
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs, missing;
    ctx::cvlPerformBlockAndWait(m, [&] {
        cm = configDataForManagedObjectContext(m);
        if (!cm)
            return;
        // Every song's row and what waking it reads, in a few statements
        // rather than several for each song as the pass reaches it. The same
        // songs serve the configuration check at the end, so each song is
        // fetched once.
        pf::FetchRequest everySong = fetchAll(CVLMediaItemLocalData::kEntityName);
        everySong.relationshipKeyPathsForPrefetching = song::relationshipsReadOnWaking();
        prefetched.emplace(m->executeFetchRequest(everySong));
        if (!prefetched->ok())
            logFailure(prefetched->error(), __func__);
        allTunes = cm->mediaPlaylistAllTunesOfType(3);
        withMarks = cm->mediaPlaylistAllTunesOfType(4);
        if (allTunes) {
            for (const auto &s : allTunes->mediaItems())
                inAllTunes.insert(s.get());
        }
        // The slices walk this list of their own, so songs added to the configuration between
        // blocks do not shift the indexes.
        songs = cm->mediaItems();
    });
    if (!cm)
        return false;
    // With 1,200 songs there are three blocks: 0 to 499, 500 to 999 and 1000 to 1199. The min in
    // the inner loop ends the last one early.
    for (qsizetype from = 0; from < songs.size(); from += kSlice) {
        ctx::cvlPerformBlockAndWait(m, [&] {
            for (qsizetype i = from; i < std::min(songs.size(), from + kSlice); ++i) {
                const auto &s = songs[i];
                // Deleted while an earlier slice let other work in.
                if (s->isDeleted() || !s->managedObjectContext())
                    continue;
                // Must come before the analysis step below, which can overwrite the import status
                // that this test reads.
                if (importCutOffByTheLastRun(*s))
                    interrupted.append(s);
                song::addMissingLastAccessedDates(*s);
                if (song::mildTypeAsEnum(*s) == 0) {
                    song::setupMildTypeFromUndefined(*s);
                    changed = true;
                }
                // Songs are gathered here and added in one call at the end. Entering each in the
                // set as well keeps a song that is listed twice from being added twice.
                if (allTunes && !inAllTunes.contains(s.get())) {
                    missing.append(s);
                    inAllTunes.insert(s.get());
                }
                if (withMarks)
                    song::checkMembershipInAllTunesWithMarks(*s, withMarks);
                // Any stored value other than 1 has the waveform files deleted and the status set
                // to 8, except for songs with status 2 or 6. The value is the one read in init, so
                // it is the same for all slices.
                const unsigned status = import::importStatus(*s);
                if (redoAnalysis != 1 && status != 2 && status != 6) {
                    files::waveformDeleteFiles(*s);
                    import::setImportStatus(*s, 8);
                }
            }
        });
    }
    ctx::cvlPerformBlockAndWait(m, [&] {
        if (!missing.isEmpty()) {
            // allTunes cannot be null here, since songs are put into missing only when that
            // playlist was found.
            logFailure(allTunes->addMediaItems(missing), __func__);
            changed = true;
        }
        // Work let in between the slices may have added songs: the fetch
        // then no longer holds every one.
        const bool fetchHoldsEvery = prefetched->ok() && cm->mediaItems().size() == songs.size();
        // The early fetch is used again only if it succeeded and the number of songs is unchanged.
        // If there were 1,000 songs then and 1,001 now, all are fetched afresh.
        if (fetchHoldsEvery ? addMildToConfigDataMediaItems(prefetched->value(), m)
                            : addAllMildToConfigDataMediaItemsInContext(m))
            changed = true;
        // Built after the songs have been attached to the configuration, so that the cache can
        // take in those just added.
        cm->createPidCacheForMediaItemLocalData();
        // Stored only after the last slice. If the program ends before this, the old value remains
        // and the next start analyses again.
        setRedoAnalysis(1);
    });
    return changed;
}

// Needs a context that is not null and the caller to be on its queue, as it fetches directly. A
// failed fetch is logged and counts as nothing added.
bool CVLMediaController::addAllMildToConfigDataMediaItemsInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    const auto fetched = context->executeFetchRequest(fetchAll(CVLMediaItemLocalData::kEntityName));
    if (!fetched.ok()) {
        pf::log(
            __func__,
            QStringLiteral("database startup: Couldn't fetch all media items.: %1").arg(fetched.error().description()));
        return false;
    }
    return addMildToConfigDataMediaItems(fetched.value(), context);
}

// Attaches only songs that belong to no configuration yet, so calling it again with the same songs
// adds nothing and returns false.
bool CVLMediaController::addMildToConfigDataMediaItems(const QList<pf::ManagedObjectRef> &songs,
                                                       const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    const auto config = configDataForManagedObjectContext(context);
    if (!config)
        return false;
    bool added = false;
    for (const auto &object : songs) {
        const auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object);
        if (s && !s->configData()) {
            addMediaItemLocalDataToMediaItemsInConfigData(s, config);
            added = true;
        }
    }
    return added;
}

// The counterpart of the check in init: it stores the home folder as the mark. With an empty home
// path "done" cannot be recorded and counts as false. An unchanged state writes nothing.
void CVLMediaController::setOneTimeFileSystemCleanup(bool done)
{
    const QString home = done ? QDir::homePath() : QString();
    const bool value = done && !home.isEmpty();
    if (value == m_oneTimeFileSystemCleanup)
        return;
    if (value)
        m_defaults->setObject(home, kOneTimeFileSystemCleanupKey);
    else
        m_defaults->removeObjectForKey(kOneTimeFileSystemCleanupKey);
    m_oneTimeFileSystemCleanup = value;
}

// Changes the stored value only; m_redoAnalysisAtStart keeps what was read at the start of this
// run.
void CVLMediaController::setRedoAnalysis(qint64 generation)
{
    m_defaults->setInteger(generation, kRedoAnalysisKey);
}

// Gathers a burst of changes into one. Each call replaces the pending notification and starts the
// single-shot timer anew, so three calls within the interval lead to one handling, with the third
// notification. The timer is made on the first call and needs that thread to run an event loop.
void CVLMediaController::mediaLibraryDidChangeNotificationDebounce(const pf::Notification &notification)
{
    if (!m_libraryChangeTimer) {
        m_libraryChangeTimer = std::make_unique<QTimer>();
        m_libraryChangeTimer->setSingleShot(true);
        // The plain this is enough, because the controller owns the timer and the timer's
        // connection ends with it.
        QObject::connect(m_libraryChangeTimer.get(), &QTimer::timeout, [this] {
            if (!m_pendingMediaLibraryNotification)
                return;
            const pf::Notification pending = *m_pendingMediaLibraryNotification;
            mediaLibraryDidChange(pending);
            m_pendingMediaLibraryNotification.reset();
        });
    }
    m_pendingMediaLibraryNotification = notification;
    m_libraryChangeTimer->start(m_setup.libraryChangeDebounce);
}

void CVLMediaController::mediaLibraryDidChange(const pf::Notification &)
{
    const auto m = managedObjectContext();
    if (!m)
        return;
    // The clean-up runs at once, before the block is queued, and its answer decides whether there
    // is anything to save.
    const bool changed = cleanupObjectsWithNoRelationshipsInContext(m);
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    // The block keeps the context alive but holds the controller weakly, so a controller that is
    // gone by then posts nothing.
    ctx::cvlPerformBlock(m, [weakSelf, m, changed] {
        if (changed) {
            m->processPendingChanges();
            // Saved synchronously, so the changes have been written, or the save has failed,
            // before the observers hear of them. The notification goes out even when nothing was
            // cleaned up, since the library itself did change.
            ctx::cvlSaveContextSync(m);
        }
        if (const auto controller = weakSelf.lock())
            pf::NotificationCenter::defaultCenter().post(kCVLiPodLibraryChangedNotification, controller.get());
    });
}
