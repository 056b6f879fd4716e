/*
 * Keeps the values of one equalizer band in step with each other, with the ranges its equalizer
 * allows and with the stored band it mirrors. A setter calls a change method, which clamps the
 * value when a data source is bound, keeps it through the doSet methods, derives the other forms
 * of the width, queues a write to the stored band and tells the filter. In the other direction
 * updateWithChanges loads the stored values unchecked and then passes them through the same change
 * methods. The type decides which of width, gain and resonance exist and on which side of the
 * frequency the width lies, so it has to be in place before the values.
 */
#include "CVLEqualizerFilter.h"

#include "CVLEqualizerFilterData.h"
#include "CVLKeyValueObserver.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// Needs range.min <= range.max, as std::clamp is undefined otherwise; ranges answered by the data
// source arrive here as they are.
double clampTo(double value, CVLRange range)
{
    return std::clamp(value, range.min, range.max);
}

// Puts the ends in order for quantities that fall while the other one rises, as Q does with the
// width in Hz.
CVLRange ordered(double a, double b)
{
    return {std::min(a, b), std::max(a, b)};
}

// a / b, with nothing to divide by giving 0 rather than a value no range holds.
double ratio(double a, double b)
{
    return b != 0 ? a / b : 0.0;
}

// Flags pass this test too, since a bool converts to 0 or 1. A text converts only when it spells a
// number, so "true" counts as no value.
bool isFiniteNumber(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d);
}

} // namespace

CVLEqualizerFilterJustification eqFilterTypeJustification(int type)
{
    return CVLEqualizerFilterJustification(CVLEqualizerFilterData::justificationForType(type));
}

CVLEqualizerFilter::CVLEqualizerFilter()
{
    setup();
}

// The observation was registered with this band's raw pointer, so it is taken back before the band
// goes.
CVLEqualizerFilter::~CVLEqualizerFilter()
{
    if (m_indexObservation)
        m_indexObservation->removeObservation();
}

// Runs from the constructor, with no data source and no stored band. The type is still the
// member's default and no filter is made here: one appears only when replaceDspFilter runs, from
// updateWithChanges or filterFromPList.
void CVLEqualizerFilter::setup()
{
    m_bandwidthSymmetric = true;
    m_bandwidthUnits = CVLEqualizerBandwidthUnitsHz;
    m_bandwidthIgnoreFreqOfNeighbors = true;
    m_resonanceIncrement = m_resonanceDecrement = 0.5;
    m_index = kNotFound;
    namesChanged();
    frequencyStepsChanged();
    bandwidthStepsChanged();
    gainStepsChanged();
    bandwidthDefaultChanged();
    m_gainRange = kDefaultGainRange;
    m_resonanceRange = kCVLEqualizerResonanceRange;
    // The neighbours passed here go unused: without a data source the frequency range is the
    // default 20 to 48000. The bandwidth ranges on the next line are worked out for a frequency of
    // 0, which makes the Hz and Q ranges {0, 0}.
    calculateFrequencyRange({0, 0});
    calculateBandwidthRanges({0, 0});
    setupForType();
    auResetPreviousParameterValues();
}

std::shared_ptr<CVLEqualizerFilter>
CVLEqualizerFilter::filterWithFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data,
                                         CVLEqualizerDataSource *dataSource)
{
    // The band must be owned by a shared_ptr before it is bound, because changeFilterData takes a
    // weak pointer to it for the index observation.
    auto band = std::make_shared<CVLEqualizerFilter>();
    (void)band->changeFilterData(data, false); // the bits only matter to a caller that announces
    // Bound after the stored values are read: they come in unclamped, and this call then fits them
    // to the equalizer's ranges. A value that had to move is written back, without a notice.
    band->setDataSource(dataSource, false);
    return band;
}

std::shared_ptr<CVLEqualizerFilter> CVLEqualizerFilter::filterFromPList(const QVariant &dictionary,
                                                                        CVLEqualizerDataSource *dataSource)
{
    // This band never gets a stored band, so writeToStore returns at once for each of the changes
    // below.
    auto band = std::make_shared<CVLEqualizerFilter>();
    band->setDataSource(dataSource);
    // Anything but a map gives back the band with its default type and no filter.
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return band;
    const QVariantMap map = dictionary.toMap();
    // Numbers from outside that are not finite are left out.
    auto has = [&map](const char *key) {
        const auto it = map.constFind(QLatin1String(key));
        return it != map.constEnd() && isFiniteNumber(*it);
    };
    auto number = [&map](const char *key) { return map.value(QLatin1String(key)).toDouble(); };
    auto flag = [&map](const char *key) { return map.value(QLatin1String(key)).toBool(); };
    // The type is read first, because it decides whether the width and gain that follow are kept,
    // clamped or set to 0.
    if (has("type")) {
        const qint64 type = map.value(QStringLiteral("type")).toLongLong();
        // The range is checked on the 64-bit number, before it is narrowed: 4294967296 would
        // become 0 as an int and pass for a real type.
        band->m_type = type >= 0 && type <= 10 ? int(type) : CVLEqualizerFilterTypeUnknown;
        // Set up for the type, as a stored band would be, so that the band draws its curve.
        band->replaceDspFilter();
        band->setupForType();
    }
    if (has("bandwidthLocked"))
        (void)band->changeBandwidthLocked(flag("bandwidthLocked")); // which bits changed does not matter here
    // The width is stored in octaves: taken with the frequency, as a stored
    // band is read, so that a width given in Hz units keeps its octaves.
    const bool octaves = has("bandwidthOctaves");
    // Without a frequency in the map the octaves are applied at the frequency the band has now.
    if (octaves && !has("frequency"))
        band->setOctaves(number("bandwidthOctaves"));
    if (has("bandwidthUnits"))
        band->setBandwidthUnits(int(number("bandwidthUnits")));
    if (has("bypass"))
        band->setBypass(flag("bypass"));
    if (has("frequency")) {
        if (octaves)
            band->setFrequencyAndOctaves(number("frequency"), number("bandwidthOctaves"));
        else
            band->setFrequency(number("frequency"));
    }
    if (has("frequencyLocked"))
        (void)band->changeFrequencyLocked(flag("frequencyLocked")); // as above
    if (has("gain"))
        band->setGain(number("gain"));
    if (has("gainLocked"))
        (void)band->changeGainLocked(flag("gainLocked")); // as above
    if (has("resonance"))
        band->setResonance(number("resonance"));
    if (has("resonanceLocked"))
        (void)band->changeResonanceLocked(flag("resonanceLocked")); // as above
    return band;
}

// ---- binding ----

bool CVLEqualizerFilter::changeFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data, bool notify)
{
    // Binding the same stored band again, or none when there is none, changes nothing and
    // announces nothing.
    if (data == m_filterData)
        return false;
    // The old observation ends before the new band is taken, so that a late index change of the
    // old one cannot reach setIndex.
    if (m_indexObservation) {
        m_indexObservation->removeObservation();
        m_indexObservation.reset();
    }
    m_filterData = data;
    if (data) {
        // The band owns the observation, and the observation keeps this block: a strong pointer in
        // it would make a cycle and the band would never be freed.
        std::weak_ptr<pf::Object> weakSelf = weak_from_this();
        // The Initial option calls the block during registration, so m_index gets the current
        // index without a separate read.
        m_indexObservation = CVLKeyValueObserver::addKvoWithObject(
            data, this, CVLEqualizerFilterData::Keys::indexAsNumber,
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
            [weakSelf](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                const auto self = std::static_pointer_cast<CVLEqualizerFilter>(weakSelf.lock());
                if (!self)
                    return;
                const QVariant index = change.value(pf::kKeyValueChangeNewKey);
                self->setIndex(pf::isNilOrNull(index) ? kNotFound : index.toULongLong());
            });
    } else {
        // Without a stored band only the index is reset. The update below returns early, so the
        // band keeps its last values, type and filter.
        setIndex(kNotFound);
    }
    updateWithChanges(CVLEqualizerFilterChangeAll);
    if (notify && data)
        data->notifyOfChanges(CVLEqualizerFilterChangeAll, shared_from_this());
    return true;
}

// Passing null unbinds the band: the gain range returns to its default, while the frequency and
// bandwidth ranges stay as they were and are no longer used to clamp.
void CVLEqualizerFilter::setDataSource(CVLEqualizerDataSource *dataSource, bool notify)
{
    if (dataSource == m_dataSource)
        return;
    // Held as a raw pointer that the band does not own, so the equalizer must outlive the binding
    // or clear it. It is set before the ranges are worked out, because neighbours and
    // calculateFrequencyRange read it.
    m_dataSource = dataSource;
    if (dataSource) {
        const CVLRange n = neighbours();
        calculateFrequencyRange(n);
        calculateBandwidthRanges(n);
    }
    m_gainRange = dataSource ? dataSource->equalizerGainRange() : kDefaultGainRange;
    m_resonanceRange = kCVLEqualizerResonanceRange;
    // The values are set again: which bits changed does not matter.
    (void)changeFrequencyOctaves(m_frequency, m_octaves, notify);
    (void)changeGain(m_gain, notify);
    (void)changeResonance(m_resonance, notify);
}

void CVLEqualizerFilter::setIndex(uint64_t index)
{
    if (store(m_index, index, "index"))
        namesChanged();
}

double CVLEqualizerFilter::sampleRate() const
{
    return m_dataSource ? m_dataSource->equalizerSampleRate() : kDefaultSampleRate;
}

bool CVLEqualizerFilter::bandwidthSupportedForType(int t)
{
    return t == CVLEqualizerFilterTypeParametric || t == CVLEqualizerFilterTypeBandPass ||
           t == CVLEqualizerFilterTypeBandStop;
}

// The second test relies on the enum order: every type numbered from LowShelf to ResonantHighShelf
// has a gain, so a type inserted between them would get one too.
bool CVLEqualizerFilter::gainSupportedForType(int t)
{
    return t == CVLEqualizerFilterTypeParametric ||
           (t >= CVLEqualizerFilterTypeLowShelf && t <= CVLEqualizerFilterTypeResonantHighShelf);
}

bool CVLEqualizerFilter::resonanceSupportedForType(int t)
{
    return t == CVLEqualizerFilterTypeResonantLowPass || t == CVLEqualizerFilterTypeResonantHighPass ||
           t == CVLEqualizerFilterTypeResonantLowShelf || t == CVLEqualizerFilterTypeResonantHighShelf;
}

// Two parameters count for each type, the others only where supported: Parametric has width and
// gain but no resonance, which makes 2 + 1 + 1 + 0 = 4.
int CVLEqualizerFilter::numberOfParameters() const
{
    return 2 + int(bandwidthSupported()) + int(gainSupported()) + int(resonanceSupported());
}

// ---- internal setters: store, announce, follow; no validation ----

void CVLEqualizerFilter::announce(const char *key)
{
    // The pair is sent around no change at all. It serves values that were refused or clamped
    // back, where assign would stay silent and a control would go on showing the number asked for.
    willChangeValueForKey(QLatin1String(key));
    didChangeValueForKey(QLatin1String(key));
}

void CVLEqualizerFilter::doSetFrequency(double v)
{
    assign(m_frequency, v, "frequency");
    frequencyStepsChanged();
    bandwidthDefaultChanged();
    // Without a preset band to take defaults from, the default frequency follows the current one.
    if (!m_presetFilterData)
        m_frequencyDefault = v;
}

// m_bandwidth is a copy of whichever width the units name, and units other than octaves and Q
// count as Hz. Each of the three width setters ends here, so the copy cannot fall behind its
// source.
void CVLEqualizerFilter::copyBandwidthOfUnits()
{
    const double value = m_bandwidthUnits == CVLEqualizerBandwidthUnitsOctaves ? m_octaves
                         : m_bandwidthUnits == CVLEqualizerBandwidthUnitsQ     ? m_q
                                                                               : m_bandwidthHz;
    assign(m_bandwidth, value, "bandwidth");
    bandwidthStepsChanged();
}

void CVLEqualizerFilter::doSetBandwidthHz(double v)
{
    assign(m_bandwidthHz, v, "bandwidthHz");
    copyBandwidthOfUnits();
}

void CVLEqualizerFilter::doSetOctaves(double v)
{
    assign(m_octaves, v, "octaves");
    copyBandwidthOfUnits();
}

void CVLEqualizerFilter::doSetQ(double v)
{
    assign(m_q, v, "q");
    copyBandwidthOfUnits();
}

void CVLEqualizerFilter::doSetGain(double v)
{
    assign(m_gain, v, "gain");
    gainStepsChanged();
}

void CVLEqualizerFilter::doSetResonance(double v)
{
    assign(m_resonance, v, "resonance");
}

// Switching units converts nothing, since all three widths are kept at once. The shown width, its
// range and its default are just taken from another of them.
void CVLEqualizerFilter::doSetBandwidthUnits(int units)
{
    assign(m_bandwidthUnits, units, "bandwidthUnits");
    copyBandwidthOfUnits();
    const CVLRange range = units == CVLEqualizerBandwidthUnitsOctaves ? m_octavesRange
                           : units == CVLEqualizerBandwidthUnitsQ     ? m_qRange
                                                                      : m_bandwidthHzRange;
    assign(m_bandwidthRange, range, "bandwidthRange");
    bandwidthDefaultChanged();
}

// ---- type ----

void CVLEqualizerFilter::replaceDspFilter()
{
    // The result can be null, as for Band Pass. The release store below pairs with the acquire
    // loads on the audio thread, so a filter seen there is fully built.
    auto next = CVLDspFilter::dspFilterForType(m_type, this);
    // The audio thread may be running the old filter: it is published away
    // atomically and kept until the owner says the audio thread has left.
    m_dspFilter.store(next.get(), std::memory_order_release);
    if (m_ownedFilter)
        m_retiredFilters.push_back(std::move(m_ownedFilter));
    m_ownedFilter = std::move(next);
}

// Every call of replaceDspFilter retires the filter in use, even when the type is the same as
// before, so the list grows until this is called.
void CVLEqualizerFilter::releaseRetiredFilters()
{
    m_retiredFilters.clear();
}

// Clears what the current type does not have. updateWithChanges calls it before and after loading
// the values, so it must be harmless to repeat.
void CVLEqualizerFilter::setupForType()
{
    const int t = m_type;
    const bool linear = t == CVLEqualizerFilterTypeParametric || t == CVLEqualizerFilterTypeBandPass ||
                        t == CVLEqualizerFilterTypeBandStop;
    if (!linear) {
        doSetBandwidthHz(0);
        doSetOctaves(0);
        doSetQ(0);
    }
    m_bandwidthBase = linear ? CVLEqualizerBandwidthBaseLinear : CVLEqualizerBandwidthBaseOctave;
    // Band Pass is left out here although gainSupported is false for it; with a data source bound,
    // changeGain still sets its gain to 0.
    if (!gainSupported() && t != CVLEqualizerFilterTypeBandPass)
        doSetGain(0);
    if (!resonanceSupported())
        doSetResonance(0);
    // The flag is only cleared here. Going back to a centred type does not turn it on again;
    // setBandwidthSymmetric does that.
    if (justification() != CVLEqualizerFilterJustificationCenter)
        assign(m_bandwidthSymmetric, false, "bandwidthSymmetric");
}

// ---- ranges ----

CVLRange CVLEqualizerFilter::neighbours() const
{
    // The {0, 0} of an unbound band is not a limit: calculateFrequencyRange replaces it with the
    // default range and calculateBandwidthRanges ignores its argument.
    return m_dataSource ? m_dataSource->equalizerFrequencyOfNeighbors(*this) : CVLRange{0, 0};
}

void CVLEqualizerFilter::calculateFrequencyRange(CVLRange n)
{
    assign(m_frequencyRange, m_dataSource ? n : kDefaultFrequencyRange, "frequencyRange");
}

void CVLEqualizerFilter::calculateBandwidthRanges(CVLRange)
{
    // Neighbours do not narrow the width while the band ignores them (always, so far).
    const CVLRange hz = bandwidthRangeForFrequency(m_frequency);
    assign(m_bandwidthHzRange, hz, "bandwidthHzRange");
    assign(m_octavesRange, octavesRangeForFrequency(m_frequency), "octavesRange");
    // Q falls as the width grows, so the widest band gives the lowest Q. Centred at 1000 Hz the
    // width runs from about 34.7 to 1878.8 Hz and Q from about 0.53 to 28.9. For a type without a
    // width the Hz range starts at 0, and ratio turns that end into a Q of 0.
    assign(m_qRange, ordered(ratio(m_frequency, hz.max), ratio(m_frequency, hz.min)), "qRange");
    // Picked last, because it copies one of the three ranges just set.
    const CVLRange units = m_bandwidthUnits == CVLEqualizerBandwidthUnitsOctaves ? m_octavesRange
                           : m_bandwidthUnits == CVLEqualizerBandwidthUnitsQ     ? m_qRange
                                                                                 : m_bandwidthHzRange;
    assign(m_bandwidthRange, units, "bandwidthRange");
}

void CVLEqualizerFilter::rangesAfterChange(uint32_t changes)
{
    if (!m_dataSource)
        return;
    // Asked after the new values are stored, since the data source is handed the band itself and
    // may read them. The width limits depend on the frequency, and the frequency limits are asked
    // for again when the width changes.
    const CVLRange n = neighbours();
    if (changes & CVLEqualizerFilterChangeFrequency)
        calculateBandwidthRanges(n);
    if (changes & CVLEqualizerFilterChangeBandwidth)
        calculateFrequencyRange(n);
}

// ---- conversions ----

CVLRange CVLEqualizerFilter::frequencyRangeForFrequencyBandwidth(double f, double w) const
{
    // Left means the band starts at the frequency, right that it ends there. A centred band may
    // reach below zero: 100 Hz with a width of 300 gives {-50, 250}, which
    // octavesForFrequencyBandwidth has to allow for.
    switch (justification()) {
    case CVLEqualizerFilterJustificationLeft:
        return {f, f + w};
    case CVLEqualizerFilterJustificationRight:
        return {f - w, f};
    default:
        return {f - w / 2, f + w / 2};
    }
}

// Here a centred band has the frequency in its geometric middle: 1000 Hz and 2 octaves give {500,
// 2000}. The Hz version above uses the arithmetic middle, so the two spans differ for the same
// band.
CVLRange CVLEqualizerFilter::frequencyRangeForFrequencyOctaves(double f, double o) const
{
    switch (justification()) {
    case CVLEqualizerFilterJustificationLeft:
        return {f, std::exp2(std::log2(f) + o)};
    case CVLEqualizerFilterJustificationRight:
        return {std::exp2(std::log2(f) - o), f};
    default:
        return {std::exp2(std::log2(f) - o / 2), std::exp2(std::log2(f) + o / 2)};
    }
}

// Both the frequency and the result are base-2 logarithms of Hz: 10 with 2 octaves, centred, gives
// {9, 11}, which is 512 to 2048 Hz around 1024.
CVLRange CVLEqualizerFilter::octavesRangeForFrequencyOctaves(double l, double o) const
{
    switch (justification()) {
    case CVLEqualizerFilterJustificationLeft:
        return {l, l + o};
    case CVLEqualizerFilterJustificationRight:
        return {l - o, l};
    default:
        return {l - o / 2, l + o / 2};
    }
}

// c is the upper edge divided by the lower one. A centred band lies at f - w/2 to f + w/2, and
// solving for that ratio gives w = 2f(c - 1)/(c + 1): 1 octave at 1500 Hz is 1000 Hz wide, from
// 1000 to 2000.
double CVLEqualizerFilter::bandwidthForFrequencyOctaves(double f, double o) const
{
    const double c = std::exp2(o);
    switch (justification()) {
    case CVLEqualizerFilterJustificationLeft:
        return (c - 1) * f;
    case CVLEqualizerFilterJustificationRight:
        return (1 - 1 / c) * f;
    default:
        return (c - 1) * 2 * f / (c + 1);
    }
}

double CVLEqualizerFilter::octavesForFrequencyBandwidth(double f, double w) const
{
    const CVLRange span = frequencyRangeForFrequencyBandwidth(f, w);
    // A lower edge below zero has no logarithm, so the upper half is counted twice: 100 Hz with a
    // width of 300 reaches up to 250, giving 2 * log2(2.5), about 2.64 octaves.
    if (justification() == CVLEqualizerFilterJustificationCenter && span.min < 0)
        return 2 * (std::log2(span.max) - std::log2(f));
    return std::log2(span.max) - std::log2(span.min);
}

// The way back from a span to the band's frequency. For a centred band the base picks the middle:
// 500 to 2000 gives 1000 on the octave base and 1250 on the linear one.
double CVLEqualizerFilter::frequencyForFrequencyRange(CVLRange range) const
{
    switch (justification()) {
    case CVLEqualizerFilterJustificationLeft:
        return range.min;
    case CVLEqualizerFilterJustificationRight:
        return range.max;
    default:
        return m_bandwidthBase == CVLEqualizerBandwidthBaseOctave
                   ? std::exp2((std::log2(range.min) + std::log2(range.max)) / 2)
                   : (range.min + range.max) / 2;
    }
}

double CVLEqualizerFilter::frequencyOctavesForOctavesRange(CVLRange range) const
{
    switch (justification()) {
    case CVLEqualizerFilterJustificationLeft:
        return range.min;
    case CVLEqualizerFilterJustificationRight:
        return range.max;
    default:
        return (range.min + range.max) / 2;
    }
}

CVLRange CVLEqualizerFilter::frequenciesUsed() const
{
    return m_bandwidthBase == CVLEqualizerBandwidthBaseOctave
               ? frequencyRangeForFrequencyOctaves(m_frequency, m_octaves)
               : frequencyRangeForFrequencyBandwidth(m_frequency, m_bandwidthHz);
}

CVLRange CVLEqualizerFilter::bandwidthRangeForFrequency(double f) const
{
    if (!bandwidthSupported())
        return {0, 48000};
    // The limits 0.05 and 5 are those of octavesRangeForFrequency and must stay equal to them, or
    // a width accepted in octaves would be clamped differently in Hz.
    return ordered(bandwidthForFrequencyOctaves(f, 0.05), bandwidthForFrequencyOctaves(f, 5));
}

// ---- changes ----

void CVLEqualizerFilter::tellFilter()
{
    // Called after the new values are in place, since the filter was made with this band as its
    // parent. Types without a filter have nobody to tell.
    if (m_ownedFilter)
        m_ownedFilter->parametersChanged();
}

void CVLEqualizerFilter::writeToStore(uint32_t changes, bool notify)
{
    if (!m_filterData)
        return;
    // The values as they are now; the write happens later on the store's queue.
    const double frequency = m_frequency, octaves = m_octaves, gain = m_gain, resonance = m_resonance;
    const bool bypass = this->bypass(),
               locks[4] = {m_frequencyLocked, m_bandwidthLocked, m_gainLocked, m_resonanceLocked};
    const int units = m_bandwidthUnits;
    const std::shared_ptr<CVLEqualizerFilterData> data = m_filterData;
    std::weak_ptr<pf::Object> weakSelf = weak_from_this();
    // The block uses the local copies and no member, so this is not captured and the band may be
    // gone when it runs. The stored band is kept alive by data, and the sender is then passed as
    // null.
    NSManagedObject_CVLAudioPlayer::cvlPerformBlock(*data, [=] {
        if (changes & CVLEqualizerFilterChangeBypass)
            data->setBypassAsBool(bypass);
        if (changes & CVLEqualizerFilterChangeFrequency) {
            data->setFrequencyAsDouble(frequency);
            // A lock is written only together with the bit of its value: 0x104 writes the
            // frequency and its lock, while 0x100 alone writes nothing.
            if (changes & CVLEqualizerFilterChangeLock)
                data->setFrequencyLockedAsBool(locks[0]);
        }
        if (changes & CVLEqualizerFilterChangeBandwidth) {
            data->setBandwidthOctavesAsDouble(octaves);
            if (changes & CVLEqualizerFilterChangeLock)
                data->setBandwidthLockedAsBool(locks[1]);
        }
        if (changes & CVLEqualizerFilterChangeGain) {
            data->setGainAsDouble(gain);
            if (changes & CVLEqualizerFilterChangeLock)
                data->setGainLockedAsBool(locks[2]);
        }
        if (changes & CVLEqualizerFilterChangeResonance) {
            data->setResonanceAsDouble(resonance);
            if (changes & CVLEqualizerFilterChangeLock)
                data->setResonanceLockedAsBool(locks[3]);
        }
        if (changes & CVLEqualizerFilterChangeBandwidthUnits)
            data->setBandwidthUnitsAsEnum(quint64(units));
        // Sent from inside the block, after the writes, so that whoever is told finds the new
        // values in the stored band.
        if (notify)
            data->notifyOfChanges(changes, weakSelf.lock());
    });
}

// Takes the width in Hz as given and derives Q and octaves from it. Without a data source both
// numbers are accepted unclamped.
uint32_t CVLEqualizerFilter::changeFrequencyBandwidth(double f, double w, bool notify)
{
    uint32_t changes = f != m_frequency ? CVLEqualizerFilterChangeFrequency : 0u;
    if (m_dataSource && w < m_bandwidthHzRange.min)
        w = m_bandwidthHzRange.min;
    if (w != m_bandwidthHz)
        changes |= CVLEqualizerFilterChangeBandwidth;
    // The frequency is clamped first, because the permitted width is worked out for the frequency
    // the band will really have.
    if (m_dataSource) {
        f = clampTo(f, m_frequencyRange);
        if (bandwidthSupported()) {
            w = clampTo(w, bandwidthRangeForFrequency(f));
        } else {
            // A type without a width of its own ignores the one asked for and reaches to the edge
            // of the equalizer. With edges at 20 and 20000 and a frequency of 1000, a
            // right-justified band gets 980 Hz and a left-justified one 19000.
            const CVLRange edge = m_dataSource->equalizerFrequencyRange();
            switch (justification()) {
            case CVLEqualizerFilterJustificationRight:
                w = f - edge.min;
                break;
            case CVLEqualizerFilterJustificationLeft:
                w = edge.max - f;
                break;
            default:
                w = m_bandwidthHzRange.min;
                break;
            }
        }
        // Worked out again from the clamped values: a band already at its limit of 20000 that is
        // asked for 25000 ends with no bits and returns 0, which tells the setters to announce the
        // key.
        changes = (f != m_frequency ? CVLEqualizerFilterChangeFrequency : 0u) |
                  (w != m_bandwidthHz ? CVLEqualizerFilterChangeBandwidth : 0u);
    }
    if (!changes)
        return 0;
    if (changes & CVLEqualizerFilterChangeFrequency)
        doSetFrequency(f);
    if (changes & CVLEqualizerFilterChangeBandwidth)
        doSetBandwidthHz(w);
    // Both read the members, so they must follow the setters above. A centred band at 1500 Hz,
    // 1000 Hz wide, gets a Q of 1.5 and 1 octave.
    doSetQ(ratio(m_frequency, m_bandwidthHz));
    doSetOctaves(octavesForFrequencyBandwidth(m_frequency, m_bandwidthHz));
    rangesAfterChange(changes);
    writeToStore(changes, notify);
    tellFilter();
    return changes;
}

// Here the octaves are given and the Hz width and Q follow: moving a centred band of 1 octave from
// 1500 to 3000 Hz widens it from 1000 to 2000 Hz. Types without a width take the Hz path, and the
// octaves passed in are dropped.
uint32_t CVLEqualizerFilter::changeFrequencyOctaves(double f, double o, bool notify)
{
    if (!bandwidthSupported())
        return changeFrequencyBandwidth(f, m_bandwidthHz, notify);
    uint32_t changes = f != m_frequency ? CVLEqualizerFilterChangeFrequency : 0u;
    if (m_dataSource && o < m_octavesRange.min)
        o = m_octavesRange.min;
    if (o != m_octaves)
        changes |= CVLEqualizerFilterChangeBandwidth;
    if (m_dataSource) {
        f = clampTo(f, m_frequencyRange);
        o = clampTo(o, m_octavesRange);
        changes = (f != m_frequency ? CVLEqualizerFilterChangeFrequency : 0u) |
                  (o != m_octaves ? CVLEqualizerFilterChangeBandwidth : 0u);
    }
    if (!changes)
        return 0;
    if (changes & CVLEqualizerFilterChangeFrequency)
        doSetFrequency(f);
    if (changes & CVLEqualizerFilterChangeBandwidth)
        doSetOctaves(o);
    // The Hz width has to be stored before Q, which is the frequency divided by it.
    doSetBandwidthHz(bandwidthForFrequencyOctaves(m_frequency, m_octaves));
    doSetQ(ratio(m_frequency, m_bandwidthHz));
    rangesAfterChange(changes);
    writeToStore(changes, notify);
    tellFilter();
    return changes;
}

uint32_t CVLEqualizerFilter::changeGain(double g, bool notify)
{
    const double asked = g;
    if (m_dataSource)
        g = gainSupported() ? clampTo(g, m_gainRange) : 0.0;
    // Asking for 30 with a limit of 24 and the gain already at 24 changes nothing, but the key is
    // announced so that the control returns to 24. When the clamped gain does differ, doSetGain
    // announces it.
    if (g == m_gain) {
        if (asked != m_gain)
            announce("gain");
        return 0;
    }
    doSetGain(g);
    writeToStore(CVLEqualizerFilterChangeGain, notify);
    tellFilter();
    return CVLEqualizerFilterChangeGain;
}

uint32_t CVLEqualizerFilter::changeResonance(double r, bool notify)
{
    const double asked = r;
    if (m_dataSource)
        r = clampTo(r, m_resonanceRange);
    if (r == m_resonance) {
        if (asked != m_resonance)
            announce("resonance");
        return 0;
    }
    doSetResonance(r);
    writeToStore(CVLEqualizerFilterChangeResonance, notify);
    tellFilter();
    return CVLEqualizerFilterChangeResonance;
}

// The units decide which form of the width survives a move. In Hz the number of Hz stays, so a
// centred 1000 Hz band going from 1500 to 3000 shrinks from 1 octave to about 0.49; in octaves or
// Q the Hz width grows along with the frequency.
uint32_t CVLEqualizerFilter::changeFrequency(double f)
{
    uint32_t changes = 0;
    switch (m_bandwidthUnits) {
    case CVLEqualizerBandwidthUnitsHz:
        changes = changeFrequencyBandwidth(f, m_bandwidthHz);
        break;
    case CVLEqualizerBandwidthUnitsOctaves:
        changes = changeFrequencyOctaves(f, m_octaves);
        break;
    case CVLEqualizerBandwidthUnitsQ:
        changes = changeFrequencyBandwidth(f, bandwidthForFrequencyQ(f, m_q));
        break;
    default:
        return 0;
    }
    // The clamped frequency equalled the old one, so no observer has heard of the request yet.
    if (!changes && f != m_frequency)
        announce("frequency");
    return changes;
}

bool CVLEqualizerFilter::changeQ(double q)
{
    return changeFrequencyBandwidth(m_frequency, bandwidthForFrequencyQ(m_frequency, q)) != 0;
}

void CVLEqualizerFilter::setFrequency(double hz)
{
    (void)changeFrequency(hz); // the bits matter to the knobs only
}

void CVLEqualizerFilter::setBandwidthHz(double w)
{
    // The plain bandwidth key goes out as well, because a control may be bound to it rather than
    // to the key of one unit.
    if (!changeBandwidthHz(w) && w != m_bandwidthHz) {
        announce("bandwidthHz");
        announce("bandwidth");
    }
}

void CVLEqualizerFilter::setOctaves(double o)
{
    if (!changeOctaves(o) && o != m_octaves) {
        announce("octaves");
        announce("bandwidth");
    }
}

void CVLEqualizerFilter::setQ(double q)
{
    if (!changeQ(q) && q != m_q) {
        announce("q");
        announce("bandwidth");
    }
}

void CVLEqualizerFilter::setBandwidth(double value)
{
    switch (m_bandwidthUnits) {
    case CVLEqualizerBandwidthUnitsHz:
        setBandwidthHz(value);
        break;
    case CVLEqualizerBandwidthUnitsOctaves:
        setOctaves(value);
        break;
    case CVLEqualizerBandwidthUnitsQ:
        setQ(value);
        break;
    default:
        break;
    }
}

void CVLEqualizerFilter::setFrequencyAndBandwidthHz(double f, double w)
{
    // One call for both values, so they reach the stored band in a single block with a single
    // notice.
    if (changeFrequencyBandwidth(f, w, true))
        return;
    if (f != m_frequency)
        announce("frequency");
    if (w != m_bandwidthHz) {
        announce("bandwidthHz");
        announce("bandwidth");
    }
}

void CVLEqualizerFilter::setFrequencyAndOctaves(double f, double o)
{
    if (changeFrequencyOctaves(f, o, true))
        return;
    if (f != m_frequency)
        announce("frequency");
    if (o != m_octaves) {
        announce("octaves");
        announce("bandwidth");
    }
}

bool CVLEqualizerFilter::changeBypass(bool value)
{
    if (value == bypass())
        return false;
    willChangeValueForKey(QLatin1String("bypass"));
    // The flag is an atomic, which assign cannot take, so the change is announced by hand around
    // the store. Relaxed order is enough, as no other data is handed over with it. The filter is
    // not told: eqFilterProcess reads the flag itself.
    m_bypass.store(value, std::memory_order_relaxed);
    didChangeValueForKey(QLatin1String("bypass"));
    writeToStore(CVLEqualizerFilterChangeBypass, true);
    namesChanged();
    return true;
}

// A lock is only recorded and passed on here; the change methods for the values do not look at it.
// That is why filterFromPList can set the width's lock before the width.
bool CVLEqualizerFilter::changeLock(bool &field, bool locked, const char *key, uint32_t valueBit)
{
    if (!store(field, locked, key))
        return false;
    // A lock is announced with the bit of its value.
    writeToStore(CVLEqualizerFilterChangeLock | valueBit, true);
    return true;
}

bool CVLEqualizerFilter::changeFrequencyLocked(bool locked)
{
    return changeLock(m_frequencyLocked, locked, "frequencyLocked", CVLEqualizerFilterChangeFrequency);
}

bool CVLEqualizerFilter::changeBandwidthLocked(bool locked)
{
    return changeLock(m_bandwidthLocked, locked, "bandwidthLocked", CVLEqualizerFilterChangeBandwidth);
}

bool CVLEqualizerFilter::changeGainLocked(bool locked)
{
    return changeLock(m_gainLocked, locked, "gainLocked", CVLEqualizerFilterChangeGain);
}

bool CVLEqualizerFilter::changeResonanceLocked(bool locked)
{
    return changeLock(m_resonanceLocked, locked, "resonanceLocked", CVLEqualizerFilterChangeResonance);
}

bool CVLEqualizerFilter::changeBandwidthUnits(int units)
{
    // Types without a width have only Hz to show, so asking for octaves or Q falls back to Hz,
    // which may then be no change at all.
    if ((units == CVLEqualizerBandwidthUnitsOctaves || units == CVLEqualizerBandwidthUnitsQ) && !bandwidthSupported())
        units = CVLEqualizerBandwidthUnitsHz;
    if (units == m_bandwidthUnits)
        return false;
    doSetBandwidthUnits(units);
    // The bandwidth bit goes along because the plain bandwidth now reads as a different number,
    // though the octaves written are the same.
    writeToStore(CVLEqualizerFilterChangeBandwidthUnits | CVLEqualizerFilterChangeBandwidth, true);
    return true;
}

void CVLEqualizerFilter::setBandwidthSymmetric(bool symmetric)
{
    // A band that lies on one side of its frequency cannot be symmetric, so a request for it
    // becomes false.
    if (justification() != CVLEqualizerFilterJustificationCenter)
        symmetric = false;
    if (!store(m_bandwidthSymmetric, symmetric, "bandwidthSymmetric"))
        return;
    calculateBandwidthRanges(neighbours());
}

// ---- reading the stored band ----

void CVLEqualizerFilter::updateWithChanges(uint32_t changes)
{
    if (!changes || !m_filterData)
        return;
    // Either of the bits 0x10 and 0x20 also makes the width be read again.
    if (changes & 0x30)
        changes |= CVLEqualizerFilterChangeBandwidth;
    const auto data = m_filterData;
    // Waits for the block to finish, which is what allows it to capture the locals by reference
    // and lets the code below use the values it loaded.
    NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*data, [&] {
        // Type first: the conversion from octaves to Hz further down depends on its justification.
        if (changes & CVLEqualizerFilterChangeType) {
            m_type = int(data->typeAsEnum());
            replaceDspFilter();
            setupForType();
        }
        if (changes & CVLEqualizerFilterChangeBypass && data->bypassAsBool() != bypass()) {
            willChangeValueForKey(QLatin1String("bypass"));
            m_bypass.store(data->bypassAsBool(), std::memory_order_relaxed);
            didChangeValueForKey(QLatin1String("bypass"));
            namesChanged();
        }
        if (changes & CVLEqualizerFilterChangeFrequency)
            doSetFrequency(data->frequencyAsDouble());
        if (changes & CVLEqualizerFilterChangeBandwidth)
            doSetOctaves(data->bandwidthOctavesAsDouble());
        // Only the octaves are stored, so the other two forms are derived again whenever the
        // frequency or the width was read.
        if (changes & (CVLEqualizerFilterChangeFrequency | CVLEqualizerFilterChangeBandwidth)) {
            doSetBandwidthHz(bandwidthForFrequencyOctaves(m_frequency, m_octaves));
            doSetQ(ratio(m_frequency, m_bandwidthHz));
        }
        if (changes & CVLEqualizerFilterChangeGain)
            doSetGain(data->gainAsDouble());
        if (changes & CVLEqualizerFilterChangeResonance)
            doSetResonance(data->resonanceAsDouble());
        if (changes & CVLEqualizerFilterChangeBandwidthUnits)
            doSetBandwidthUnits(int(data->bandwidthUnitsAsEnum()));
        if (changes & CVLEqualizerFilterChangeLock) {
            assign(m_frequencyLocked, data->frequencyLockedAsBool(), "frequencyLocked");
            assign(m_bandwidthLocked, data->bandwidthLockedAsBool(), "bandwidthLocked");
            assign(m_gainLocked, data->gainLockedAsBool(), "gainLocked");
            assign(m_resonanceLocked, data->resonanceLockedAsBool(), "resonanceLocked");
        }
        // Repeated because the values just loaded may include some that the type lacks: an octave
        // width stored for a type without a width is set back to 0 here.
        if (changes & CVLEqualizerFilterChangeType)
            setupForType();
    });
    // Which bits changed does not matter here.
    if (changes & (CVLEqualizerFilterChangeFrequency | CVLEqualizerFilterChangeBandwidth))
        (void)changeFrequencyOctaves(m_frequency, m_octaves, false);
    // The loaded value is passed through its own change method to be clamped. Within the range
    // nothing happens; otherwise the corrected value is written back without a notice, so the
    // sender does not get an echo.
    if (changes & CVLEqualizerFilterChangeGain)
        (void)changeGain(m_gain, false);
    if (changes & CVLEqualizerFilterChangeResonance)
        (void)changeResonance(m_resonance, false);
    // Needed even when the calls above returned 0: values taken straight from the stored band
    // equal the members by then, so those calls end before telling the filter.
    tellFilter();
}

// ---- response and render ----

double CVLEqualizerFilter::frequencyResponse(double hz) const
{
    if (bypass())
        return 0.0;
    const CVLDspFilter *filter = dspFilter();
    return filter ? filter->frequencyResponse(hz) : 0.0;
}

void eqFilterReset(CVLEqualizerFilter *band)
{
    if (band)
        dspFilterReset(band->m_dspFilter.load(std::memory_order_acquire));
}

void eqFilterProcess(CVLEqualizerFilter *band, pf::AudioBufferList *list, uint32_t frames)
{
    // A bypassed band returns before touching the buffers, so the audio passes through unchanged.
    if (!band || band->m_bypass.load(std::memory_order_relaxed))
        return;
    // The pointer is loaded once for the whole block, so a type change in the middle leaves this
    // call on the old filter, which stays alive in m_retiredFilters.
    dspFilterProcess(band->m_dspFilter.load(std::memory_order_acquire), list, frames);
}
