#include "CVLModelPractyxPreset.h"

#include "CVLEqualizerData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelEffect.h"
#include "CVLPlaybackParams.h"
#include "CVLEntityKeyTable.h"
#include "CVLStoredValues.h"
#include "CVLUUID.h"
#include "ManagedObjectContext.h"

#include <QLocale>

namespace {

// A parameter set with the built-in defaults. Loading an object may happen on
// any context's queue, so it must not wait for the configuration's queue.
std::shared_ptr<CVLPlaybackParams> newParameterSet(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(
        context->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName));
    if (params)
        for (int type = CVLPlaybackParamTypeTempo; type < CVLPlaybackParamTypeNone; ++type)
            (void)params->setValueForKey(CVLPlaybackParams::keyFromPlaybackParamType(type),
                                         CVLPlaybackParams::builtInDefaultValueForType(type));
    return params;
}

QStringList effectUUIDs(const QList<std::shared_ptr<CVLModelEffect>> &effects)
{
    QStringList uuids;
    for (const auto &effect : effects)
        if (const QString uuid = effect->uuid(); !uuid.isEmpty())
            uuids.append(uuid);
    return uuids;
}

} // namespace

std::shared_ptr<CVLModelPractyxPreset>
CVLModelPractyxPreset::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto preset = std::dynamic_pointer_cast<CVLModelPractyxPreset>(context->insertNewObjectForEntityForName(kEntityName));
    if (!preset)
        return nullptr;
    if (const auto uuid = CVLUUID::uuid(); uuid && uuid->asString())
        (void)preset->setUuid(*uuid->asString());
    preset->makeMissingValues();
    return preset;
}

void CVLModelPractyxPreset::updateButtonName()
{
    QString title = name();
    if (title.isNull()) {
        const QVariant index = buttonIndex();
        title = pf::isNilOrNull(index) ? QString() : QLocale().toString(index.toLongLong());
    }
    if (title.isNull())
        title = QStringLiteral("");
    if (title != buttonName() || buttonName().isNull())
        (void)setButtonName(title);
}

void CVLModelPractyxPreset::makeMissingValues()
{
    const auto context = managedObjectContext();
    if (!context)
        return;
    if (!playbackParams())
        (void)setPlaybackParams(newParameterSet(context));
    if (!mediaEqData())
        (void)setMediaEqData(CVLEqualizerData::createInContext(context));
    if (!inputEqData())
        (void)setInputEqData(CVLEqualizerData::createInContext(context));
}

const pf::KeyTable &CVLModelPractyxPreset::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLModelPractyxPreset>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        // The button's title follows every write of what it is made from.
        CVLEntityKeyTable::followWrites(t, {Keys::name, Keys::buttonIndex},
                                        &CVLModelPractyxPreset::updateButtonName);
    });
}

void CVLModelPractyxPreset::awakeFromInsert()
{
    CVLManagedObject::awakeFromInsert();
    updateButtonName();
}

void CVLModelPractyxPreset::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    updateButtonName();
    makeMissingValues();
}

QStringList CVLModelPractyxPreset::mediaEffectUUIDs() const
{
    return effectUUIDs(mediaEnabledEffects());
}

QStringList CVLModelPractyxPreset::inputEffectUUIDs() const
{
    return effectUUIDs(inputEnabledEffects());
}

#define CVL_STORED_CLASS CVLModelPractyxPreset
CVL_DEFINE_STORED_KEYS(CVLModelPractyxPreset_ATTRIBUTES, CVLModelPractyxPreset_RELATIONSHIPS)
#undef CVL_STORED_CLASS

QString CVLModelPractyxPreset::buttonName() const
{
    return CVLStoredValues::string(*this, Keys::buttonName);
}
