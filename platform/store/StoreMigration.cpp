/*
 * Copies a store written for one model into a new store for another, and puts a finished store in
 * the place of an old one. migrateStore opens both stores, fetches the source objects of every
 * step, creates the destination objects in a first pass and links them in a second, then saves,
 * closes and syncs the new file. The two passes share m_byStep and m_bySource, which record what
 * each source object became; associate() fills them and the relationship pass reads them.
 * Contexts, coordinators and records last for one run and are dropped by finish(). replaceStore is
 * a separate call, made once nothing holds either file open.
 */
#include "StoreMigration.h"

#include "AtomicFile.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pf {

namespace {

// Tells which types copyAttributesByName may convert into one another. Boolean counts as a number,
// so a flag can become an integer; text, dates and binary data need the same type on both sides.
bool isNumber(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Decimal:
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Boolean:
        return true;
    case AttributeType::String:
    case AttributeType::Date:
    case AttributeType::Binary:
        break;
    }
    return false;
}

// The suffixes SQLite gives the files it keeps beside a database: the rollback journal, the
// write-ahead log and its shared memory.
const QStringList kCompanionSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

QStringList companionFiles(const QString &path)
{
    QStringList found;
    for (const QString &suffix : kCompanionSuffixes)
        if (QFileInfo::exists(path + suffix))
            found.append(path + suffix);
    return found;
}

// A nonzero code adds the system's text for it to the message and is kept under "errno"; with 0
// the text stands alone.
Error replaceError(const QString &text, const QString &path, int code = 0)
{
    Error e =
        Error::make(kStoreErrorDomain, StoreErrorReplace,
                    code ? QStringLiteral("%1: %2").arg(text, QString::fromLocal8Bit(std::strerror(code))) : text);
    e.userInfo.insert(kStoreFilePathKey, path);
    if (code)
        e.userInfo.insert(QStringLiteral("errno"), code);
    return e;
}

// The errno of a failed file operation, 0 for none.
int errnoOf(const Status &status)
{
    // Codes of other error domains are not errno values and would get a misleading text from
    // strerror, so they count as 0.
    return !status && status.error().domain == kPOSIXErrorDomain ? int(status.error().code) : 0;
}

} // namespace

const KeyTable &StoreMigration::classKeyTable()
{
    static const KeyTable table =
        KeyTable::extending(Object::classKeyTable()).add(kMigrationProgressKey, &StoreMigration::migrationProgress);
    return table;
}

std::shared_ptr<StoreMigration> StoreMigration::create(std::shared_ptr<const ManagedObjectModel> sourceModel,
                                                       std::shared_ptr<const ManagedObjectModel> destinationModel)
{
    return std::shared_ptr<StoreMigration>(new StoreMigration(std::move(sourceModel), std::move(destinationModel)));
}

StoreMigration::StoreMigration(std::shared_ptr<const ManagedObjectModel> sourceModel,
                               std::shared_ptr<const ManagedObjectModel> destinationModel)
    : m_sourceModel(std::move(sourceModel)), m_destinationModel(std::move(destinationModel))
{
}

StoreMigration::~StoreMigration()
{
    finish();
}

std::shared_ptr<const ManagedObjectModel>
StoreMigration::modelForStoreMetadata(const QList<std::shared_ptr<const ManagedObjectModel>> &models,
                                      const QVariantMap &metadata)
{
    const QString version = metadata.value(kStoreModelVersionKey).toString();
    // An empty version is refused first, or it would match a model whose hash is empty too.
    // Otherwise the first model in list order with the same hash is taken.
    if (version.isEmpty())
        return nullptr;
    for (const auto &model : models)
        if (model && model->versionHash() == version)
            return model;
    return nullptr;
}

// Pairs entities by equal names. With Book and Author in the source, Author and Genre in the
// destination, the steps are "BookTo", "AuthorToAuthor" and "ToGenre". "BookTo" has no destination
// entity, so its objects are fetched but not copied by default; "ToGenre" has no source entity, so
// it has no objects to go through.
QList<EntityMigrationStep> StoreMigration::stepsMatchingEntityNames(const ManagedObjectModel &source,
                                                                    const ManagedObjectModel &destination)
{
    QList<EntityMigrationStep> steps;
    for (const EntityDescription *entity : source.entities()) {
        EntityMigrationStep step;
        step.sourceEntity = entity->name();
        if (destination.entity(entity->name()))
            step.destinationEntity = entity->name();
        step.name = QStringLiteral("%1To%2").arg(step.sourceEntity, step.destinationEntity);
        steps.append(step);
    }
    for (const EntityDescription *entity : destination.entities()) {
        if (source.entity(entity->name()))
            continue;
        EntityMigrationStep step;
        step.destinationEntity = entity->name();
        step.name = QStringLiteral("To%1").arg(entity->name());
        steps.append(step);
    }
    return steps;
}

Status StoreMigration::migrateStore(const QString &sourcePath, const QString &destinationPath,
                                    const QList<EntityMigrationStep> &steps)
{
    // The source context exists only while a migration runs, so it serves as the running flag.
    // This also stops a step's callback from starting a second migration on the same object.
    if (m_sourceContext)
        return Error::make(kStoreErrorDomain, StoreErrorMigration, QStringLiteral("A migration is already running"));
    // The destination must not exist yet, because every failure further down deletes the file at
    // that path. Comparing the absolute paths also catches one file named in two ways, such as
    // relative and absolute.
    if (QFileInfo(destinationPath).absoluteFilePath() == QFileInfo(sourcePath).absoluteFilePath() ||
        QFileInfo::exists(destinationPath)) {
        Error e = Error::make(kStoreErrorDomain, StoreErrorDestinationExists,
                              QStringLiteral("The migration's new store \"%1\" already exists").arg(destinationPath));
        e.userInfo.insert(kStoreFilePathKey, destinationPath);
        return e;
    }
    // The source's metadata is read before anything opens it: a file of
    // another model, a newer one or no store at all is refused here.
    auto metadata = PersistentStoreCoordinator::metadataForStore(sourcePath);
    if (!metadata)
        return metadata.error();
    m_sourceCoordinator = PersistentStoreCoordinator::create(m_sourceModel);
    if (!m_sourceCoordinator->isCompatibleWithStoreMetadata(*metadata)) {
        // The coordinator already exists here, so each early return from now on goes through
        // finish(); otherwise it would linger until the next run.
        finish();
        Error e = Error::make(
            kStoreErrorDomain, StoreErrorIncompatibleModel,
            QStringLiteral("The store \"%1\" was not written for the migration's source model").arg(sourcePath));
        e.userInfo.insert(kStoreFilePathKey, sourcePath);
        return e;
    }
    StoreOptions readOnly;
    readOnly.readOnly = true;
    if (Status s = m_sourceCoordinator->addStore(sourcePath, readOnly); !s) {
        finish();
        return s;
    }
    m_destinationCoordinator = PersistentStoreCoordinator::create(m_destinationModel);
    if (Status s = m_destinationCoordinator->addStore(destinationPath); !s) {
        finish();
        // It did not exist a moment ago: whatever is there was made here.
        QFile::remove(destinationPath);
        QFile::remove(destinationPath + QStringLiteral("-journal"));
        return s;
    }
    using Type = ManagedObjectContext::ConcurrencyType;
    m_sourceContext = ManagedObjectContext::create(Type::PrivateQueue, m_sourceCoordinator);
    m_destinationContext = ManagedObjectContext::create(Type::PrivateQueue, m_destinationCoordinator);
    // The records and counters start afresh for this run. A total of 1 keeps the fraction defined
    // until run() has counted the objects.
    m_byStep.clear();
    m_bySource.clear();
    m_unitsDone = 0;
    m_unitsTotal = 1;
    setProgress(0);

    Status result = run(steps);
    // Both stores are closed before the file is synced, or deleted after a failure, so that this
    // migration no longer has it open.
    finish();
    if (result) {
        if (Status synced = syncToDisk(destinationPath); !synced)
            result = replaceError(QStringLiteral("Cannot write the migrated store to disk"), destinationPath,
                                  errnoOf(synced));
    }
    if (!result) {
        // Only the file this call made goes; the source was never written.
        QFile::remove(destinationPath);
        QFile::remove(destinationPath + QStringLiteral("-journal"));
        PF_LOG(QStringLiteral("Migration of \"%1\" failed: %2").arg(sourcePath, result.error().description()));
        return result;
    }
    // Reported only once the new file is saved, closed and on disk; a failed run does not reach 1.
    setProgress(1);
    return {};
}

namespace {

// The cause is flattened into a map because userInfo holds variants; its domain, code and userInfo
// stay readable under kUnderlyingErrorKey.
Error stepError(const EntityMigrationStep &step, const Error &cause)
{
    Error e = Error::make(kStoreErrorDomain, StoreErrorMigration,
                          QStringLiteral("Migration step %1 failed: %2").arg(step.name, cause.localizedDescription()));
    e.userInfo.insert(kMigrationStepKey, step.name);
    e.userInfo.insert(kUnderlyingErrorKey, QVariantMap{{QStringLiteral("domain"), cause.domain},
                                                       {QStringLiteral("code"), cause.code},
                                                       {QStringLiteral("userInfo"), cause.userInfo}});
    return e;
}

} // namespace

// Checks the destination entities and fetches all source objects before the first object is
// created, so an unknown entity or a failing fetch ends the run early.
Status StoreMigration::fetchSources(const QList<EntityMigrationStep> &steps, QList<QList<ManagedObjectRef>> &sources)
{
    for (const EntityMigrationStep &step : steps) {
        if (!step.destinationEntity.isEmpty() && !m_destinationModel->entity(step.destinationEntity))
            return stepError(step, Error::make(kStoreErrorDomain, StoreErrorInvalidModel,
                                               QStringLiteral("No entity named \"%1\"").arg(step.destinationEntity)));
        if (step.sourceEntity.isEmpty()) {
            // An empty list keeps sources[i] in line with steps[i], which run() relies on.
            sources.append(QList<ManagedObjectRef>());
            continue;
        }
        FetchRequest request;
        request.entityName = step.sourceEntity;
        request.predicate = step.sourcePredicate;
        auto fetched = m_sourceContext->executeFetchRequest(request);
        if (!fetched)
            return stepError(step, fetched.error());
        sources.append(*fetched);
    }
    return {};
}

Status StoreMigration::createInstances(const EntityMigrationStep &step, const QList<ManagedObjectRef> &sources)
{
    for (const ManagedObjectRef &source : sources) {
        Status s;
        // A step's own function takes the place of the copy by name. It has to call associate()
        // for what it creates, or the relationship pass will not find those objects. A step with
        // neither a function nor a destination entity creates nothing, yet its objects still count
        // as progress.
        if (step.createDestinationInstances)
            s = step.createDestinationInstances(*this, step, source);
        else if (!step.destinationEntity.isEmpty())
            s = createDestinationInstancesByName(step, source);
        if (!s)
            return stepError(step, s.error());
        advance(1);
    }
    return {};
}

Status StoreMigration::createRelationships(const EntityMigrationStep &step, const QList<ManagedObjectRef> &sources)
{
    // Looked up by step name, so steps that share a name also share their records. This is a copy:
    // objects associated during this pass do not show up in it.
    const auto made = m_byStep.value(step.name);
    for (const ManagedObjectRef &source : sources) {
        // Empty when the first pass made nothing for this object. A step's own function is still
        // called then, with an empty list.
        const QList<ManagedObjectRef> destinations = made.value(source->objectID());
        Status s;
        if (step.createRelationships) {
            s = step.createRelationships(*this, step, source, destinations);
        } else {
            for (const ManagedObjectRef &destination : destinations)
                if (s = copyRelationshipsByName(source, destination); !s)
                    break;
        }
        if (!s)
            return stepError(step, s.error());
        advance(1);
    }
    return {};
}

Status StoreMigration::run(const QList<EntityMigrationStep> &steps)
{
    QList<QList<ManagedObjectRef>> sources;
    if (Status s = fetchSources(steps, sources); !s)
        return s;
    // Every source object counts once in each pass; the save weighs a
    // quarter of a pass, so that the fraction keeps moving while it runs.
    qint64 objects = 0;
    for (const auto &list : std::as_const(sources))
        objects += list.size();
    // With 100 objects the total is 225: the first pass ends at 100/225, about 0.44, the second at
    // 200/225, about 0.89, and the save covers the rest. Without objects the total is 1, so
    // advance() does not divide by zero. An object fetched by two steps counts for both.
    m_unitsTotal = 2 * objects + std::max<qint64>(1, objects / 4);

    for (qsizetype i = 0; i < steps.size(); ++i)
        if (Status s = createInstances(steps[i], sources[i]); !s)
            return s;
    // Starts only after every step has created its objects, since a relationship may lead to an
    // object that a later step makes.
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (Status s = createRelationships(steps[i], sources[i]); !s)
            return s;
    return m_destinationContext->save();
}

// Can be called at any point, even when only one coordinator was made or nothing ran, because each
// coordinator is tested before its store is removed. Afterwards the lookups find nothing and a new
// migration may start.
void StoreMigration::finish()
{
    // Contexts first: their objects refer to the coordinators' files.
    m_byStep.clear();
    m_bySource.clear();
    m_sourceContext.reset();
    m_destinationContext.reset();
    if (m_sourceCoordinator)
        m_sourceCoordinator->removeStore();
    if (m_destinationCoordinator)
        m_destinationCoordinator->removeStore();
    m_sourceCoordinator.reset();
    m_destinationCoordinator.reset();
}

void StoreMigration::advance(qint64 units)
{
    // With 1000 objects the total is 2250 and one unit about 0.00044, so two units stay below the
    // threshold and the third is reported.
    m_unitsDone += units;
    const double fraction = std::min(1.0, double(m_unitsDone) / double(m_unitsTotal));
    // Observers hear of steps of a thousandth at most; 1 waits for the save.
    if (fraction - m_progress >= 0.001 && fraction < 1.0)
        setProgress(fraction);
}

void StoreMigration::setProgress(double value)
{
    // Observers of the key are told before the handler is called.
    changeValue(kMigrationProgressKey, m_progress, value);
    if (m_progressHandler)
        m_progressHandler(value);
}

// Files the pair under the step's name and also under the source object alone, which lets one
// lookup ask for a given step and the other search across all steps. One source may have several
// destinations; they keep the order in which they were added.
void StoreMigration::associate(const EntityMigrationStep &step, const ManagedObjectRef &source,
                               const ManagedObjectRef &destination)
{
    if (!source || !destination)
        return;
    m_byStep[step.name][source->objectID()].append(destination);
    m_bySource[source->objectID()].append(destination);
}

// The result follows the order of `sources`, each with all its destinations from this step. Null
// sources are skipped, an unknown step gives an empty list, and duplicates stay in.
QList<ManagedObjectRef> StoreMigration::destinationInstances(const QString &stepName,
                                                             const QList<ManagedObjectRef> &sources) const
{
    QList<ManagedObjectRef> out;
    const auto step = m_byStep.find(stepName);
    if (step == m_byStep.end())
        return out;
    for (const ManagedObjectRef &source : sources)
        if (source)
            out += step->value(source->objectID());
    return out;
}

QList<ManagedObjectRef> StoreMigration::destinationInstancesOfEntity(const QString &entity,
                                                                     const QList<ManagedObjectRef> &sources) const
{
    QList<ManagedObjectRef> out;
    for (const ManagedObjectRef &source : sources) {
        if (!source)
            continue;
        // Two sources may have been merged into one destination, so an object already in the list
        // is not added again.
        for (const ManagedObjectRef &made : m_bySource.value(source->objectID()))
            if (made->entity().name() == entity && !out.contains(made))
                out.append(made);
    }
    return out;
}

Status StoreMigration::createDestinationInstancesByName(const EntityMigrationStep &step, const ManagedObjectRef &source)
{
    // The context exists only during migrateStore, so a call from outside a run ends here.
    if (!m_destinationContext)
        return Error::make(kStoreErrorDomain, StoreErrorMigration, QStringLiteral("No migration is running"));
    ManagedObjectRef destination = m_destinationContext->insertNewObjectForEntityForName(step.destinationEntity);
    if (!destination)
        return Error::make(kStoreErrorDomain, StoreErrorInvalidModel,
                           QStringLiteral("No entity named \"%1\"").arg(step.destinationEntity));
    // Associated only after the attributes are copied, so a failed copy leaves no record of a
    // half-filled object.
    if (Status s = copyAttributesByName(source, destination); !s)
        return s;
    associate(step, source, destination);
    return {};
}

Status StoreMigration::copyAttributesByName(const ManagedObjectRef &source, const ManagedObjectRef &destination) const
{
    if (!source || !destination)
        return {};
    const EntityDescription &from = source->entity();
    for (const AttributeDescription &d : destination->entity().attributes()) {
        const AttributeDescription *s = from.attribute(d.name);
        // Goes by the destination's attributes: one that the source lacks, or that is transient on
        // either side, keeps what the new object was given on insertion.
        if (!s || d.transient || s->transient)
            continue;
        if (s->type != d.type && !(isNumber(s->type) && isNumber(d.type)))
            continue;
        QVariant value = source->primitiveValueForKey(d.name);
        // A value that does not fit the destination's type is left out and does not fail the step.
        if (!d.coerce(value))
            continue;
        if (Status st = destination->setPrimitiveValueForKey(d.name, value); !st)
            return st;
    }
    return {};
}

Status StoreMigration::copyRelationshipsByName(const ManagedObjectRef &source, const ManagedObjectRef &destination)
{
    if (!source || !destination)
        return {};
    const EntityDescription &from = source->entity();
    for (const RelationshipDescription &d : destination->entity().relationships()) {
        const RelationshipDescription *s = from.relationship(d.name);
        // Both sides must name the same destination entity. A relationship whose entity was
        // renamed is passed over and needs the step's own createRelationships.
        if (!s || s->destinationEntity != d.destinationEntity)
            continue;
        // An empty to-one relationship gives a list holding one null reference, which
        // destinationInstancesOfEntity skips.
        const QList<ManagedObjectRef> related =
            s->toMany ? source->objectsForKey(s->name) : QList<ManagedObjectRef>{source->objectForKey(s->name)};
        // Finds the new counterparts by source object, whichever step made them. Related objects
        // that no step carried over simply drop out.
        const QList<ManagedObjectRef> targets = destinationInstancesOfEntity(d.destinationEntity, related);
        Status st;
        if (!d.toMany) {
            // Several candidates for a to-one relationship come down to the first. With none,
            // value(0) is a null reference that clears whatever the destination holds; if it holds
            // nothing, the write is skipped.
            if (!targets.isEmpty() || destination->objectForKey(d.name))
                st = destination->setObjectForKey(d.name, targets.value(0));
        } else {
            // The whole list at once, so that an ordered relationship ends in
            // the source's order whatever its inverse added before.
            QVariantList list;
            for (const ManagedObjectRef &t : targets)
                list.append(toVariant(t));
            st = destination->setValueForKey(d.name, list);
        }
        if (!st)
            return st;
    }
    return {};
}

// Every check comes before the swap, so a refusal leaves the old store under its name. Both files
// have to be closed first, since a companion file that remains counts as a sign of use.
Status StoreMigration::replaceStore(const QString &storePath, const QString &replacementPath)
{
    if (QFileInfo(storePath).absoluteFilePath() == QFileInfo(replacementPath).absoluteFilePath())
        return replaceError(QStringLiteral("A store cannot replace itself"), storePath);
    // Only the success of the read matters here: a replacement that cannot be read as a store is
    // refused while the old one is still in place.
    auto metadata = PersistentStoreCoordinator::metadataForStore(replacementPath);
    if (!metadata)
        return metadata.error();
    // Only the main file is moved, so changes still sitting in a journal or write-ahead log beside
    // it would be left behind.
    if (!companionFiles(replacementPath).isEmpty())
        return replaceError(QStringLiteral("The new store \"%1\" is still in use").arg(replacementPath),
                            replacementPath);
    if (QFileInfo::exists(storePath)) {
        // A journal of the old file must not meet the new one: it would be
        // applied to pages it was never written for.
        if (!companionFiles(storePath).isEmpty())
            // Opened only so that SQLite folds its journal back in; what is left is checked below.
            (void)PersistentStoreCoordinator::metadataForStore(storePath);
        // Looked up afresh, because the open above may have removed them. Whatever remains is
        // taken to mean that another connection holds the store, and its names go into the error.
        if (const QStringList left = companionFiles(storePath); !left.isEmpty())
            return replaceError(
                QStringLiteral("The store \"%1\" is in use (%2)").arg(storePath, left.join(QStringLiteral(", "))),
                storePath);
    }
    // Forced to disk before it takes the store's name, and the name after.
    if (Status replaced = replaceFileDurably(storePath, replacementPath); !replaced)
        return replaceError(QStringLiteral("Could not put \"%1\" in place of \"%2\"").arg(replacementPath, storePath),
                            storePath, errnoOf(replaced));
    return {};
}

} // namespace pf
