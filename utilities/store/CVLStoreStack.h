#pragma once
// The store stack of the song library: the data model, the one coordinator
// over "Sonoverse.sqlite" in the library directory, the decision at the first
// access whether the file opens as it is, is migrated from an older model, or
// is made anew, and the contexts handed out over it.
//
// What is on disk is never thrown away: a store that cannot be read or
// migrated is renamed aside with its journal ("Sonoverse-<date>.sqlite") before
// a new one is made; a store written by a model this program does not know
// (a newer version) is left where it is and not opened, so that saving reports
// the failure instead of writing over it. A journal left beside the store is
// rolled back by SQLite, never deleted. A migration writes a temporary file
// and puts it in place with one rename, so a migration cut short is simply
// run again from the untouched original at the next start.
#include "CVLCoreDataManager.h"
#include "CVLDataModel.h"
#include "ManagedObjectContext.h"
#include "Object.h"
#include "UserDefaults.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class CVLStoreStack : public pf::Object, public CVLCoreDataManagerDataSource {
public:
    using ModelRef = std::shared_ptr<const pf::ManagedObjectModel>;

    struct Setup {
        // Where the store lives (the file manager's library directory).
        QString libraryDirectory;
        // Holds the migration flag and the backup offer; none: the standard defaults.
        std::shared_ptr<pf::UserDefaults> defaults;
        // The current model; none: the program's model.
        ModelRef model;
        // The older models whose stores are migrated to the current one; by
        // default every earlier model of the program.
        QList<ModelRef> olderModels = CVLDataModel::olderModels();
        // Told 1 when the opening starts and 2 when a migration starts.
        std::function<void(qint64)> statusHandler;
        // The migration's fraction done, 0 to 1.
        std::function<void(double)> migrationProgressHandler;
        // Called when a migrated file could not take the store's place; by
        // default the program ends (the migration flag stays set, so the next
        // start migrates the untouched original again).
        std::function<void()> fatalMigrationError;
        // Whether the run before this one ended normally. Reading every page
        // of a large store (SQLite's quick_check) is most of an opening, so
        // it is left out when the last run ended normally, no write was cut
        // short (no journal beside the file) and no opening has failed since
        // the last checked one succeeded; none given: every opening checks.
        std::function<bool()> previousRunExitedCleanly;
    };

    static inline const QString kMigrationInProgressKey = QStringLiteral("migrationInProgressKey");
    static inline const QString kMigrationImportLastBackupRequiredKey =
        QStringLiteral("migrationImportLastBackupRequired");
    // Set when an opening failed: the next one reads every page first.
    static inline const QString kStorePagesCheckPendingKey = QStringLiteral("storePagesCheckPending");

    static std::shared_ptr<CVLStoreStack> create(Setup setup);

    [[nodiscard]] const ModelRef &managedObjectModel() const { return m_model; }
    [[nodiscard]] QString libraryDirectory() const { return m_setup.libraryDirectory; }
    [[nodiscard]] QString persistentStorePath() const;
    [[nodiscard]] QUrl persistentStoreURL() const;
    // Names of the entries of the library directory that contain the store's
    // file name (the store and its journals); empty when it cannot be read.
    [[nodiscard]] QStringList listOfPersistentStoreFiles() const;

    // The coordinator; the first call opens the store. Always a coordinator,
    // also when no store could be added to it.
    std::shared_ptr<pf::PersistentStoreCoordinator> persistentStoreCoordinator();

    // The load step: with `moveStoreAside` the file at `path` (and its journals)
    // is renamed aside first and the backup offer is set; then the store is
    // added. `createNewDatabase` marks the store as newly made.
    void storeCoordinator(const std::shared_ptr<pf::PersistentStoreCoordinator> &coordinator, bool moveStoreAside,
                          bool createNewDatabase, const QString &path, bool pagesChecked = false);

    [[nodiscard]] bool migrationInProgress() const;
    void setMigrationInProgress(bool value);

    // A private-queue context over the coordinator; none without one.
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext();
    std::shared_ptr<pf::PersistentStoreCoordinator> coreDataManagerPersistentStoreCoordinator() override;

    // Set when the opening made a new store or migrated one.
    [[nodiscard]] bool databaseWasCreated() const { return m_databaseWasCreated; }
    // Where an unusable store was put aside by this opening; empty when none was.
    [[nodiscard]] QString movedAsideStorePath() const { return m_movedAsidePath; }

private:
    explicit CVLStoreStack(Setup setup);
    enum class MigrationResult { Migrated, Failed, NotReplaced };
    void open();
    [[nodiscard]] bool pagesNeedChecking(const QString &path) const;
    void setPagesCheckPending(bool pending);
    MigrationResult migrate(const ModelRef &sourceModel);
    QString moveStoreAside(const QString &path);
    void setStatus(qint64 status) const;

    Setup m_setup;
    ModelRef m_model;
    std::shared_ptr<pf::UserDefaults> m_defaults;
    std::recursive_mutex m_lock;
    std::shared_ptr<pf::PersistentStoreCoordinator> m_coordinator;
    bool m_opened = false;
    bool m_databaseWasCreated = false;
    bool m_pagesChecked = true;
    QString m_movedAsidePath;
};
