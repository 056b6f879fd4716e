#pragma once
// The in-process filter of one equalizer band, used when the player runs no
// N-band unit: one two-channel design of the band's type, fed the band's
// values clamped into the ranges the design accepts, answering its response
// in dB for the graph.
//
// The design instance is made with the wrapper and lives exactly as long:
// value changes swap its coefficient set atomically (the audio thread sees
// the old or the new set), so nothing is ever freed or rewritten under a
// running dspFilterProcess. Replacing a band's wrapper is the owner's
// hand-over: the old one is freed only after the audio thread has left it.
#include "AudioTypes.h"
#include "Biquad.h"
#include "CVLEqualizerTypes.h"

#include <QString>

#include <array>
#include <complex>
#include <memory>

// What a wrapper reads of its band.
class CVLDspFilterParent {
public:
    virtual ~CVLDspFilterParent() = default;
    virtual double frequency() const = 0;
    virtual double bandwidthHz() const = 0;
    virtual double octaves() const = 0;
    virtual double gain() const = 0;
    virtual double resonance() const = 0;
    virtual double sampleRate() const = 0;
    virtual CVLRange gainRange() const = 0;
};

class CVLDspFilter {
public:
    static constexpr int kParameterSlots = 9;

    // The wrapper of a filter type; none for Band Pass (the unit alone runs
    // it) and for any number that is no type.
    static std::unique_ptr<CVLDspFilter> dspFilterForType(int type, CVLDspFilterParent *parent);

    virtual ~CVLDspFilter();
    CVLDspFilter(const CVLDspFilter &) = delete;
    CVLDspFilter &operator=(const CVLDspFilter &) = delete;

    // Binds the band (none: unbound), reads the design's ranges and applies
    // the band's values. The design instance and its state are kept.
    void setParent(CVLDspFilterParent *parent);
    CVLDspFilterParent *parent() const { return m_parent; }

    // The design parameter a band parameter feeds, or -1.
    virtual int paramsIndexForParameterType(int parameter) const;
    // The range a design parameter accepts: its values at the ends of its control, smaller first.
    virtual CVLRange paramRangeForParamIndex(int index, const pf::dsp::ParameterInfo &info) const;
    CVLRange parameterRange(int parameter) const;

    double clamp(int parameter, double value) const;
    // Clamps, remembering the last value asked for; a clamp of a new value
    // is logged from the parameter's second evaluation on.
    double clampCheck(int parameter, double value);
    double scaleParameter(int parameter, double value, CVLRange from) const;

    // The band's values as the design takes them.
    double frequency();
    double bandwidth();
    double octaves();
    double gain();
    // The band's resonance (0.05 … 5) mapped onto the design's Q or slope range.
    double resonance();
    double sampleRate();

    static QString parameterName(int parameter);

    // Hands the band's current values to the design (main thread).
    void parametersChanged();

    // Response in dB at a frequency in Hz; 0 without a design.
    double frequencyResponse(double hz) const;
    virtual double gainFromResponse(std::complex<double> response) const;

    const pf::dsp::Filter *design() const { return m_filter.get(); }

    struct Spec {
        pf::dsp::Design design;
        // Design parameter index per band parameter slot (-1: not taken).
        std::array<int, kParameterSlots> index;
        // Order-2 Butterworth designs take their order at index 1.
        bool butterworth;
        // Pass and stop types draw their attenuation on the equalizer's gain scale.
        bool scaledAttenuation;
        // Upper end of the Q range when the design's own is wider.
        double resonanceCap;
    };

protected:
    CVLDspFilter(const Spec *spec, CVLDspFilterParent *parent);
    virtual void updateParametersInFilter(pf::dsp::Filter &filter);

private:
    friend void dspFilterReset(CVLDspFilter *filter);
    friend void dspFilterProcess(CVLDspFilter *filter, pf::AudioBufferList *list, uint32_t frames);
    void getParameterRanges();
    void setFilterParameterRange(int parameter, CVLRange range);

    const Spec *m_spec;
    std::unique_ptr<pf::dsp::Filter> m_filter;
    CVLDspFilterParent *m_parent = nullptr;
    bool m_parameterSet[kParameterSlots] = {};
    double m_parameterValue[kParameterSlots] = {};
    double m_clampedParameterValue[kParameterSlots] = {};
    CVLRange m_parameterRange[kParameterSlots] = {};
    double m_parameterRangeLength[kParameterSlots] = {};
};

// One class per filter type, as the types are known elsewhere.
#define CVL_DSP_FILTER_CLASS(Name)                                                                                     \
    class Name final : public CVLDspFilter {                                                                           \
    public:                                                                                                            \
        explicit Name(CVLDspFilterParent *parent);                                                                     \
    };
CVL_DSP_FILTER_CLASS(CVLDspParametricFilter)
CVL_DSP_FILTER_CLASS(CVLDsp2ndOrderButterworthLowPassFilter)
CVL_DSP_FILTER_CLASS(CVLDsp2ndOrderButterworthHighPassFilter)
CVL_DSP_FILTER_CLASS(CVLDspResonantLowPassFilter)
CVL_DSP_FILTER_CLASS(CVLDspResonantHighPassFilter)
CVL_DSP_FILTER_CLASS(CVLDspBandStopFilter)
CVL_DSP_FILTER_CLASS(CVLDspLowShelfFilter)
CVL_DSP_FILTER_CLASS(CVLDspHighShelfFilter)
CVL_DSP_FILTER_CLASS(CVLDspResonantLowShelfFilter)
CVL_DSP_FILTER_CLASS(CVLDspResonantHighShelfFilter)
#undef CVL_DSP_FILTER_CLASS

// Audio thread: no lock, no allocation. Clears the design's state.
void dspFilterReset(CVLDspFilter *filter);
// Filters the first two buffers of the list in place (a missing one is skipped).
void dspFilterProcess(CVLDspFilter *filter, pf::AudioBufferList *list, uint32_t frames);
