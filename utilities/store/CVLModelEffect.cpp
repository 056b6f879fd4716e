/*
 * Keeps an effect whose own attributes are a type and a uuid, while its name and on/off state live
 * in child parameters looked up by key. The lookup without a value creates nothing and serves
 * name, enabled and setEnabled; updateFromDictionary uses the creating overload to add what is
 * missing. asDictionary and updateFromDictionary carry the effect to and from nested maps, with
 * each parameter handling its own entry.
 */
#include "CVLModelEffect.h"

#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"
#include "CVLUUID.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

namespace {
const QString kParams = QStringLiteral("params");
const QString kEnabled = QStringLiteral("enabled");
} // namespace

std::shared_ptr<CVLModelEffect>
CVLModelEffect::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    return std::dynamic_pointer_cast<CVLModelEffect>(context->insertNewObjectForEntityForName(kEntityName));
}

std::shared_ptr<CVLModelEffectParameter> CVLModelEffect::parameterForKey(const QString &key) const
{
    // The relationship is an unordered ToMany, so no order says which of two parameters with the
    // same key would win. The creating overload searches here first and so adds no second one.
    for (const auto &parameter : params())
        if (parameter->paramKey() == key)
            return parameter;
    return nullptr;
}

std::shared_ptr<CVLModelEffectParameter> CVLModelEffect::parameterForKey(const QString &key, bool createIfMissing,
                                                                         const QVariant &value)
{
    if (key.isEmpty())
        return nullptr;
    // An existing parameter comes back unchanged; `value` fills only a new one.
    if (auto parameter = parameterForKey(key); parameter || !createIfMissing)
        return parameter;
    auto parameter = CVLModelEffectParameter::createInContext(managedObjectContext());
    if (!parameter)
        return nullptr;
    // Text is tested first because a QString also converts to double: "1.5" stays text in
    // paramString. An invalid value writes neither field.
    if (value.typeId() == QMetaType::QString)
        parameter->setParamString(value.toString());
    else if (!pf::isNilOrNull(value) && value.canConvert<double>() && !pf::isObject(value))
        CVLStoredValues::setValue(*parameter, CVLModelEffectParameter::Keys::paramNumber, value.toDouble());
    // The key follows the number because CVLModelEffectParameter announces a number write only
    // when the key already reads "enabled"; here it does not yet.
    parameter->setParamKey(key);
    (void)addParamsObject(parameter); // made in its context
    return parameter;
}

void CVLModelEffect::setEnabled(bool enabled)
{
    if (const auto parameter = parameterForKey(kEnabled))
        CVLStoredValues::setValue(*parameter, CVLModelEffectParameter::Keys::paramNumber, enabled ? 1.0 : 0.0);
}

bool CVLModelEffect::enabledFromDictionary(const QVariant &dictionary)
{
    for (const QVariant &entry : dictionary.toMap().value(kParams).toList()) {
        // The first entry keyed "enabled" decides. Without one the result is off, as enabled()
        // gives for an effect lacking that parameter.
        const QVariantMap parameter = entry.toMap();
        if (parameter.value(CVLModelEffectParameter::Keys::paramKey).toString() == kEnabled)
            return parameter.value(CVLModelEffectParameter::Keys::paramNumber).toBool();
    }
    return false;
}

quint32 CVLModelEffect::typeAsEnum() const
{
    const QVariant value = type();
    // Keeps the low 32 bits of the stored 64-bit integer: 4294967297 (2^32 + 1) gives 1.
    return value.isValid() ? quint32(value.toULongLong()) : 0;
}

std::shared_ptr<CVLUUID> CVLModelEffect::uuidAsUUID() const
{
    const QString text = uuid();
    return text.isEmpty() ? nullptr : CVLUUID::uuidFromString(text);
}

QVariantMap CVLModelEffect::asDictionary() const
{
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*this);
    QVariantList entries;
    for (const auto &parameter : params())
        entries.append(parameter->asDictionary());
    if (!entries.isEmpty())
        dictionary.insert(kParams, entries);
    return dictionary;
}

void CVLModelEffect::updateFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    // Whether anything changed does not matter here.
    (void)NSManagedObject_CVLAudioPlayer::updateAttributes(
        *this, {Keys::type, Keys::uuid}, dictionary, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    for (const QVariant &entry : dictionary.toMap().value(kParams).toList()) {
        const QString key = entry.toMap().value(CVLModelEffectParameter::Keys::paramKey).toString();
        if (key.isEmpty())
            continue;
        // A missing parameter is made with its key alone and then filled from the entry, so new
        // and known ones take the same path. A repeated key updates the same parameter again.
        if (const auto parameter = parameterForKey(key, true, QVariant()))
            parameter->updateFromDictionary(entry);
    }
}

QString CVLModelEffect::name() const
{
    const auto parameter = parameterForKey(QStringLiteral("name"));
    return parameter ? parameter->paramString() : QString();
}

bool CVLModelEffect::enabled() const
{
    const auto parameter = parameterForKey(QStringLiteral("enabled"));
    // A parameter without a number reads as off, since an invalid QVariant converts to false.
    return parameter && parameter->paramNumber().toBool();
}

#define CVL_STORED_CLASS CVLModelEffect
CVL_DEFINE_STORED_KEYS(CVLModelEffect_ATTRIBUTES, CVLModelEffect_RELATIONSHIPS)
#undef CVL_STORED_CLASS
