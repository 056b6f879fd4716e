#pragma once
// The time-stretch and pitch-shift kit: two instance kinds over Rubber Band's
// real-time stretcher.
//
// - `Dirac` (pull): asks for output frames; the instance pulls its input
//   through a read callback and, before each processing step, calls a process
//   callback with the input frames it has consumed since its last reset, so the
//   owner can hand it new factors exactly where they are due.
// - `DiracFx` (push): takes a block of input frames with explicit time and
//   pitch factors and answers the output frames it made.
//
// Both are created and configured off the audio thread. Processing allocates
// nothing of its own, and Rubber Band's buffers are sized at creation (also
// for tempo changes); what remains is Rubber Band 3.1's pitch resampler, which
// builds a filter table when the pitch factor takes a value whose table is
// larger than any before. A reset makes the used stretchers again. An instance is used by one
// thread at a time; only the factor setters of `Dirac` may be called from
// another thread (they take effect at the next processing step).
//
// Cost: at a pitch factor of exactly 1 the R3 instances run a stretcher that
// leaves the pitch resampler out, at about half the cost; when the pitch
// leaves 1 (or comes back) a second stretcher, primed with the recent input,
// takes over within one short crossfade (DiracCore.h has the details). The
// hand-over moves no output frame, so the latency figures below hold across it.
//
// Latency: the instance pads its input with the engine's preferred start pad
// after each reset, so its output lines up with its input once the first
// `latencySkipFrames()` output frames are discarded. After the last real input
// frame, `flushFrames()` zero input frames bring out everything that is left.
#include "TempoChange.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace pf {

// Which engine and window an instance runs.
enum class DiracEngine {
    Faster,     // R2: the cheapest; quality 0
    FinerShort, // R3 restricted to one short window: live playback at quality 1
    Finer,      // R3 with its full multi-resolution window: export at quality 1
};

// Quality 0 is the faster engine; quality 1 the finer one, in its single-window
// form for live playback and its standard form when rendering offline.
DiracEngine diracEngineForQuality(int quality, bool exporting);

// Factors outside these bounds (or not numbers) are clamped into them: tempo
// from -95 % to +300 %, pitch within 25 semitones either way. Inside them the
// engines process without allocating, except the faster engine at once the
// fastest tempo and the deepest pitch, which lies outside the range it serves.
inline constexpr double kDiracMinTimeFactor = TempoChange::minTimeFactor();
inline constexpr double kDiracMaxTimeFactor = TempoChange::maxTimeFactor();
// The faster engine sizes its output for the slowest tempo it is built for:
// quality 0's range (down to -70 %), not the full one, whose 20x would keep
// some 80 MB resident for tempos that quality never asks for. A slower tempo
// still plays; its first call grows the engine's buffers (allocating).
inline constexpr double kDiracFasterMaxTimeFactor =
    TempoChange::fromPercent(TempoChange::kLightRange.minPercent).timeFactor();
inline constexpr double kDiracMinPitchFactor = 0.2360; // 2^(-25/12)
inline constexpr double kDiracMaxPitchFactor = 4.2378; // 2^(25/12)

// Largest number of input frames the pull instance asks of its read callback
// in one call, and the largest block the push instance takes.
inline constexpr long kDiracMaxReadFrames = 20480;

namespace detail {
class DiracCore;
}

// Pull instance.
class Dirac {
public:
    // Fills `channels` (one buffer per channel) with up to `frames` input
    // frames and answers how many it wrote; 0 means no input for now.
    using ReadCallback = std::function<long(float *const *channels, long frames)>;
    // Called before each processing step with the input frames consumed since
    // the last reset; the place to change factors.
    using ProcessCallback = std::function<void(int64_t inputFramesSinceReset)>;

    // Answers null when the arguments make no instance (no channels, a rate
    // that is not positive, no read callback).
    static std::unique_ptr<Dirac> create(int channels, double sampleRate, DiracEngine engine, ReadCallback read);
    ~Dirac();
    Dirac(const Dirac &) = delete;
    Dirac &operator=(const Dirac &) = delete;

    void setProcessCallback(ProcessCallback callback);

    // Output duration / input duration (Rubber Band's time ratio).
    double timeFactor() const;
    void setTimeFactor(double factor);
    // Frequency multiplier (Rubber Band's pitch scale).
    double pitchFactor() const;
    void setPitchFactor(double factor);

    // Input frames one processing step pulls when the engine leaves the amount
    // open (between 64 and kDiracMaxReadFrames; 2048 unless set).
    long blockSize() const;
    void setBlockSize(long frames);

    // Makes up to `frames` output frames into `out` (one buffer per channel),
    // pulling input as needed. Answers the frames made; fewer than asked only
    // when the read callback ran dry.
    long process(float *const *out, long frames);

    // Forgets all history; the input count restarts at 0. Factors stay.
    // Rubber Band's own reset keeps phase state, so what follows still
    // depends a little on what came before; with `renew` it comes out as from
    // a new instance: a stretcher that has been fed is made again
    // (allocating, a few ms; for a render, never at a seek while playing).
    void reset(bool renew = false);

    int channels() const;
    DiracEngine engine() const;
    // The engine's output delay after the start pad, for the factors in force.
    long startDelay() const;
    // Output frames to discard after a reset so output lines up with input.
    long latencySkipFrames() const;
    // Zero input frames to feed after the last real frame to flush it out.
    long flushFrames() const;

private:
    Dirac(std::unique_ptr<detail::DiracCore> core, ReadCallback read);
    std::unique_ptr<detail::DiracCore> m_core;
    ReadCallback m_read;
    ProcessCallback m_processCallback;
    std::vector<float> m_inputStorage;
    std::vector<float *> m_input;
    std::vector<float *> m_outputCursor;
    std::atomic<double> m_timeFactor{1.0};
    std::atomic<double> m_pitchFactor{1.0};
    long m_blockSize = 2048;
    int64_t m_inputSinceReset = 0;
};

// Push instance.
class DiracFx {
public:
    static std::unique_ptr<DiracFx> create(int channels, double sampleRate, DiracEngine engine);
    ~DiracFx();
    DiracFx(const DiracFx &) = delete;
    DiracFx &operator=(const DiracFx &) = delete;

    // Stretches `frames` input frames with the given factors and writes at
    // most `outputCapacity` output frames to `out`; answers the frames written.
    // Blocks larger than kDiracMaxReadFrames go to the engine in parts, with
    // the output taken out between them. Output beyond the capacity waits for
    // the next call, as far as the engine's output buffer holds it: keep the
    // capacity at least frames x time factor plus the start delay. Input and
    // output must be different buffers.
    long process(const float *const *in, float *const *out, long frames, long outputCapacity, double timeFactor,
                 double pitchFactor);

    // As Dirac::reset.
    void reset(bool renew = false);

    int channels() const;
    DiracEngine engine() const;
    long startDelay() const;
    long latencySkipFrames() const;
    long flushFrames() const;

private:
    explicit DiracFx(std::unique_ptr<detail::DiracCore> core);
    std::unique_ptr<detail::DiracCore> m_core;
    // Channel pointers into the caller's buffers at the part in hand.
    std::vector<const float *> m_inputCursor;
    std::vector<float *> m_outputCursor;
};

} // namespace pf
