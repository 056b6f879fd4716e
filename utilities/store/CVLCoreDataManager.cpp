/*
 * Provides one shared manager that builds its store context on demand, passes saves and blocks to
 * the context helpers, and turns store errors into log lines and a notification. The shared
 * manager has to be created before it is asked for, and its data source must be able to supply a
 * coordinator before a context can be made. Two locks guard separate state: a global one for the
 * shared manager and one in each manager for its cached context. Error reporting is static and
 * touches neither.
 */
#include "CVLCoreDataManager.h"

#include "Format.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NotificationCenter.h"

namespace {

std::mutex g_sharedLock;
std::shared_ptr<CVLCoreDataManager> g_shared;

} // namespace

// errorStringFromCoreDataError reads the "userInfo" entry of such maps, so the key has to stay the
// same in both places.
QVariant CVLCoreDataManager::errorAsVariant(const pf::Error &error)
{
    return QVariantMap{{QStringLiteral("domain"), error.domain},
                       {QStringLiteral("code"), error.code},
                       {QStringLiteral("userInfo"), error.userInfo}};
}

void CVLCoreDataManager::createSharedCoreDataManagerWithDataSource(
    const std::shared_ptr<CVLCoreDataManagerDataSource> &dataSource, ConcurrencyType type)
{
    std::lock_guard guard(g_sharedLock);
    if (g_shared)
        return;
    // The data source is set with the lock still held, so sharedCoreDataManager cannot hand out a
    // manager still waiting for it. The manager holds it weakly: the caller must keep it alive
    // until the context has been made.
    g_shared = std::make_shared<CVLCoreDataManager>(type);
    g_shared->setDataSource(dataSource);
}

std::shared_ptr<CVLCoreDataManager> CVLCoreDataManager::sharedCoreDataManager()
{
    std::lock_guard guard(g_sharedLock);
    return g_shared;
}

CVLCoreDataManager::CVLCoreDataManager(ConcurrencyType type) : m_concurrencyType(type) {}

std::shared_ptr<pf::ManagedObjectContext> CVLCoreDataManager::managedObjectContext()
{
    // Holding the lock from the check to the assignment gives threads that ask at once the same
    // context. The mutex is not recursive, so the data source must not ask this manager for its
    // context while supplying the coordinator.
    std::lock_guard guard(m_lock);
    if (m_moc)
        return m_moc;
    auto source = m_dataSource.lock();
    auto coordinator = source ? source->coreDataManagerPersistentStoreCoordinator() : nullptr;
    // A data source that is gone and one without a coordinator both end here. Nothing is cached,
    // so a later call tries again.
    if (!coordinator) {
        PF_LOG(QStringLiteral("No store coordinator!"));
        return nullptr;
    }
    m_moc = pf::ManagedObjectContext::create(m_concurrencyType, coordinator);
    return m_moc;
}

void CVLCoreDataManager::saveContextAsync()
{
    NSManagedObjectContext_Enhancements::cvlSaveContextAsync(managedObjectContext());
}

void CVLCoreDataManager::saveContextSync()
{
    // The context is fetched before the save starts, so m_lock is already released while the save
    // runs.
    NSManagedObjectContext_Enhancements::cvlSaveContextSync(managedObjectContext());
}

void CVLCoreDataManager::moc(const std::shared_ptr<pf::ManagedObjectContext> &context, std::function<void()> block)
{
    NSManagedObjectContext_Enhancements::cvlPerformBlock(context, std::move(block));
}

void CVLCoreDataManager::mocAndWait(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                    const std::function<void()> &block)
{
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, block);
}

void CVLCoreDataManager::registerContextDidSaveObserver(const pf::Object *observer, pf::NotificationBlock handler)
{
    pf::NotificationCenter::defaultCenter().addObserver(observer, std::move(handler),
                                                        pf::kManagedObjectContextDidSaveNotification);
}

void CVLCoreDataManager::registerContextWillSaveObserver(const pf::Object *observer, pf::NotificationBlock handler)
{
    pf::NotificationCenter::defaultCenter().addObserver(observer, std::move(handler),
                                                        pf::kManagedObjectContextWillSaveNotification);
}

void CVLCoreDataManager::deregisterContextDidSaveObserver(const pf::Object *observer)
{
    pf::NotificationCenter::defaultCenter().removeObserver(observer, pf::kManagedObjectContextDidSaveNotification);
}

void CVLCoreDataManager::deregisterContextWillSaveObserver(const pf::Object *observer)
{
    pf::NotificationCenter::defaultCenter().removeObserver(observer, pf::kManagedObjectContextWillSaveNotification);
}

QString CVLCoreDataManager::errorStringFromCoreDataError(const pf::Error &error, const QString &identifier)
{
    // Without this key the value is an invalid variant, whose list is empty, so the error's own
    // user info is used below.
    const QVariantList detailed = error.userInfo.value(pf::kDetailedErrorsKey).toList();
    if (!detailed.isEmpty()) {
        QString text;
        for (int i = 0; i < detailed.size(); ++i) {
            // Detailed errors travel as maps of domain, code and user info.
            const QVariantMap d = detailed.at(i).toMap();
            const QString userInfo = pf::format(QStringLiteral("%@"), d.value(QStringLiteral("userInfo")));
            // Two detailed errors under "saveContextFailed" are logged as "saveContextFailed-0"
            // and "saveContextFailed-1", and the text becomes two lines, each ending in a newline.
            text += userInfo + QLatin1Char('\n');
            PF_LOG(pf::format(QStringLiteral("%@: %@: %@"), QStringLiteral("%1-%2").arg(identifier).arg(i), userInfo,
                              QVariant(d)));
        }
        return text;
    }
    const QString text = pf::format(QStringLiteral("%@"), QVariant(error.userInfo));
    PF_LOG(pf::format(QStringLiteral("%@: %@: %@"), identifier, text, error.description()));
    return text;
}

void CVLCoreDataManager::managedObjectContext(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                              const pf::Error &error)
{
    reportSaveError(context, error);
}

void CVLCoreDataManager::reportSaveError(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                         const pf::Error &error)
{
    const QString text = errorStringFromCoreDataError(error, QStringLiteral("saveContextFailed"));
    PF_LOG(pf::format(QStringLiteral("saveContextFailed:%@"), text));
    pf::Notification notification;
    notification.name = kCVLCoreDataManagerContextSaveError;
    notification.sender = context.get();
    notification.object = context;
    notification.userInfo = {
        {kCVLCoreDataManagerErrorKey, errorAsVariant(error)},
        {kCVLCoreDataManagerErrorMessageKey, text},
    };
    pf::NotificationCenter::defaultCenter().post(notification);
}
