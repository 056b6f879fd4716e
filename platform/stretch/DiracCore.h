#pragma once
// What both instance kinds share: one real-time stretcher, its start pad and
// its latency figures. Internal to the kit.
#include "Dirac.h"

#include <rubberband/RubberBandStretcher.h>

#include <memory>
#include <vector>

namespace pf::detail {

class DiracCore {
public:
    static std::unique_ptr<DiracCore> create(int channels, double sampleRate, DiracEngine engine);

    int channels() const { return m_channels; }
    DiracEngine engine() const { return m_engine; }
    double timeFactor() const { return m_timeFactor; }
    double pitchFactor() const { return m_pitchFactor; }

    // Hands the factors to the engine when they changed; the engine applies
    // them from its next processing step.
    void setFactors(double timeFactor, double pitchFactor);
    void reset();
    // Input frames the engine wants before it can make more output (0: any).
    long samplesRequired() const;
    // The first feed after a reset is preceded by the start pad. At most
    // kDiracMaxReadFrames frames per call.
    void feed(const float *const *in, long frames);
    long available() const;
    long retrieve(float *const *out, long frames);

    long startDelay() const;
    long latencySkipFrames() const;
    long flushFrames() const;

    // The engine options each instance is built with.
    static RubberBand::RubberBandStretcher::Options rubberBandOptions(DiracEngine engine);

    static double clampTimeFactor(double factor);
    static double clampPitchFactor(double factor);

private:
    DiracCore(int channels, DiracEngine engine, std::unique_ptr<RubberBand::RubberBandStretcher> rb);

    int m_channels;
    DiracEngine m_engine;
    std::unique_ptr<RubberBand::RubberBandStretcher> m_rb;
    std::vector<float> m_zeroStorage;
    std::vector<const float *> m_zeros;
    std::vector<const float *> m_partCursor;
    double m_timeFactor = 1.0;
    double m_pitchFactor = 1.0;
    bool m_padded = false;
    long m_skipAtStart = 0;
};

} // namespace pf::detail
