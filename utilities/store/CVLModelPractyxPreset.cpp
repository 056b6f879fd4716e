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
        CVLEntityKeyTable::followWrites(t, {QStringLiteral("name"), QStringLiteral("buttonIndex")},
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

QString CVLModelPractyxPreset::uuid() const
{
    return CVLStoredValues::string(*this, QStringLiteral("uuid"));
}

pf::Status CVLModelPractyxPreset::setUuid(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("uuid"), CVLStoredValues::boxed(value));
}

QString CVLModelPractyxPreset::name() const
{
    return CVLStoredValues::string(*this, QStringLiteral("name"));
}

pf::Status CVLModelPractyxPreset::setName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("name"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::buttonIndex() const
{
    return CVLStoredValues::number(*this, QStringLiteral("buttonIndex"));
}

pf::Status CVLModelPractyxPreset::setButtonIndex(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("buttonIndex"), CVLStoredValues::boxed(value));
}

QString CVLModelPractyxPreset::buttonName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("buttonName"));
}

pf::Status CVLModelPractyxPreset::setButtonName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("buttonName"), CVLStoredValues::boxed(value));
}

QString CVLModelPractyxPreset::backgroundColorName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("backgroundColorName"));
}

pf::Status CVLModelPractyxPreset::setBackgroundColorName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("backgroundColorName"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::holdDown() const
{
    return CVLStoredValues::number(*this, QStringLiteral("holdDown"));
}

pf::Status CVLModelPractyxPreset::setHoldDown(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("holdDown"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setTempo"));
}

pf::Status CVLModelPractyxPreset::setSetTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setTempo"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setPitch"));
}

pf::Status CVLModelPractyxPreset::setSetPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setPitch"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setMediaGainPan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setMediaGainPan"));
}

pf::Status CVLModelPractyxPreset::setSetMediaGainPan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setMediaGainPan"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setInputGainPan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setInputGainPan"));
}

pf::Status CVLModelPractyxPreset::setSetInputGainPan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setInputGainPan"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setMediaEq() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setMediaEq"));
}

pf::Status CVLModelPractyxPreset::setSetMediaEq(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setMediaEq"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setInputEq() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setInputEq"));
}

pf::Status CVLModelPractyxPreset::setSetInputEq(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setInputEq"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setMediaEffects() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setMediaEffects"));
}

pf::Status CVLModelPractyxPreset::setSetMediaEffects(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setMediaEffects"), CVLStoredValues::boxed(value));
}

QVariant CVLModelPractyxPreset::setInputEffects() const
{
    return CVLStoredValues::number(*this, QStringLiteral("setInputEffects"));
}

pf::Status CVLModelPractyxPreset::setSetInputEffects(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("setInputEffects"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLMediaItemLocalData> CVLModelPractyxPreset::mild() const
{
    return CVLStoredValues::related<CVLMediaItemLocalData>(*this, QStringLiteral("mild"));
}

pf::Status CVLModelPractyxPreset::setMild(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return setObjectForKey(QStringLiteral("mild"), value);
}

std::shared_ptr<CVLEqualizerData> CVLModelPractyxPreset::mediaEqData() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("mediaEqData"));
}

pf::Status CVLModelPractyxPreset::setMediaEqData(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("mediaEqData"), value);
}

std::shared_ptr<CVLEqualizerData> CVLModelPractyxPreset::inputEqData() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("inputEqData"));
}

pf::Status CVLModelPractyxPreset::setInputEqData(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("inputEqData"), value);
}

std::shared_ptr<CVLPlaybackParams> CVLModelPractyxPreset::playbackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("playbackParams"));
}

pf::Status CVLModelPractyxPreset::setPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("playbackParams"), value);
}

QList<std::shared_ptr<CVLModelEffect>> CVLModelPractyxPreset::mediaEnabledEffects() const
{
    return CVLStoredValues::relatedList<CVLModelEffect>(*this, QStringLiteral("mediaEnabledEffects"));
}

pf::Status CVLModelPractyxPreset::addMediaEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value)
{
    return addObjectForKey(QStringLiteral("mediaEnabledEffects"), value);
}

pf::Status
CVLModelPractyxPreset::removeMediaEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value)
{
    return removeObjectForKey(QStringLiteral("mediaEnabledEffects"), value);
}

QList<std::shared_ptr<CVLModelEffect>> CVLModelPractyxPreset::inputEnabledEffects() const
{
    return CVLStoredValues::relatedList<CVLModelEffect>(*this, QStringLiteral("inputEnabledEffects"));
}

pf::Status CVLModelPractyxPreset::addInputEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value)
{
    return addObjectForKey(QStringLiteral("inputEnabledEffects"), value);
}

pf::Status
CVLModelPractyxPreset::removeInputEnabledEffectsObject(const std::shared_ptr<CVLModelEffect> &value)
{
    return removeObjectForKey(QStringLiteral("inputEnabledEffects"), value);
}
