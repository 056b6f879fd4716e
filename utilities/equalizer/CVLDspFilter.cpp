/*
 * Wraps one two-channel filter design for an equalizer band. A table row per filter type says
 * which design is used and at which design index each band value goes. Binding a parent first
 * stores the ranges the design accepts, then pulls the band's values, clamps them into those
 * ranges and hands them over as one array. The two free functions at the end run or reset that
 * same design on audio buffers, while the graph asks it for its response and gets dB back. Ranges
 * have to be read before values, because the clamps work on the stored ranges.
 */
#include "CVLDspFilter.h"

#include "Format.h"
#include "Log.h"

#include <algorithm>
#include <cmath>

namespace {

using pf::dsp::Design;

// Slots: 2 frequency, 3 Hz bandwidth, 4 octaves, 6 gain, 7 resonance, 8 sample rate.
constexpr std::array<int, CVLDspFilter::kParameterSlots> designIndexes(int frequency, int bandwidth, int gain,
                                                                       int resonance)
{
    // Slots 0, 1, 4 and 5 feed nothing, and the sample rate goes to design index 0 in each row.
    // designIndexes(2, 3, 4, -1) sends frequency to 2, bandwidth to 3 and gain to 4, and leaves
    // resonance out.
    return {-1, -1, frequency, bandwidth, -1, -1, gain, resonance, 0};
}

// Marks a row whose Q range is left as the design gives it, so a real cap of 0 cannot be
// expressed.
constexpr double kNoCap = 0;

} // namespace

namespace {
const CVLDspFilter::Spec *specOf(int type);
}

CVLDspFilter::CVLDspFilter(const Spec *spec, CVLDspFilterParent *parent)
    : m_spec(spec), m_filter(spec ? std::make_unique<pf::dsp::Filter>(spec->design, 2) : nullptr)
{
    // Virtual calls made from here reach this class's own versions, so a subclass override of the
    // mapping or update methods would not take part in this first binding.
    setParent(parent);
}

CVLDspFilter::~CVLDspFilter() = default;

// Each class only selects its table row, so a new type needs a case here, a class in the header
// and a row in kSpecs. The caller owns the result and must expect null.
std::unique_ptr<CVLDspFilter> CVLDspFilter::dspFilterForType(int type, CVLDspFilterParent *parent)
{
    switch (type) {
    case CVLEqualizerFilterTypeParametric:
        return std::make_unique<CVLDspParametricFilter>(parent);
    case CVLEqualizerFilterTypeLowPass:
        return std::make_unique<CVLDsp2ndOrderButterworthLowPassFilter>(parent);
    case CVLEqualizerFilterTypeHighPass:
        return std::make_unique<CVLDsp2ndOrderButterworthHighPassFilter>(parent);
    case CVLEqualizerFilterTypeResonantLowPass:
        return std::make_unique<CVLDspResonantLowPassFilter>(parent);
    case CVLEqualizerFilterTypeResonantHighPass:
        return std::make_unique<CVLDspResonantHighPassFilter>(parent);
    case CVLEqualizerFilterTypeBandStop:
        return std::make_unique<CVLDspBandStopFilter>(parent);
    case CVLEqualizerFilterTypeLowShelf:
        return std::make_unique<CVLDspLowShelfFilter>(parent);
    case CVLEqualizerFilterTypeHighShelf:
        return std::make_unique<CVLDspHighShelfFilter>(parent);
    case CVLEqualizerFilterTypeResonantLowShelf:
        return std::make_unique<CVLDspResonantLowShelfFilter>(parent);
    case CVLEqualizerFilterTypeResonantHighShelf:
        return std::make_unique<CVLDspResonantHighShelfFilter>(parent);
    default:
        return nullptr;
    }
}

void CVLDspFilter::setParent(CVLDspFilterParent *parent)
{
    m_parent = parent;
    // Must precede parametersChanged, which clamps against the ranges stored here.
    getParameterRanges();
    // Without a parent this does nothing, so an unbound design keeps the values it last had.
    parametersChanged();
}

int CVLDspFilter::paramsIndexForParameterType(int parameter) const
{
    if (!m_spec || parameter < 0 || parameter >= kParameterSlots)
        return -1;
    return m_spec->index[size_t(parameter)];
}

CVLRange CVLDspFilter::paramRangeForParamIndex(int index, const pf::dsp::ParameterInfo &info) const
{
    // A design may report its limits in descending order; sorting them keeps the comparisons in
    // clamp valid.
    CVLRange range{std::min(info.minimum, info.maximum), std::max(info.minimum, info.maximum)};
    // The cap only lowers the upper end: a design maximum of 10 becomes 4 under a cap of 4, while
    // a maximum of 3 stays 3.
    if (m_spec && m_spec->resonanceCap != kNoCap &&
        index == paramsIndexForParameterType(CVLEqualizerParameterResonance))
        range.max = std::min(range.max, m_spec->resonanceCap);
    return range;
}

void CVLDspFilter::getParameterRanges()
{
    if (!m_filter)
        return;
    // Slots the design does not take are passed over and keep their default range.
    for (int p = 0; p < kParameterSlots; ++p) {
        const int index = paramsIndexForParameterType(p);
        if (index >= 0)
            setFilterParameterRange(p, paramRangeForParamIndex(index, pf::dsp::parameterInfo(m_spec->design, index)));
    }
}

void CVLDspFilter::setFilterParameterRange(int parameter, CVLRange range)
{
    m_parameterRange[parameter] = range;
    m_parameterRangeLength[parameter] = range.length();
}

CVLRange CVLDspFilter::parameterRange(int parameter) const
{
    return parameter >= 0 && parameter < kParameterSlots ? m_parameterRange[parameter] : CVLRange{};
}

double CVLDspFilter::clamp(int parameter, double value) const
{
    const CVLRange range = parameterRange(parameter);
    if (value > range.max)
        return range.max;
    if (value < range.min)
        return range.min;
    return value;
}

double CVLDspFilter::clampCheck(int parameter, double value)
{
    if (parameter < 0 || parameter >= kParameterSlots)
        return value;
    // The remembered result stays valid because the ranges depend on the design alone, which is
    // fixed for the life of the wrapper.
    if (m_parameterSet[parameter] && value == m_parameterValue[parameter])
        return m_clampedParameterValue[parameter];
    m_parameterValue[parameter] = value;
    const double clamped = clamp(parameter, value);
    m_clampedParameterValue[parameter] = clamped;
    if (clamped != value && m_parameterSet[parameter] && m_parent)
        PF_LOG(pf::format("%p: %@ value clamped to %1.2f from %1.2f", static_cast<const void *>(this),
                          parameterName(parameter), clamped, value));
    // Set last, so the log condition above can still tell a first evaluation from a later one.
    m_parameterSet[parameter] = true;
    return clamped;
}

// Linear map from one range onto the slot's range: from.min lands on its lower end, from.max on
// its upper end. A value outside from is extrapolated, so the caller still has to clamp.
double CVLDspFilter::scaleParameter(int parameter, double value, CVLRange from) const
{
    return (value - from.min) / from.length() * m_parameterRangeLength[parameter] + m_parameterRange[parameter].min;
}

double CVLDspFilter::frequency()
{
    return clampCheck(CVLEqualizerParameterFrequency, m_parent ? m_parent->frequency() : 0.0);
}

double CVLDspFilter::bandwidth()
{
    return clampCheck(CVLEqualizerParameterBandwidth, m_parent ? m_parent->bandwidthHz() : 0.0);
}

double CVLDspFilter::octaves()
{
    return clampCheck(CVLEqualizerParameterOctaves, m_parent ? m_parent->octaves() : 0.0);
}

double CVLDspFilter::gain()
{
    return clampCheck(CVLEqualizerParameterGain, m_parent ? m_parent->gain() : 0.0);
}

double CVLDspFilter::resonance()
{
    // Without a band the lowest resonance is used, which maps to the bottom of the design's range.
    // Scaling comes before the clamp, so the clamp sees a value in the design's units.
    const double r = m_parent ? m_parent->resonance() : kCVLEqualizerResonanceRange.min;
    return clampCheck(CVLEqualizerParameterResonance,
                      scaleParameter(CVLEqualizerParameterResonance, r, kCVLEqualizerResonanceRange));
}

double CVLDspFilter::sampleRate()
{
    return clampCheck(CVLEqualizerParameterSampleRate, m_parent ? m_parent->sampleRate() : 0.0);
}

QString CVLDspFilter::parameterName(int parameter)
{
    switch (parameter) {
    case CVLEqualizerParameterFrequency:
        return QStringLiteral("frequency");
    case CVLEqualizerParameterBandwidth:
        return QStringLiteral("bandwidth");
    case CVLEqualizerParameterOctaves:
        return QStringLiteral("octaves");
    case CVLEqualizerParameterGain:
        return QStringLiteral("gain");
    case CVLEqualizerParameterResonance:
        return QStringLiteral("resonance");
    case CVLEqualizerParameterSampleRate:
        return QStringLiteral("sampleRate");
    default:
        return QStringLiteral("unknown");
    }
}

void CVLDspFilter::parametersChanged()
{
    if (m_filter && m_parent)
        updateParametersInFilter(*m_filter);
}

void CVLDspFilter::updateParametersInFilter(pf::dsp::Filter &filter)
{
    if (!m_spec)
        return;
    // Zeroed, so that design parameters no slot feeds are passed as 0 rather than as garbage.
    double p[pf::dsp::kMaxParameters] = {};
    auto put = [&](int parameter, double (CVLDspFilter::*value)()) {
        const int index = paramsIndexForParameterType(parameter);
        // Slots without a design index are skipped and their getter is not called. The table's
        // indexes must stay below kMaxParameters.
        if (index >= 0)
            p[index] = (this->*value)();
    };
    put(CVLEqualizerParameterSampleRate, &CVLDspFilter::sampleRate);
    // No band value supplies the filter order, so it is written directly; index 1 is free in these
    // rows because their frequency starts at 2.
    if (m_spec->butterworth)
        p[1] = 2;
    put(CVLEqualizerParameterFrequency, &CVLDspFilter::frequency);
    put(CVLEqualizerParameterBandwidth, &CVLDspFilter::bandwidth);
    put(CVLEqualizerParameterGain, &CVLDspFilter::gain);
    put(CVLEqualizerParameterResonance, &CVLDspFilter::resonance);
    // One call: the design recomputes its coefficients once and swaps them in.
    filter.setParameters(p);
}

double CVLDspFilter::frequencyResponse(double hz) const
{
    if (!m_filter)
        return 0.0;
    // The design takes frequency as a fraction of the sample rate, read back from its parameter 0:
    // 1000 Hz at 48000 Hz is asked for as about 0.0208.
    return gainFromResponse(m_filter->response(hz / m_filter->parameter(0)));
}

double CVLDspFilter::gainFromResponse(std::complex<double> response) const
{
    if (m_spec && m_spec->scaledAttenuation) {
        const double floor = m_parent ? m_parent->gainRange().min : -96.0;
        // Stretches the curve so that a tenth of the amplitude lands on the lower end of the gain
        // range: with a floor of -96, a magnitude of 0.1 gives -96 where plain dB would give -20.
        // Magnitude 1 stays at 0.
        return -std::log10(std::abs(response)) * floor;
    }
    const float magnitude = std::hypot(float(response.real()), float(response.imag()));
    // Plain decibels: a magnitude of 2 gives about 6.02, and a magnitude of 0 gives minus
    // infinity.
    return 20.0f * std::log10(magnitude);
}

void dspFilterReset(CVLDspFilter *filter)
{
    if (filter && filter->m_filter)
        filter->m_filter->reset();
}

void dspFilterProcess(CVLDspFilter *filter, pf::AudioBufferList *list, uint32_t frames)
{
    if (!filter || !filter->m_filter || !list)
        return;
    // Two pointers, matching the channel count the design was constructed with.
    float *channels[2] = {list->channel(0), list->channel(1)};
    filter->m_filter->process(int(frames), channels);
}

namespace {

// design, design index of {frequency, Hz bandwidth, gain, resonance}, Butterworth, scaled attenuation, Q cap
const CVLDspFilter::Spec kSpecs[] = {
    // 0 Parametric
    {Design::ButterworthBandShelf, designIndexes(2, 3, 4, -1), true, false, kNoCap},
    // 1 Low Pass, 2 High Pass
    {Design::ButterworthLowPass, designIndexes(2, -1, -1, -1), true, true, kNoCap},
    {Design::ButterworthHighPass, designIndexes(2, -1, -1, -1), true, true, kNoCap},
    // 3 Resonant Low Pass, 4 Resonant High Pass: Q, capped at 4
    {Design::RbjLowPass, designIndexes(1, -1, -1, 2), false, true, 4.0},
    {Design::RbjHighPass, designIndexes(1, -1, -1, 2), false, true, 4.0},
    // 5 Band Pass: no filter of its own
    {Design::RbjBandPass, designIndexes(-1, -1, -1, -1), false, false, kNoCap},
    // 6 Band Stop
    {Design::ButterworthBandStop, designIndexes(2, 3, -1, -1), true, true, kNoCap},
    // 7 Low Shelf, 8 High Shelf
    {Design::ButterworthLowShelf, designIndexes(2, -1, 3, -1), true, false, kNoCap},
    {Design::ButterworthHighShelf, designIndexes(2, -1, 3, -1), true, false, kNoCap},
    // 9 Resonant Low Shelf, 10 Resonant High Shelf: slope
    {Design::RbjLowShelf, designIndexes(1, -1, 2, 3), false, false, kNoCap},
    {Design::RbjHighShelf, designIndexes(1, -1, 2, 3), false, false, kNoCap},
};

const CVLDspFilter::Spec *specOf(int type)
{
    // The type number is the row number, with no bounds check, so rows must stay in type order.
    // That is why Band Pass has a row although no class here asks for it.
    return &kSpecs[type];
}

} // namespace

// Each constructor passes its fixed table row; the rows are static, so the pointer the wrapper
// keeps stays valid.
#define CVL_DSP_FILTER_DEFINE_TYPE(Name, type)                                                                         \
    Name::Name(CVLDspFilterParent *parent) : CVLDspFilter(specOf(type), parent) {}
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspParametricFilter, CVLEqualizerFilterTypeParametric)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDsp2ndOrderButterworthLowPassFilter, CVLEqualizerFilterTypeLowPass)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDsp2ndOrderButterworthHighPassFilter, CVLEqualizerFilterTypeHighPass)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspResonantLowPassFilter, CVLEqualizerFilterTypeResonantLowPass)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspResonantHighPassFilter, CVLEqualizerFilterTypeResonantHighPass)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspBandStopFilter, CVLEqualizerFilterTypeBandStop)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspLowShelfFilter, CVLEqualizerFilterTypeLowShelf)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspHighShelfFilter, CVLEqualizerFilterTypeHighShelf)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspResonantLowShelfFilter, CVLEqualizerFilterTypeResonantLowShelf)
CVL_DSP_FILTER_DEFINE_TYPE(CVLDspResonantHighShelfFilter, CVLEqualizerFilterTypeResonantHighShelf)
#undef CVL_DSP_FILTER_DEFINE_TYPE
