#pragma once
// Moving a store written for an older model to the current one. The old file
// is opened read-only with the model it was written for; its objects are
// copied, step by step, into a new file beside it through two contexts; the
// new file then takes the old one's place in a single rename. Until that
// rename the old file is only read.
#include "ManagedObjectContext.h"

#include <functional>

namespace pf {

class StoreMigration;

inline const QString kMigrationStepKey = QStringLiteral("migrationStep");

// One step of a migration: which source objects become objects of which entity.
struct EntityMigrationStep {
    QString name;              // names the step for destinationInstances()
    QString sourceEntity;      // empty: the step reads no source objects
    QString destinationEntity; // empty: the source objects are left behind
    Predicate sourcePredicate; // the null predicate keeps every source object

    using CreateDestinations =
        std::function<Status(StoreMigration &, const EntityMigrationStep &, const ManagedObjectRef &source)>;
    using CreateRelationships =
        std::function<Status(StoreMigration &, const EntityMigrationStep &, const ManagedObjectRef &source,
                             const QList<ManagedObjectRef> &destinations)>;
    // First pass, once per source object. Unset: createDestinationInstancesByName.
    CreateDestinations createDestinationInstances;
    // Second pass, after the first pass of every step, once per source object
    // with the objects associated with it in this step. Unset:
    // copyRelationshipsByName for each of them.
    CreateRelationships createRelationships;
};

// Observable key: the fraction done, 0 to 1 (double).
inline const QString kMigrationProgressKey = QStringLiteral("migrationProgress");

class StoreMigration : public Object {
    PF_KEY_TABLE
public:
    static std::shared_ptr<StoreMigration> create(std::shared_ptr<const ManagedObjectModel> sourceModel,
                                                  std::shared_ptr<const ManagedObjectModel> destinationModel);
    ~StoreMigration() override;

    // The model among `models` that a store with this metadata was written for.
    static std::shared_ptr<const ManagedObjectModel>
    modelForStoreMetadata(const QList<std::shared_ptr<const ManagedObjectModel>> &models, const QVariantMap &metadata);

    // One step per source entity, to the destination entity of the same name
    // (or to nothing); then one step without source per destination entity
    // that is new. Steps are named "<source>To<destination>".
    static QList<EntityMigrationStep> stepsMatchingEntityNames(const ManagedObjectModel &source,
                                                               const ManagedObjectModel &destination);

    // Copies the store at `sourcePath` (written for the source model) into a
    // new store at `destinationPath` (for the destination model): the first
    // pass of every step, then the second, then one save. The source is
    // refused unless its metadata names the source model; the destination
    // must not exist. On failure the destination file this call made is
    // removed again and the source is as it was. Runs on the calling thread.
    Status migrateStore(const QString &sourcePath, const QString &destinationPath,
                        const QList<EntityMigrationStep> &steps);

    [[nodiscard]] const std::shared_ptr<const ManagedObjectModel> &sourceModel() const { return m_sourceModel; }
    [[nodiscard]] const std::shared_ptr<const ManagedObjectModel> &destinationModel() const
    {
        return m_destinationModel;
    }

    // While migrateStore runs (for the steps' hooks): the contexts over the
    // two files.
    [[nodiscard]] const std::shared_ptr<ManagedObjectContext> &sourceContext() const { return m_sourceContext; }
    [[nodiscard]] const std::shared_ptr<ManagedObjectContext> &destinationContext() const
    {
        return m_destinationContext;
    }

    // Records that `destination` was made from `source` in `step`. A subclass
    // may extend it (it runs for every object the first pass makes).
    virtual void associate(const EntityMigrationStep &step, const ManagedObjectRef &source,
                           const ManagedObjectRef &destination);
    // The objects made from `sources` in the named step, in the order made.
    [[nodiscard]] QList<ManagedObjectRef> destinationInstances(const QString &stepName,
                                                               const QList<ManagedObjectRef> &sources) const;
    // The objects of `entity` made from `sources` in any step.
    QList<ManagedObjectRef> destinationInstancesOfEntity(const QString &entity,
                                                         const QList<ManagedObjectRef> &sources) const;

    // The default work of a step, for hooks that add to it.
    // A new destination object with copyAttributesByName, associated with the source.
    Status createDestinationInstancesByName(const EntityMigrationStep &step, const ManagedObjectRef &source);
    // Attributes of the same name whose types match (or are both numbers, the
    // value changing its kind); the others keep the destination's default.
    [[nodiscard]] Status copyAttributesByName(const ManagedObjectRef &source,
                                              const ManagedObjectRef &destination) const;
    // Relationships of the same name that lead to entities of the same name:
    // the destination gets the objects made from the source's related ones,
    // in their order.
    Status copyRelationshipsByName(const ManagedObjectRef &source, const ManagedObjectRef &destination);

    // The fraction done (0 to 1; 1 only once the copy is saved). Observable
    // under kMigrationProgressKey; the handler is called with each new value.
    [[nodiscard]] double migrationProgress() const { return m_progress; }
    void setProgressHandler(std::function<void(double)> handler) { m_progressHandler = std::move(handler); }

    // Puts the store at `replacementPath` in the place of the one at
    // `storePath` with one rename, after writing the replacement to disk. The
    // replacement must be a complete, readable store. An interrupted write of
    // the old store is rolled back first, so that no journal of the old file
    // is left to be applied to the new one; a store that still has companion
    // files (in use elsewhere) is refused. On failure both files stay as they were.
    static Status replaceStore(const QString &storePath, const QString &replacementPath);

protected:
    StoreMigration(std::shared_ptr<const ManagedObjectModel> sourceModel,
                   std::shared_ptr<const ManagedObjectModel> destinationModel);

private:
    Status run(const QList<EntityMigrationStep> &steps);
    // The passes of a run: the source objects of each step, then each step's
    // new objects, then their relationships.
    Status fetchSources(const QList<EntityMigrationStep> &steps, QList<QList<ManagedObjectRef>> &sources);
    Status createInstances(const EntityMigrationStep &step, const QList<ManagedObjectRef> &sources);
    Status createRelationships(const EntityMigrationStep &step, const QList<ManagedObjectRef> &sources);
    void advance(qint64 units);
    void setProgress(double value);
    void finish();

    std::shared_ptr<const ManagedObjectModel> m_sourceModel;
    std::shared_ptr<const ManagedObjectModel> m_destinationModel;
    std::shared_ptr<PersistentStoreCoordinator> m_sourceCoordinator;
    std::shared_ptr<PersistentStoreCoordinator> m_destinationCoordinator;
    std::shared_ptr<ManagedObjectContext> m_sourceContext;
    std::shared_ptr<ManagedObjectContext> m_destinationContext;
    // Destination objects by source object, per step and for all steps.
    QHash<QString, QHash<ManagedObjectID, QList<ManagedObjectRef>>> m_byStep;
    QHash<ManagedObjectID, QList<ManagedObjectRef>> m_bySource;
    double m_progress = 0;
    qint64 m_unitsDone = 0;
    qint64 m_unitsTotal = 1;
    std::function<void(double)> m_progressHandler;
};

} // namespace pf
