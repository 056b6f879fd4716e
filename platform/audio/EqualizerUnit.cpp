/*
 * Runs the audio through a series of filter bands in place, then applies one overall gain.
 * Property, parameter and reset calls only store values and raise flags; they touch no filter.
 * renderBus pulls the input and, for each dirty band within the band count, calls redesign, which
 * has bandDesign turn the stored settings into a filter design with its parameters. Filters
 * therefore change only on the render path, between blocks.
 */
#include "EqualizerUnit.h"
#include <algorithm>
#include <cmath>

namespace pf {

namespace {
constexpr float kResonanceMin = 0.05f, kResonanceMax = 5.0f;

// Clamps to 0.05–5, then maps that range linearly onto lo–hi. With lo 0.0625 and hi 4, an input of
// 0.05 gives 0.0625, 2.525 (halfway) gives 2.03125 and 5 gives 4.
double mapResonance(double resonance, double lo, double hi)
{
    const double r = std::clamp(resonance, double(kResonanceMin), double(kResonanceMax));
    return (r - kResonanceMin) / (kResonanceMax - kResonanceMin) * (hi - lo) + lo;
}

// The width in Hz of a span centred on `hz` whose ends lie `octaves` apart:
// the equalizer band's own measure, so that a band heard through this unit
// and through its in-process filter (which takes the band's width in Hz) is
// the same filter.
double centredWidthHz(double hz, double octaves)
{
    // For 1000 Hz and one octave the ratio is 2 and the width 2000 / 3, about 667 Hz. The ends are
    // then about 667 and 1333 Hz, an octave apart with 1000 Hz midway between them.
    const double ratio = std::exp2(octaves);
    return (ratio - 1) * 2 * hz / (ratio + 1);
}
} // namespace

// Band 8 starts at 8192 Hz. From index 9 the shift stops growing and 16384 is cut to 16000, so any
// further bands share that frequency.
EqualizerUnit::EqualizerUnit()
    : AudioUnit({ComponentType::Effect, ComponentSubType::NBandEqualizer, kSystemManufacturer}, 1, 1)
{
    // Bands start spread over the audible range, one octave apart from 32 Hz.
    for (uint32_t b = 0; b < kMaxBands; ++b)
        m_bands[b].frequency = std::min(32.0f * float(1u << std::min(b, 9u)), 16000.0f);
}

bool EqualizerUnit::acceptsFormat(AudioScope scope, uint32_t element, const StreamDescription &f) const
{
    return acceptsPlanarStereoFloat(scope, element, f);
}

AudioStatus EqualizerUnit::getProperty(AudioPropertyId id, AudioScope scope, uint32_t element, void *data,
                                       uint32_t *size)
{
    if (id == UnitProperty::NumberOfBands || id == UnitProperty::MaxNumberOfBands) {
        if (scope != Scope::Global)
            return AudioError::InvalidScope;
        if (!size)
            return AudioError::Param;
        const uint32_t v = id == UnitProperty::NumberOfBands ? m_bandCount.load() : kMaxBands;
        // A null data pointer is a size query: nothing is copied and the size comes back as 4.
        if (data) {
            if (*size < 4)
                return AudioError::InvalidPropertyValue;
            std::memcpy(data, &v, 4);
        }
        *size = 4;
        return AudioError::None;
    }
    return AudioUnit::getProperty(id, scope, element, data, size);
}

AudioStatus EqualizerUnit::setProperty(AudioPropertyId id, AudioScope scope, uint32_t element, const void *data,
                                       uint32_t size)
{
    if (id == UnitProperty::NumberOfBands) {
        if (scope != Scope::Global)
            return AudioError::InvalidScope;
        uint32_t v = 0;
        if (!data || size != 4)
            return AudioError::InvalidPropertyValue;
        std::memcpy(&v, data, 4);
        if (v < 1 || v > kMaxBands)
            return AudioError::InvalidPropertyValue;
        // Bands beyond a lowered count keep their settings, and a dirty flag raised on them waits
        // until the render loop reaches them again.
        m_bandCount = v;
        return AudioError::None;
    }
    if (id == UnitProperty::MaxNumberOfBands)
        return AudioError::PropertyNotWritable;
    const AudioStatus st = setPropertyMirroringFormat(id, scope, element, data, size);
    // Filter parameters depend on the sample rate, so a successful format or rate change makes
    // every band due for a redesign, including those beyond the current count.
    if (st == AudioError::None && (id == UnitProperty::StreamFormat || id == UnitProperty::SampleRate))
        for (Band &b : m_bands)
            b.dirty = true;
    return st;
}

AudioUnit::ParameterSlot EqualizerUnit::parameterSlot(AudioParameterId id, AudioScope scope, uint32_t element)
{
    if (scope != Scope::Global || element != 0)
        return {};
    // Global gain belongs to no band, so it is matched before the id is split.
    if (id == EqualizerParameter::GlobalGain)
        return {&m_globalGain, -96.0f, 24.0f};
    // The thousands pick the setting and the remainder picks the band: 2003 splits into kind 2000
    // and band 3.
    const uint32_t kind = id / 1000 * 1000;
    const uint32_t band = id % 1000;
    // The limit is the maximum, not the current count, so a band can be set up before it is
    // switched in.
    if (band >= kMaxBands)
        return {};
    Band &b = m_bands[band];
    const float nyquist = float(outputFormat(0).sampleRate / 2);
    switch (kind) {
    case EqualizerParameter::BypassBand:
        return {&b.bypass, 0.0f, 1.0f};
    case EqualizerParameter::FilterType:
        return {&b.type, 0.0f, 10.0f};
    case EqualizerParameter::Frequency:
        // The upper limit follows the current format, 24000 Hz at a rate of 48000. The max keeps
        // the range from turning upside down at very low rates.
        return {&b.frequency, 10.0f, std::max(10.0f, nyquist)};
    case EqualizerParameter::Gain:
        return {&b.gain, -96.0f, 24.0f};
    case EqualizerParameter::Bandwidth:
        return {&b.bandwidth, kResonanceMin, kResonanceMax};
    default:
        return {};
    }
}

void EqualizerUnit::parameterChanged(AudioParameterId id, AudioScope, uint32_t)
{
    // Global gain is read on every render and needs no redesign. The release store pairs with the
    // acquire exchange in renderBus, so a render that sees the flag also sees what was written
    // before it.
    if (id != EqualizerParameter::GlobalGain)
        m_bands[(id % 1000) % kMaxBands].dirty.store(true, std::memory_order_release);
}

// Returns false, leaving design and p untouched, for a band that should not run: beyond the count
// or bypassed. p must have room for dsp::kMaxParameters values.
bool EqualizerUnit::bandDesign(uint32_t band, dsp::Design *design, double *p) const
{
    if (band >= m_bandCount.load())
        return false;
    const Band &b = m_bands[band];
    if (b.bypass.load() >= 0.5f)
        return false;
    const double rate = outputFormat(0).sampleRate;
    const double f = b.frequency.load();
    const double g = b.gain.load();
    const double w = b.bandwidth.load();
    // The designs fill different numbers of entries, so clearing first leaves no undefined value
    // for setParameters.
    std::fill_n(p, dsp::kMaxParameters, 0.0);
    p[0] = rate;
    // The type is stored as a float and rounded to the nearest case. The slot layout depends on
    // the design: the Butterworth ones take 2 in p[1] and the frequency in p[2], the Rbj ones the
    // frequency in p[1].
    switch (int(std::lround(b.type.load()))) {
    case EqualizerFilterType::ButterworthLowPass:
        *design = dsp::Design::ButterworthLowPass, p[1] = 2, p[2] = f;
        break;
    case EqualizerFilterType::ButterworthHighPass:
        *design = dsp::Design::ButterworthHighPass, p[1] = 2, p[2] = f;
        break;
    case EqualizerFilterType::ResonantLowPass:
        *design = dsp::Design::RbjLowPass, p[1] = f, p[2] = mapResonance(w, 0.0625, 4);
        break;
    case EqualizerFilterType::ResonantHighPass:
        *design = dsp::Design::RbjHighPass, p[1] = f, p[2] = mapResonance(w, 0.0625, 4);
        break;
    // Here the width goes in as stored, neither mapped like a resonance nor converted to Hz.
    case EqualizerFilterType::BandPass:
        *design = dsp::Design::RbjBandPass, p[1] = f, p[2] = w;
        break;
    case EqualizerFilterType::BandStop:
        *design = dsp::Design::ButterworthBandStop, p[1] = 2, p[2] = f, p[3] = centredWidthHz(f, w);
        break;
    case EqualizerFilterType::LowShelf:
        *design = dsp::Design::ButterworthLowShelf, p[1] = 2, p[2] = f, p[3] = g;
        break;
    case EqualizerFilterType::HighShelf:
        *design = dsp::Design::ButterworthHighShelf, p[1] = 2, p[2] = f, p[3] = g;
        break;
    case EqualizerFilterType::ResonantLowShelf:
        *design = dsp::Design::RbjLowShelf, p[1] = f, p[2] = g, p[3] = mapResonance(w, 0.25, 4);
        break;
    case EqualizerFilterType::ResonantHighShelf:
        *design = dsp::Design::RbjHighShelf, p[1] = f, p[2] = g, p[3] = mapResonance(w, 0.25, 4);
        break;
    default: // parametric
        *design = dsp::Design::ButterworthBandShelf, p[1] = 2, p[2] = f, p[3] = centredWidthHz(f, w), p[4] = g;
        break;
    }
    // The designs accept rates from 11025 Hz; lower rates only occur in odd setups.
    p[0] = std::clamp(rate, 11025.0, 192000.0);
    return true;
}

void EqualizerUnit::redesign(Band &band)
{
    // The index comes from pointer arithmetic, so the argument must be an element of m_bands, not
    // a copy.
    const uint32_t index = uint32_t(&band - m_bands);
    dsp::Design design;
    double p[dsp::kMaxParameters];
    if (!bandDesign(index, &design, p)) {
        // Bypassed bands keep their filter but do not run; it restarts clean.
        band.designedType = -1;
        return;
    }
    // A new filter is built only when the design changes or the band was off. A change of
    // frequency, gain or width alone just updates the parameters of the existing one.
    if (band.designedType != int(design) || band.filter.design() != design) {
        band.filter = dsp::Filter(design, 2); // no heap: the filter is a plain value
        band.designedType = int(design);
    }
    band.filter.setParameters(p);
}

AudioStatus EqualizerUnit::reset(AudioScope, uint32_t)
{
    // Clearing is left to the next render, which owns the filters while it runs.
    m_resetPending.store(true, std::memory_order_release);
    return AudioError::None;
}

AudioStatus EqualizerUnit::renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t,
                                     uint32_t frames, AudioBufferList *data)
{
    const AudioStatus st = pullInputInto(0, flags, timeStamp, frames, data);
    if (st != AudioError::None) {
        data->zero();
        return st;
    }
    // Taken only after a successful pull, so a reset requested before a failed render stays
    // pending.
    const bool clear = m_resetPending.exchange(false, std::memory_order_acq_rel);
    float *channels[2] = {data->channel(0), data->count > 1 ? data->channel(1) : nullptr};
    const uint32_t bands = m_bandCount.load(std::memory_order_relaxed);
    for (uint32_t b = 0; b < bands; ++b) {
        Band &band = m_bands[b];
        // This has to come before the designedType test below: redesign is what sets that field,
        // so skipping first would keep a bypassed band off for good.
        if (band.dirty.exchange(false, std::memory_order_acq_rel))
            redesign(band);
        if (clear)
            band.filter.reset();
        if (band.designedType < 0)
            continue;
        band.filter.process(int(frames), channels);
    }
    const float gainDb = m_globalGain.load(std::memory_order_relaxed);
    // At 0 dB the multiplication is skipped. Otherwise decibels become a linear factor: 20 dB
    // gives 10, and −6 dB about 0.5. For mono the second channel pointer is null and is passed
    // over.
    if (gainDb != 0.0f) {
        const float g = std::pow(10.0f, gainDb / 20.0f);
        for (float *ch : channels)
            if (ch)
                for (uint32_t i = 0; i < frames; ++i)
                    ch[i] *= g;
    }
    return AudioError::None;
}

} // namespace pf
