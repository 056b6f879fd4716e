/*
 * Gives a number formatter the texts, units, clamping and default of one playback parameter,
 * chosen by its key. setParameterKey drives the rest: it derives the parameter type, the type
 * brings its units, and setupValueDefaultBinding then ties the default to the default playback
 * parameters. The closures installed by the constructor read the fields at each call, so a new
 * type, option or name style takes effect without reinstalling them. The subclasses pick the key;
 * the tempo one also replaces the binding with an observation, because its default has to be
 * converted from percent to a ratio.
 */
#include "CVLPlaybackParamNumberFormatter.h"

#include "CVLPlaybackParamsTypes.h"
#include "CVLPlaybackParams_Texts.h"

#include <cfloat>

namespace {

const QString kValueDefault = QStringLiteral("valueDefault");
const QString kParameterKey = QStringLiteral("parameterKey");
const QString kOption = QStringLiteral("option");
const QString kIncremental = QStringLiteral("incremental");
const QString kControlNameStyle = QStringLiteral("controlNameStyle");
const QString kManualValueDefault = QStringLiteral("manualValueDefault");
const QString kFile = QStringLiteral("file");

} // namespace

// ---- the playback-parameter formatter ----

const pf::KeyTable &CVLPlaybackParamNumberFormatter::classKeyTable()
{
    // Built once, on first use, and shared by all instances; extending the base table keeps the
    // inherited keys reachable by name.
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLNumberFormatter::classKeyTable())
            .add("parameter", &CVLPlaybackParamNumberFormatter::parameter,
                 &CVLPlaybackParamNumberFormatter::setParameter)
            .add("parameterKey", &CVLPlaybackParamNumberFormatter::parameterKey,
                 &CVLPlaybackParamNumberFormatter::setParameterKey)
            .add("incremental", &CVLPlaybackParamNumberFormatter::incremental,
                 &CVLPlaybackParamNumberFormatter::setIncremental)
            .add("controlNameStyle", &CVLPlaybackParamNumberFormatter::controlNameStyle,
                 &CVLPlaybackParamNumberFormatter::setControlNameStyle)
            .add("option", &CVLPlaybackParamNumberFormatter::option, &CVLPlaybackParamNumberFormatter::setOption)
            .add("manualValueDefault", &CVLPlaybackParamNumberFormatter::manualValueDefault,
                 &CVLPlaybackParamNumberFormatter::setManualValueDefault);
    return table;
}

CVLPlaybackParamNumberFormatter::CVLPlaybackParamNumberFormatter()
{
    // Must exist before a key is set: setParameterKey leads to bind and unbind, which use this
    // manager without a null check.
    m_parameterBindingManager = CVLBindingManager::bindingManagerForOwner(
        *this, {kParameterKey, kOption, kIncremental, kControlNameStyle, kManualValueDefault});

    setStringForValueBlock([this](const QVariant &number) {
        return CVLPlaybackParamsTexts::stringForParamType(m_parameter, number.toFloat(), m_incremental,
                                                          m_controlNameStyle, CVLUnitsStyleFull, m_option);
    });
    // The editing text passes 0 instead of the chosen name style and leaves the units out.
    setEditingStringForValueBlock([this](const QVariant &number) {
        return CVLPlaybackParamsTexts::stringForParamType(m_parameter, number.toFloat(), m_incremental, 0,
                                                          CVLUnitsStyleNone, m_option);
    });
    setValueForDoubleBlock([this](double typed) -> QVariant {
        // Single precision, as the parameters are stored; a number beyond it
        // is held at its largest value rather than becoming infinite.
        float value = float(qBound(-double(FLT_MAX), typed, double(FLT_MAX)));
        // With ranges at hand the model both converts and clamps. Without them only tempo is
        // converted, from ratio to percent, and other parameters pass through unclamped.
        if (const auto ranges = CVLPlaybackParamsProvider::ranges()) {
            value = CVLPlaybackParamsTypes::convertAndClampValue(value, m_parameter, m_incremental, *ranges);
        } else if (m_parameter == CVLPlaybackParamTypeTempo) {
            // The conversion can push a number past single precision again, so it is bounded a
            // second time before narrowing.
            value = float(qBound(-double(FLT_MAX), CVLPlaybackParamsTypes::tempoPercentFromRatio(value, m_incremental),
                                 double(FLT_MAX)));
        }
        return double(value);
    });
}

CVLPlaybackParamNumberFormatter::~CVLPlaybackParamNumberFormatter()
{
    m_parameterBindingManager->unbindAll();
}

void CVLPlaybackParamNumberFormatter::setParameter(int type)
{
    changeValue("parameter", m_parameter, type);
    // Runs even when the type stays the same, so calling setParameter again refreshes the units
    // after an option change; setParameterKey with an unchanged key returns before it gets here.
    setUnitsString(CVLPlaybackParamsTexts::unitsForParamType(type, CVLUnitsStyleFull, m_option));
}

void CVLPlaybackParamNumberFormatter::setParameterKey(const QString &key)
{
    // QString treats null and empty as equal, so the second test lets a change between the two
    // through as a real one.
    if (key == m_parameterKey && key.isNull() == m_parameterKey.isNull())
        return;
    // Type and units change inside the announcement, so whoever hears that the key changed already
    // finds them matching it. The default follows afterwards, since its key path is built from the
    // new key.
    willChangeValueForKey(kParameterKey);
    m_parameterKey = key;
    setParameter(CVLPlaybackParamsTypes::playbackParamTypeForKey(key));
    didChangeValueForKey(kParameterKey);
    setupValueDefaultBinding();
}

void CVLPlaybackParamNumberFormatter::setManualValueDefault(bool on)
{
    if (on == m_manualValueDefault)
        return;
    willChangeValueForKey(kManualValueDefault);
    // Set before setupValueDefaultBinding, which reads the flag to decide between binding and
    // unbinding.
    m_manualValueDefault = on;
    didChangeValueForKey(kManualValueDefault);
    setupValueDefaultBinding();
}

void CVLPlaybackParamNumberFormatter::setupValueDefaultBinding()
{
    // An empty key, a manual default or no source of defaults ends the binding; otherwise the
    // default follows the entry of the current key.
    const pf::ObjectRef defaults = CVLPlaybackParamsProvider::defaultsSource();
    // Its own binding.
    if (!m_parameterKey.isEmpty() && !m_manualValueDefault && defaults)
        (void)bind(kValueDefault, defaults, CVLPlaybackParamsProvider::defaultKeyPath(m_parameterKey));
    else
        (void)unbind(kValueDefault); // its own binding
}

bool CVLPlaybackParamNumberFormatter::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The setters of these two keys announce the change themselves; automatic notice on top would
    // announce it twice.
    if (key == kParameterKey || key == kManualValueDefault)
        return false;
    return CVLNumberFormatter::automaticallyNotifiesObserversForKey(key);
}

pf::Status CVLPlaybackParamNumberFormatter::setNilValueForKey(const QString &key)
{
    if (key == kIncremental)
        setIncremental(false);
    else if (key == kControlNameStyle)
        setControlNameStyle(CVLControlNameStyleFull);
    else if (key == kManualValueDefault)
        setManualValueDefault(false);
    else if (key == kOption)
        setOption(0);
    else
        return CVLNumberFormatter::setNilValueForKey(key);
    return {};
}

bool CVLPlaybackParamNumberFormatter::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                                           const QVariantMap &options)
{
    // The manager made here is tried first, and whatever it turns down goes to the base class.
    // That is how "valueDefault" gets bound.
    return m_parameterBindingManager->bind(binding, object, keyPath, options) ||
           CVLNumberFormatter::bind(binding, object, keyPath, options);
}

bool CVLPlaybackParamNumberFormatter::unbind(const QString &binding)
{
    return m_parameterBindingManager->unbind(binding) || CVLNumberFormatter::unbind(binding);
}

std::optional<QVariantMap> CVLPlaybackParamNumberFormatter::infoForBinding(const QString &binding) const
{
    // The name alone decides who answers, so one of this class's own bindings without info is not
    // looked up in the base class.
    if (m_parameterBindingManager->handles(binding))
        return m_parameterBindingManager->infoForBinding(binding);
    return CVLNumberFormatter::infoForBinding(binding);
}

QStringList CVLPlaybackParamNumberFormatter::exposedBindings() const
{
    return m_parameterBindingManager->exposedBindingsWithSuperBindings(CVLNumberFormatter::exposedBindings());
}

// ---- the four with their parameter ----

CVLTempoFormatter::CVLTempoFormatter()
{
    // Called in this constructor's body, where the virtual call already reaches the tempo override
    // of setupValueDefaultBinding.
    setParameterKey(QStringLiteral("tempo"));
}

CVLTempoFormatter::~CVLTempoFormatter()
{
    // Stopped at once: a stop queued on the default parameters' context would
    // keep the observed playback controller alive after the formatter.
    if (m_valueDefaultKvo)
        m_valueDefaultKvo->removeObservationNow();
}

void CVLTempoFormatter::setupValueDefaultBinding()
{
    // A call that found no source of defaults leaves this unset, so the next change of key or
    // manual flag tries again.
    if (m_valueDefaultKvo)
        return;
    const pf::ObjectRef defaults = CVLPlaybackParamsProvider::defaultsSource();
    if (!defaults)
        return;
    // Handed over as a raw pointer, so the member keeps it alive as long as the observation.
    m_observer = std::make_shared<pf::Object>();
    // The initial option delivers the current default as soon as the observation is added, not
    // only at the next change. The closure holds a bare `this`, which is why the destructor has to
    // end the observation.
    m_valueDefaultKvo = CVLKeyValueObserver::kvoWithObject(
        defaults, m_observer.get(), CVLPlaybackParamsProvider::defaultKeyPath(QStringLiteral("tempo")),
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodInPlace, nullptr,
        [this](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            const QVariant tempo = change.value(pf::kKeyValueChangeNewKey);
            if (pf::isNilOrNull(tempo)) {
                setValueDefault(QVariant());
                return;
            }
            // `incremental` is read when a change arrives; switching it does not recompute the
            // default by itself.
            setValueDefault(float(CVLPlaybackParamsTypes::tempoRatioFromPercent(tempo.toDouble(), incremental())));
        });
    if (m_valueDefaultKvo)
        m_valueDefaultKvo->addObservation();
}

CVLPitchFormatter::CVLPitchFormatter()
{
    setParameterKey(QStringLiteral("pitch"));
}

const pf::KeyTable &CVLFileOrInputParamFormatter::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLPlaybackParamNumberFormatter::classKeyTable())
            .add("file", &CVLFileOrInputParamFormatter::file, &CVLFileOrInputParamFormatter::setFile);
    return table;
}

CVLFileOrInputParamFormatter::CVLFileOrInputParamFormatter(QString fileKey, QString inputKey)
    : m_fileKey(std::move(fileKey)), m_inputKey(std::move(inputKey))
{
    // The flag is already false; the call is there to select the input key, and so the type, units
    // and default.
    setFile(false);
}

void CVLFileOrInputParamFormatter::setFile(bool file)
{
    changeValue(kFile, m_file, file);
    // For gain, true selects "fileGainDb" and false "lineGainDb"; setParameterKey then moves type,
    // units and default along.
    setParameterKey(file ? m_fileKey : m_inputKey);
}

CVLGainFormatter::CVLGainFormatter()
    : CVLFileOrInputParamFormatter(QStringLiteral("fileGainDb"), QStringLiteral("lineGainDb"))
{
}

CVLPanFormatter::CVLPanFormatter() : CVLFileOrInputParamFormatter(QStringLiteral("filePan"), QStringLiteral("linePan"))
{
}
