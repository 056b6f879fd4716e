/*
 * Runs the song library around one store: it owns the maintenance status, finds the configuration
 * object of each context, caches songs by persistent ID and words the problems a song can have.
 * Song lookups go from `configData` to a cache built from that configuration's songs; the cache is
 * dropped when the song list or a song's ID changes, and rebuilt on the next lookup. While a
 * controller runs, its hooks let song records reach it through process-wide services. Songs and
 * configurations are read on their context's queue, and no cache lock is held while waiting for
 * one.
 */
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"

#include "CVLApplicationExitState.h"
#include "CVLAudioMark.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLLibraryAlerts.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLPersistentIDManager.h"
#include "CVLPlaybackParams.h"
#include "CVLSongLibraryServices.h"
#include "DispatchQueue.h"
#include "Format.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSNotificationCenter_Enhancements.h"
#include "PractyxCloudBackupData.h"

#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using Moc = NSManagedObjectContext_Enhancements::Context;
namespace ctx = NSManagedObjectContext_Enhancements;

using namespace CVLMediaController_Helpers;

namespace {

// Distinguishes the configuration objects' "mediaItems" observation.
int g_configDataToken;

// Guards only the pointer. `sharedIfMade` therefore never waits for a controller that is still
// opening its store, while `sharedCVLMediaController` does, through its once flag.
std::mutex g_sharedLock;
// Never destroyed: nothing may tear the library down while the process ends.
std::shared_ptr<CVLMediaController> &g_shared = *new std::shared_ptr<CVLMediaController>;

// The song-record services while a controller runs: the file layout and
// registry of the store's own services, plus songs by ID from the
// controller's cache and its media-library lock.
class ControllerLibraryServices : public CVLSongLibraryServices {
public:
    // The controller is held weakly because `g_hooks` keeps these services until the controller's
    // destructor removes them; a strong pointer would keep that destructor from ever running. Each
    // callback locks it anew and has an answer ready for when the controller is gone.
    ControllerLibraryServices(std::shared_ptr<CVLFileManager> files, std::weak_ptr<CVLMediaController> controller,
                              std::recursive_mutex &mediaLibraryLock)
        : CVLSongLibraryServices(std::move(files)), m_controller(std::move(controller)),
          m_mediaLibraryLock(mediaLibraryLock)
    {
    }
    pf::ManagedObjectRef mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID) override
    {
        const auto controller = m_controller.lock();
        return controller ? controller->songCachedForPersistentID(persistentID) : nullptr;
    }
    std::recursive_mutex &mpMediaLibraryLock() override { return m_mediaLibraryLock; }
    std::shared_ptr<CVLIMediaItem> matchMpMediaItemForMild(pf::ManagedObject &song) override
    {
        const auto controller = m_controller.lock();
        const auto record = std::dynamic_pointer_cast<CVLMediaItemLocalData>(song.shared_from_this());
        return controller && record ? controller->matchMpMediaItemForMild(record) : nullptr;
    }
    QString lyricsFromFileForMild(pf::ManagedObject &song) override
    {
        const auto controller = m_controller.lock();
        const auto record = std::dynamic_pointer_cast<CVLMediaItemLocalData>(song.shared_from_this());
        return controller && record ? controller->lyricsFromFileForMild(record) : QString();
    }
    pf::ManagedObjectRef addAudioMarkToMediaItemLocalData(pf::ManagedObject &song, double time,
                                                          const QVariant &loopTime, const QString &uuid,
                                                          bool findExisting) override
    {
        const auto controller = m_controller.lock();
        const auto record = std::dynamic_pointer_cast<CVLMediaItemLocalData>(song.shared_from_this());
        // Without a controller, or for an object that is not a song record, the mark is still
        // added, by the base class.
        if (!controller || !record)
            return CVLSongLibraryServices::addAudioMarkToMediaItemLocalData(song, time, loopTime, uuid, findExisting);
        return controller->addAudioMarkToMediaItemLocalData(record, time, loopTime, uuid, findExisting);
    }

private:
    std::weak_ptr<CVLMediaController> m_controller;
    std::recursive_mutex &m_mediaLibraryLock;
};

// What one controller installed and what it replaced, kept so that `removeHooks` can tell whether
// its own services are still in place and put the earlier ones back.
struct Hooks {
    std::shared_ptr<CVLMediaItemLocalData_Files::LibraryServices> previousServices;
    std::shared_ptr<CVLMediaItemLocalData_Files::LibraryServices> ourServices;
};
std::mutex g_hooksLock;
std::map<const CVLMediaController *, Hooks> g_hooks;

} // namespace

const pf::KeyTable &CVLMediaController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable()).add(QStringLiteral("status"), &CVLMediaController::status);
    return table;
}

// ---- creation ----

std::shared_ptr<CVLMediaController> CVLMediaController::sharedCVLMediaController()
{
    // Made once, under the lock: a second caller waits until the store is open.
    static std::once_flag once;
    std::call_once(once, [] {
        // The pointer is published before `init`, so code that runs during `init` already finds
        // the controller through `sharedIfMade`. It must not call `sharedCVLMediaController` on
        // this thread, which would enter the running `call_once` again and hang.
        std::shared_ptr<CVLMediaController> controller(new CVLMediaController(Setup(), true));
        {
            std::lock_guard lock(g_sharedLock);
            g_shared = controller;
        }
        controller->init();
        // Backups find their songs through the library's candidates.
        PractyxCloudBackupData::setDefaultSongMatcher(controller->backupSongMatcher());
    });
    std::lock_guard lock(g_sharedLock);
    return g_shared;
}

std::shared_ptr<CVLMediaController> CVLMediaController::sharedIfMade()
{
    std::lock_guard lock(g_sharedLock);
    return g_shared;
}

std::shared_ptr<CVLMediaController> CVLMediaController::create(Setup setup)
{
    // `init` is a separate step because `shared_from_this`, as `installHooks` uses it, works only
    // once a shared pointer owns the object; in the constructor it would throw.
    std::shared_ptr<CVLMediaController> controller(new CVLMediaController(std::move(setup), false));
    controller->init();
    return controller;
}

CVLMediaController::CVLMediaController(Setup setup, bool shared) : m_setup(std::move(setup)), m_shared(shared)
{
    m_fileManager = m_setup.fileManager ? m_setup.fileManager : CVLFileManager::sharedCVLFileManager();
    m_registry = CVLPersistentIDManager::sharedPersistentIDManager();
    m_defaults = m_setup.defaults ? m_setup.defaults : pf::UserDefaults::standardUserDefaults();
}

CVLMediaController::~CVLMediaController()
{
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    for (const auto &observer : m_notificationObservers) {
        if (observer)
            pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    }
    // The entries are moved out under the lock and the observers removed without it, so nothing
    // that happens during the removal can wait on `m_configDataLock`.
    std::map<const void *, ConfigEntry> entries;
    {
        std::lock_guard lock(m_configDataLock);
        entries.swap(m_configDataPerMoc);
    }
    for (auto &[key, entry] : entries) {
        if (entry.config)
            entry.config->removeObserver(this, QStringLiteral("mediaItems"), &g_configDataToken);
    }
    removeHooks();
}

void CVLMediaController::installHooks()
{
    // The hooks outlive any single call and may be used while the controller goes away, so they
    // get a weak pointer and answer null after that.
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    Hooks hooks;
    hooks.previousServices = CVLMediaItemLocalData_Files::libraryServices();
    hooks.ourServices = std::make_shared<ControllerLibraryServices>(m_fileManager, weakSelf, m_mpMediaLibraryLock);
    CVLMediaItemLocalData_Files::setLibraryServices(hooks.ourServices);
    CVLPlaybackParams::setConfigurationSource([weakSelf]() -> std::shared_ptr<CVLConfigData> {
        const auto self = weakSelf.lock();
        return self ? self->configData() : nullptr;
    });
    {
        std::lock_guard lock(g_hooksLock);
        g_hooks[this] = std::move(hooks);
    }
    m_hooksInstalled = true;
}

void CVLMediaController::removeHooks()
{
    if (!m_hooksInstalled)
        return;
    Hooks hooks;
    {
        // The entry is taken out whole before the services are touched, so `g_hooksLock` is never
        // held while calling into other classes.
        std::lock_guard lock(g_hooksLock);
        hooks = std::move(g_hooks[this]);
        g_hooks.erase(this);
    }
    // Only what is still ours goes back: a later controller's hooks stay.
    if (CVLMediaItemLocalData_Files::libraryServices() == hooks.ourServices) {
        CVLMediaItemLocalData_Files::setLibraryServices(hooks.previousServices);
        CVLPlaybackParams::setConfigurationSource({});
    }
    m_hooksInstalled = false;
}

// ---- status ----

int CVLMediaController::status() const
{
    std::lock_guard lock(m_statusLock);
    return m_status;
}

void CVLMediaController::setStatus(int status)
{
    // The status is written before the change is announced, not between the
    // two halves of the announcement: it changes on the maintenance queue
    // while the main thread may be starting to observe it, and an observer
    // joining after the announcement began is not told of its end, so its
    // first read must already find the new status. Nobody asks for the old one.
    {
        std::lock_guard lock(m_statusLock);
        if (m_status == status)
            return;
        m_status = status;
    }
    // Announced with `m_statusLock` released, since an observer will usually call `status`, which
    // takes the same lock.
    willChangeValueForKey(QStringLiteral("status"));
    didChangeValueForKey(QStringLiteral("status"));
}

bool CVLMediaController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // `setStatus` makes this key's announcement by hand; an automatic one would come on top of it.
    if (key == QLatin1String("status"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

// ---- store ----

std::shared_ptr<pf::ManagedObjectContext> CVLMediaController::managedObjectContext() const
{
    // Null as long as there is no data manager. `configDataForManagedObjectContext` passes that
    // null on, and song lookups then find nothing.
    return m_coreDataManager ? m_coreDataManager->managedObjectContext() : nullptr;
}

void CVLMediaController::saveContextAsync()
{
    if (m_coreDataManager)
        m_coreDataManager->saveContextAsync();
}

void CVLMediaController::saveContextSync()
{
    if (m_coreDataManager)
        m_coreDataManager->saveContextSync();
}

bool CVLMediaController::databaseWasCreated() const
{
    return m_stack && m_stack->databaseWasCreated();
}

std::shared_ptr<pf::PersistentStoreCoordinator> CVLMediaController::coreDataManagerPersistentStoreCoordinator()
{
    return m_stack ? m_stack->persistentStoreCoordinator() : nullptr;
}

std::shared_ptr<pf::ManagedObjectContext> CVLMediaController::createPrivateManagedObjectContext()
{
    return m_stack ? m_stack->createPrivateManagedObjectContext() : nullptr;
}

QString CVLMediaController::errorStringFromCoreDataError(const pf::Error &error, const QString &identifier)
{
    return CVLCoreDataManager::errorStringFromCoreDataError(error, identifier);
}

void CVLMediaController::coreDataErrorNotification(const pf::Notification &notification)
{
    // Every store reports to the one center: a late save of a store this
    // controller does not own (one closed before, its files gone) is not ours
    // to answer. A report without a context is taken as ours.
    if (const auto context = std::dynamic_pointer_cast<pf::ManagedObjectContext>(notification.object)) {
        const auto own = coreDataManagerPersistentStoreCoordinator();
        if (!own || context->persistentStoreCoordinator() != own)
            return;
    }
    // The first failed save of the controller's life is answered; the
    // others are only logged where they happen.
    if (m_saveFailureHandled.exchange(true))
        return;
    const QString reason = notification.userInfo.value(kCVLCoreDataManagerErrorMessageKey).toString();
    const QVariantMap userInfo = notification.userInfo;
    auto exitHook = m_setup.exitAfterSaveFailure;
    if (!exitHook) {
        exitHook = [](const QString &reason, const QVariantMap &userInfo) {
            pf::log(__func__, QStringLiteral("%1: %2 %3")
                                  .arg(kCVLCoreDataSaveContextFailedException, reason,
                                       pf::format(QStringLiteral("%@"), QVariant(userInfo))));
            std::fflush(stderr);
            // Not through the application's quit: the clean-exit flag stays unset.
            std::_Exit(EXIT_FAILURE);
        };
    }
    // The closure owns copies of everything it needs, since the notification is gone by the time
    // it runs. The exit hangs on the OK button, so the process does not end before the message has
    // been answered.
    pf::DispatchQueue::main()->async([exitHook, reason, userInfo] {
        CVLLibraryAlerts::show(
            localized(QStringLiteral("An error occurred")),
            localized(QStringLiteral("There was a problem saving, but it was not your fault. An error log will be "
                                     "sent to the developer. Practyx will now cleanup and exit.")),
            {localized(QStringLiteral("OK")), [exitHook, reason, userInfo](bool) { exitHook(reason, userInfo); }});
    });
}

// ---- configuration object per context ----

std::shared_ptr<CVLConfigData> CVLMediaController::configData()
{
    return configDataForManagedObjectContext(managedObjectContext());
}

pf::ManagedObjectID CVLMediaController::configDataObjectID() const
{
    std::lock_guard lock(m_configDataLock);
    return m_configDataObjectID.value_or(pf::ManagedObjectID());
}

// Finds the context's configuration in four steps: the per-context map, the object ID remembered
// from an earlier context, a fetch, and finally a new object. The last step is taken only while no
// configuration is known at all, so that the store gets a single one. Null when there is no
// context, the fetch fails, or the known configuration has not been saved yet.
std::shared_ptr<CVLConfigData>
CVLMediaController::configDataForManagedObjectContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    const auto lookUp = [this, key = context.get()]() -> std::shared_ptr<CVLConfigData> {
        const auto found = m_configDataPerMoc.find(key);
        if (found == m_configDataPerMoc.end())
            return nullptr;
        // The map is keyed by address, and a new context may be created where an old one was. An
        // expired entry must go, or the new context would get the old one's object.
        if (found->second.context.expired()) {
            m_configDataPerMoc.erase(found);
            return nullptr;
        }
        return found->second.config;
    };
    {
        // The quick look lets go of the lock before waiting for the context's queue. Waiting with
        // it held would deadlock against a block on that queue that wants the same lock, as the
        // one below does.
        std::lock_guard lock(m_configDataLock);
        if (auto config = lookUp())
            return config;
    }
    std::shared_ptr<CVLConfigData> result;
    ctx::cvlPerformBlockAndWait(context, [&] {
        std::lock_guard lock(m_configDataLock);
        // Looked up again, as another thread may have registered the configuration between the two
        // locks.
        if ((result = lookUp()))
            return;
        if (m_configDataObjectID) {
            const auto existing = context->existingObjectWithID(*m_configDataObjectID);
            if (existing.ok())
                result = std::dynamic_pointer_cast<CVLConfigData>(existing.value());
        }
        if (!result) {
            const auto fetched = context->executeFetchRequest(fetchAll(CVLConfigData::kEntityName));
            if (!fetched.ok()) {
                // Logs the error; its text is for callers that show it.
                (void)errorStringFromCoreDataError(fetched.error(), QStringLiteral("configDataFetch"));
                return;
            }
            if (!fetched.value().isEmpty()) {
                result = std::dynamic_pointer_cast<CVLConfigData>(fetched.value().first());
            } else if (!m_configDataObjectID) {
                result = std::dynamic_pointer_cast<CVLConfigData>(
                    context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
            } else {
                // The one configuration exists but is not saved yet: another
                // would be a second configuration in the store.
                PF_LOG(QStringLiteral("The configuration is not in the store yet; none made for this context"));
                return;
            }
        }
        if (result)
            registerConfigData(result, context);
    });
    return result;
}

// Call with `m_configDataLock` held and on the context's queue. The first configuration registered
// sets the object ID that later contexts look for. Adding the observer reaches
// `observeValueForKeyPath`, which takes `m_pidCacheLock`; the order is thus configuration lock
// first, and code holding the cache lock must not ask for a configuration.
void CVLMediaController::registerConfigData(const std::shared_ptr<CVLConfigData> &config,
                                            const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!m_configDataObjectID)
        m_configDataObjectID = config->objectID();
    m_configDataPerMoc[context.get()] = ConfigEntry{context, config};
    // The initial record clears any cache left at this address.
    logFailure(
        config->addObserver(this, QStringLiteral("mediaItems"), pf::KeyValueObservingOptionInitial, &g_configDataToken),
        __func__);
}

// ---- persistent-ID cache ----

namespace {
// Raised by every clearing of a cache, whichever configuration it belongs to. A clearing for
// another configuration merely keeps a fresh cache from being stored, which costs one more build.
std::atomic<quint64> g_cacheGeneration{0};
}

// Gives the songs of a configuration by signed persistent ID, building the table on first use. The
// result is shared and constant, so callers read it without a lock; clearing only drops the map's
// reference, and a caller in the middle of a lookup keeps its table.
std::shared_ptr<const CVLMediaController::PersistentIDCache>
CVLMediaController::persistentIDCacheForConfigData(const std::shared_ptr<CVLConfigData> &config)
{
    static const auto empty = std::make_shared<const PersistentIDCache>();
    if (!config)
        return empty;
    const auto lookUp = [this, key = config.get()]() -> std::shared_ptr<const PersistentIDCache> {
        const auto found = m_pidCachePerConfigData.find(key);
        if (found == m_pidCachePerConfigData.end())
            return nullptr;
        if (found->second.config.expired()) {
            m_pidCachePerConfigData.erase(found);
            return nullptr;
        }
        return found->second.cache;
    };
    quint64 generation;
    {
        std::lock_guard lock(m_pidCacheLock);
        if (auto cache = lookUp())
            return cache;
        generation = g_cacheGeneration.load();
    }
    // Built without the lock: reading the songs may load them, and loading
    // may announce a new persistent ID, which clears caches.
    auto cache = std::make_shared<PersistentIDCache>();
    const auto build = [&] {
        const auto songs = config->mediaItems();
        cache->reserve(songs.size());
        for (const auto &song : songs) {
            // Keys are in signed form, so an ID given as 18446744073709551615 is stored under -1.
            // Songs without a usable ID are left out.
            const QVariant id = CVLPersistentIDManager::signedPersistentID(song->persistentID());
            if (id.isValid())
                cache->insert(id.toLongLong(), song); // a later duplicate wins
        }
    };
    if (const auto context = config->managedObjectContext())
        ctx::cvlPerformBlockAndWait(context, build);
    std::lock_guard lock(m_pidCacheLock);
    // If another thread finished first its table is used, so that both callers share one and this
    // one is discarded.
    if (auto existing = lookUp())
        return existing;
    // A cache cleared while this one was built may have missed the change.
    if (g_cacheGeneration.load() == generation)
        m_pidCachePerConfigData[config.get()] = CacheEntry{config, cache};
    return cache;
}

std::shared_ptr<const CVLMediaController::PersistentIDCache> CVLMediaController::persistentIDCacheForCurrentQueue()
{
    return persistentIDCacheForConfigData(configData());
}

void CVLMediaController::clearPersistentIDCacheListForConfigData(const CVLConfigData *config)
{
    std::lock_guard lock(m_pidCacheLock);
    // Raised even when no table is stored for this configuration, since one may be under
    // construction right now.
    ++g_cacheGeneration;
    m_pidCachePerConfigData.erase(config);
}

void CVLMediaController::mildPersistentIDChangeNotification(const pf::Notification &notification)
{
    const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(notification.object);
    if (!song)
        return;
    std::shared_ptr<CVLConfigData> config;
    // Only the configuration is read on the song's queue; the clearing needs no context and
    // happens after the wait.
    if (const auto context = song->managedObjectContext())
        ctx::cvlPerformBlockAndWait(context, [&] { config = song->configData(); });
    if (config)
        clearPersistentIDCacheListForConfigData(config.get());
}

void CVLMediaController::observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                                void *context)
{
    if (context == &g_configDataToken) {
        // The token is used for configuration objects alone, which makes the cast valid. The
        // pointer serves just as a map key and is not followed.
        clearPersistentIDCacheListForConfigData(static_cast<const CVLConfigData *>(object));
        return;
    }
    pf::Object::observeValueForKeyPath(keyPath, object, change, context);
}

// ---- the bridge's callbacks ----

std::shared_ptr<CVLMediaItemLocalData> CVLMediaController::songCachedForPersistentID(const QVariant &persistentID)
{
    if (!persistentID.isValid())
        return nullptr;
    const QVariant id = CVLPersistentIDManager::signedPersistentID(persistentID);
    if (!id.isValid())
        return nullptr;
    // Either number form of the ID finds the song, as both were brought to the signed one; an ID
    // that no song holds gives null.
    return persistentIDCacheForCurrentQueue()->value(id.toLongLong());
}

std::shared_ptr<CVLIMILD> CVLMediaController::mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID)
{
    return songCachedForPersistentID(persistentID);
}

// Turns the import state into the problem to show. Status 4 is split by its reason, and the test
// for a bare 4 must stay last or it would hide the specific ones. So 4 with reason 1 is "not found
// in music library" for type 2 and "missing from drive" for other types, 4 with reason 0 is "not
// playable", and status 1 is no problem.
qint64 CVLMediaController::statusForImportState(unsigned importStatus, unsigned failedReason, unsigned mildType)
{
    if (importStatus == 4 && failedReason == 3)
        return MildStatusNotDownloaded;
    if (importStatus == 4 && failedReason == 2)
        return MildStatusProtected;
    if (importStatus == 9)
        return MildStatusDeniedAccess;
    if ((importStatus == 4 && failedReason == 4) || importStatus == 3)
        return MildStatusUnsupported;
    if (importStatus == 4 && failedReason == 1)
        return mildType == 2 ? MildStatusNotFoundInMusicLibrary : MildStatusMissingFromDrive;
    if (importStatus == 4)
        return MildStatusNotPlayable;
    return MildStatusNoProblem;
}

qint64 CVLMediaController::statusForSong(const CVLMediaItemLocalData &song)
{
    unsigned importStatus = 0, failedReason = 0, mildType = 0;
    // All three values are read in a single block, so they belong to the same moment; separate
    // waits could mix the states before and after a change.
    const auto read = [&] {
        importStatus = CVLMediaItemLocalData_Import::importStatus(song);
        failedReason = CVLMediaItemLocalData_Import::importFailedReason(song);
        mildType = CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(song);
    };
    // The bridge asks from its own queue: the song is read on its context's.
    if (const auto context = song.managedObjectContext())
        ctx::cvlPerformBlockAndWait(context, read);
    else
        read();
    return statusForImportState(importStatus, failedReason, mildType);
}

qint64 CVLMediaController::statusForMILD(const CVLIMILD *song)
{
    // A null pointer, like a song that is not a stored record, fails the cast and counts as having
    // no problem.
    const auto *record = dynamic_cast<const CVLMediaItemLocalData *>(song);
    return record ? statusForSong(*record) : MildStatusNoProblem;
}

// ---- status texts and file checks ----

QString CVLMediaController::localizedStatusText(qint64 status, const CVLMediaItemLocalData *song)
{
    switch (status) {
    case MildStatusNotDownloaded:
        return localized(QStringLiteral("Song Not Downloaded Message Mac"));
    case MildStatusProtected:
        return localized(QStringLiteral("Song Is Protected Message"));
    case MildStatusDuplicate: {
        // The text takes four fields. Without a song they stay empty, so the format still gets its
        // full number of arguments.
        QStringList fields(4);
        if (song) {
            fields = {song->title(), song->artist(), song->albumTitle(),
                      CVLMediaItemLocalData_Import::playbackDurationDisplayString(*song)};
        }
        return CVLBundleStrings::formatWithTexts(localized(QStringLiteral("Duplicate Song Detailed")), fields);
    }
    case MildStatusDeniedAccess:
        return localized(QStringLiteral("User denied access to media."));
    case MildStatusUnsupported:
        return localized(QStringLiteral("Unsupported File Type Message"));
    case MildStatusNotFoundInMusicLibrary:
        return localized(QStringLiteral("Song Not Found in Library Mac"));
    case MildStatusMissingFromDrive:
        return localized(QStringLiteral("Song Missing from Local Drive"));
    case MildStatusNotPlayable:
        return localized(QStringLiteral("Song Not Playable Message with Delete"));
    default:
        return QString();
    }
}

QString CVLMediaController::localizedStatusTextForMILD(const CVLMediaItemLocalData &song)
{
    // `statusForImportState` never yields the duplicate status, so that text appears only when a
    // caller passes the status to `localizedStatusText` itself.
    return localizedStatusText(statusForSong(song), &song);
}

bool CVLMediaController::hasPlayableFile(CVLMediaItemLocalData &song)
{
    namespace files = CVLMediaItemLocalData_Files;
    const auto exists = [](const QUrl &url) { return url.isLocalFile() && QFileInfo::exists(url.toLocalFile()); };
    bool answer = false;
    // Runs on the song's queue, file checks included, so the paths cannot change between being
    // read and being tested. Type 2 songs are judged by their cached copy or library item, all
    // others by their import status.
    const auto check = [&] {
        if (CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(song) == 2) {
            // The music-library item is matched once the library is read;
            // until then no item is found.
            std::shared_ptr<CVLIMediaItem> item;
            if (const auto services = files::libraryServices())
                item = services->matchMpMediaItemForMild(song);
            const QUrl itemURL = item ? item->cvlAssetURLAsURL() : QUrl();
            if (!song.cachedAudioDataURL().isEmpty()) {
                const QUrl cached = files::cachedAudioDataURLAsURL(song);
                // A cached path counts only inside the application's container. If it points
                // elsewhere, the file of the matched library item decides, and with no item the
                // empty URL makes the answer no.
                answer = m_fileManager->isFileInApplicationContainer(cached) ? exists(cached) : exists(itemURL);
            } else if (item) {
                answer = exists(itemURL);
            } else {
                // With neither copy nor item there is no file to test, so a recorded asset URL is
                // enough for a yes. This is the one branch that does not look at the disk.
                answer = !song.assetURL().isEmpty();
            }
            return;
        }
        // For these four statuses the source file itself must exist; for every other status only
        // the cached copy counts, even if the source is still there.
        switch (CVLMediaItemLocalData_Import::importStatus(song)) {
        case 1:
        case 2:
        case 6:
        case 8:
            answer = exists(files::assetURLasURL(song));
            break;
        default:
            answer = !song.cachedAudioDataURL().isEmpty() && exists(files::cachedAudioDataURLAsURL(song));
        }
    };
    if (const auto context = song.managedObjectContext())
        ctx::cvlPerformBlockAndWait(context, check);
    else
        check();
    return answer;
}

// ---- media-item view types ----

QVariant CVLMediaController::persistentIdForMediaItemViewType(int viewType) const
{
    // An index outside the list gives the number 0, not an invalid variant, so callers can convert
    // the result without checking.
    if (viewType < 0 || viewType >= m_mediaItemViewPersistentIDs.size())
        return QVariant(qint64(0));
    return m_mediaItemViewPersistentIDs.at(viewType);
}

// The reverse of `persistentIdForMediaItemViewType`. Both sides are compared in signed form, and
// the first match wins. The answer 0 means either the first entry or no match, so a caller who
// must tell them apart has to compare the ID itself.
int CVLMediaController::mediaItemViewTypeForPersistentID(const QVariant &persistentID) const
{
    const QVariant wanted = CVLPersistentIDManager::signedPersistentID(persistentID);
    if (!wanted.isValid())
        return 0;
    for (int i = 0; i < m_mediaItemViewPersistentIDs.size(); ++i) {
        const QVariant entry = CVLPersistentIDManager::signedPersistentID(m_mediaItemViewPersistentIDs.at(i));
        if (entry.isValid() && entry.toLongLong() == wanted.toLongLong())
            return i;
    }
    return 0;
}
