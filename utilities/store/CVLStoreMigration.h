#pragma once
// Migration of stores written by older shapes of the data model. The copy
// matches entities, attributes and relationships by name; four older shapes
// need more:
//  - the song carried its music equalizer itself (bands but no equalizer
//    entity): an equalizer is made from each song and becomes its music
//    equalizer;
//  - the song carried its playback parameters itself (no parameter entity):
//    a parameter set is made from each song, its music gain and pan taken
//    from "audioFileGain" and "audioFilePan";
//  - both of those and the model before mark-label presets: every song gets
//    what it lacks of a Segue parameter set and a music and an input
//    equalizer, every mark a change parameter set and a type, and the
//    configuration lists every song;
//  - an effect was enabled by at most one preset per side: each effect's
//    preset becomes a membership of that preset's enabled-effect set.
#include "StoreMigration.h"

#include <optional>

// Fills, on every object a step makes, the attributes that may not be empty
// and are empty with their model default.
class CVLMigrationManager : public pf::StoreMigration {
public:
    static std::shared_ptr<CVLMigrationManager> create(std::shared_ptr<const pf::ManagedObjectModel> sourceModel,
                                                       std::shared_ptr<const pf::ManagedObjectModel> destinationModel);

    void associate(const pf::EntityMigrationStep &step, const pf::ManagedObjectRef &source,
                   const pf::ManagedObjectRef &destination) override;

private:
    using pf::StoreMigration::StoreMigration;
};

namespace CVLStoreMigration {

// "<source>To<destination>", the name of a step.
QString entityMappingNameFromEntity(const QString &source, const QString &destination);
QString entityMappingNameForEntityCopyByName(const QString &entity);

// The steps that move a store of `source` to `destination`; none when they
// cannot be made.
std::optional<QList<pf::EntityMigrationStep>> migrationSteps(const pf::ManagedObjectModel &source,
                                                             const pf::ManagedObjectModel &destination);

} // namespace CVLStoreMigration
