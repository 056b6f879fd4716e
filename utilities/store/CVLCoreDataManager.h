#pragma once
// Owner of the one main-queue store context that the interface and most of
// the program use, and the single place where a failed save of any context is
// turned into text, logged and announced.
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "Object.h"

#include <functional>
#include <memory>
#include <mutex>

inline const QString kCVLCoreDataManagerContextSaveError = QStringLiteral("CVLCoreDataManagerContextSaveError");
inline const QString kCVLCoreDataManagerErrorKey = QStringLiteral("errorKey");
inline const QString kCVLCoreDataManagerErrorMessageKey = QStringLiteral("errorMessageKey");

// Gives the manager its store coordinator (or none).
class CVLCoreDataManagerDataSource {
public:
    virtual ~CVLCoreDataManagerDataSource() = default;
    virtual std::shared_ptr<pf::PersistentStoreCoordinator> coreDataManagerPersistentStoreCoordinator() = 0;
};

class CVLCoreDataManager : public pf::Object {
public:
    using ConcurrencyType = pf::ManagedObjectContext::ConcurrencyType;

    // Makes the shared manager once; later calls change nothing.
    static void
    createSharedCoreDataManagerWithDataSource(const std::shared_ptr<CVLCoreDataManagerDataSource> &dataSource,
                                              ConcurrencyType type);
    // The shared manager; none before it was made.
    static std::shared_ptr<CVLCoreDataManager> sharedCoreDataManager();

    explicit CVLCoreDataManager(ConcurrencyType type);

    [[nodiscard]] ConcurrencyType concurrencyType() const { return m_concurrencyType; }
    [[nodiscard]] std::shared_ptr<CVLCoreDataManagerDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<CVLCoreDataManagerDataSource> &dataSource) { m_dataSource = dataSource; }

    // The shared context, made on first use; none while no coordinator can be had.
    std::shared_ptr<pf::ManagedObjectContext> managedObjectContext();
    void saveContextAsync();
    void saveContextSync();
    void moc(const std::shared_ptr<pf::ManagedObjectContext> &context, std::function<void()> block);
    void mocAndWait(const std::shared_ptr<pf::ManagedObjectContext> &context, const std::function<void()> &block);

    // The observer's handler hears every context's did-save (will-save)
    // notification; the deregistrations drop that one registration.
    void registerContextDidSaveObserver(const pf::Object *observer, pf::NotificationBlock handler);
    void registerContextWillSaveObserver(const pf::Object *observer, pf::NotificationBlock handler);
    void deregisterContextDidSaveObserver(const pf::Object *observer);
    void deregisterContextWillSaveObserver(const pf::Object *observer);

    // The readable text of a store error: the user info of each detailed error
    // on its own line, else that of the error; each part is logged under the
    // identifier (with "-<index>" for detailed errors).
    static QString errorStringFromCoreDataError(const pf::Error &error, const QString &identifier);
    // The report of a failed save of any context: logged and posted as
    // kCVLCoreDataManagerContextSaveError with the context as object.
    void managedObjectContext(const std::shared_ptr<pf::ManagedObjectContext> &context, const pf::Error &error);
    // The same report without a manager (a save that fails before one exists).
    static void reportSaveError(const std::shared_ptr<pf::ManagedObjectContext> &context, const pf::Error &error);
    // An error as it travels in a user info (and as the store lists detailed
    // errors): a map of "domain", "code" and "userInfo".
    static QVariant errorAsVariant(const pf::Error &error);

private:
    const ConcurrencyType m_concurrencyType;
    std::weak_ptr<CVLCoreDataManagerDataSource> m_dataSource;
    std::mutex m_lock;
    std::shared_ptr<pf::ManagedObjectContext> m_moc;
};
