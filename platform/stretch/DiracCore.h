#pragma once
// What both instance kinds share: the engine, its start pad and its latency
// figures. Internal to the kit.
//
// One output stream, two stretchers ("lanes") behind it. At a pitch factor of
// exactly 1 the plain lane runs alone: built without Rubber Band's consistent
// pitch method, it leaves its resampler out at that factor, which is where
// most of the consistent method's extra cost goes. Every other pitch runs on
// the consistent lane, whose pitch changes never click. When the stream moves
// from one lane to the other, the lane taking over is reset and fed the recent
// input again from a history ring, at the factors the other lane rendered it
// with; its output is lined up frame for frame with the stream (any pitch
// change is handed to it only after that, so it lands where it is due) and a
// short crossfade hands over. When the pitch returns to 1 the consistent lane
// keeps the stream until its output is past the change, so both lanes render
// the same pitch while they fade. The stream's latency stays the one taken at
// the reset: a lane taking over drops or pads its own output to match it.
// The faster engine runs on the consistent lane alone (see create()).
#include "Dirac.h"

#include <rubberband/RubberBandStretcher.h>

#include <cstdint>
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

    // Hands the factors to the engine, which applies them from the next feed.
    // Moving between the lanes happens here, so a lane that takes over is
    // ready before the input it is due for.
    void setFactors(double timeFactor, double pitchFactor);
    void reset(bool renew = false);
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

    // Whether the consistent lane makes (part of) the output now.
    bool consistentLaneInUse() const;

    // The engine options of each lane.
    static RubberBand::RubberBandStretcher::Options rubberBandOptions(DiracEngine engine, bool consistent);

    static double clampTimeFactor(double factor);
    static double clampPitchFactor(double factor);

private:
    enum LaneIndex { Plain = 0, Consistent = 1 };
    struct Lane {
        std::unique_ptr<RubberBand::RubberBandStretcher> rb;
        bool live = false; // fed with the input and taken output from
        bool used = false; // has seen input since its last reset
        double time = 1.0, pitch = 1.0;
        // Output frames still to drop (> 0) or zeros still to put in front
        // (< 0) so that the lane's next frame is the stream's next frame.
        long align = 0;
    };

    DiracCore(int channels, double sampleRate, DiracEngine engine,
              std::unique_ptr<RubberBand::RubberBandStretcher> plain,
              std::unique_ptr<RubberBand::RubberBandStretcher> consistent);
    static std::unique_ptr<RubberBand::RubberBandStretcher> makeStretcher(int channels, double sampleRate,
                                                                          DiracEngine engine, bool consistent);

    static void tune(Lane &lane, double timeFactor, double pitchFactor);
    int startLane() const;
    void steer();
    void prime(int index);
    void pad(Lane &lane);
    void feedLane(Lane &lane, const float *const *in, long frames);
    void remember(const float *const *in, long frames);
    void drop(Lane &lane);
    long laneAvailable(const Lane &lane) const;
    void pull(Lane &lane, float *const *out, long frames);

    int m_channels;
    double m_sampleRate;
    DiracEngine m_engine;
    Lane m_lanes[2];
    int m_target = Plain;     // the lane that carries, or takes over, the stream
    double m_weight = 0.0;    // share of the consistent lane in the output
    double m_returnAt = -1.0; // stream position the consistent lane must pass before handing back
    std::vector<float> m_zeroStorage, m_scratchStorage, m_historyStorage;
    std::vector<const float *> m_zeros, m_partCursor;
    std::vector<float *> m_scratch[2], m_history, m_outCursor;
    long m_historyWrite = 0, m_historyFill = 0;
    double m_timeFactor = 1.0;
    double m_pitchFactor = 1.0;
    bool m_padded = false;
    long m_skipAtStart = 0;
    // Output frames the stream has made since the reset and, in the same
    // units, where the input fed so far lies on it (input x time factor).
    int64_t m_out = 0;
    double m_expected = 0.0;
};

} // namespace pf::detail
