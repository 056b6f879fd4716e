#include "CVLStoreStack.h"

#include "AtomicFile.h"
#include "CVLDataModel.h"
#include "CVLStoreFiles.h"
#include "CVLStoreMigration.h"
#include "Format.h"
#include "Log.h"
#include "NSNotificationCenter_Enhancements.h"
#include "PersistentStoreCoordinator.h"
#include "StoreMigration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

using NSNotificationCenter_Enhancements::postLoadingInfoNotification;

namespace {

// SQLite keeps these beside a database; they belong to it wherever it goes.
const QStringList kCompanionSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

QString errorText(const pf::Error &error)
{
    return error.description();
}

} // namespace

std::shared_ptr<CVLStoreStack> CVLStoreStack::create(Setup setup)
{
    return std::shared_ptr<CVLStoreStack>(new CVLStoreStack(std::move(setup)));
}

CVLStoreStack::CVLStoreStack(Setup setup) : m_setup(std::move(setup))
{
    m_model = m_setup.model ? m_setup.model : CVLDataModel::model();
    m_defaults = m_setup.defaults ? m_setup.defaults : pf::UserDefaults::standardUserDefaults();
    if (!m_setup.fatalMigrationError)
        m_setup.fatalMigrationError = [] { std::_Exit(EXIT_FAILURE); };
}

QString CVLStoreStack::persistentStorePath() const
{
    return QDir(m_setup.libraryDirectory).filePath(CVLStoreFiles::kStoreFileName);
}

QUrl CVLStoreStack::persistentStoreURL() const
{
    return QUrl::fromLocalFile(persistentStorePath());
}

QStringList CVLStoreStack::listOfPersistentStoreFiles() const
{
    const QDir directory(m_setup.libraryDirectory);
    if (m_setup.libraryDirectory.isEmpty() || !directory.exists())
        return {};
    QStringList names;
    const QStringList entries =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        if (name.contains(CVLStoreFiles::kStoreFileName))
            names << name;
    }
    return names;
}

bool CVLStoreStack::migrationInProgress() const
{
    return m_defaults->boolForKey(kMigrationInProgressKey);
}

void CVLStoreStack::setMigrationInProgress(bool value)
{
    m_defaults->setBool(value, kMigrationInProgressKey);
    m_defaults->synchronize();
}

bool CVLStoreStack::pagesNeedChecking(const QString &path) const
{
    if (!m_setup.previousRunExitedCleanly || !m_setup.previousRunExitedCleanly())
        return true;
    for (const QString &suffix : kCompanionSuffixes)
        if (suffix != QLatin1String("-shm") && QFileInfo::exists(path + suffix))
            return true;
    return m_defaults->boolForKey(kStorePagesCheckPendingKey);
}

void CVLStoreStack::setPagesCheckPending(bool pending)
{
    if (pending == m_defaults->boolForKey(kStorePagesCheckPendingKey))
        return;
    m_defaults->setBool(pending, kStorePagesCheckPendingKey);
    m_defaults->synchronize();
}

void CVLStoreStack::setStatus(qint64 status) const
{
    if (m_setup.statusHandler)
        m_setup.statusHandler(status);
}

std::shared_ptr<pf::PersistentStoreCoordinator> CVLStoreStack::persistentStoreCoordinator()
{
    std::lock_guard guard(m_lock);
    if (!m_opened) {
        m_opened = true;
        open();
    }
    return m_coordinator;
}

void CVLStoreStack::open()
{
    setStatus(1);
    m_coordinator = pf::PersistentStoreCoordinator::create(m_model);
    // Without its directory the store would land wherever the process runs.
    if (m_setup.libraryDirectory.isEmpty() || !QDir().mkpath(m_setup.libraryDirectory)) {
        PF_LOG(pf::format("Practyx database creation error: %@",
                          QStringLiteral("no library directory '%1'").arg(m_setup.libraryDirectory)));
        // No store opens: the start-up display says so as for any store that cannot be read.
        postLoadingInfoNotification(QStringLiteral("Store metadata retrieval error"));
        return;
    }
    const QString path = persistentStorePath();

    // Reading the metadata also lets SQLite roll back a write that was cut
    // short, so the journal beside the store is used, never thrown away. Its
    // presence is asked before, as it decides whether every page is read.
    m_pagesChecked = pagesNeedChecking(path);
    auto metadata = pf::PersistentStoreCoordinator::metadataForStore(path, m_pagesChecked);
    if (!metadata) {
        const pf::Error &error = metadata.error();
        if (error.domain != pf::kStoreErrorDomain || error.code != pf::StoreErrorNoSuchFile)
            setPagesCheckPending(true);
        if (error.domain == pf::kStoreErrorDomain && error.code == pf::StoreErrorNoSuchFile) {
            postLoadingInfoNotification(QStringLiteral("Database does not yet exist."));
            storeCoordinator(m_coordinator, false, true, path);
        } else if (error.domain == pf::kStoreErrorDomain && error.code == pf::StoreErrorSQLite) {
            // The file could not be read now (another process holds it, or it is
            // unreadable): nothing is known against it, so it is neither moved
            // aside nor replaced, and no store is opened.
            PF_LOG(pf::format("Store metadata retrieval error: %@", errorText(error)));
            postLoadingInfoNotification(QStringLiteral("Store metadata retrieval error"));
        } else if (error.domain == pf::kStoreErrorDomain && error.code == pf::StoreErrorNewerFormat) {
            PF_LOG(pf::format("This version of Practyx doesn't know how to read stored data: %@", errorText(error)));
            postLoadingInfoNotification(QStringLiteral("This version of Practyx doesn't know how to read stored data"));
        } else {
            PF_LOG(pf::format("Store metadata retrieval error: %@", errorText(error)));
            postLoadingInfoNotification(QStringLiteral("Store metadata retrieval error"));
            storeCoordinator(m_coordinator, true, true, path);
        }
        return;
    }

    if (m_coordinator->isCompatibleWithStoreMetadata(*metadata)) {
        postLoadingInfoNotification(QStringLiteral("Loading database storage with compatible object model"));
        // With the flag still set, the migrated copy took the store's place but
        // the start ended before loading it: it counts as freshly migrated.
        const bool migrated = migrationInProgress();
        // The metadata read above decided about the page check just now.
        storeCoordinator(m_coordinator, false, migrated, path, true);
        if (migrated)
            setMigrationInProgress(false);
        return;
    }

    const ModelRef sourceModel = pf::StoreMigration::modelForStoreMetadata(m_setup.olderModels, *metadata);
    if (!sourceModel) {
        // Most likely written by a later version: this version must not write
        // over it, so the store is left as it is and not opened.
        PF_LOG(pf::format("This version of Practyx doesn't know how to read stored data: %@", QVariant(*metadata)));
        postLoadingInfoNotification(QStringLiteral("This version of Practyx doesn't know how to read stored data"));
        setMigrationInProgress(false);
        return;
    }

    if (migrationInProgress()) {
        // The original is only replaced once the migrated copy is complete, so
        // a migration that was cut off starts again from it.
        const QString text = QStringLiteral("Migration was started before but not completed. Migrating again.");
        PF_LOG(text);
        postLoadingInfoNotification(text);
    }

    setStatus(2);
    setMigrationInProgress(true);
    switch (migrate(sourceModel)) {
    case MigrationResult::Migrated:
        storeCoordinator(m_coordinator, false, true, path);
        break;
    case MigrationResult::Failed:
        storeCoordinator(m_coordinator, true, true, path);
        break;
    case MigrationResult::NotReplaced:
        // The original is untouched and the flag stays set: the next start
        // migrates again.
        m_setup.fatalMigrationError();
        return;
    }
    setMigrationInProgress(false);
}

CVLStoreStack::MigrationResult CVLStoreStack::migrate(const ModelRef &sourceModel)
{
    const QString path = persistentStorePath();
    const QString temporaryPath = QDir(m_setup.libraryDirectory).filePath(CVLStoreFiles::kMigrationFileName);

    auto manager = CVLMigrationManager::create(sourceModel, m_model);
    const auto steps = CVLStoreMigration::migrationSteps(*sourceModel, *m_model);
    if (!steps) {
        const QString text = pf::format("Could not create %@ to upgrade database.", QStringLiteral("mapping model"));
        PF_LOG(text);
        postLoadingInfoNotification(text);
        return MigrationResult::Failed;
    }

    // A copy left by an earlier attempt is only ever a partial one.
    QFile::remove(temporaryPath);
    for (const QString &suffix : kCompanionSuffixes)
        QFile::remove(temporaryPath + suffix);
    postLoadingInfoNotification(QStringLiteral("Mapping model..."));
    PF_LOG(pf::format("About to migrate DB Files:%@", QVariant(listOfPersistentStoreFiles())));
    postLoadingInfoNotification(QStringLiteral("About to migrate DB Files"));

    if (m_setup.migrationProgressHandler)
        manager->setProgressHandler(m_setup.migrationProgressHandler);
    const pf::Status migrated = manager->migrateStore(path, temporaryPath, *steps);
    manager->setProgressHandler({});
    if (!migrated) {
        PF_LOG(pf::format("Migration failed: %@", errorText(migrated.error())));
        postLoadingInfoNotification(pf::format("Migration failed: %@", errorText(migrated.error())));
        return MigrationResult::Failed;
    }

    if (pf::Status replaced = pf::StoreMigration::replaceStore(path, temporaryPath); !replaced) {
        const QString text =
            pf::format("Could not rename '%@' over '%@'.", QUrl::fromLocalFile(temporaryPath).toString(),
                       QUrl::fromLocalFile(path).toString());
        PF_LOG(pf::format("Migration Error:%@ %@", text, errorText(replaced.error())));
        return MigrationResult::NotReplaced;
    }
    PF_LOG(pf::format("Loading migrated database storage. DB Files:%@", QVariant(listOfPersistentStoreFiles())));
    postLoadingInfoNotification(QStringLiteral("Loading migrated database storage."));
    return MigrationResult::Migrated;
}

QString CVLStoreStack::moveStoreAside(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName(); // "Sonoverse"
    const QString date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = pf::firstFreePath(
        [&](int n) {
            return info.dir().filePath(n == 0
                                           ? QStringLiteral("%1-%2.%3").arg(stem, date, info.suffix())
                                           : QStringLiteral("%1-%2-%3.%4").arg(stem, date).arg(n).arg(info.suffix()));
        },
        kCompanionSuffixes);
    // The journals first: a journal left behind must never meet the new store.
    QStringList moved;
    auto putBack = [&] {
        // A journal belongs beside its own file: never leave them apart.
        for (const QString &suffix : moved)
            QFile::rename(aside + suffix, path + suffix);
    };
    for (const QString &suffix : kCompanionSuffixes) {
        if (!QFileInfo::exists(path + suffix))
            continue;
        if (!QFile::rename(path + suffix, aside + suffix)) {
            PF_LOG(pf::format("Could not move '%@' aside", path + suffix));
            putBack();
            return {};
        }
        moved << suffix;
    }
    if (!QFile::rename(path, aside)) {
        PF_LOG(pf::format("Could not move '%@' aside", path));
        putBack();
        return {};
    }
    PF_LOG(pf::format("Moved the unusable store aside to '%@'", aside));
    return aside;
}

void CVLStoreStack::storeCoordinator(const std::shared_ptr<pf::PersistentStoreCoordinator> &coordinator,
                                     bool moveStoreAside, bool createNewDatabase, const QString &path,
                                     bool pagesChecked)
{
    if (!coordinator)
        return;
    if (moveStoreAside && QFileInfo::exists(path)) {
        const QString aside = this->moveStoreAside(path);
        if (aside.isEmpty()) {
            // Still in the way: a new store must not be made over it.
            PF_LOG(pf::format("Practyx database creation error: %@",
                              QStringLiteral("the old store could not be moved aside")));
            return;
        }
        m_movedAsidePath = aside;
        postLoadingInfoNotification(pf::format("The unreadable database was kept as %@", QFileInfo(aside).fileName()));
        m_defaults->setBool(true, kMigrationImportLastBackupRequiredKey);
        m_defaults->synchronize();
    }
    pf::StoreOptions options;
    options.journalMode = QStringLiteral("DELETE");
    options.pagesCheckedByCaller = pagesChecked && !moveStoreAside;
    if (pf::Status added = coordinator->addStore(path, options); !added) {
        PF_LOG(pf::format("Practyx database creation error: %@", errorText(added.error())));
        setPagesCheckPending(true);
        return;
    }
    // Only a store opened after its pages were read through (or made new)
    // lets the next opening leave the check out again.
    if (m_pagesChecked || moveStoreAside || !pagesChecked)
        setPagesCheckPending(false);
    if (moveStoreAside || createNewDatabase) {
        m_databaseWasCreated = true;
        PF_LOG(QStringLiteral("Created new Practyx database."));
    }
}

std::shared_ptr<pf::ManagedObjectContext> CVLStoreStack::createPrivateManagedObjectContext()
{
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) {
        PF_LOG(QStringLiteral("Unable to create private persistent store."));
        return nullptr;
    }
    return pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
}

std::shared_ptr<pf::PersistentStoreCoordinator> CVLStoreStack::coreDataManagerPersistentStoreCoordinator()
{
    if (auto coordinator = persistentStoreCoordinator())
        return coordinator;
    PF_LOG(QStringLiteral("No persistent store coordinator!"));
    if (auto coordinator = persistentStoreCoordinator())
        return coordinator;
    PF_LOG(QStringLiteral("Really no persistent store coordinator!"));
    return nullptr;
}
