#pragma once
// One adjustable property of a live effect. It keeps three things in step:
// the effect's own property (effect units, reached by key), its current value
// (interface units) and, when bound, one stored effect parameter.
//
// Effect units are what the DSP object takes (a mix of 0..1); interface units
// are what is stored and shown (0..100 %). Stored parameters always hold
// interface units.
#include "Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class CVLKVOManager;
class CVLKeyValueObserver;
class CVLModelEffectParameter;

enum CVLFXParameterType : quint32 {
    CVLFXParameterTypeFloat = 0,     // scale and offset, clamped
    CVLFXParameterTypeBool = 1,      // any number becomes a boolean number
    CVLFXParameterTypeBPM = 2,       // clamped towards the effect only
    CVLFXParameterTypeDB = 3,        // 20·log10 towards the interface, clamped
    CVLFXParameterTypeFrequency = 4, // never converted; shown in Hz or kHz
    CVLFXParameterTypeString = 5,    // stored as text
    CVLFXParameterTypeEnum = 6,      // never converted
};

struct CVLFXRange {
    double min = 0;
    double max = 0;
    // The two ends ordered, whichever way they were given.
    static CVLFXRange ordered(double a, double b) { return a <= b ? CVLFXRange{a, b} : CVLFXRange{b, a}; }
    friend bool operator==(const CVLFXRange &, const CVLFXRange &) = default;
};

struct CVLFXParameterInfo_s {
    CVLFXRange range;      // interface units
    double multiplier = 1; // interface = effect × multiplier + offset (float type)
    double offset = 0;
    double increment = 0; // the step of an interface control
    qint32 precision = 0; // decimals of the formatted text; −1 automatic
};

// A value transformer with an optional reverse, as the enabling link uses it.
class CVLFXValueTransformer {
public:
    virtual ~CVLFXValueTransformer() = default;
    [[nodiscard]] virtual QVariant transformedValue(const QVariant &value) const = 0;
    [[nodiscard]] virtual bool allowsReverseTransformation() const { return false; }
    [[nodiscard]] virtual QVariant reverseTransformedValue(const QVariant &value) const { return value; }
};

// true ↔ false, both ways; nothing counts as false.
class CVLFXNegateBooleanTransformer : public CVLFXValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
    [[nodiscard]] bool allowsReverseTransformation() const override { return true; }
    [[nodiscard]] QVariant reverseTransformedValue(const QVariant &value) const override;
    static std::shared_ptr<const CVLFXValueTransformer> shared();
};

class CVLFXParameter : public pf::Object {
    PF_KEY_TABLE

public:
    using Transformer = std::shared_ptr<const CVLFXValueTransformer>;

    // Use the factories: a parameter starts following its effect at once, which
    // needs it to be owned already. `registry` is the effect's observation
    // registry; the parameter's stored-parameter observation lives there.
    CVLFXParameter() = default;
    ~CVLFXParameter() override;

    [[nodiscard]] static std::shared_ptr<CVLFXParameter>
    parameterForFX(const std::shared_ptr<pf::Object> &fx, const std::shared_ptr<CVLKVOManager> &registry,
                   CVLFXParameterType type, const QString &name, const QString &tooltip, const QString &key,
                   const QString &unit, const CVLFXParameterInfo_s &info);

    // The effects' parameter kinds.
    using Fx = std::shared_ptr<pf::Object>;
    using Registry = std::shared_ptr<CVLKVOManager>;
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> floatForFX(const Fx &fx, const Registry &registry,
                                                                    const QString &name, const QString &tooltip,
                                                                    const QString &key, const QString &unit,
                                                                    const CVLFXParameterInfo_s &info);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> dbForFX(const Fx &fx, const Registry &registry,
                                                                 const QString &name, const QString &tooltip,
                                                                 const QString &key, double rangeA, double rangeB);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter>
    boolForFX(const Fx &fx, const Registry &registry, const QString &name, const QString &tooltip, const QString &key);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> wetDryMixForFX(const Fx &fx, const Registry &registry,
                                                                        const QString &key);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> bpmForFX(const Fx &fx, const Registry &registry,
                                                                  const QString &key, double rangeA, double rangeB,
                                                                  const QString &enabledKey,
                                                                  const Transformer &enabledTransformer);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> bpmForFX(const Fx &fx, const Registry &registry,
                                                                  const QString &key, const QString &enabledKey,
                                                                  const Transformer &enabledTransformer);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter>
    effectBPMForFX(const Fx &fx, const Registry &registry, const QString &key, double rangeA, double rangeB);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> effectBPMForFX(const Fx &fx, const Registry &registry,
                                                                        const QString &key);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> useSongBPMForFX(const Fx &fx, const Registry &registry,
                                                                         const QString &key);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> stringForFX(const Fx &fx, const Registry &registry,
                                                                     const QString &name, const QString &tooltip,
                                                                     const QString &key);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> freqForFx(const Fx &fx, const Registry &registry,
                                                                   const QString &name, const QString &tooltip,
                                                                   const QString &key, double rangeA, double rangeB);
    [[nodiscard]] static std::shared_ptr<CVLFXParameter> enumForFx(const Fx &fx, const Registry &registry,
                                                                   const QString &name, const QString &tooltip,
                                                                   const QString &key, const QStringList &strings);

    // The tempo range every tempo-following effect starts with.
    static constexpr CVLFXRange bpmRangeDefault() { return {60, 240}; }

    std::shared_ptr<pf::Object> fx() const { return m_fx.lock(); }
    CVLFXParameterType type() const { return m_type; }
    QString name() const { return m_name; }
    QString tooltip() const { return m_tooltip; }
    QString unit() const { return m_unit; }
    QString key() const { return m_key; }
    QStringList enumStrings() const { return m_enumStrings; }
    const CVLFXParameterInfo_s &info() const { return m_info; }

    // The current value in interface units (a number, or text for the string type).
    QVariant paramValue() const { return m_paramValue; }
    // Converts to effect units and writes the effect's property; the value comes
    // back through the effect.
    void setParamValue(const QVariant &value);
    double paramAsNumber() const { return m_paramValue.toDouble(); }
    void setParamAsNumber(double value) { setParamValue(value); }
    QString paramAsString() const { return m_paramValue.toString(); }
    void setParamAsString(const QString &value) { setParamValue(value); }
    // Clamps, stores and, when the effect holds something else, pushes to it.
    void doSetParamValue(const QVariant &value);

    QVariant defaultValue() const { return m_defaultValue; }
    void setDefaultValue(const QVariant &value) { changeValue("defaultValue", m_defaultValue, value); }

    std::shared_ptr<CVLModelEffectParameter> modelParameter() const { return m_modelParameter; }
    // Binds to a stored parameter (or none): stored values win from here on.
    void setModelParameter(const std::shared_ptr<CVLModelEffectParameter> &parameter);
    bool notInModel() const { return m_notInModel; }
    void setNotInModel(bool notInModel) { changeValue("notInModel", m_notInModel, notInModel); }
    bool modelInitialValue() const { return m_modelInitialValue; }

    bool enabled() const { return m_enabled; }
    // Through the enabling link when there is one, else directly.
    void setEnabled(bool enabled);
    // Follows `keyPath` of `object` for the enabled state.
    void setEnabledObject(const pf::ObjectRef &object, const QString &keyPath);
    Transformer enabledTransformer() const { return m_enabledTransformer; }
    void setEnabledTransformer(const Transformer &transformer) { m_enabledTransformer = transformer; }

    [[nodiscard]] QVariant convertValueFromEffectToUI(const QVariant &value) const;
    [[nodiscard]] QVariant convertValueFromUItoEffect(const QVariant &value) const;
    [[nodiscard]] QVariant rangeClampUIValue(const QVariant &value) const;
    // The display text; none for bool, string and enumeration parameters.
    [[nodiscard]] QString formattedStringForValue(double value) const;

    // Ends every observation the parameter makes (the effect's teardown).
    void stopObserving();

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

private:
    void startFollowingEffect();
    void doSetEnabled(bool enabled);
    void effectValueChanged(const QVariant &effectValue);
    void modelValueChanged(const QVariant &storedValue);
    [[nodiscard]] QVariant effectValueInUI() const;
    void writeEffect(const QVariant &uiValue);
    QString storedKey() const;

    std::weak_ptr<pf::Object> m_fx;
    pf::Object *m_fxRaw = nullptr; // for ending the observation while the effect is going
    std::weak_ptr<CVLKVOManager> m_registry;
    CVLFXParameterType m_type = CVLFXParameterTypeFloat;
    QString m_name, m_tooltip, m_unit, m_key;
    QStringList m_enumStrings;
    CVLFXParameterInfo_s m_info;
    QVariant m_paramValue;
    QVariant m_defaultValue;
    std::shared_ptr<CVLModelEffectParameter> m_modelParameter;
    std::shared_ptr<CVLKeyValueObserver> m_modelKvo;
    bool m_notInModel = false;
    bool m_modelInitialValue = false;
    bool m_enabled = true;
    bool m_observingValue = false;
    Transformer m_enabledTransformer;
    pf::WeakObjectRef m_enabledObject;
    pf::Object *m_enabledObjectRaw = nullptr;
    QString m_enabledKeyPath;
    char m_valueContext = 0;
    char m_enabledContext = 0;
};

using CVLFXParameterRef = std::shared_ptr<CVLFXParameter>;
