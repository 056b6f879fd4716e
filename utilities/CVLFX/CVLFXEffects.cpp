/*
 * Implements the concrete live effects in two families: kit effects, which hold a DSP object and
 * process interleaved audio in place, and audio-unit effects, which forward values to units living
 * in a player's graph. Each effect publishes its properties under string keys and then builds
 * parameter objects that address those same keys, so the two lists must agree. A kit effect is
 * usable only after setup() has built its DSP object. An audio-unit effect holds its own copy of
 * the values, guards its list of units with a lock, and replays the values into the units when one
 * is added or on reset().
 */
#include "CVLFXEffects.h"

#include "AudioStatusCheck.h"
#include "AudioUnit.h"
#include "KitEffects.h"

#include <algorithm>
#include <cmath>

namespace {

using P = CVLFXParameter;
const QString kMixTooltip = QStringLiteral("The amount the effect is heard in the output.");
const QString kBpmKey = QStringLiteral("bpm");
const QString kUseSongBpmKey = QStringLiteral("useSongBPM");

// A rate in whole hertz, the fraction dropped.
uint32_t wholeHertz(float rate)
{
    // 44100.7 becomes 44100. Converting a negative, not-a-number or too large float to uint32_t is
    // undefined in C++, so both callers test the range before calling this.
    return uint32_t(rate);
}

} // namespace

// The tempo effects start following the song, and their "BPM" (shown while
// the song's tempo is not used, never stored) starts at the tempo in use.
QList<CVLFXParameterRef> CVLFXSuperpowered::tempoParameters()
{
    // Comes first because it changes the effect's state: the default value taken from bpm()
    // further down must already be the tempo in use while the song is followed.
    setUseSongBPM(true);
    const auto me = self();
    const CVLFXRange range = bpmRange();
    // The key is the one for useSongBPM, passed through the negating transformer: true there
    // counts as false here, which ties this parameter to the case where the song is not followed.
    auto bpmParameter = P::bpmForFX(me, kvoManager(), kBpmKey, range.min, range.max, kUseSongBpmKey,
                                    CVLFXNegateBooleanTransformer::shared());
    bpmParameter->setDefaultValue(double(bpm()));
    // Callers index this list, so the order is fixed: [0] is the switch for the song's tempo, [1]
    // is the tempo itself.
    return {P::useSongBPMForFX(me, kvoManager(), kUseSongBpmKey), bpmParameter};
}

// The hidden partner of the visible tempo pair. It exposes effectBPM, the effect's own tempo, over
// the same range as the visible one, while bpm is the value that results from choosing between
// effectBPM and songBPM.
QList<CVLFXParameterRef> CVLFXSuperpowered::effectTempoParameters()
{
    const CVLFXRange range = bpmRange();
    return {P::effectBPMForFX(self(), kvoManager(), QStringLiteral("effectBPM"), range.min, range.max)};
}

// Builds the DSP object for the rate already held by the base, so the sample rate must be set
// before this runs. On any false return the effect has no new kit and must not be used for
// processing.
bool CVLFXSuperpowered::setup()
{
    if (!CVLFXBase::setup())
        return false;
    setBaseType(CVLFXBaseTypeKit);
    const float rate = sampleRate();
    // The lower test is written as a negation so that not-a-number fails too, as every comparison
    // with it is false. A rate of 0.5 is refused because it would truncate to 0 Hz; a rate exactly
    // at the maximum is accepted.
    if (!(rate >= 1.0f) || rate > float(pf::dsp::Effect::kDefaultMaximumRate))
        return false;
    m_kit = makeKitEffect(wholeHertz(rate));
    if (!m_kit)
        return false;
    // The on/off state may have been set before the kit existed, when setEnabled() had nothing to
    // pass it to, so it is handed over here.
    m_kit->setEnabled(enabled());
    return true;
}

// The base records and announces the state first, then the kit follows. Before setup() there is no
// kit and only the base state changes; setup() copies it over later.
void CVLFXSuperpowered::setEnabled(bool enabled)
{
    CVLFXBase::setEnabled(enabled);
    if (m_kit)
        m_kit->setEnabled(enabled);
}

void CVLFXSuperpowered::setSampleRate(float sampleRate)
{
    CVLFXBase::setSampleRate(sampleRate);
    // The base keeps whatever rate it was given, but the kit is told only of rates that fit a
    // uint32_t. The bound of 4.0e9 lies below the type's limit of 4294967295, and not-a-number
    // fails both comparisons.
    if (m_kit && sampleRate >= 1.0f && sampleRate < 4.0e9f)
        m_kit->setSampleRate(wholeHertz(sampleRate));
}

// The on/off flag is the only state pushed again here; the kit's other settings are left as they
// are.
void CVLFXSuperpowered::reset()
{
    if (m_kit)
        m_kit->setEnabled(enabled());
}

// Input and output are the same buffer, so the block is overwritten. The kit is used without a
// null test, which makes a successful setup() a precondition.
void CVLFXSuperpowered::process(float *interleaved, uint32_t frames)
{
    m_kit->process(interleaved, interleaved, frames);
}

// ---- the five kit effects ----

const pf::KeyTable &CVLFXReverb::classKeyTable()
{
    // Built once, on the first call, and shared by all instances; C++ makes the initialization of
    // a local static thread-safe. Extending the base table keeps the inherited keys reachable
    // beside the reverb's own.
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLFXBase::classKeyTable())
            .add(QStringLiteral("mix"), &CVLFXReverb::mix, &CVLFXReverb::setMix)
            .add(QStringLiteral("width"), &CVLFXReverb::width, &CVLFXReverb::setWidth)
            .add(QStringLiteral("damp"), &CVLFXReverb::damp, &CVLFXReverb::setDamp)
            .add(QStringLiteral("roomSize"), &CVLFXReverb::roomSize, &CVLFXReverb::setRoomSize);
    return table;
}

// The numbers after each range are a scale and an offset from the property to the shown value.
// Room size has scale 100 and offset 0, so a property value of 0.25 is shown as 25 m, while width
// and damping are shown unscaled.
QList<CVLFXParameterRef> CVLFXReverb::createUIParameters()
{
    const auto me = self();
    const auto &r = kvoManager();
    return {P::wetDryMixForFX(me, r, QStringLiteral("mix")),
            P::floatForFX(me, r, QStringLiteral("Stereo Width"),
                          QStringLiteral("The stereo width for the reverberation."), QStringLiteral("width"), QString(),
                          {{0, 1}, 1, 0, 0.1, 2}),
            P::floatForFX(me, r, QStringLiteral("Damping"), QStringLiteral("High-frequency damping."),
                          QStringLiteral("damp"), QString(), {{0, 1}, 1, 0, 0.1, 2}),
            P::floatForFX(me, r, QStringLiteral("Room Size"), QStringLiteral("Simulated room size."),
                          QStringLiteral("roomSize"), QStringLiteral("m"), {{0, 100}, 100, 0, 10, 0})};
}

const pf::KeyTable &CVLFXFlanger::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLFXBase::classKeyTable())
            .add(QStringLiteral("wet"), &CVLFXFlanger::wet, &CVLFXFlanger::setWet)
            .add(QStringLiteral("depth"), &CVLFXFlanger::depth, &CVLFXFlanger::setDepth)
            .add(QStringLiteral("lfoBeats"), &CVLFXFlanger::lfoBeats, &CVLFXFlanger::setLfoBeats)
            .add(QStringLiteral("limitLevel"), &CVLFXFlanger::limitLevel, &CVLFXFlanger::setLimitLevel)
            .add(QStringLiteral("clipperThresholdDb"), &CVLFXFlanger::clipperThresholdDb,
                 &CVLFXFlanger::setClipperThresholdDb)
            .add(QStringLiteral("clipperMaximumDb"), &CVLFXFlanger::clipperMaximumDb,
                 &CVLFXFlanger::setClipperMaximumDb);
    return table;
}

// Takes a linear level and gives the clipper its decibel equivalent: 1.0 becomes 0 dB, 0.5 about
// -6 dB and 0.1 becomes -20 dB. The linear value is kept in m_limitLevel, so the getter need not
// convert back.
void CVLFXFlanger::setLimitLevel(float level)
{
    pf::dsp::Flanger *k = kit();
    // Zero or a negative level has no finite logarithm, so it is ignored, as are infinity and
    // not-a-number. The previous limit then stays and no change is announced.
    if (!k || !std::isfinite(level) || !(level > 0.0f))
        return;
    // Both the stored level and the clipper are updated inside the change block, so they are
    // already in step when observers hear that the change is done.
    changeValueForKey("limitLevel", [&] {
        m_limitLevel = level;
        k->clipperThresholdDb.set(20.0f * std::log10(level));
    });
}

// Depth maps a property of 0 to 1 onto 0.3 to 8 ms by scale 7.7 and offset 0.3: 0.5 is shown as
// 4.15 ms. The beat count has scale 1 and passes unchanged.
QList<CVLFXParameterRef> CVLFXFlanger::createUIParameters()
{
    // Fetched before the list is built because the call also switches the effect to the song's
    // tempo; the two entries are then placed by index among the flanger's own parameters.
    const auto tempo = tempoParameters();
    const auto me = self();
    const auto &r = kvoManager();
    return {P::wetDryMixForFX(me, r, QStringLiteral("wet")),
            P::floatForFX(me, r, QStringLiteral("Depth"),
                          QStringLiteral("The number of milliseconds delay applied within the flanging effect."),
                          QStringLiteral("depth"), QStringLiteral("ms"), {{0.3, 8}, 7.7, 0.3, 1, 1}),
            P::floatForFX(me, r, QStringLiteral("Jet Beats"),
                          QStringLiteral("The flanger creates a 'jet' sound. This value indicates the number of "
                                         "beats between the 'lowest' and 'highest' jet sounds."),
                          QStringLiteral("lfoBeats"), QString(), {{0.25, 64}, 1, 0, 1, -1}),
            tempo[0],
            tempo[1],
            P::dbForFX(me, r, QStringLiteral("Limit Level"),
                       QStringLiteral("Limit on the flanger effect to prevent over-drive."),
                       QStringLiteral("limitLevel"), -20, 0)};
}

QList<CVLFXParameterRef> CVLFXFlanger::createHiddenParameters()
{
    return effectTempoParameters();
}

const pf::KeyTable &CVLFXEcho::classKeyTable()
{
    // The key strings here must match those used in createUIParameters() and in the change
    // notifications of the setters, such as "mix" in setMix(); the compiler cannot detect a
    // mismatch between them.
    static const pf::KeyTable table = pf::KeyTable::extending(CVLFXBase::classKeyTable())
                                          .add(QStringLiteral("mix"), &CVLFXEcho::mix, &CVLFXEcho::setMix)
                                          .add(QStringLiteral("beats"), &CVLFXEcho::beats, &CVLFXEcho::setBeats)
                                          .add(QStringLiteral("decay"), &CVLFXEcho::decay, &CVLFXEcho::setDecay);
    return table;
}

// The kit itself holds the mix, so there is no separate copy to update. Without a kit the call
// does nothing and announces nothing.
void CVLFXEcho::setMix(float v)
{
    if (pf::dsp::Echo *k = kit())
        changeValueForKey("mix", [&] { k->setMix(v); });
}

// Building the list also makes the echo follow the song, through tempoParameters(). The delay is
// given in beats rather than seconds, from an eighth of a beat up to two beats.
QList<CVLFXParameterRef> CVLFXEcho::createUIParameters()
{
    const auto tempo = tempoParameters();
    const auto me = self();
    const auto &r = kvoManager();
    return {P::wetDryMixForFX(me, r, QStringLiteral("mix")), tempo[0], tempo[1],
            P::floatForFX(me, r, QStringLiteral("Beats"), QStringLiteral("The number of beats delay for the echo."),
                          QStringLiteral("beats"), QString(), {{0.125, 2}, 1, 0, 0.1, 2}),
            P::floatForFX(me, r, QStringLiteral("Decay"), QStringLiteral("The amount the Echo decays over time."),
                          QStringLiteral("decay"), QString(), {{0, 1}, 1, 0, 0.1, 2})};
}

QList<CVLFXParameterRef> CVLFXEcho::createHiddenParameters()
{
    return effectTempoParameters();
}

const pf::KeyTable &CVLFXWhoosh::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLFXBase::classKeyTable())
            .add(QStringLiteral("mix"), &CVLFXWhoosh::mix, &CVLFXWhoosh::setMix)
            .add(QStringLiteral("frequency"), &CVLFXWhoosh::frequency, &CVLFXWhoosh::setFrequency);
    return table;
}

// This effect has no tempo parameters, so building its list leaves the tempo choice alone. The
// frequency is limited to 20 to 20000.
QList<CVLFXParameterRef> CVLFXWhoosh::createUIParameters()
{
    const auto me = self();
    const auto &r = kvoManager();
    return {P::wetDryMixForFX(me, r, QStringLiteral("mix")),
            P::freqForFx(me, r, QStringLiteral("Frequency"), QStringLiteral("The frequency for the whoosh sound."),
                         QStringLiteral("frequency"), 20, 20000)};
}

const pf::KeyTable &CVLFXGate::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(CVLFXBase::classKeyTable())
                                          .add(QStringLiteral("mix"), &CVLFXGate::mix, &CVLFXGate::setMix)
                                          .add(QStringLiteral("beats"), &CVLFXGate::beats, &CVLFXGate::setBeats);
    return table;
}

// As with the other tempo effects, building the list switches to the song's tempo. The shortest
// rhythm, 0.015625, is 1/64 of a beat.
QList<CVLFXParameterRef> CVLFXGate::createUIParameters()
{
    const auto tempo = tempoParameters();
    const auto me = self();
    const auto &r = kvoManager();
    return {P::wetDryMixForFX(me, r, QStringLiteral("mix")), tempo[0], tempo[1],
            P::floatForFX(me, r, QStringLiteral("Beats"),
                          QStringLiteral("The rhythm in beats to open/close the 'gate'."), QStringLiteral("beats"),
                          QString(), {{0.015625, 4}, 1, 0, 0.1, 2})};
}

QList<CVLFXParameterRef> CVLFXGate::createHiddenParameters()
{
    return effectTempoParameters();
}

// ---- audio-unit effects ----

bool CVLFXAudioUnit::setup()
{
    if (!CVLFXBase::setup())
        return false;
    // Marks the effect as one the render step passes over, since its sound is made by units in the
    // player's graph. No unit exists yet at this point; they arrive through addAudioUnit().
    setBaseType(CVLFXBaseTypeAudioUnit);
    return true;
}

// Registers a unit together with the graph it belongs to, then brings it to the effect's current
// values. The same effect can drive several units at once. The pointers are borrowed: nothing here
// deletes a unit, so its owner must remove it from the list before destroying it.
void CVLFXAudioUnit::addAudioUnit(pf::AudioUnit *unit, const pf::AudioGraph *graph)
{
    if (!unit)
        return;
    {
        std::lock_guard lock(m_unitsLock);
        const auto known =
            std::find_if(m_units.begin(), m_units.end(), [unit](const auto &entry) { return entry.first == unit; });
        // A unit appears at most once in the list. Adding it again only replaces its graph and
        // keeps its position, which matters because the first entry is the one used for reading.
        if (known != m_units.end())
            known->second = graph;
        else
            m_units.emplace_back(unit, graph);
    }
    // Runs after the inner block has released the lock, because pushing values takes the same lock
    // again through audioUnits(). It writes to every registered unit, not just the new one.
    updateAudioUnitParameters();
}

// Only forgets the unit; its parameters are left untouched. A null or unknown pointer matches no
// entry and is harmless.
void CVLFXAudioUnit::removeAudioUnit(pf::AudioUnit *unit)
{
    std::lock_guard lock(m_unitsLock);
    std::erase_if(m_units, [unit](const auto &entry) { return entry.first == unit; });
}

// Drops all units registered under one graph in a single step, for example before that graph goes
// away. Units the effect has in other graphs stay.
void CVLFXAudioUnit::removeAudioUnitsForGraph(const pf::AudioGraph *graph)
{
    std::lock_guard lock(m_unitsLock);
    std::erase_if(m_units, [graph](const auto &entry) { return entry.second == graph; });
}

// Returns a copy so that callers can loop over the units without holding the lock. The copy holds
// raw pointers and does not keep the units alive.
std::vector<pf::AudioUnit *> CVLFXAudioUnit::audioUnits() const
{
    std::lock_guard lock(m_unitsLock);
    std::vector<pf::AudioUnit *> units;
    units.reserve(m_units.size());
    for (const auto &entry : m_units)
        units.push_back(entry.first);
    return units;
}

// The first unit in the list stands for all of them when a value is read. If it is removed, the
// next one takes its place; with no units the result is null.
pf::AudioUnit *CVLFXAudioUnit::audioUnit() const
{
    std::lock_guard lock(m_unitsLock);
    return m_units.empty() ? nullptr : m_units.front().first;
}

void CVLFXAudioUnit::setAudioUnitParameter(pf::AudioParameterId parameter, const QString &name, float value,
                                           pf::AudioScope scope, uint32_t element)
{
    // The platform is called outside the lock, on the units as they were.
    // Logged by the check.
    for (pf::AudioUnit *unit : audioUnits())
        (void)pf::checkAudioStatus(unit->setParameter(parameter, scope, element, value, 0),
                                   QStringLiteral("set %1 to %2").arg(name).arg(double(value), 0, 'f', 6), __func__);
}

void CVLFXAudioUnit::setAudioUnitParameter(pf::AudioParameterId parameter, const QString &name, float value)
{
    setAudioUnitParameter(parameter, name, value, pf::Scope::Global, 0);
}

// Writes to valueOut only on success, so a caller can preset a fallback that survives a failed
// read. A null unit fails silently, and a null valueOut is allowed when only the success matters.
bool CVLFXAudioUnit::getAudioUnit(pf::AudioUnit *unit, pf::AudioParameterId parameter, const QString &name,
                                  pf::AudioScope scope, uint32_t element, float *valueOut) const
{
    if (!unit)
        return false;
    float value = 0;
    if (!pf::checkAudioStatus(unit->getParameter(parameter, scope, element, &value), QStringLiteral("get %1").arg(name),
                              __func__))
        return false;
    if (valueOut)
        *valueOut = value;
    return true;
}

bool CVLFXAudioUnit::getAudioUnit(pf::AudioUnit *unit, pf::AudioParameterId parameter, const QString &name,
                                  float *valueOut) const
{
    return getAudioUnit(unit, parameter, name, pf::Scope::Global, 0, valueOut);
}

// Asks the first registered unit only. With none registered, the null unit makes the read fail and
// valueOut stays as it was.
bool CVLFXAudioUnit::getAudioUnitParameter(pf::AudioParameterId parameter, const QString &name, float *valueOut) const
{
    return getAudioUnit(audioUnit(), parameter, name, valueOut);
}

// Writes the effect's stored values into all units again, overriding whatever values the units
// have taken on since.
void CVLFXAudioUnit::reset()
{
    CVLFXBase::reset();
    updateAudioUnitParameters();
}

// ---- distortion ----

namespace {

// One row per distortion parameter. The row's position is the parameter number passed to the unit,
// so rows must not be reordered or inserted without changing those numbers.
struct DetailInfo {
    // Must equal the key registered in CVLFXDistortion::classKeyTable(), since it serves both for
    // change notifications and for the parameter objects.
    const char *key;
    const char *name;
    const char *unit;
    // The range is in shown units, which can differ from the unit's own: ring mod balance is -1 to
    // 1 here but 0 to 100 in the unit. The increment is not used for the two ring mod frequencies,
    // which get only their limits.
    double min, max, increment;
    int precision;
    // Used in the messages for reads and writes of the unit, apart from the tooltip and name that
    // the user sees.
    const char *logName;
    const char *tooltip;
};

// Parameters 0–14 of the unit, in order.
const DetailInfo kDetails[CVLFXDistortion::kDetailCount] = {
    {"delay", "Delay", "ms", 0.1, 500, 50, -1, "distortion delay", "Add some delay to the audio signal."},
    {"decay", "Decay", "", 0.1, 50, 5, -1, "distortion decay", "Reduce the amplitude of the delayed signal over time."},
    {"delayMix", "Delay Mix", "%", 0, 100, 10, 0, "distortion delay mix",
     "Mixture between the delayed signal and the original."},
    {"decimation", "Decimation", "%", 0, 100, 10, 0, "distortion decimation",
     "Apply a decimation to the audio signal."},
    {"rounding", "Rounding", "%", 0, 100, 10, 0, "distortion rounding", "Rounding of the decimated values."},
    {"decimationMix", "Decimation Mix", "%", 0, 100, 10, 0, "distortion decimation mix",
     "Mixture between the decimated signal and the original."},
    {"linearTerm", "Linear Term", "", 0, 1, 0.1, 2, "distortion linear term", "Apply a linear gain to the audio data."},
    {"squaredTerm", "Squared Term", "", 0, 20, 2, 1, "distortion squared term",
     "Square the audio data and apply a linear gain."},
    {"cubicTerm", "Cubic Term", "", 0, 20, 2, 1, "distortion cubic term",
     "Cube the audio data and apply a linear gain."},
    {"polynomialMix", "Polynomial Mix", "%", 0, 100, 10, 0, "distortion polynomial mix",
     "Mixture between the linear/squared/cubic signal and the original."},
    {"ringModFreq1", "Ring Mod Frequency 1", "Hz", 0.5, 8000, 0, 0, "distortion ring mod freq 1",
     "Add a ringing sound with the given frequency."},
    {"ringModFreq2", "Ring Mod Frequency 2", "Hz", 0.5, 8000, 0, 0, "distortion ring mod freq 2",
     "Add a ringing sound with the given frequency."},
    {"ringModBalance", "Ring Mod Balance", "", -1, 1, 0.1, 2, "distortion ring mod balance",
     "Set the left/right balance for the Ring Mod."},
    {"ringModMix", "Ring Mod Mix", "%", 0, 100, 10, 0, "distortion ring mod mix",
     "Mixture between the Ring Mod signal and the original."},
    {"softClipGain", "Soft Clip Gain", "dB", -80, 20, 1, 0, "distortion soft clip gain",
     "Control clipping of the effect."},
};

} // namespace

const pf::KeyTable &CVLFXDistortion::classKeyTable()
{
    static const pf::KeyTable table = [] {
        pf::KeyTable t = pf::KeyTable::extending(CVLFXBase::classKeyTable());
        t.add(QStringLiteral("mix"), &CVLFXDistortion::mix, &CVLFXDistortion::setMix)
            .add(QStringLiteral("preset"), &CVLFXDistortion::preset, &CVLFXDistortion::setPreset)
            .add(QStringLiteral("customize"), &CVLFXDistortion::customize, &CVLFXDistortion::setCustomize)
            .add(QStringLiteral("delay"), &CVLFXDistortion::delay, &CVLFXDistortion::setDelay)
            .add(QStringLiteral("decay"), &CVLFXDistortion::decay, &CVLFXDistortion::setDecay)
            .add(QStringLiteral("delayMix"), &CVLFXDistortion::delayMix, &CVLFXDistortion::setDelayMix)
            .add(QStringLiteral("decimation"), &CVLFXDistortion::decimation, &CVLFXDistortion::setDecimation)
            .add(QStringLiteral("rounding"), &CVLFXDistortion::rounding, &CVLFXDistortion::setRounding)
            .add(QStringLiteral("decimationMix"), &CVLFXDistortion::decimationMix, &CVLFXDistortion::setDecimationMix)
            .add(QStringLiteral("linearTerm"), &CVLFXDistortion::linearTerm, &CVLFXDistortion::setLinearTerm)
            .add(QStringLiteral("squaredTerm"), &CVLFXDistortion::squaredTerm, &CVLFXDistortion::setSquaredTerm)
            .add(QStringLiteral("cubicTerm"), &CVLFXDistortion::cubicTerm, &CVLFXDistortion::setCubicTerm)
            .add(QStringLiteral("polynomialMix"), &CVLFXDistortion::polynomialMix, &CVLFXDistortion::setPolynomialMix)
            .add(QStringLiteral("ringModFreq1"), &CVLFXDistortion::ringModFreq1, &CVLFXDistortion::setRingModFreq1)
            .add(QStringLiteral("ringModFreq2"), &CVLFXDistortion::ringModFreq2, &CVLFXDistortion::setRingModFreq2)
            .add(QStringLiteral("ringModBalance"), &CVLFXDistortion::ringModBalance,
                 &CVLFXDistortion::setRingModBalance)
            .add(QStringLiteral("ringModMix"), &CVLFXDistortion::ringModMix, &CVLFXDistortion::setRingModMix)
            .add(QStringLiteral("softClipGain"), &CVLFXDistortion::softClipGain, &CVLFXDistortion::setSoftClipGain);
        return t;
    }();
    return table;
}

pf::ComponentDescription CVLFXDistortion::auComponentDescription() const
{
    return {pf::ComponentType::Effect, pf::ComponentSubType::Distortion, pf::kSystemManufacturer, 0, 0};
}

// The position in this list is the preset number, from 0 to 21, both for the selection parameter
// and for presetNameForIndex(). Moving an entry would pair existing numbers with other names.
const QStringList &CVLFXDistortion::presetNames()
{
    static const QStringList names{
        QStringLiteral("Drums: Bit Brush"),
        QStringLiteral("Drums: Buffer Beats"),
        QStringLiteral("Drums: LoFi"),
        QStringLiteral("Broken Speaker"),
        QStringLiteral("Cellphone Concert"),
        QStringLiteral("Decimated 1"),
        QStringLiteral("Decimated 2"),
        QStringLiteral("Decimated 3"),
        QStringLiteral("Decimated 4"),
        QStringLiteral("Distorted: Funk"),
        QStringLiteral("Distorted: Cubed"),
        QStringLiteral("Distorted: Squared"),
        QStringLiteral("Echo 1"),
        QStringLiteral("Echo 2"),
        QStringLiteral("Echo Tight 1"),
        QStringLiteral("Echo Tight 2"),
        QStringLiteral("Everything is Broken"),
        QStringLiteral("Speech: Alien Chatter"),
        QStringLiteral("Speech: Cosmic Interference"),
        QStringLiteral("Speech: Golden Pi"),
        QStringLiteral("Speech: Radio Tower"),
        QStringLiteral("Speech: Waves"),
    };
    return names;
}

QString CVLFXDistortion::presetNameForIndex(qint64 index)
{
    const QStringList &names = presetNames();
    // Index 3 gives "Broken Speaker"; -1 or 22 lies outside the list and gives a null string
    // instead of an invalid access.
    return index >= 0 && index < names.size() ? names[qsizetype(index)] : QString();
}

// The final mix lies outside the detail table and so has its own name. An unknown number gives a
// null string.
QString CVLFXDistortion::parameterLogName(pf::AudioParameterId parameter)
{
    if (parameter < pf::AudioParameterId(kDetailCount))
        return QString::fromLatin1(kDetails[parameter].logName);
    if (parameter == kFinalMix)
        return QStringLiteral("distortion final mix");
    return QString();
}

const char *CVLFXDistortion::detailKey(pf::AudioParameterId parameter)
{
    // There is no range test here; the number must be below kDetailCount, which setDetail() checks
    // before calling.
    return kDetails[parameter].key;
}

// The base state must change first, because updateMix() reads enabled() to decide which mix the
// units get.
void CVLFXDistortion::setEnabled(bool enabled)
{
    CVLFXAudioUnit::setEnabled(enabled);
    updateMix();
}

void CVLFXDistortion::setMix(float mix)
{
    // Not-a-number never equals the stored value: taking it would echo
    // between the effect and its parameter without end.
    if (!std::isfinite(mix))
        return;
    changeValue("mix", m_mix, mix);
    updateMix();
}

// Switching off is done by sending a final mix of 0 while the unit stays in place. m_mix keeps the
// chosen value: with a mix of 50, disabling sends 0 and enabling sends 50 again. A mix set while
// disabled is stored but not heard until then.
void CVLFXDistortion::updateMix()
{
    setAudioUnitParameter(kFinalMix, parameterLogName(kFinalMix), enabled() ? m_mix : 0.0f);
}

void CVLFXDistortion::setPreset(qint64 preset)
{
    changeValue("preset", m_preset, preset);
    updatePreset();
}

// Prefers the live value of the first unit, since a unit can hold values the effect did not set. A
// successful read also refreshes the stored copy, without notifying observers, even though the
// method is const. With no unit, or after a failed read, the last stored value is returned.
float CVLFXDistortion::detail(pf::AudioParameterId parameter) const
{
    if (parameter >= pf::AudioParameterId(kDetailCount))
        return 0.0f;
    float live = 0;
    if (getAudioUnitParameter(parameter, parameterLogName(parameter), &live))
        m_details[parameter] = live;
    return m_details[parameter];
}

// Stores and announces the value under the parameter's key, then writes it to all units. Numbers
// outside the table and non-finite values are dropped before anything changes; finite values are
// not clamped to the table's range.
void CVLFXDistortion::setDetail(pf::AudioParameterId parameter, float value)
{
    if (parameter >= pf::AudioParameterId(kDetailCount) || !std::isfinite(value))
        return;
    changeValueForKey(detailKey(parameter), [&] { m_details[parameter] = value; });
    setAudioUnitParameter(parameter, parameterLogName(parameter), value);
}

// The direction is from effect to units: the stored copies are sent without first asking the
// units. The mix goes through updateMix() so that a disabled effect stays silent in its units.
void CVLFXDistortion::updateAudioUnitParameters()
{
    updateMix();
    for (pf::AudioParameterId p = 0; p < pf::AudioParameterId(kDetailCount); ++p)
        setAudioUnitParameter(p, parameterLogName(p), m_details[p]);
}

// The opposite direction: adopts the values of one unit as the effect's own. Each goes through
// setDetail(), so observers are told and all registered units receive it too. A failed read leaves
// that value alone, a null unit changes nothing, and the final mix is not read back.
void CVLFXDistortion::getAudioUnitParameters(pf::AudioUnit *unit)
{
    for (pf::AudioParameterId p = 0; p < pf::AudioParameterId(kDetailCount); ++p) {
        float value = 0;
        // The one place the log keeps the unit's old spelling.
        const QString name = p == 9 ? QStringLiteral("distortion polinomial mix") : parameterLogName(p);
        if (getAudioUnit(unit, p, name, &value))
            setDetail(p, value);
    }
}

// Yields three general parameters followed by the fifteen details in table order. Besides building
// the list it changes state: the mix is set to 50, and mix and preset are applied at the end.
QList<CVLFXParameterRef> CVLFXDistortion::createUIParameters()
{
    const auto me = self();
    const auto &r = kvoManager();
    setMix(50);
    QList<CVLFXParameterRef> parameters{
        P::floatForFX(me, r, QStringLiteral("Mix"), kMixTooltip, QStringLiteral("mix"), QStringLiteral("%"),
                      {{0, 100}, 1, 0, 1, 0}),
        P::enumForFx(me, r, QStringLiteral("Preset"), QStringLiteral("Preset"), QStringLiteral("preset"),
                     presetNames()),
        P::boolForFX(me, r, QStringLiteral("Customize"),
                     QStringLiteral("Enable or disable customization of this Distortion effect."),
                     QStringLiteral("customize")),
    };
    for (int p = 0; p < kDetailCount; ++p) {
        const DetailInfo &d = kDetails[p];
        const QString key = QString::fromLatin1(d.key), name = QString::fromLatin1(d.name),
                      tooltip = QString::fromLatin1(d.tooltip);
        CVLFXParameterRef parameter;
        if (p == 10 || p == 11)
            parameter = P::freqForFx(me, r, name, tooltip, key, d.min, d.max);
        else if (p == 12) // the unit's 0–100 shown as −1…1
            parameter = P::floatForFX(me, r, name, tooltip, key, QString::fromLatin1(d.unit),
                                      {{d.min, d.max}, 0.02, -1, d.increment, d.precision});
        else
            parameter = P::floatForFX(me, r, name, tooltip, key, QString::fromLatin1(d.unit),
                                      {{d.min, d.max}, 1, 0, d.increment, d.precision});
        // Makes each detail depend on the "customize" property of this same effect; the mix, the
        // preset and the switch itself are not tied to it.
        parameter->setEnabledObject(me, QStringLiteral("customize"));
        parameters << parameter;
    }
    updateMix();
    updatePreset();
    return parameters;
}
