/*
 * Keeps one adjustable effect value in step between a live effect, an optional stored parameter
 * and observers such as a view. A change in the effect arrives by observation, is converted to
 * display units, and goes to the stored parameter when one is bound, or else straight to the shown
 * value. A stored change updates the shown value and then the effect. Setting the shown value from
 * outside only writes the effect, so the result comes back along the same path. Equality checks in
 * display units at each hop stop these echoes from circling.
 */
#include "CVLFXParameter.h"

#include "CVLKVOManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLModelEffectParameter.h"
#include "Log.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kParamNumber = QStringLiteral("paramNumber");
const QString kParamString = QStringLiteral("paramString");

// Bool counts as a number here, so true equals 1.0 in sameValue. Flags are stored as 1.0 or 0.0,
// and this lets them match the effect's bool.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Folds anything that counts as nil or null into an invalid QVariant, so the code after it has one
// form of empty to deal with.
QVariant present(const QVariant &value)
{
    return pf::isNilOrNull(value) ? QVariant() : value;
}

// Numbers compare by value whatever their width; texts by content.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Two empty values are equal; an empty one differs from any real value, 0 and false included.
    const bool aEmpty = pf::isNilOrNull(a), bEmpty = pf::isNilOrNull(b);
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    // A number never equals a text, so 1 and "1" differ and a change of kind is passed on.
    if (isNumber(a) != isNumber(b))
        return false;
    return a.toString() == b.toString();
}

// Needs min not above max. With the bounds swapped to min 10 and max 0, a value of 5 would come
// back as 0, which is why the factories taking two bounds put them through CVLFXRange::ordered.
template <class T> T clampTo(T value, const CVLFXRange &range)
{
    if (value > T(range.max))
        return T(range.max);
    if (value < T(range.min))
        return T(range.min);
    return value;
}

bool isPlainScale(const CVLFXParameterInfo_s &info)
{
    return info.multiplier == 1 && info.offset == 0;
}

} // namespace

// An empty value counts as false and so comes out as true.
QVariant CVLFXNegateBooleanTransformer::transformedValue(const QVariant &value) const
{
    return !(pf::isNilOrNull(value) ? false : value.toBool());
}

// Negation is its own inverse, so one function serves both directions.
QVariant CVLFXNegateBooleanTransformer::reverseTransformedValue(const QVariant &value) const
{
    return transformedValue(value);
}

// The transformer is created on the first call and shared from then on.
std::shared_ptr<const CVLFXValueTransformer> CVLFXNegateBooleanTransformer::shared()
{
    static const auto transformer = std::make_shared<const CVLFXNegateBooleanTransformer>();
    return transformer;
}

const pf::KeyTable &CVLFXParameter::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("type"), &CVLFXParameter::type)
            .add(QStringLiteral("name"), &CVLFXParameter::name)
            .add(QStringLiteral("tooltip"), &CVLFXParameter::tooltip)
            .add(QStringLiteral("unit"), &CVLFXParameter::unit)
            .add(QStringLiteral("key"), &CVLFXParameter::key)
            .add(QStringLiteral("enumStrings"), &CVLFXParameter::enumStrings)
            .add(QStringLiteral("paramValue"), &CVLFXParameter::paramValue, &CVLFXParameter::setParamValue)
            .add(QStringLiteral("paramAsNumber"), &CVLFXParameter::paramAsNumber, &CVLFXParameter::setParamAsNumber)
            .add(QStringLiteral("paramAsString"), &CVLFXParameter::paramAsString, &CVLFXParameter::setParamAsString)
            .add(QStringLiteral("defaultValue"), &CVLFXParameter::defaultValue, &CVLFXParameter::setDefaultValue)
            .add(QStringLiteral("modelParameter"), &CVLFXParameter::modelParameter, &CVLFXParameter::setModelParameter)
            .add(QStringLiteral("notInModel"), &CVLFXParameter::notInModel, &CVLFXParameter::setNotInModel)
            .add(QStringLiteral("modelInitialValue"), &CVLFXParameter::modelInitialValue)
            .add(QStringLiteral("enabled"), &CVLFXParameter::enabled, &CVLFXParameter::setEnabled);
    return table;
}

// These three keys are announced by hand, where the value really changes. An automatic notice
// around setParamValue or setEnabled would be wrong, because those may only write to another
// object and leave this one to follow later.
bool CVLFXParameter::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == QLatin1String("paramValue") || key == QLatin1String("modelParameter") || key == QLatin1String("enabled"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLFXParameter::~CVLFXParameter()
{
    // A parameter that outlives its effect has nothing left to stop there.
    if (m_fx.expired())
        m_fxRaw = nullptr;
    // stopObserving calls through the raw pointers, so they have to be cleared before it runs once
    // their objects are gone.
    if (m_enabledObject.expired())
        m_enabledObjectRaw = nullptr;
    stopObserving();
}

// The common path behind the factories. The object must be owned by a shared_ptr, since
// setModelParameter later calls shared_from_this.
std::shared_ptr<CVLFXParameter> CVLFXParameter::parameterForFX(const Fx &fx, const Registry &registry,
                                                               CVLFXParameterType type, const QString &name,
                                                               const QString &tooltip, const QString &key,
                                                               const QString &unit, const CVLFXParameterInfo_s &info)
{
    auto parameter = std::make_shared<CVLFXParameter>();
    parameter->m_enabled = true;
    parameter->m_fx = fx;
    parameter->m_fxRaw = fx.get();
    parameter->m_registry = registry;
    parameter->m_type = type;
    parameter->m_name = name;
    parameter->m_tooltip = tooltip;
    parameter->m_key = key;
    parameter->m_info = info;
    parameter->m_unit = unit;
    // Comes last because the observation asks for the initial value, and handling that needs the
    // type, key and info set above.
    parameter->startFollowingEffect();
    return parameter;
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::floatForFX(const Fx &fx, const Registry &registry, const QString &name,
                                                           const QString &tooltip, const QString &key,
                                                           const QString &unit, const CVLFXParameterInfo_s &info)
{
    CVLFXParameterInfo_s ordered = info;
    ordered.range = CVLFXRange::ordered(info.range.min, info.range.max);
    return parameterForFX(fx, registry, CVLFXParameterTypeFloat, name, tooltip, key, unit, ordered);
}

// The range is in decibels, while the effect itself holds a linear factor; clamping is done on the
// display side.
std::shared_ptr<CVLFXParameter> CVLFXParameter::dbForFX(const Fx &fx, const Registry &registry, const QString &name,
                                                        const QString &tooltip, const QString &key, double rangeA,
                                                        double rangeB)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeDB, name, tooltip, key, QStringLiteral("dB"),
                          {CVLFXRange::ordered(rangeA, rangeB), 1, 0, 1, 1});
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::boolForFX(const Fx &fx, const Registry &registry, const QString &name,
                                                          const QString &tooltip, const QString &key)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeBool, name, tooltip, key, QString(), {{0, 1}, 1, 0, 1, 0});
}

// The effect holds a fraction and the display shows percent, so 0.25 in the effect appears as 25.
std::shared_ptr<CVLFXParameter> CVLFXParameter::wetDryMixForFX(const Fx &fx, const Registry &registry,
                                                               const QString &key)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeFloat, QStringLiteral("Mix"),
                          QStringLiteral("The amount the effect is heard in the output."), key, QStringLiteral("%"),
                          {{0, 100}, 100, 0, 10, 0});
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::bpmForFX(const Fx &fx, const Registry &registry, const QString &key,
                                                         double rangeA, double rangeB, const QString &enabledKey,
                                                         const Transformer &enabledTransformer)
{
    auto parameter = parameterForFX(fx, registry, CVLFXParameterTypeBPM, QStringLiteral("BPM"),
                                    QStringLiteral("Beats per minute for the effect."), key, QString(),
                                    {CVLFXRange::ordered(rangeA, rangeB), 1, 0, 5, 0});
    parameter->setNotInModel(true);
    // The transformer must be in place before the enabling object, whose initial value is
    // delivered through it. With a negating transformer, a flag that is true on the effect makes
    // this parameter disabled.
    parameter->setEnabledTransformer(enabledTransformer);
    parameter->setEnabledObject(fx, enabledKey);
    return parameter;
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::bpmForFX(const Fx &fx, const Registry &registry, const QString &key,
                                                         const QString &enabledKey,
                                                         const Transformer &enabledTransformer)
{
    return bpmForFX(fx, registry, key, bpmRangeDefault().min, bpmRangeDefault().max, enabledKey, enabledTransformer);
}

// Unlike bpmForFX, this sets neither the notInModel mark nor an enabling object, so the parameter
// starts enabled and changes only through setEnabled.
std::shared_ptr<CVLFXParameter> CVLFXParameter::effectBPMForFX(const Fx &fx, const Registry &registry,
                                                               const QString &key, double rangeA, double rangeB)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeBPM, QStringLiteral("Effect BPM"),
                          QStringLiteral("Effect BPM"), key, QString(),
                          {CVLFXRange::ordered(rangeA, rangeB), 1, 0, 5, 0});
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::effectBPMForFX(const Fx &fx, const Registry &registry,
                                                               const QString &key)
{
    return effectBPMForFX(fx, registry, key, bpmRangeDefault().min, bpmRangeDefault().max);
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::useSongBPMForFX(const Fx &fx, const Registry &registry,
                                                                const QString &key)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeBool, QStringLiteral("Use Song BPM"),
                          QStringLiteral("When enabled, use the Song's BPM value."), key, QString(),
                          {{0, 1}, 1, 0, 1, 0});
}

// The zero multiplier is never used as a divisor, because text values skip the scaling branches.
std::shared_ptr<CVLFXParameter> CVLFXParameter::stringForFX(const Fx &fx, const Registry &registry, const QString &name,
                                                            const QString &tooltip, const QString &key)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeString, name, tooltip, key, QString(), {{0, 0}, 0, 0, 0, 0});
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::freqForFx(const Fx &fx, const Registry &registry, const QString &name,
                                                          const QString &tooltip, const QString &key, double rangeA,
                                                          double rangeB)
{
    return parameterForFX(fx, registry, CVLFXParameterTypeFrequency, name, tooltip, key, QStringLiteral("Hz"),
                          {CVLFXRange::ordered(rangeA, rangeB), 1, 0, 100, -1});
}

std::shared_ptr<CVLFXParameter> CVLFXParameter::enumForFx(const Fx &fx, const Registry &registry, const QString &name,
                                                          const QString &tooltip, const QString &key,
                                                          const QStringList &strings)
{
    auto parameter =
        parameterForFX(fx, registry, CVLFXParameterTypeEnum, name, tooltip, key, QString(), {{0, 0}, 0, 0, 0, 0});
    parameter->m_enumStrings = strings;
    return parameter;
}

// ---- conversions ----

QVariant CVLFXParameter::convertValueFromEffectToUI(const QVariant &value) const
{
    if (pf::isNilOrNull(value))
        return QVariant();
    switch (m_type) {
    case CVLFXParameterTypeDB: {
        // A factor of 1 gives 0 dB and 0.5 gives about -6.02 dB. A factor of 0 gives minus
        // infinity, which the clamp turns into the lower bound.
        const float x = 20.0f * std::log10(value.toFloat());
        return clampTo(x, m_info.range);
    }
    case CVLFXParameterTypeFloat: {
        double x = value.toDouble();
        if (!isPlainScale(m_info))
            x = x * m_info.multiplier + m_info.offset;
        // The range is in display units, so clamping has to follow the scaling: with multiplier
        // 100, offset 0 and a range of 0 to 100, an effect value of 1.5 becomes 150 and then 100.
        return clampTo(x, m_info.range);
    }
    // BPM also passes through here unclamped; doSetParamValue limits it afterwards.
    default:
        return value;
    }
}

QVariant CVLFXParameter::convertValueFromUItoEffect(const QVariant &value) const
{
    if (pf::isNilOrNull(value))
        return QVariant();
    switch (m_type) {
    case CVLFXParameterTypeBool:
        return value.toBool();
    case CVLFXParameterTypeDB: {
        // Reverses the decibel step after clamping: -6 dB becomes about 0.501. A silent effect
        // shown at a lower bound of -60 would convert back to 0.001, not 0, which is one reason
        // values are compared in display units before writing.
        const float x = clampTo(value.toFloat(), m_info.range);
        return std::pow(10.0f, x / 20.0f);
    }
    case CVLFXParameterTypeFloat:
    case CVLFXParameterTypeBPM: {
        // Clamps first and unscales second, the mirror of the other direction: with multiplier 100
        // and a range of 0 to 100, 150 becomes 100 and then 1.0.
        double x = clampTo(value.toDouble(), m_info.range);
        if (!isPlainScale(m_info))
            x = (x - m_info.offset) / m_info.multiplier;
        return x;
    }
    default:
        return value;
    }
}

// Limits a value without changing its units. Frequency, enum and text values come back as given.
QVariant CVLFXParameter::rangeClampUIValue(const QVariant &value) const
{
    if (pf::isNilOrNull(value))
        return QVariant();
    switch (m_type) {
    case CVLFXParameterTypeBool:
        return value.toBool();
    case CVLFXParameterTypeDB:
        return clampTo(value.toFloat(), m_info.range);
    case CVLFXParameterTypeFloat:
    case CVLFXParameterTypeBPM:
        return clampTo(value.toDouble(), m_info.range);
    default:
        return value;
    }
}

QString CVLFXParameter::formattedStringForValue(double value) const
{
    switch (m_type) {
    case CVLFXParameterTypeFloat:
    case CVLFXParameterTypeBPM:
    case CVLFXParameterTypeDB: {
        int decimals = m_info.precision;
        // A precision of -1 picks the decimals by size: 0.05 gives "0.050", 0.5 gives "0.50", 5
        // gives "5.0" and 50 gives "50". Negative values fall under the first test and get three.
        if (decimals == -1)
            decimals = value < 0.1 ? 3 : value < 1 ? 2 : value < 10 ? 1 : 0;
        return QString::number(value, 'f', std::max(decimals, 0)) + m_unit;
    }
    case CVLFXParameterTypeFrequency:
        // The unit is chosen before rounding: 1500 gives "1.500kHz", 440 gives "440Hz", 50 gives
        // "50.0Hz", and 999.6 still gives "1000Hz".
        if (value >= 1000)
            return QString::number(value / 1000, 'f', 3) + QStringLiteral("kHz");
        if (value < 100)
            return QString::number(value, 'f', 1) + QStringLiteral("Hz");
        return QString::number(value, 'f', 0) + QStringLiteral("Hz");
    default:
        return QString();
    }
}

// ---- value flow ----

QString CVLFXParameter::storedKey() const
{
    // Bool and enum values are kept under the number key too; only text has its own.
    return m_type == CVLFXParameterTypeString ? kParamString : kParamNumber;
}

QVariant CVLFXParameter::effectValueInUI() const
{
    const auto fx = m_fx.lock();
    if (!fx)
        return QVariant();
    const auto value = fx->valueForKey(m_key);
    // This tests whether the read succeeded, not whether the value is non-zero. A failed read and
    // a vanished effect both give an empty result.
    return value ? convertValueFromEffectToUI(present(*value)) : QVariant();
}

void CVLFXParameter::writeEffect(const QVariant &uiValue)
{
    const auto fx = m_fx.lock();
    if (!fx)
        return;
    // A refusal is only logged; the caller is not told and the shown value is not rolled back.
    if (const pf::Status s = fx->setValueForKey(m_key, convertValueFromUItoEffect(uiValue)); !s)
        PF_LOG(QStringLiteral("Effect refused %1: %2").arg(m_key, s.error().description()));
}

void CVLFXParameter::setParamValue(const QVariant &value)
{
    // The shown value is not touched here. It changes when the effect announces the new value and
    // effectValueChanged handles it, so with the effect gone this call does nothing.
    writeEffect(value);
}

void CVLFXParameter::doSetParamValue(const QVariant &value)
{
    // Clamping before the comparison means that repeated out-of-range input, such as 150 and then
    // 200 against an upper bound of 100, counts as no change.
    const QVariant clamped = rangeClampUIValue(present(value));
    // This early return is what ends the round trip from effect to stored parameter and back.
    if (sameValue(clamped, m_paramValue))
        return;
    willChangeValueForKey("paramValue");
    // Must be set before writeEffect, since that write can come back here through the observation;
    // the nested call then finds the same value and returns.
    m_paramValue = clamped;
    const QVariant current = effectValueInUI();
    // Corrects an effect that holds something else. If a BPM effect reports 300 against a range of
    // 40 to 240 while 120 is shown, the shown value becomes 240 and 240 is written back.
    if (!sameValue(current, clamped))
        writeEffect(clamped);
    didChangeValueForKey("paramValue");
}

void CVLFXParameter::effectValueChanged(const QVariant &effectValue)
{
    const QVariant v = convertValueFromEffectToUI(present(effectValue));
    // The first non-empty value the effect reports becomes the default, unless one was already
    // set.
    if (pf::isNilOrNull(m_defaultValue))
        setDefaultValue(v);
    if (const auto stored = m_modelParameter) {
        const QString key = storedKey();
        // The block captures locals by reference, so it has to finish before this method returns.
        stored->cvlPerformBlockAndWait([&] {
            // An equal stored value would only echo back.
            // A value of another kind is refused.
            if (!sameValue(present(stored->valueForKey(key).valueOr(QVariant())), v))
                (void)stored->setValueForKey(key, m_type == CVLFXParameterTypeBool && !pf::isNilOrNull(v)
                                                      ? QVariant(v.toBool() ? 1.0 : 0.0)
                                                      : v);
        });
        // With a stored parameter bound, the shown value is left to modelValueChanged, which runs
        // when the stored value announces its change.
        return;
    }
    doSetParamValue(v);
}

void CVLFXParameter::modelValueChanged(const QVariant &storedValue)
{
    const QVariant s = present(storedValue);
    doSetParamValue(s);
    // What follows happens once in this object's life; binding another stored parameter does not
    // clear the flag.
    if (m_modelInitialValue)
        return;
    // Set before the write below, which can lead back into this method through the effect's
    // notification.
    m_modelInitialValue = true;
    const QVariant current = effectValueInUI();
    // doSetParamValue returns early when the shown value already matches, even if the effect holds
    // something different. For the first stored value the effect is therefore compared directly
    // and written if needed. The stored value is clamped for this, so 150 against an upper bound
    // of 100 matches an effect showing 100.
    if (!pf::isNilOrNull(s) && !sameValue(current, rangeClampUIValue(s)))
        setParamValue(s);
}

void CVLFXParameter::startFollowingEffect()
{
    const auto fx = m_fx.lock();
    if (!fx || m_observingValue)
        return;
    // Raised before registering, as the initial value is requested with it, and lowered again on
    // failure so that stopObserving does not remove an observer that was never added.
    m_observingValue = true;
    if (const pf::Status s = fx->addObserver(
            this, m_key, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, &m_valueContext);
        !s) {
        m_observingValue = false;
        PF_LOG(QStringLiteral("Cannot follow effect key %1: %2").arg(m_key, s.error().description()));
    }
}

void CVLFXParameter::observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                            void *context)
{
    // The contexts are addresses of this object's own members. They tell the two observations
    // apart even when both are on the same effect, as bpmForFX sets them up.
    if (context == &m_valueContext) {
        effectValueChanged(change.value(pf::kKeyValueChangeNewKey));
        return;
    }
    if (context == &m_enabledContext) {
        QVariant value = present(change.value(pf::kKeyValueChangeNewKey));
        // An empty value is taken as false before the transformer runs, so a negating transformer
        // turns it into enabled.
        bool on = pf::isNilOrNull(value) ? false : value.toBool();
        if (m_enabledTransformer)
            on = m_enabledTransformer->transformedValue(on).toBool();
        doSetEnabled(on);
        return;
    }
    pf::Object::observeValueForKeyPath(keyPath, object, change, context);
}

void CVLFXParameter::setModelParameter(const std::shared_ptr<CVLModelEffectParameter> &parameter)
{
    if (parameter == m_modelParameter)
        return;
    willChangeValueForKey("modelParameter");
    const auto registry = m_registry.lock();
    // The old observation ends before the stored parameter is replaced, through the registry if it
    // still exists and directly if not.
    if (m_modelKvo) {
        if (registry)
            registry->removeKvo(m_modelKvo);
        else
            m_modelKvo->removeObservation();
        m_modelKvo.reset();
    }
    // Must precede the new observation. Its initial value can write the effect, whose notification
    // then goes to whatever m_modelParameter holds; the previous stored parameter would otherwise
    // receive the new one's value.
    m_modelParameter = parameter;
    if (parameter) {
        // The callback holds only a weak reference, because this object keeps the observer and a
        // strong one would form a cycle that never frees either.
        std::weak_ptr<CVLFXParameter> weakSelf = std::static_pointer_cast<CVLFXParameter>(shared_from_this());
        m_modelKvo = CVLKeyValueObserver::kvoWithObject(
            parameter, this, storedKey(), pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
            [weakSelf](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (const auto self = weakSelf.lock())
                    self->modelValueChanged(change.value(pf::kKeyValueChangeNewKey));
            });
        if (registry)
            registry->addKvo(m_modelKvo);
        else if (m_modelKvo)
            m_modelKvo->addObservation();
    }
    didChangeValueForKey("modelParameter");
}

// ---- enabling ----

void CVLFXParameter::setEnabledObject(const pf::ObjectRef &object, const QString &keyPath)
{
    // A non-null raw pointer marks a registration that succeeded, so nothing is removed that was
    // never added.
    if (const auto previous = m_enabledObject.lock(); previous && m_enabledObjectRaw)
        previous->removeObserver(this, m_enabledKeyPath, &m_enabledContext);
    m_enabledObject.reset();
    m_enabledObjectRaw = nullptr;
    m_enabledKeyPath.clear();
    // Clearing the enabling object leaves the enabled state as it last was.
    if (!object || keyPath.isEmpty())
        return;
    m_enabledObject = object;
    m_enabledKeyPath = keyPath;
    // If registration fails, the weak reference and key path stay, so setEnabled still writes to
    // that object although its changes are not followed.
    if (object->addObserver(this, keyPath, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
                            &m_enabledContext))
        m_enabledObjectRaw = object.get();
}

void CVLFXParameter::setEnabled(bool enabled)
{
    const auto object = m_enabledObject.lock();
    // Without an enabling object the state is changed here directly. With one, only that object's
    // key is written, and m_enabled follows when the change is observed.
    if (!object || m_enabledKeyPath.isEmpty()) {
        doSetEnabled(enabled);
        return;
    }
    QVariant value = enabled;
    // Undoes the transformer so that the observed result matches the request: with negation,
    // setEnabled(false) writes true, which is read back as disabled. A transformer that cannot be
    // reversed leaves the plain bool to be written.
    if (m_enabledTransformer && m_enabledTransformer->allowsReverseTransformation())
        value = m_enabledTransformer->reverseTransformedValue(value);
    if (const pf::Status s = object->setValueForKeyPath(m_enabledKeyPath, value); !s)
        PF_LOG(QStringLiteral("Cannot set %1: %2").arg(m_enabledKeyPath, s.error().description()));
}

void CVLFXParameter::doSetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    willChangeValueForKey("enabled");
    m_enabled = enabled;
    didChangeValueForKey("enabled");
}

// Can be called repeatedly, since each part clears its own marker. It uses raw pointers because a
// weak reference can no longer be locked once its object's destruction has begun; a caller must
// therefore be sure that the observed objects still exist in memory, as the destructor does by
// clearing expired ones.
void CVLFXParameter::stopObserving()
{
    if (m_observingValue && m_fxRaw) {
        m_fxRaw->removeObserver(this, m_key, &m_valueContext);
        m_observingValue = false;
    }
    if (m_enabledObjectRaw) {
        m_enabledObjectRaw->removeObserver(this, m_enabledKeyPath, &m_enabledContext);
        m_enabledObjectRaw = nullptr;
    }
    if (m_modelKvo) {
        if (const auto registry = m_registry.lock())
            registry->removeKvo(m_modelKvo);
        else
            m_modelKvo->removeObservation();
        m_modelKvo.reset();
    }
}
