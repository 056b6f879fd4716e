#include "CVLStoreMigration.h"

#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"

using namespace pf;

namespace {

const QString kSong = QStringLiteral("CVLMediaItemLocalData");
const QString kMark = QStringLiteral("CVLAudioMark");
const QString kConfig = QStringLiteral("CVLConfigData");
const QString kParams = QStringLiteral("CVLPlaybackParams");
const QString kEqualizer = QStringLiteral("CVLEqualizerData");
const QString kBand = QStringLiteral("CVLEqualizerFilterData");
const QString kMarkLabel = QStringLiteral("CVLAudioMarkLabel");
const QString kEffect = QStringLiteral("CVLModelEffect");
const QString kPreset = QStringLiteral("CVLModelPractyxPreset");
// An effect's links to the presets that enable it (music side, input side).
const QStringList kEffectPresetLinks = {QStringLiteral("presetMedia"), QStringLiteral("presetInput")};

Error stepError(const QString &text)
{
    return Error::make(kStoreErrorDomain, StoreErrorMigration, text);
}

// The default relationship pass of a step, for hooks that add to it.
Status copyRelationships(StoreMigration &migration, const ManagedObjectRef &source,
                         const QList<ManagedObjectRef> &destinations)
{
    for (const ManagedObjectRef &destination : destinations)
        if (Status s = migration.copyRelationshipsByName(source, destination); !s)
            return s;
    return {};
}

EntityMigrationStep *findStep(QList<EntityMigrationStep> &steps, const QString &name)
{
    for (EntityMigrationStep &step : steps)
        if (step.name == name)
            return &step;
    return nullptr;
}

// Inserts a bypassed equalizer under `key` of the song when it has none.
Status ensureEqualizer(StoreMigration &migration, const ManagedObjectRef &song, const QString &key)
{
    if (song->objectForKey(key))
        return {};
    ManagedObjectRef equalizer = migration.destinationContext()->insertNewObjectForEntityForName(kEqualizer);
    if (!equalizer)
        return stepError(QStringLiteral("Could not make the %1 of a song").arg(key));
    if (Status s = equalizer->setPrimitiveValueForKey(QStringLiteral("bypass"), true); !s)
        return s;
    return song->setObjectForKey(key, equalizer);
}

} // namespace

std::shared_ptr<CVLMigrationManager>
CVLMigrationManager::create(std::shared_ptr<const ManagedObjectModel> sourceModel,
                            std::shared_ptr<const ManagedObjectModel> destinationModel)
{
    return std::shared_ptr<CVLMigrationManager>(
        new CVLMigrationManager(std::move(sourceModel), std::move(destinationModel)));
}

void CVLMigrationManager::associate(const EntityMigrationStep &step, const ManagedObjectRef &source,
                                    const ManagedObjectRef &destination)
{
    StoreMigration::associate(step, source, destination);
    if (!destination)
        return;
    for (const AttributeDescription &a : destination->entity().attributes()) {
        if (a.optional || a.transient || destination->primitiveValueForKey(a.name).isValid())
            continue;
        CVLStoredValues::setPrimitive(*destination, a.name, a.defaultValue);
    }
}

namespace {

using CopyPairs = QList<QPair<QString, QString>>; // destination key, source key

// Copies the attributes the source has to the destination's, converted to
// their type; a value that does not convert is left out.
Status copyRenamedAttributes(const ManagedObjectRef &source, const ManagedObjectRef &destination,
                             const CopyPairs &copies)
{
    for (const auto &[to, from] : copies) {
        if (!source->entity().attribute(from))
            continue;
        QVariant value = source->primitiveValueForKey(from);
        const AttributeDescription *a = destination->entity().attribute(to);
        if (a && a->coerce(value))
            if (Status s = destination->setPrimitiveValueForKey(to, value); !s)
                return s;
    }
    return {};
}

// The oldest shape: the song's own equalizer values become an equalizer of
// their own; its bands follow through the relationship of the same name.
EntityMigrationStep songToEqualizerStep(const QString &name)
{
    EntityMigrationStep step;
    step.name = name;
    step.sourceEntity = kSong;
    step.destinationEntity = kEqualizer;
    step.createDestinationInstances = [](StoreMigration &migration, const EntityMigrationStep &self,
                                         const ManagedObjectRef &source) -> Status {
        ManagedObjectRef equalizer =
            migration.destinationContext()->insertNewObjectForEntityForName(self.destinationEntity);
        if (!equalizer)
            return stepError(QStringLiteral("No equalizer entity"));
        static const CopyPairs copies = {
            {QStringLiteral("bypass"), QStringLiteral("equalizerBypassed")},
            {QStringLiteral("presetMatches"), QStringLiteral("equalizerPresetMatches")},
            {QStringLiteral("presetBasis"), QStringLiteral("equalizerPresetBasis")},
        };
        if (Status s = copyRenamedAttributes(source, equalizer, copies); !s)
            return s;
        migration.associate(self, source, equalizer);
        return {};
    };
    return step;
}

// Before parameter sets: the song's file gain and pan become its parameters.
EntityMigrationStep songToParamsStep(const QString &name)
{
    EntityMigrationStep step;
    step.name = name;
    step.sourceEntity = kSong;
    step.destinationEntity = kParams;
    step.createDestinationInstances = [](StoreMigration &migration, const EntityMigrationStep &self,
                                         const ManagedObjectRef &source) -> Status {
        if (Status s = migration.createDestinationInstancesByName(self, source); !s)
            return s;
        const ManagedObjectRef params = migration.destinationInstances(self.name, {source}).value(0);
        if (!params)
            return stepError(QStringLiteral("Couldn't create entity mapping between MILD and PlaybackParams"));
        static const CopyPairs copies = {
            {QStringLiteral("fileGain"), QStringLiteral("audioFileGain")},
            {QStringLiteral("filePan"), QStringLiteral("audioFilePan")},
        };
        return copyRenamedAttributes(source, params, copies);
    };
    // Its relationships are the song's to set.
    step.createRelationships = [](StoreMigration &, const EntityMigrationStep &, const ManagedObjectRef &,
                                  const QList<ManagedObjectRef> &) -> Status { return {}; };
    return step;
}

// What the song's own relationship pass adds: the equalizer and parameters
// split off it, and the parts a song of the current shape always has.
struct SongRelationshipFill {
    QString songToEqualizer; // empty: no equalizer was split off
    QString songToParams;    // empty: no parameters were split off
    bool fillIn = false;     // add the Segue parameters and equalizers it lacks
};

Status fillInSong(StoreMigration &migration, const SongRelationshipFill &fill, const ManagedObjectRef &source,
                  const ManagedObjectRef &destination)
{
    if (!fill.songToEqualizer.isEmpty())
        if (ManagedObjectRef eq = migration.destinationInstances(fill.songToEqualizer, {source}).value(0))
            if (Status s = destination->setObjectForKey(QStringLiteral("playbackEQ"), eq); !s)
                return s;
    if (!fill.fillIn)
        return {};
    if (!fill.songToParams.isEmpty())
        if (ManagedObjectRef params = migration.destinationInstances(fill.songToParams, {source}).value(0))
            if (Status s = destination->setObjectForKey(QStringLiteral("playbackParams"), params); !s)
                return s;
    if (!destination->objectForKey(QStringLiteral("segueParams"))) {
        ManagedObjectRef segue = migration.destinationContext()->insertNewObjectForEntityForName(kParams);
        if (!segue)
            return stepError(QStringLiteral("Could not make the Segue parameters of a song"));
        if (Status s = destination->setObjectForKey(QStringLiteral("segueParams"), segue); !s)
            return s;
    }
    if (Status s = ensureEqualizer(migration, destination, QStringLiteral("playbackEQ")); !s)
        return s;
    return ensureEqualizer(migration, destination, QStringLiteral("lineEQ"));
}

// Marks from before mark types get one (a loop when they have a loop time),
// and each a change set of its own.
void fillInMarks(EntityMigrationStep &mark)
{
    mark.createDestinationInstances = [](StoreMigration &migration, const EntityMigrationStep &self,
                                         const ManagedObjectRef &source) -> Status {
        if (Status s = migration.createDestinationInstancesByName(self, source); !s)
            return s;
        const ManagedObjectRef made = migration.destinationInstances(self.name, {source}).value(0);
        if (!made)
            return stepError(QStringLiteral("No mark was made"));
        const QString type = QStringLiteral("audioMarkType");
        if (made->primitiveValueForKey(type).toLongLong() == 0) {
            const bool loop = made->primitiveValueForKey(QStringLiteral("loopTime")).isValid();
            if (Status s = made->setPrimitiveValueForKey(type, qint64(loop ? 1 : 2)); !s)
                return s;
        }
        return {};
    };
    mark.createRelationships = [](StoreMigration &migration, const EntityMigrationStep &,
                                  const ManagedObjectRef &source,
                                  const QList<ManagedObjectRef> &destinations) -> Status {
        if (Status s = copyRelationships(migration, source, destinations); !s)
            return s;
        const QString key = QStringLiteral("changePlaybackParams");
        for (const ManagedObjectRef &made : destinations) {
            if (made->objectForKey(key))
                continue;
            // A mark's change set starts from the built-in parameter
            // defaults, never from a configuration's: the store is still
            // being opened.
            auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(
                migration.destinationContext()->insertNewObjectForEntityForName(kParams));
            if (!params)
                return stepError(QStringLiteral("Could not make the change parameters of a mark"));
            for (int type = CVLPlaybackParamTypeTempo; type < CVLPlaybackParamTypeNone; ++type)
                CVLStoredValues::setValue(*params, CVLPlaybackParams::keyFromPlaybackParamType(type),
                                          CVLPlaybackParams::builtInDefaultValueForType(type));
            if (Status s = made->setObjectForKey(key, params); !s)
                return s;
        }
        return {};
    };
}

// Every configuration lists every song, and its step runs last, so that no
// song's own relationship pass takes one out of the list again.
void fillInConfigurations(QList<EntityMigrationStep> &steps, EntityMigrationStep &config)
{
    config.createRelationships = [](StoreMigration &migration, const EntityMigrationStep &,
                                    const ManagedObjectRef &source,
                                    const QList<ManagedObjectRef> &destinations) -> Status {
        if (Status s = copyRelationships(migration, source, destinations); !s)
            return s;
        auto songs = migration.destinationContext()->executeFetchRequest({kSong, {}, {}, 0});
        if (!songs)
            return songs.error();
        const QString key = QStringLiteral("mediaItems");
        for (const ManagedObjectRef &made : destinations) {
            const QList<ManagedObjectRef> listed = made->objectsForKey(key);
            for (const ManagedObjectRef &song : *songs)
                if (!listed.contains(song))
                    if (Status s = made->addObjectForKey(key, song); !s)
                        return s;
        }
        return {};
    };
    EntityMigrationStep moved = config;
    steps.removeIf([&](const EntityMigrationStep &step) { return step.name == moved.name; });
    steps.append(moved);
}

// Whether the source links an effect to a single preset per side where the
// destination keeps a set of presets.
bool onePresetPerEffect(const ManagedObjectModel &source, const ManagedObjectModel &destination)
{
    const EntityDescription *from = source.entity(kEffect);
    const EntityDescription *to = destination.entity(kEffect);
    if (!from || !to)
        return false;
    for (const QString &key : kEffectPresetLinks) {
        const RelationshipDescription *s = from->relationship(key);
        const RelationshipDescription *d = to->relationship(key);
        if (s && d && !s->toMany && d->toMany)
            return true;
    }
    return false;
}

// An effect's single preset on each side becomes that preset's membership of
// the effect in the new sets; memberships the preset's own pass made stay.
void presetLinksBecomeMemberships(EntityMigrationStep &effect)
{
    effect.createRelationships = [](StoreMigration &migration, const EntityMigrationStep &,
                                    const ManagedObjectRef &source,
                                    const QList<ManagedObjectRef> &destinations) -> Status {
        if (Status s = copyRelationships(migration, source, destinations); !s)
            return s;
        for (const QString &key : kEffectPresetLinks) {
            const RelationshipDescription *link = source->entity().relationship(key);
            if (!link || link->toMany)
                continue;
            const ManagedObjectRef made =
                migration.destinationInstancesOfEntity(kPreset, {source->objectForKey(key)}).value(0);
            if (!made)
                continue;
            for (const ManagedObjectRef &destination : destinations)
                if (!destination->objectsForKey(key).contains(made))
                    if (Status s = destination->addObjectForKey(key, made); !s)
                        return s;
        }
        return {};
    };
}

} // namespace

namespace CVLStoreMigration {

QString entityMappingNameFromEntity(const QString &source, const QString &destination)
{
    return QStringLiteral("%1To%2").arg(source, destination);
}

QString entityMappingNameForEntityCopyByName(const QString &entity)
{
    return entityMappingNameFromEntity(entity, entity);
}

std::optional<QList<EntityMigrationStep>> migrationSteps(const ManagedObjectModel &source,
                                                         const ManagedObjectModel &destination)
{
    const bool hasBands = source.entity(kBand);
    const bool hasEqualizer = source.entity(kEqualizer);
    const bool hasParams = source.entity(kParams);
    const bool hasMarkLabels = source.entity(kMarkLabel);
    const bool equalizerInSong = hasBands && !hasEqualizer;    // the oldest shape
    const bool paramsInSong = !hasParams;                      // before parameter sets
    const bool beforeMarkLabels = hasParams && !hasMarkLabels; // before mark-label presets

    QList<EntityMigrationStep> steps = StoreMigration::stepsMatchingEntityNames(source, destination);
    if (!destination.entity(kSong) || !destination.entity(kParams) || !destination.entity(kEqualizer))
        return std::nullopt;

    const QString songByName = entityMappingNameForEntityCopyByName(kSong);
    const bool songStep = findStep(steps, songByName) && source.entity(kSong);
    SongRelationshipFill fill;
    fill.fillIn = paramsInSong || beforeMarkLabels;
    if (equalizerInSong && songStep) {
        fill.songToEqualizer = entityMappingNameFromEntity(kSong, kEqualizer);
        steps.append(songToEqualizerStep(fill.songToEqualizer));
    }
    if (paramsInSong && songStep) {
        fill.songToParams = entityMappingNameFromEntity(kSong, kParams);
        steps.append(songToParamsStep(fill.songToParams));
    }
    EntityMigrationStep *song = findStep(steps, songByName);
    if (song && (equalizerInSong || fill.fillIn)) {
        song->createRelationships = [fill](StoreMigration &migration, const EntityMigrationStep &,
                                           const ManagedObjectRef &source,
                                           const QList<ManagedObjectRef> &destinations) -> Status {
            if (Status s = copyRelationships(migration, source, destinations); !s)
                return s;
            for (const ManagedObjectRef &destination : destinations)
                if (Status s = fillInSong(migration, fill, source, destination); !s)
                    return s;
            return {};
        };
    }

    if (onePresetPerEffect(source, destination))
        if (EntityMigrationStep *effect = findStep(steps, entityMappingNameForEntityCopyByName(kEffect)))
            presetLinksBecomeMemberships(*effect);

    if (fill.fillIn) {
        if (EntityMigrationStep *mark = findStep(steps, entityMappingNameForEntityCopyByName(kMark)))
            fillInMarks(*mark);
        if (EntityMigrationStep *config = findStep(steps, entityMappingNameForEntityCopyByName(kConfig)))
            fillInConfigurations(steps, *config);
    }
    return steps;
}

} // namespace CVLStoreMigration
