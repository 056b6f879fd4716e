#include "CVLDataModel.h"

#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"

using namespace pf;

namespace CVLDataModel {

// Each entity is described by its class from the class's key table. Delete
// rules: an object owned through a relationship (parameter sets, equalizers,
// bands, effect chains, marks, presets, child playlists, the configuration's
// roots and presets) goes with its owner; references between independent
// objects (songs in lists and playlists, loop marks, neighbouring marks,
// enabled effects) are only cleared.
std::shared_ptr<ManagedObjectModel> buildModel()
{
    auto model = std::make_shared<ManagedObjectModel>();
    CVLConfigData::describeEntity(*model);
    CVLMediaItemLocalData::describeEntity(*model);
    CVLPlaybackParams::describeEntity(*model);
    CVLAudioMark::describeEntity(*model);
    CVLAudioMarkLabel::describeEntity(*model);
    CVLMediaPlaylist::describeEntity(*model);
    CVLEqualizerData::describeEntity(*model);
    CVLEqualizerFilterData::describeEntity(*model);
    CVLEqualizerPreset::describeEntity(*model);
    CVLModelPractyxPreset::describeEntity(*model);
    CVLModelEffectList::describeEntity(*model);
    CVLModelEffect::describeEntity(*model);
    CVLModelEffectParameter::describeEntity(*model);
    return model;
}

std::shared_ptr<const ManagedObjectModel> model()
{
    static const std::shared_ptr<const ManagedObjectModel> shared = buildModel();
    return shared;
}

std::shared_ptr<const ManagedObjectModel> modelWithOnePresetPerEffect()
{
    static const std::shared_ptr<const ManagedObjectModel> shared = [] {
        // The current model with the effect's two preset links made single
        // again; plain objects, since a store of this shape is only read.
        auto older = std::make_shared<ManagedObjectModel>();
        for (const EntityDescription *entity : model()->entities()) {
            EntityDescription &copy = older->addEntity(entity->name());
            for (const AttributeDescription &a : entity->attributes())
                copy.addAttribute(a);
            for (RelationshipDescription r : entity->relationships()) {
                if (entity->name() == CVLModelEffect::kEntityName &&
                    (r.name == CVLModelEffect::Keys::presetMedia || r.name == CVLModelEffect::Keys::presetInput))
                    r.toMany = false;
                copy.addRelationship(r);
            }
        }
        return older;
    }();
    return shared;
}

QList<std::shared_ptr<const ManagedObjectModel>> olderModels()
{
    return {modelWithOnePresetPerEffect()};
}

} // namespace CVLDataModel
