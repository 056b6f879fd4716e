/*
 * Stands in for one preset button: a slot number, a preset, or nothing. setRepresentedObject() is
 * the one place where that changes, and it passes the preset on to doSetPreset(), which moves the
 * observation. While a preset is held, data runs in a circle: a setter writes to the preset, the
 * preset's change notification comes back through doSetValueForKeyPath(), and there the proxy's
 * own copy changes and is announced. Without a preset the setters change the copies directly. The
 * detail texts and colours are derived from the preset or the copies and can't be set from
 * outside.
 */
#include "PractyxPresetProxy.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelEffect.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "NSColor_AppColors.h"

#include <QLocale>

namespace {

// These strings are key names in the key table and in change announcements; those that are
// mirrored are also observed and written on the preset, so both classes must answer to the same
// spelling.
const QString kRepresentedObject = QStringLiteral("representedObject");
const QString kPreset = QStringLiteral("preset");
const QString kName = QStringLiteral("name");
const QString kButtonName = QStringLiteral("buttonName");
const QString kButtonIndex = QStringLiteral("buttonIndex");
const QString kBackgroundColorName = QStringLiteral("backgroundColorName");
const QString kHoldDown = QStringLiteral("holdDown");
// The position of the first flag among the mirrored keys; the flags follow in
// the order of the proxy's Flag enumeration.
constexpr int kFirstFlagKey = 4;

constexpr quint64 kNoSlot = quint64(INT64_MAX);

// Text is refused although QVariant could convert it: 3 is a number here, "3" is not. Nil, the
// null marker and objects are refused too, which is how a slot number is told from a preset.
bool isNumber(const QVariant &value)
{
    return !pf::isNilOrNull(value) && !pf::isObject(value) && value.canConvert<qint64>() &&
           value.typeId() != QMetaType::QString;
}

// Texts compare by value, and no text equals only no text.
bool sameText(const QString &a, const QString &b)
{
    // QString's == takes a null and an empty string for equal, so nullness is compared separately;
    // otherwise a change from no name to an empty name would go unannounced.
    return a.isNull() == b.isNull() && a == b;
}

// Two values that are not numbers count as the same, so replacing one kind of missing index by
// another announces nothing.
bool sameNumber(const QVariant &a, const QVariant &b)
{
    if (!isNumber(a) || !isNumber(b))
        return !isNumber(a) && !isNumber(b);
    return a.toLongLong() == b.toLongLong();
}

QString textOf(const QVariant &value)
{
    return pf::isNilOrNull(value) ? QString() : value.toString();
}

} // namespace

// Entries with a setter can be written by key, those with a getter alone are derived. The flag
// keys themselves begin with "set", hence setters such as setSetPitch.
const pf::KeyTable &PractyxPresetProxy::classKeyTable()
{
    using C = PractyxPresetProxy;
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(kRepresentedObject, &C::representedObject, &C::setRepresentedObject)
            .add(kPreset, &C::preset, &C::setPreset)
            .add(kName, &C::name, &C::setName)
            .add(kButtonName, &C::buttonName, &C::setButtonName)
            .add(kButtonIndex, &C::buttonIndex, &C::setButtonIndex)
            .add(kBackgroundColorName, &C::backgroundColorName, &C::setBackgroundColorName)
            .add("setInputEq", &C::setInputEq, &C::setSetInputEq)
            .add("setMediaEq", &C::setMediaEq, &C::setSetMediaEq)
            .add("setPitch", &C::setPitch, &C::setSetPitch)
            .add("setTempo", &C::setTempo, &C::setSetTempo)
            .add("setInputGainPan", &C::setInputGainPan, &C::setSetInputGainPan)
            .add("setMediaGainPan", &C::setMediaGainPan, &C::setSetMediaGainPan)
            .add("setInputEffects", &C::setInputEffects, &C::setSetInputEffects)
            .add("setMediaEffects", &C::setMediaEffects, &C::setSetMediaEffects)
            .add(kHoldDown, &C::holdDown, &C::setHoldDown)
            .add("defaultButtonName", &C::defaultButtonName)
            .add("backgroundColor", &C::backgroundColor)
            .add("textColor", &C::textColor)
            .add("inputEqDetails", &C::inputEqDetails)
            .add("mediaEqDetails", &C::mediaEqDetails)
            .add("inputGainPanDetails", &C::inputGainPanDetails)
            .add("mediaGainPanDetails", &C::mediaGainPanDetails)
            .add("inputEffectsDetails", &C::inputEffectsDetails)
            .add("mediaEffectsDetails", &C::mediaEffectsDetails)
            .add("tempoDetails", &C::tempoDetails)
            .add("pitchDetails", &C::pitchDetails)
            .add<C>("modifiableKeys", [](const C &) { return modifiableKeys(); });
    return table;
}

// The order matters: flags are found by position, so the four keys that are not flags come first
// and the rest follow the Flag enumeration. Each key is also observed on the preset by observe(),
// so it has to exist there.
const QStringList &PractyxPresetProxy::modifiableKeys()
{
    static const QStringList keys = {
        kName,      kButtonName, kButtonIndex,      kBackgroundColorName, "setInputEq",      "setMediaEq",
        "setPitch", "setTempo",  "setInputGainPan", "setMediaGainPan",    "setInputEffects", "setMediaEffects",
        kHoldDown};
    return keys;
}

PractyxPresetProxy::Ref PractyxPresetProxy::create()
{
    auto proxy = std::make_shared<PractyxPresetProxy>();
    // Gives a new proxy the placeholder colours, since nothing else computes them until its
    // content changes.
    proxy->setupBackgroundColor();
    return proxy;
}

PractyxPresetProxy::Ref PractyxPresetProxy::proxyForSlot(quint64 slot)
{
    auto proxy = create();
    proxy->setRepresentedObject(QVariant::fromValue<qint64>(qint64(slot)));
    return proxy;
}

PractyxPresetProxy::Ref PractyxPresetProxy::proxyForPreset(const Preset &preset)
{
    auto proxy = create();
    proxy->setPreset(preset);
    return proxy;
}

PractyxPresetProxy::~PractyxPresetProxy()
{
    stopObserving();
}

// The setters for these keys announce changes themselves, and stay silent when the value is the
// same. Automatic announcements on top would report a write by key twice.
bool PractyxPresetProxy::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == kRepresentedObject || key == kPreset || modifiableKeys().contains(key))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

QString PractyxPresetProxy::description() const
{
    return pf::format("preset %p:%@ (%@) %@", static_cast<const void *>(this), m_buttonName, m_buttonIndex,
                      m_preset ? QStringLiteral("with model") : QStringLiteral("placeholder"));
}

// ---- what the slot stands for ----

QVariant PractyxPresetProxy::representedObject() const
{
    return m_representedObject;
}

// Two different objects with the same objectID count as the same preset, so a match does not mean
// the same instance.
bool PractyxPresetProxy::representsPreset(const CVLModelPractyxPreset *preset) const
{
    if (!preset || !m_preset)
        return false;
    return m_preset.get() == preset || m_preset->objectID() == preset->objectID();
}

// A slot number matches only while no preset is held. A proxy showing a preset does not represent
// its slot, whatever its button index says.
bool PractyxPresetProxy::representsSlot(quint64 slot) const
{
    return !m_preset && isNumber(m_representedObject) && quint64(m_representedObject.toLongLong()) == slot;
}

// Compares by what the other proxy holds, in the order preset, slot number, nothing. Two proxies
// without content represent each other.
bool PractyxPresetProxy::represents(const PractyxPresetProxy &other) const
{
    if (other.m_preset)
        return representsPreset(other.m_preset.get());
    if (isNumber(other.m_representedObject))
        return representsSlot(quint64(other.m_representedObject.toLongLong()));
    return !m_preset && pf::isNilOrNull(m_representedObject) && pf::isNilOrNull(other.m_representedObject);
}

void PractyxPresetProxy::setPreset(const Preset &preset)
{
    setRepresentedObject(pf::toVariant(preset));
}

// Takes a number (an empty slot), a preset, or anything else, which ends as nothing. The number
// case also resets the mirrored values; with a preset they arrive through the observations that
// doSetPreset() starts.
void PractyxPresetProxy::setRepresentedObject(const QVariant &object)
{
    const auto preset = pf::objectFromVariant<CVLModelPractyxPreset>(object);
    if (isNumber(object)) {
        if (!m_preset && isNumber(m_representedObject) && sameNumber(object, m_representedObject))
            return;
        willChangeValueForKey(kRepresentedObject);
        m_representedObject = QVariant::fromValue<qint64>(object.toLongLong());
        // The preset has to go first: this ends its observations, so it can't write into the
        // values reset below, and it makes buttonNameForButtonName() answer "-" for the title. For
        // slot 2 the result is index 2, default name "2" and title "-".
        doSetPreset(nullptr);
        doSetButtonIndex(m_representedObject);
        doSetValueForKeyPath(QVariant(), kButtonName);
        // An emptied slot keeps nothing of the preset it showed, so that a
        // press on it neither arms a hold-down nor shows a stale name.
        for (int key = kFirstFlagKey; key < modifiableKeys().size(); ++key)
            doSetValueForKeyPath(false, modifiableKeys()[key]);
        doSetValueForKeyPath(QVariant(), kName);
        doSetValueForKeyPath(QVariant(), kBackgroundColorName);
        setupBackgroundColor();
        didChangeValueForKey(kRepresentedObject);
        return;
    }
    // Nothing to do when the same preset is set again, or when an already empty proxy is emptied.
    // A proxy holding a slot number goes on and loses the number.
    if (preset ? preset == m_preset : (!m_preset && pf::isNilOrNull(m_representedObject)))
        return;
    willChangeValueForKey(kRepresentedObject);
    m_representedObject = preset ? pf::toVariant(preset) : QVariant();
    doSetPreset(preset);
    didChangeValueForKey(kRepresentedObject);
}

void PractyxPresetProxy::doSetPreset(const Preset &preset)
{
    if (preset == m_preset)
        return;
    willChangeValueForKey(kPreset);
    stopObserving();
    // Assigned before observe(), because the initial notifications are handled with m_preset:
    // without it the title would come out as "-" and the effects texts would be skipped.
    m_preset = preset;
    if (preset)
        observe(preset);
    // Fills the equalizer and gain/pan texts, whose observations report later changes only. With
    // no preset it clears all the detail texts at once.
    updateDetailsIncludeGainPan(true);
    setupBackgroundColor();
    didChangeValueForKey(kPreset);
}

// Needs a proxy owned by a shared_ptr, because of shared_from_this(). Observations with the
// initial option also deliver the present value; the others wait for the next change.
void PractyxPresetProxy::observe(const Preset &preset)
{
    const std::weak_ptr<PractyxPresetProxy> weak = std::static_pointer_cast<PractyxPresetProxy>(shared_from_this());
    const auto now = pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew;
    const auto later = pf::KeyValueObservingOptionNew;
    const auto on = [&](const QStringList &keyPaths, pf::KeyValueObservingOptions options,
                        std::function<void(PractyxPresetProxy &, const QString &, const QVariant &)> act) {
        // The inner handler outlives this call, so it copies the weak pointer and the action
        // instead of referring to locals. Being weak, it doesn't keep the proxy alive, and a
        // notification that comes after the proxy is gone does nothing.
        m_observations.append(CVLKeyValueObserver::addKvoWithObject(
            preset, this, keyPaths, options,
            [weak, act](const pf::ObjectRef &, const QString &keyPath, const pf::ObjectRef &,
                        const QVariantMap &change) {
                if (const auto self = weak.lock()) {
                    // The null marker becomes an invalid QVariant, so the actions below have one
                    // form of "no value" to deal with.
                    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
                    act(*self, keyPath, pf::isNull(value) ? QVariant() : value);
                }
            }));
    };
    on(modifiableKeys(), now, [](PractyxPresetProxy &self, const QString &key, const QVariant &value) {
        self.doSetValueForKeyPath(value, key);
    });
    // The changed value is ignored and the list read again from the preset now held, so the text
    // follows the current preset.
    const auto effects = [](bool input) {
        return [input](PractyxPresetProxy &self, const QString &, const QVariant &) {
            if (const auto p = self.m_preset)
                self.setText(input ? InputEffectsText : MediaEffectsText,
                             detailsFromModelEffectsSet(input ? p->inputEnabledEffects() : p->mediaEnabledEffects()));
        };
    };
    on({QStringLiteral("inputEnabledEffects")}, now, effects(true));
    on({QStringLiteral("inputEqData.presetBasis"), QStringLiteral("inputEqData.equalizerFilters"),
        QStringLiteral("inputEqData.bypass")},
       later, [](PractyxPresetProxy &self, const QString &, const QVariant &) { self.updateEqDetails(true); });
    on({QStringLiteral("playbackParams.linePan"), QStringLiteral("playbackParams.linePanModeCombined"),
        QStringLiteral("playbackParams.lineGain")},
       later, [](PractyxPresetProxy &self, const QString &, const QVariant &) { self.updateGainPanDetails(true); });
    on({QStringLiteral("mediaEnabledEffects")}, now, effects(false));
    on({QStringLiteral("mediaEqData.presetBasis"), QStringLiteral("mediaEqData.equalizerFilters"),
        QStringLiteral("mediaEqData.bypass")},
       later, [](PractyxPresetProxy &self, const QString &, const QVariant &) { self.updateEqDetails(false); });
    on({QStringLiteral("playbackParams.filePan"), QStringLiteral("playbackParams.filePanModeCombined"),
        QStringLiteral("playbackParams.fileGain")},
       later, [](PractyxPresetProxy &self, const QString &, const QVariant &) { self.updateGainPanDetails(false); });
    // Formats the value delivered with the change; no value gives no text, not a formatted zero.
    const auto parameter = [](Text text, int type) {
        return [text, type](PractyxPresetProxy &self, const QString &, const QVariant &value) {
            self.setText(text, pf::isNilOrNull(value)
                                   ? QString()
                                   : CVLPlaybackParams::stringForParamType(type, value.toFloat(), false, 0, 1, 0));
        };
    };
    on({QStringLiteral("playbackParams.tempo")}, now, parameter(TempoText, CVLPlaybackParamTypeTempo));
    on({QStringLiteral("playbackParams.pitch")}, now, parameter(PitchText, CVLPlaybackParamTypePitch));
}

// Safe to repeat: the list is emptied, so a second call finds nothing to remove. The destructor
// relies on this as well, since the observations were registered with this proxy as observer.
void PractyxPresetProxy::stopObserving()
{
    for (const auto &observation : std::as_const(m_observations))
        if (observation)
            observation->removeObservation();
    m_observations.clear();
}

// ---- mirrored keys ----

void PractyxPresetProxy::doSetValueForKeyPath(const QVariant &value, const QString &key)
{
    // The receiving side of the mirror: for a mirrored key it changes and announces the proxy's
    // own copy and never writes to the preset. Going through the public setters here would send
    // the value back to where it came from.
    const qsizetype index = modifiableKeys().indexOf(key);
    if (index < 0) {
        (void)setValueForKey(key, value); // a key-path write answers nothing, as the bindings expect
        return;
    }
    if (key == kName || key == kBackgroundColorName) {
        QString &field = key == kName ? m_name : m_backgroundColorName;
        const QString text = textOf(value);
        if (sameText(field, text))
            return;
        willChangeValueForKey(key);
        field = text;
        didChangeValueForKey(key);
        // The shown colours depend on the name, so they are recomputed once the new name is in
        // place.
        if (key == kBackgroundColorName)
            setupBackgroundColor();
    } else if (key == kButtonName) {
        const QString title = buttonNameForButtonName(textOf(value));
        if (sameText(m_buttonName, title))
            return;
        willChangeValueForKey(key);
        m_buttonName = title;
        didChangeValueForKey(key);
    } else if (key == kButtonIndex) {
        doSetButtonIndex(value);
    } else {
        // The position in modifiableKeys() less the four leading keys gives the flag: "setPitch"
        // is at 6, so it is flag 2. A missing value counts as off.
        const int flag = int(index) - kFirstFlagKey;
        const bool on = !pf::isNilOrNull(value) && value.toBool();
        if (m_flags[flag] == on)
            return;
        willChangeValueForKey(key);
        m_flags[flag] = on;
        didChangeValueForKey(key);
    }
}

// Anything but a number is stored as no index. The default button name is derived from the index,
// so it is renewed after each change.
void PractyxPresetProxy::doSetButtonIndex(const QVariant &index)
{
    const QVariant number = isNumber(index) ? QVariant::fromValue<qint64>(index.toLongLong()) : QVariant();
    if (sameNumber(m_buttonIndex, number))
        return;
    willChangeValueForKey(kButtonIndex);
    m_buttonIndex = number;
    didChangeValueForKey(kButtonIndex);
    updateDefaultButtonName();
}

// An empty slot shows "-" whatever title is asked for. A preset without a title shows the default
// name, its index as text; an empty title that isn't null is kept.
QString PractyxPresetProxy::buttonNameForButtonName(const QString &title) const
{
    if (!m_preset)
        return QStringLiteral("-");
    return title.isNull() ? m_defaultButtonName : title;
}

void PractyxPresetProxy::updateDefaultButtonName()
{
    // Uses the digits and grouping of the default locale; without an index there is no default
    // name.
    const QString text = isNumber(m_buttonIndex) ? QLocale().toString(m_buttonIndex.toLongLong()) : QString();
    changeValue(u"defaultButtonName", m_defaultButtonName, text);
}

// The sending side of the mirror. With a preset, the proxy's copy is left alone and changes when
// the preset's notification comes back; without one, it is set here.
void PractyxPresetProxy::writeMirrored(const QString &key, const QVariant &value)
{
    // The local pointer keeps the preset alive during the write, even if a notification makes the
    // proxy let go of it.
    if (const auto preset = m_preset) {
        // One of the preset's own keys, with the type the proxy checked when mirroring it.
        preset->cvlPerformBlockAndWait([&] { (void)preset->setValueForKey(key, value); });
        return;
    }
    doSetValueForKeyPath(value, key);
}

void PractyxPresetProxy::setName(const QString &name)
{
    if (!sameText(m_name, name))
        writeMirrored(kName, name.isNull() ? QVariant() : QVariant(name));
}

void PractyxPresetProxy::setButtonName(const QString &title)
{
    // Mapped before comparing, so a null title on a preset stands for its default name, and on an
    // empty slot any title maps to "-" and can't rename it.
    const QString mapped = buttonNameForButtonName(title);
    if (sameText(m_buttonName, mapped))
        return;
    // A preset's title is its name: the button shows no other text.
    if (m_preset)
        writeMirrored(kName, mapped);
    else
        doSetValueForKeyPath(mapped, kButtonName);
}

// On an empty slot the index is the slot number, so the whole slot is renumbered: slot 2 given 4
// then represents slot 4 and has the default name "4". Changing the index alone would let the two
// drift apart.
void PractyxPresetProxy::setButtonIndex(const QVariant &index)
{
    if (sameNumber(m_buttonIndex, index))
        return;
    if (m_preset)
        writeMirrored(kButtonIndex, isNumber(index) ? QVariant::fromValue<qint64>(index.toLongLong()) : QVariant());
    else if (isNumber(m_representedObject) && isNumber(index))
        setRepresentedObject(index);
    else
        doSetButtonIndex(index);
}

void PractyxPresetProxy::setBackgroundColorName(const QString &name)
{
    if (!sameText(m_backgroundColorName, name))
        writeMirrored(kBackgroundColorName, name.isNull() ? QVariant() : QVariant(name));
}

void PractyxPresetProxy::setFlag(Flag flag, bool on)
{
    // The reverse of the lookup in doSetValueForKeyPath(): flag 8 gives key 12, "holdDown", the
    // last one.
    if (m_flags[flag] != on)
        writeMirrored(modifiableKeys()[kFirstFlagKey + flag], on);
}

// ---- what the button shows ----

void PractyxPresetProxy::setupBackgroundColor()
{
    QColor background, text;
    if (m_preset) {
        // The background and text palettes are read with the same index, so their entries must
        // correspond. An index outside a palette gives a default QColor.
        const int index = NSColor_AppColors::simpleColorIndexForName(m_backgroundColorName);
        background = NSColor_AppColors::simpleColors().value(index);
        text = NSColor_AppColors::simpleColorTextColors().value(index);
    } else {
        // The platform's dark grey and grey, the palette's own entries.
        const QStringList names = NSColor_AppColors::simpleColorNames();
        background = NSColor_AppColors::simpleColors().value(names.indexOf(QStringLiteral("Dark Gray")));
        // The placeholder's text colour comes from the background palette too, not from the
        // matching text colours used for presets.
        text = NSColor_AppColors::simpleColors().value(names.indexOf(QStringLiteral("Gray")));
    }
    changeValue(u"backgroundColor", m_backgroundColor, background);
    changeValue(u"textColor", m_textColor, text);
}

void PractyxPresetProxy::setText(Text text, const QString &value)
{
    // Indexed by Text, so the order must follow that enumeration; a wrong order would announce a
    // change under another text's key.
    static const char16_t *const keys[TextCount] = {
        u"inputEqDetails",      u"mediaEqDetails",      u"inputGainPanDetails", u"mediaGainPanDetails",
        u"inputEffectsDetails", u"mediaEffectsDetails", u"tempoDetails",        u"pitchDetails"};
    if (!sameText(m_details[text], value))
        changeValue(QStringView(keys[text]), m_details[text], value);
}

// Names are joined in list order, so effects named A and B give "A, B". An empty list gives the
// localized "None", which differs from the null text shown when there is no preset.
QString PractyxPresetProxy::detailsFromModelEffectsSet(const QList<std::shared_ptr<CVLModelEffect>> &effects)
{
    if (effects.isEmpty())
        return CVLBundleStrings::localizedString(QStringLiteral("None"), QStringLiteral("None"),
                                                 QStringLiteral("Localizable"));
    QStringList names;
    for (const auto &effect : effects)
        names << effect->name();
    return names.join(QStringLiteral(", "));
}

void PractyxPresetProxy::updateEqDetails(bool input)
{
    const auto preset = m_preset;
    if (!preset)
        return;
    const auto eq = input ? preset->inputEqData() : preset->mediaEqData();
    const auto song = preset->mild();
    // The configuration is reached through the preset's song; without a song the details are asked
    // for with a null configuration. The local pointer holds it until the call returns.
    const auto config = song ? song->configData() : nullptr;
    setText(input ? InputEqText : MediaEqText, eq ? eq->settingsDetailsWithConfigData(config.get()) : QString());
}

// Unlike updateEqDetails(), which leaves its text as it is when there is no preset, this one
// clears it.
void PractyxPresetProxy::updateGainPanDetails(bool input)
{
    const auto preset = m_preset;
    const auto params = preset ? preset->playbackParams() : nullptr;
    setText(input ? InputGainPanText : MediaGainPanText, params ? params->settingsDetailsForInput(input) : QString());
}

// Clearing happens at once, but filling is handed to the preset's cvlPerformBlock(), so callers
// can't count on the new texts being there on return.
void PractyxPresetProxy::updateDetailsIncludeGainPan(bool includeGainPan)
{
    const auto preset = m_preset;
    if (!preset) {
        for (int text = 0; text < TextCount; ++text)
            setText(Text(text), QString());
        return;
    }
    // Weak, so queued work doesn't prolong the proxy's life. The block reads m_preset again when
    // it runs: if the proxy has moved to another preset by then, the texts describe that one.
    const std::weak_ptr<PractyxPresetProxy> weak = std::static_pointer_cast<PractyxPresetProxy>(shared_from_this());
    preset->cvlPerformBlock([weak, includeGainPan] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->updateEqDetails(true);
        self->updateEqDetails(false);
        if (includeGainPan) {
            self->updateGainPanDetails(true);
            self->updateGainPanDetails(false);
        }
    });
}
