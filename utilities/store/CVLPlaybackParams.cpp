/*
 * Keeps the linked values of a playback parameter set consistent: rounded and exact tempo and
 * pitch, linear and decibel gain, and the combined pan mode with its two components. Writes by key
 * pass through keyTable() to the functions in rules(), which store the raw values and announce the
 * changes themselves. After a fetch the derived twins are rebuilt from the stored values. Defaults
 * come from a replaceable configuration source, with built-in values as the fallback; that source
 * and the stereo-separation availability test share one lock. The stereo-separation accessors run
 * on the object's own queue and wait, unlike the other typed accessors.
 */
#include "CVLPlaybackParams.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"
#include "Log.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <QSet>

#include <cmath>
#include <mutex>
#include <optional>

using Keys = CVLPlaybackParams::Keys;

#define CVL_STORED_CLASS CVLPlaybackParams
CVL_DEFINE_STORED_KEYS(CVLPlaybackParams_ATTRIBUTES, CVLPlaybackParams_RELATIONSHIPS)
#undef CVL_STORED_CLASS

// ---- value rules ----

namespace {

// The keys of one side (music or input) that are kept in step with each other.
struct Side {
    // gain and gainDb are two forms of one value. panModeCombined is worked out from panMode and
    // mono, and writing it sets those two in turn.
    QString gain, gainDb, panMode, mono, panModeCombined;
};
const Side kFile{Keys::fileGain, Keys::fileGainDb, Keys::filePanMode, Keys::fileMono, Keys::filePanModeCombined};
const Side kLine{Keys::lineGain, Keys::lineGainDb, Keys::linePanMode, Keys::lineMono, Keys::linePanModeCombined};

// The message names the class, the key and the type of the refused value, so a refusal can be
// traced without the value itself.
pf::Status notANumber(const CVLPlaybackParams &params, const QString &key, const QVariant &value)
{
    return pf::Error::make(pf::kKeyValueCodingErrorDomain, pf::KeyValueCodingTypeMismatch,
                           QStringLiteral("%1.%2 cannot hold a %3").arg(params.className(), key, value.typeName()));
}

// A number argument: nil (or Null) is none; texts and other kinds are refused.
bool numberArgument(const QVariant &value, std::optional<double> &out)
{
    // Cleared first, so a refused value leaves no number behind; only the return value tells a
    // refusal from nil.
    out.reset();
    if (pf::isNilOrNull(value))
        return true;
    // Texts need their own test because QVariant reports a QString as convertible to double. A
    // boolean passes and counts as 0 or 1.
    if (value.typeId() == QMetaType::QString || pf::isObject(value) || !value.canConvert<double>())
        return false;
    out = value.toDouble();
    return true;
}

// Reads the primitive value, past the rules, and keeps "unset" apart from a stored 0. writeGain
// depends on that difference when it compares old and new.
std::optional<float> storedFloat(const CVLPlaybackParams &params, const QString &key)
{
    const QVariant value = params.primitiveValueForKey(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toFloat();
}

// The way back from storedFloat: no value becomes nil, not 0.
QVariant boxedFloat(std::optional<float> value)
{
    return value ? QVariant(*value) : QVariant();
}

// The first refusal among writes that belong together; each was still made.
pf::Status firstFailure(std::initializer_list<pf::Status> results)
{
    for (const pf::Status &result : results)
        if (!result)
            return result;
    return {};
}

// Tempo and pitch: the key holds the rounded value, its twin the exact one
// (or, for a rounded write, the rounded one as well). Announced every time,
// also when nothing changes, so that a control showing the value redraws.
pf::Status writeRounded(CVLPlaybackParams &params, const QString &key, const QString &exactKey, int type,
                        const QVariant &value, bool keepExact)
{
    // A refused value returns here, before anything is announced or written, so both twins keep
    // their old values.
    std::optional<double> number;
    if (!numberArgument(value, number))
        return notANumber(params, key, value);
    // Narrowed to float before rounding, so the exact twin and the rounded value both start from
    // the same single-precision number.
    const std::optional<float> given = number ? std::optional<float>(float(*number)) : std::nullopt;
    // No value rounds to 0, so the visible key ends up holding 0, never nil. The exact twin
    // becomes nil when keepExact is set and 0 otherwise.
    const float rounded = given ? CVLPlaybackParamsTypes::roundValue(*given, type) : 0.0f;
    const QVariant exact = keepExact ? boxedFloat(given) : QVariant(rounded);
    // The two announcements are nested: both values are in place before the first didChange, so an
    // observer of either key reads a matching pair. The writes are primitive ones because a write
    // by key would enter this rule again.
    params.willChangeValueForKey(exactKey);
    const pf::Status exactWritten = params.setPrimitiveValueForKey(exactKey, exact);
    params.willChangeValueForKey(key);
    const pf::Status written = params.setPrimitiveValueForKey(key, QVariant(rounded));
    params.didChangeValueForKey(key);
    params.didChangeValueForKey(exactKey);
    return firstFailure({exactWritten, written});
}

// Exchanges the exact value with the temporary one and derives the visible key from the new exact
// value. With exact 1.0 and temporary 0.8, one call leaves exact 0.8 and temporary 1.0, and a
// second call puts both back. An unset temporary leaves the exact key nil and the visible key 0.
void swapTemporary(CVLPlaybackParams &params, const QString &key, const QString &exactKey, const QString &temporaryKey)
{
    // Both old values are read before any write; otherwise the first write would destroy the value
    // that has to move to the temporary key.
    const QVariant exact = params.primitiveValueForKey(exactKey);
    const std::optional<float> temporary = storedFloat(params, temporaryKey);
    // Both tempo and pitch take the 0.01 rule here: a relative tempo change
    // is shown with two decimals of its speed factor.
    const float rounded = temporary ? CVLPlaybackParamsTypes::roundValue(*temporary, CVLPlaybackParamTypePitch) : 0.0f;
    // All three keys are opened before the first write and closed after the last, so no observer
    // is told of a half-finished swap.
    params.willChangeValueForKey(exactKey);
    params.willChangeValueForKey(temporaryKey);
    params.willChangeValueForKey(key);
    // Float values under the set's own float keys: nothing here can be refused.
    CVLStoredValues::setPrimitive(params, exactKey, boxedFloat(temporary));
    CVLStoredValues::setPrimitive(params, temporaryKey, exact);
    CVLStoredValues::setPrimitive(params, key, QVariant(rounded));
    params.didChangeValueForKey(exactKey);
    params.didChangeValueForKey(temporaryKey);
    params.didChangeValueForKey(key);
}

// A gain of 1 gives 0 dB and a gain of 0.5 gives about -6.02 dB.
float decibelsFromGain(float gain)
{
    return float(20.0 * std::log10(double(gain))); // a gain of 0 gives minus infinity
}

// The inverse of decibelsFromGain: 0 dB gives 1, 20 dB gives 10, and minus infinity gives 0, so a
// silent gain survives the round trip.
float gainFromDecibels(float db)
{
    return float(std::pow(10.0, double(db) / 20.0));
}

// A linear gain and its decibel twin, written together; a value equal to the
// stored one changes and announces nothing.
pf::Status writeGain(CVLPlaybackParams &params, const Side &side, const QVariant &value, bool decibels)
{
    // The key the caller wrote. It is used for the error text and for the comparison below, so a
    // decibel write is compared with the stored decibels and not with the linear gain.
    const QString &givenKey = decibels ? side.gainDb : side.gain;
    std::optional<double> number;
    if (!numberArgument(value, number))
        return notANumber(params, givenKey, value);
    const std::optional<float> given = number ? std::optional<float>(float(*number)) : std::nullopt;
    // Two unset values also compare equal, so clearing a gain that is already unset is silent. An
    // unset gain and a gain of 0 differ, so that write goes ahead.
    if (given == storedFloat(params, givenKey))
        return {};
    QVariant gain, gainDb; // no value clears both
    if (given) {
        gain = decibels ? gainFromDecibels(*given) : *given;
        gainDb = decibels ? *given : decibelsFromGain(*given);
    }
    // Both keys are announced whichever one was written. This is how a decibel write also reaches
    // observers of uiKVOs, whose list has only the linear gain.
    params.willChangeValueForKey(side.gain);
    params.willChangeValueForKey(side.gainDb);
    const pf::Status gainWritten = params.setPrimitiveValueForKey(side.gain, gain);
    const pf::Status decibelsWritten = params.setPrimitiveValueForKey(side.gainDb, gainDb);
    params.didChangeValueForKey(side.gainDb);
    params.didChangeValueForKey(side.gain);
    return firstFailure({gainWritten, decibelsWritten});
}

// The Pan switch wins over the mono flag: with panMode 1 the result is CVLPanModePan whether mono
// is set or not. Unset components read as 0 and false and give CVLPanModeBalance.
qint64 combinedPanMode(const CVLPlaybackParams &params, const Side &side)
{
    if (params.primitiveValueForKey(side.panMode).toLongLong() != 0)
        return CVLPanModePan;
    return params.primitiveValueForKey(side.mono).toBool() ? CVLPanModeBalanceMono : CVLPanModeBalance;
}

// A component of the pan mode (the Pan switch or the mono flag); the combined
// mode follows when it changes.
pf::Status writePanComponent(CVLPlaybackParams &params, const Side &side, const QString &key, const QVariant &value)
{
    // A Null object is stored as nil, so both forms of "no value" end up the same.
    QVariant stored = value;
    if (pf::isNull(stored))
        stored = QVariant();
    params.willChangeValueForKey(key);
    const pf::Status status = params.setPrimitiveValueForKey(key, stored);
    params.didChangeValueForKey(key);
    // After a refusal the component is unchanged, so the combined mode must stay as it is too.
    if (!status)
        return status;
    // Has to come after the component write, since combinedPanMode reads the stored components
    // again.
    const qint64 combined = combinedPanMode(params, side);
    const QVariant current = params.primitiveValueForKey(side.panModeCombined);
    // Writes only on a difference. This lets writePanModeCombined set the components through this
    // function without a second announcement when the combined mode already matches them.
    if (!current.isValid() || current.toLongLong() != combined) {
        params.willChangeValueForKey(side.panModeCombined);
        const pf::Status combinedWritten = params.setPrimitiveValueForKey(side.panModeCombined, combined);
        params.didChangeValueForKey(side.panModeCombined);
        return combinedWritten;
    }
    return {};
}

// The combined pan mode; its components follow through their own setters.
pf::Status writePanModeCombined(CVLPlaybackParams &params, const Side &side, const QVariant &value)
{
    std::optional<double> number;
    if (!numberArgument(value, number))
        return notANumber(params, side.panModeCombined, value);
    // Fractions are cut off, so 1.9 becomes 1. No value counts as mode 0 when the components are
    // worked out.
    const qint64 combined = number ? qint64(*number) : 0;
    params.willChangeValueForKey(side.panModeCombined);
    const pf::Status combinedWritten =
        params.setPrimitiveValueForKey(side.panModeCombined, number ? QVariant(combined) : QVariant());
    const bool mono = combined == CVLPanModeBalanceMono;
    pf::Status monoWritten, panModeWritten;
    // Goes through the component's own rule, which works out the combined mode again from what is
    // stored at that moment. Going from Pan with mono off to CVLPanModeBalanceMono, setting mono
    // while panMode is still 1 puts the combined key back to Pan for a moment; setting panMode to
    // 0 then returns it to CVLPanModeBalanceMono. Both steps are needed before the result is
    // final.
    if (params.primitiveValueForKey(side.mono).toBool() != mono)
        monoWritten = params.setValueForKey(side.mono, mono);
    // Modes above CVLPanModeBalanceMono turn the Pan switch on, so this depends on the numeric
    // order of the enum values.
    const qint64 panMode = combined > CVLPanModeBalanceMono ? 1 : 0;
    if (params.primitiveValueForKey(side.panMode).toLongLong() != panMode)
        panModeWritten = params.setValueForKey(side.panMode, panMode);
    params.didChangeValueForKey(side.panModeCombined);
    return firstFailure({combinedWritten, monoWritten, panModeWritten});
}

using Rule = pf::Status (*)(CVLPlaybackParams &, const QVariant &);

// The writers that replace the plain setters, by key. A key listed here also loses automatic
// notification, so a function added to the table must call willChangeValueForKey and
// didChangeValueForKey itself.
const QHash<QString, Rule> &rules()
{
    static const QHash<QString, Rule> table{
        {Keys::tempo,
         [](CVLPlaybackParams &p, const QVariant &v) {
             // Both tempo keys call the same writer with the same key order; the last argument
             // alone decides whether the exact twin keeps the given value or takes the rounded
             // one.
             return writeRounded(p, Keys::tempo, Keys::tempoNoRounding, CVLPlaybackParamTypeTempo, v, false);
         }},
        {Keys::tempoNoRounding,
         [](CVLPlaybackParams &p, const QVariant &v) {
             return writeRounded(p, Keys::tempo, Keys::tempoNoRounding, CVLPlaybackParamTypeTempo, v, true);
         }},
        {Keys::pitch,
         [](CVLPlaybackParams &p, const QVariant &v) {
             return writeRounded(p, Keys::pitch, Keys::pitchNoRounding, CVLPlaybackParamTypePitch, v, false);
         }},
        {Keys::pitchNoRounding,
         [](CVLPlaybackParams &p, const QVariant &v) {
             return writeRounded(p, Keys::pitch, Keys::pitchNoRounding, CVLPlaybackParamTypePitch, v, true);
         }},
        {kFile.gain, [](CVLPlaybackParams &p, const QVariant &v) { return writeGain(p, kFile, v, false); }},
        {kFile.gainDb, [](CVLPlaybackParams &p, const QVariant &v) { return writeGain(p, kFile, v, true); }},
        {kLine.gain, [](CVLPlaybackParams &p, const QVariant &v) { return writeGain(p, kLine, v, false); }},
        {kLine.gainDb, [](CVLPlaybackParams &p, const QVariant &v) { return writeGain(p, kLine, v, true); }},
        {kFile.panMode,
         [](CVLPlaybackParams &p, const QVariant &v) { return writePanComponent(p, kFile, kFile.panMode, v); }},
        {kFile.mono,
         [](CVLPlaybackParams &p, const QVariant &v) { return writePanComponent(p, kFile, kFile.mono, v); }},
        {kFile.panModeCombined,
         [](CVLPlaybackParams &p, const QVariant &v) { return writePanModeCombined(p, kFile, v); }},
        {kLine.panMode,
         [](CVLPlaybackParams &p, const QVariant &v) { return writePanComponent(p, kLine, kLine.panMode, v); }},
        {kLine.mono,
         [](CVLPlaybackParams &p, const QVariant &v) { return writePanComponent(p, kLine, kLine.mono, v); }},
        {kLine.panModeCombined,
         [](CVLPlaybackParams &p, const QVariant &v) { return writePanModeCombined(p, kLine, v); }},
    };
    return table;
}

// The keys whose changes the interface watches through `uiKVOs`.
const QStringList &uiKeys()
{
    // Pan modes, decibel gains and exact twins are left out. Changes to the exact tempo, the exact
    // pitch or the decibels are still noticed, because their rules announce the listed partner as
    // well.
    static const QStringList keys{
        Keys::tempo,
        Keys::pitch,
        kFile.gain,
        Keys::filePan,
        kLine.gain,
        Keys::linePan,
        Keys::stereoSeparationAttenuation,
        Keys::stereoSeparationPanCenter,
        Keys::stereoSeparationPanWidth,
        Keys::stereoSeparationLowFreq,
        Keys::stereoSeparationHighFreq,
        Keys::stereoSeparationMute,
        Keys::stereoSeparationBypass,
    };
    return keys;
}

// Guards the two function objects below, which can be replaced while other threads read them.
std::mutex g_sourcesLock;
CVLPlaybackParams::ConfigurationSource g_configurationSource;
std::function<bool()> g_stereoSeparationAvailable;

// The source is copied under the lock and called after it is released, so a source that takes the
// same lock, for example by installing another source, does not deadlock. Without a source the
// result is null.
std::shared_ptr<CVLConfigData> configuration()
{
    CVLPlaybackParams::ConfigurationSource source;
    {
        std::lock_guard lock(g_sourcesLock);
        source = g_configurationSource;
    }
    return source ? source() : nullptr;
}

// Called outside the lock for the same reason as in configuration(). With no test installed the
// effect counts as available.
bool stereoSeparationAvailable()
{
    std::function<bool()> available;
    {
        std::lock_guard lock(g_sourcesLock);
        available = g_stereoSeparationAvailable;
    }
    return available ? available() : true;
}

} // namespace

const pf::KeyTable &CVLPlaybackParams::keyTable() const
{
    const pf::KeyTable &base = CVLManagedObject::keyTable();
    // Starts from the base table and replaces setters only; the getters remain the plain ones. The
    // two loops do not touch the same key, since the first skips those that have a rule.
    return CVLEntityKeyTable::ruledKeyTable<CVLPlaybackParams>(*this, base, [this, &base](pf::KeyTable &t) {
        // Every parameter is a single-precision value, however it is handed in,
        // so that a value reads back (and travels in dictionaries) as the
        // engine uses it.
        for (const pf::AttributeDescription &a : entity().attributes()) {
            const pf::KeyTable::Entry *plain = base.find(a.name);
            // Left alone are attributes that are not floats, keys with a rule, whose writers
            // narrow the value themselves, and keys the base table cannot set.
            if (a.type != pf::AttributeType::Float || rules().contains(a.name) || !plain || !plain->set)
                continue;
            t.addEntry(a.name, plain->get, [set = plain->set](pf::Object &o, const QString &key, const QVariant &v) {
                std::optional<double> number;
                // Nil and values that are not numbers go to the plain setter unchanged, so it
                // decides whether to store or refuse them.
                if (!numberArgument(v, number) || !number)
                    return set(o, key, v);
                // A double 0.1 is stored as the float 0.1f, so a later comparison with a float of
                // the engine finds them equal.
                return set(o, key, QVariant(float(*number)));
            });
        }
        for (auto it = rules().cbegin(); it != rules().cend(); ++it) {
            // A rule takes effect only for a key the base table knows; it never adds a new key.
            const pf::KeyTable::Entry *plain = base.find(it.key());
            if (!plain)
                continue;
            const Rule rule = it.value();
            // The cast relies on this table being used only with CVLPlaybackParams objects. The
            // key argument is ignored because each rule already carries its own keys.
            t.addEntry(it.key(), plain->get, [rule](pf::Object &o, const QString &, const QVariant &v) {
                return rule(static_cast<CVLPlaybackParams &>(o), v);
            });
        }
    });
}

bool CVLPlaybackParams::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // The rules announce their keys themselves, in the order their twins need.
    if (rules().contains(key))
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

QStringList CVLPlaybackParams::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // A change to one of the listed keys also counts as a change of uiKVOs, so an observer needs
    // to watch just this one key.
    if (key == Keys::uiKVOs)
        return uiKeys();
    return CVLManagedObject::keyPathsForValuesAffectingValueForKey(key);
}

void CVLPlaybackParams::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    // The twins are not stored: rebuild them. Tempo and pitch are rounded
    // again, but only written when rounding changes them, so that a fetch
    // leaves an unchanged set unchanged. An unset value stays unset: a set
    // that overrides nothing (the global one) reads as nil, and writing 0
    // there made every start that merely looked at it save the library.
    for (const auto &[key, exactKey, type] :
         {std::tuple{Keys::tempo, Keys::tempoNoRounding, int(CVLPlaybackParamTypeTempo)},
          std::tuple{Keys::pitch, Keys::pitchNoRounding, int(CVLPlaybackParamTypePitch)}}) {
        // Numbers of the right kind under the set's own keys: nothing here can be refused.
        const QVariant stored = primitiveValueForKey(key);
        // The exact twin takes the stored value before it is rounded again. If 0.333 is stored and
        // rounds to 0.33, the twin holds 0.333 and the visible key is rewritten as 0.33.
        CVLStoredValues::setPrimitive(*this, exactKey, stored.isValid() ? QVariant(stored.toFloat()) : QVariant());
        if (!stored.isValid())
            continue;
        const float rounded = roundValue(stored.toFloat(), type);
        if (stored.toFloat() != rounded)
            CVLStoredValues::setPrimitive(*this, key, rounded);
    }
    for (const Side *side : {&kFile, &kLine}) {
        const std::optional<float> gain = storedFloat(*this, side->gain);
        // Written as a primitive on purpose: going through the gain rule would write the linear
        // gain as well and announce both keys during a fetch.
        CVLStoredValues::setPrimitive(*this, side->gainDb, gain ? QVariant(decibelsFromGain(*gain)) : QVariant());
        CVLStoredValues::setPrimitive(*this, side->panModeCombined, combinedPanMode(*this, *side));
    }
}

// ---- creation and copies ----

std::shared_ptr<CVLPlaybackParams>
CVLPlaybackParams::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    // Returns null without a context, or when the inserted object is not of this class.
    if (!context)
        return nullptr;
    auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(context->insertNewObjectForEntityForName(kEntityName));
    if (!params)
        return nullptr;
    // In type order: the decibel defaults come after the linear gains and fix both twins.
    for (int type = CVLPlaybackParamTypeTempo; type < CVLPlaybackParamTypeNone; ++type)
        CVLStoredValues::setValue(*params, keyFromPlaybackParamType(type), defaultValueForType(type, false));
    return params;
}

// One value for each attribute, in the entity's attribute order. createWithStoredValues takes such
// a list, so the positions must not be rearranged between the two.
QVariantList CVLPlaybackParams::storedValues() const
{
    QVariantList values;
    values.reserve(entity().attributes().size());
    for (int i = 0; i < entity().attributes().size(); ++i)
        values.append(attributeValueAtIndex(i));
    return values;
}

std::shared_ptr<CVLPlaybackParams>
CVLPlaybackParams::createWithStoredValues(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                          const QVariantList &values)
{
    if (!context)
        return nullptr;
    // The values go in as primitives, past the rules. No twin is derived here, so the list must
    // already contain matching pairs.
    auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(context->insertNewObjectForEntityForName(kEntityName));
    if (!params)
        return nullptr;
    // Every set made from one list shares its values until it changes one.
    if (!params->setPrimitiveValues(values)) {
        // A list the object does not accept, such as one of the wrong shape, must not leave a
        // half-made set in the context. It is deleted, and the caller gets a set with the default
        // values.
        context->deleteObject(params);
        return createInContext(context);
    }
    return params;
}

QVariantMap CVLPlaybackParams::asDictionary() const
{
    return NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*this);
}

void CVLPlaybackParams::updateFromDictionary(const QVariantMap &dictionary)
{
    NSManagedObject_CVLAudioPlayer::updateAttributesFromDictionary(
        *this, dictionary, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
}

void CVLPlaybackParams::copyAttributesFromPlaybackParams(const CVLPlaybackParams &other)
{
    // The combined pan modes first: their components, copied afterwards, then
    // leave exactly the other set's state (a mono flag under Pan included).
    QStringList keys{kFile.panModeCombined, kLine.panModeCombined};
    // The remaining attributes follow in entity order; the test keeps the combined modes from
    // being copied twice, and uiKVOs is skipped because it serves only observers.
    for (const pf::AttributeDescription &a : entity().attributes())
        if (!keys.contains(a.name) && a.name != Keys::uiKVOs)
            keys.append(a.name);
    // Take a source with Pan on and mono set. Copying the combined mode first turns Pan on and
    // clears mono; copying mono afterwards sets it again, and the combined mode stays Pan because
    // the switch wins. In the opposite order the mono flag would be lost.
    for (const QString &key : keys)
        CVLStoredValues::setValue(*this, key, other.primitiveValueForKey(key));
}

// ---- defaults ----

void CVLPlaybackParams::setConfigurationSource(ConfigurationSource source)
{
    // The new source is used from the next lookup on; a lookup that has already copied the old one
    // finishes with it.
    std::lock_guard lock(g_sourcesLock);
    g_configurationSource = std::move(source);
}

QVariant CVLPlaybackParams::defaultValueForType(int type, bool incremental)
{
    // An incremental default means "no change", so it is 0 whatever the type, and it is answered
    // before the type is checked.
    if (incremental)
        return QVariant(0.0f);
    const QString key = keyFromPlaybackParamType(type);
    if (key.isNull())
        return {};
    const std::shared_ptr<CVLConfigData> config = configuration();
    if (!config)
        return builtInDefaultValueForType(type);
    // Tells a defaults set whose value is nil from a missing defaults set: the first returns nil,
    // the second falls back to the built-in value.
    bool hasDefaults = false;
    QVariant value;
    // Reads on the configuration's queue and waits, which is why the block may capture the local
    // variables by reference.
    config->cvlPerformBlockAndWait([&] {
        if (const auto defaults = config->defaultPlaybackParams()) {
            hasDefaults = true;
            value = defaults->valueForKey(key).valueOr(QVariant());
        }
    });
    return hasDefaults ? value : builtInDefaultValueForType(type);
}

void CVLPlaybackParams::setDefaultValue(const QVariant &value, int type)
{
    const QString key = keyFromPlaybackParamType(type);
    const std::shared_ptr<CVLConfigData> config = configuration();
    if (key.isNull() || !config)
        return;
    // The block is not waited for, so it holds the configuration weakly and does nothing if the
    // configuration has gone by then. For the same reason key and value are captured by copy.
    std::weak_ptr<CVLConfigData> weakConfig = config;
    config->cvlPerformBlock([weakConfig, key, value] {
        const auto strong = weakConfig.lock();
        const auto defaults = strong ? strong->defaultPlaybackParams() : nullptr;
        if (!defaults)
            return;
        // Nil equals only nil here, so replacing an unset default with 0 is a real write. The
        // comparison matters for tempo and pitch, whose rule announces a change even when the
        // value is equal.
        const QVariant stored = defaults->valueForKey(key).valueOr(QVariant());
        const bool same =
            stored.isValid() == value.isValid() && (!stored.isValid() || stored.toDouble() == value.toDouble());
        if (!same)
            (void)defaults->setValueForKey(key, value); // a text is refused
    });
}

// ---- by type ----

QVariant CVLPlaybackParams::valueForParamType(int type) const
{
    // An unknown type, a failed read and an unset value all come back as nil, so the caller cannot
    // tell them apart.
    const QString key = keyFromPlaybackParamType(type);
    return key.isNull() ? QVariant() : valueForKey(key).valueOr(QVariant());
}

pf::Status CVLPlaybackParams::setValueForParamType(const QVariant &value, int type)
{
    // An unknown type is handed to the undefined-key handler with its number as the key, so the
    // caller gets that handler's status instead of a silent loss.
    const QString key = keyFromPlaybackParamType(type);
    if (key.isNull())
        return setValueForUndefinedKey(QString::number(type), value);
    return setValueForKey(key, value);
}

pf::Status CVLPlaybackParams::setValueNoRoundingForParamType(const QVariant &value, int type)
{
    // Only types that have an exact twin yield a key here; others take the undefined-key path and
    // do not fall back to the rounded key.
    const QString key = keyNoRoundingFromPlaybackParamType(type);
    if (key.isNull())
        return setValueForUndefinedKey(QString::number(type), value);
    return setValueForKey(key, value);
}

// ---- typed values ----

namespace {

// The absent argument is returned only for an unset value; a stored 0 is returned as 0.
float floatOr(const CVLPlaybackParams &params, const QString &key, float absent)
{
    const QVariant value = CVLStoredValues::number(params, key);
    return value.isValid() ? value.toFloat() : absent;
}

// An unset value reads as 0, because an invalid QVariant converts to 0.
uint uintOf(const CVLPlaybackParams &params, const QString &key)
{
    return uint(CVLStoredValues::number(params, key).toLongLong());
}

} // namespace

float CVLPlaybackParams::tempoAsFloat() const
{
    return floatOr(*this, Keys::tempo, 0.0f);
}
void CVLPlaybackParams::setTempoAsFloat(float value)
{
    setTempo(value);
}
void CVLPlaybackParams::setTempoAsFloatNoRounding(float value)
{
    setTempoNoRounding(value);
}
float CVLPlaybackParams::pitchAsFloat() const
{
    return floatOr(*this, Keys::pitch, 0.0f);
}
void CVLPlaybackParams::setPitchAsFloat(float value)
{
    setPitch(value);
}
void CVLPlaybackParams::setPitchAsFloatNoRounding(float value)
{
    setPitchNoRounding(value);
}
float CVLPlaybackParams::filePanAsFloat() const
{
    return floatOr(*this, Keys::filePan, 0.0f);
}
void CVLPlaybackParams::setFilePanAsFloat(float value)
{
    setFilePan(value);
}
// An unset music gain reads as 1, the linear form of the 0 dB that fileGainDbAsFloat gives when
// nothing is set.
float CVLPlaybackParams::fileGainAsFloat() const
{
    return floatOr(*this, kFile.gain, 1.0f);
}
void CVLPlaybackParams::setFileGainAsFloat(float value)
{
    setFileGain(value);
}
float CVLPlaybackParams::fileGainDbAsFloat() const
{
    return floatOr(*this, kFile.gainDb, 0.0f);
}
void CVLPlaybackParams::setFileGainDbAsFloat(float value)
{
    setFileGainDb(value);
}
float CVLPlaybackParams::linePanAsFloat() const
{
    return floatOr(*this, Keys::linePan, 0.0f);
}
void CVLPlaybackParams::setLinePanAsFloat(float value)
{
    setLinePan(value);
}
float CVLPlaybackParams::lineGainAsFloat() const
{
    return floatOr(*this, kLine.gain, 0.0f);
}
void CVLPlaybackParams::setLineGainAsFloat(float value)
{
    setLineGain(value);
}
float CVLPlaybackParams::lineGainDbAsFloat() const
{
    return floatOr(*this, kLine.gainDb, 0.0f);
}
void CVLPlaybackParams::setLineGainDbAsFloat(float value)
{
    setLineGainDb(value);
}
// Reads the combined mode and not the Pan switch, so the result also tells plain balance from mono
// balance.
uint CVLPlaybackParams::filePanModeAsEnum() const
{
    return uintOf(*this, kFile.panModeCombined);
}
void CVLPlaybackParams::setFilePanModeAsEnum(uint value)
{
    setFilePanModeCombined(qint64(value));
}
uint CVLPlaybackParams::linePanModeAsEnum() const
{
    return uintOf(*this, kLine.panModeCombined);
}
void CVLPlaybackParams::setLinePanModeAsEnum(uint value)
{
    setLinePanModeCombined(qint64(value));
}
// Anything other than 1 reads as 0, so a stored 5 gives 0. The setter below stores its argument
// without this reduction.
uint CVLPlaybackParams::fileCCCStateAsEnum() const
{
    return uintOf(*this, Keys::fileCCCState) == 1 ? 1 : 0;
}
void CVLPlaybackParams::setFileCCCStateAsEnum(uint value)
{
    setFileCCCState(qint64(value));
}
float CVLPlaybackParams::fileCCCFreqAsFloat() const
{
    return floatOr(*this, Keys::fileCCCFreq, 0.0f);
}
void CVLPlaybackParams::setFileCCCFreqAsFloat(float value)
{
    setFileCCCFreq(value);
}
float CVLPlaybackParams::fileCCCOctavesAsFloat() const
{
    return floatOr(*this, Keys::fileCCCOctaves, 0.0f);
}
void CVLPlaybackParams::setFileCCCOctavesAsFloat(float value)
{
    setFileCCCOctaves(value);
}

void CVLPlaybackParams::swapTempoTemporary()
{
    swapTemporary(*this, Keys::tempo, Keys::tempoNoRounding, Keys::tempoTemporary);
}

void CVLPlaybackParams::swapPitchTemporary()
{
    swapTemporary(*this, Keys::pitch, Keys::pitchNoRounding, Keys::pitchTemporary);
}

// ---- stereo separation ----

namespace {

// Runs on the set's own queue and waits; a set that is gone reads 0 or NO.
template <class F> void onOwnQueue(CVLPlaybackParams &params, F &&body)
{
    // Held weakly until the block runs, then strongly while the body works, so the set cannot be
    // destroyed halfway through. If it is already gone, the body is skipped and the caller's
    // starting value stands.
    std::weak_ptr<pf::Object> weak = params.weak_from_this();
    params.cvlPerformBlockAndWait([&] {
        if (auto strong = std::static_pointer_cast<CVLPlaybackParams>(weak.lock()))
            body(*strong);
    });
}

float readFloat(CVLPlaybackParams &params, QVariant (CVLPlaybackParams::*getter)() const)
{
    // This 0 is the answer when the body does not run; an unset value converts to 0 as well.
    float value = 0.0f;
    onOwnQueue(params, [&](CVLPlaybackParams &p) { value = (p.*getter)().toFloat(); });
    return value;
}

void writeFloat(CVLPlaybackParams &params, void (CVLPlaybackParams::*setter)(const QVariant &), float value)
{
    onOwnQueue(params, [&](CVLPlaybackParams &p) { (p.*setter)(value); });
}

} // namespace

float CVLPlaybackParams::stereoSeparationAttenuationAsFloat()
{
    return readFloat(*this, &CVLPlaybackParams::stereoSeparationAttenuation);
}

void CVLPlaybackParams::setStereoSeparationAttenuationAsFloat(float value)
{
    writeFloat(*this, &CVLPlaybackParams::setStereoSeparationAttenuation, value);
}

float CVLPlaybackParams::stereoSeparationPanCenterAsFloat()
{
    return readFloat(*this, &CVLPlaybackParams::stereoSeparationPanCenter);
}

void CVLPlaybackParams::setStereoSeparationPanCenterAsFloat(float value)
{
    writeFloat(*this, &CVLPlaybackParams::setStereoSeparationPanCenter, value);
}

float CVLPlaybackParams::stereoSeparationPanWidthAsFloat()
{
    return readFloat(*this, &CVLPlaybackParams::stereoSeparationPanWidth);
}

void CVLPlaybackParams::setStereoSeparationPanWidthAsFloat(float value)
{
    writeFloat(*this, &CVLPlaybackParams::setStereoSeparationPanWidth, value);
}

float CVLPlaybackParams::stereoSeparationLowFreqAsFloat()
{
    return readFloat(*this, &CVLPlaybackParams::stereoSeparationLowFreq);
}

void CVLPlaybackParams::setStereoSeparationLowFreqAsFloat(float value)
{
    // The low frequency may not pass the high one: with high at 2000, a request for 3000 stores
    // 2000. Reading and writing in one block keeps other work on the queue from coming between. To
    // move both limits up, set the high one first, or the old high limit holds the new low one
    // down.
    onOwnQueue(*this, [&](CVLPlaybackParams &p) {
        const float high = p.stereoSeparationHighFreq().toFloat();
        p.setStereoSeparationLowFreq(value > high ? high : value);
    });
}

float CVLPlaybackParams::stereoSeparationHighFreqAsFloat()
{
    return readFloat(*this, &CVLPlaybackParams::stereoSeparationHighFreq);
}

void CVLPlaybackParams::setStereoSeparationHighFreqAsFloat(float value)
{
    // The mirror of the low limit: with low at 500, a request for 300 stores 500. To move both
    // limits down, set the low one first.
    onOwnQueue(*this, [&](CVLPlaybackParams &p) {
        const float low = p.stereoSeparationLowFreq().toFloat();
        p.setStereoSeparationHighFreq(value < low ? low : value);
    });
}

bool CVLPlaybackParams::stereoSeparationMuteAsBool()
{
    bool value = false;
    onOwnQueue(*this, [&](CVLPlaybackParams &p) { value = p.stereoSeparationMute().toBool(); });
    return value;
}

void CVLPlaybackParams::setStereoSeparationMuteAsBool(bool value)
{
    // Any mute write, including false, first switches the effect on by clearing the bypass. The
    // two writes are separate blocks, so other work on the queue can run between them.
    setStereoSeparationBypassAsBool(false);
    onOwnQueue(*this, [&](CVLPlaybackParams &p) { p.setStereoSeparationMute(value); });
}

bool CVLPlaybackParams::stereoSeparationBypassAsBool()
{
    // A set that never had the effect switched on (a new song's) leaves it out.
    bool value = true;
    onOwnQueue(*this, [&](CVLPlaybackParams &p) {
        const QVariant stored = p.stereoSeparationBypass();
        // Unset or Null counts as bypassed, the same answer as when the set is gone.
        value = pf::isNilOrNull(stored) || stored.toBool();
    });
    // Tested after the read and only affects the answer: the stored bypass flag is not changed, so
    // it applies again once the effect is available.
    if (!stereoSeparationAvailable()) {
        PF_LOG(QStringLiteral("Trimfit is not available. Always bypassing the effect."));
        return true;
    }
    return value;
}

void CVLPlaybackParams::setStereoSeparationBypassAsBool(bool value)
{
    onOwnQueue(*this, [&](CVLPlaybackParams &p) { p.setStereoSeparationBypass(value); });
}

void CVLPlaybackParams::resetStereoSeparationParams()
{
    // Only the bypass flag is set; attenuation, pan, frequency limits and mute keep their values
    // and return when the bypass is switched off.
    setStereoSeparationBypassAsBool(true);
}

void CVLPlaybackParams::setStereoSeparationAvailability(std::function<bool()> isAvailable)
{
    // Installing an empty function removes the test, after which the effect counts as available
    // again.
    std::lock_guard lock(g_sourcesLock);
    g_stereoSeparationAvailable = std::move(isAvailable);
}
