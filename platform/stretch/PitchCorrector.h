#pragma once
// Pitch correction of one mono channel: detects the pitch of the input
// (aubio's YIN) and pulls it towards the nearest allowed note of the tuning
// table through Rubber Band's pitch scale.
//
// The output is the input delayed by `latencyFrames()`, frame for frame, so a
// block of N frames in gives N frames out. Created and configured off the
// audio thread; `process` allocates nothing of its own (the detector works in
// place; Rubber Band's pitch resampler may build a filter table for a pitch
// scale whose table is larger than any before). The correction properties and the
// key statuses may be changed from another thread while `process` runs; the
// key list may not.
//
// How a detected pitch is treated, by its distance d (in cents) to the nearest
// allowed note:
// - d below the capture distance: left alone (natural intonation stays);
// - d above the automatic-bypass threshold: left alone (sibilants and other
//   sounds without a clear note);
// - otherwise moved by amount % of d towards that note.
// Input whose pitch the detector is unsure of (ambience = 1 - its confidence
// above the ambience threshold) or silent input is left alone too.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pf {

namespace detail {
class PitchCorrectorEngine;
}

class PitchCorrector {
public:
    static constexpr int kKeysPerOctave = 12;

    // Answers null for a sample rate outside 8 kHz..192 kHz or a reference
    // tuning (the frequency of A above middle C) that is not positive.
    static std::unique_ptr<PitchCorrector> create(double sampleRate, double referenceTuning = 440.0);
    // The delay of the output behind the input at a sample rate (0 when the
    // rate makes no instance).
    static long latencyFrames(double sampleRate);

    ~PitchCorrector();
    PitchCorrector(const PitchCorrector &) = delete;
    PitchCorrector &operator=(const PitchCorrector &) = delete;

    double sampleRate() const { return m_sampleRate; }
    double referenceTuning() const { return m_reference; }
    long latencyFrames() const { return m_latency; }

    // The keys of one octave as offsets in cents above C (12 or fewer), and
    // how many of the highest keys the lowest octave holds: 3 makes the
    // table run like a piano keyboard, from the A of octave 0 up to C8.
    // Initially equal temperament, 0, 100, ... 1100, with 3.
    void setKeyList(const float *centsAboveC, int count, int keysFromLowestOctave);
    // Key index taken modulo 12 (0 C ... 9 A ... 11 B). All enabled initially.
    void setKeyStatus(int keyIndex, bool enabled);
    bool keyStatus(int keyIndex) const;

    // Amount in percent (0..100), capture distance in cents (0..50), automatic
    // bypass threshold in cents (0..500), ambience threshold (-100..100);
    // values outside are clamped, values that are not numbers ignored.
    // Initially 100, 10, 100, 0.3.
    void setProperties(float amountPercent, float captureCents, float autoBypassCents, float ambienceThreshold);
    float amountPercent() const { return m_amount.load(std::memory_order_relaxed); }
    float captureCents() const { return m_capture.load(std::memory_order_relaxed); }
    float autoBypassCents() const { return m_bypass.load(std::memory_order_relaxed); }
    float ambienceThreshold() const { return m_ambience.load(std::memory_order_relaxed); }

    // Corrects `frames` input frames into `out`; `in` may equal `out`.
    void process(const float *in, float *out, long frames);

    // Forgets the signal heard so far; the output starts again with
    // `latencyFrames()` frames of silence.
    void reset();

private:
    PitchCorrector(double sampleRate, double reference, std::unique_ptr<detail::PitchCorrectorEngine> engine);
    void rebuildTable();
    void detect();
    double targetCorrectionCents(double frequency, double confidence) const;
    void pushOutput(const float *frames, long count);
    void popOutput(float *out, long count);
    void drainEngine();

    double m_sampleRate;
    double m_reference;
    std::unique_ptr<detail::PitchCorrectorEngine> m_engine;
    long m_latency = 0;

    std::array<float, kKeysPerOctave> m_keyCents{};
    int m_keyCount = kKeysPerOctave;
    int m_keysFromLowestOctave = 3;
    std::atomic<uint32_t> m_enabledKeys{0xfff};
    // Tuning table: frequency and key index of every note, lowest first.
    std::vector<double> m_noteFrequency;
    std::vector<int> m_noteKey;

    std::atomic<float> m_amount{100.0f};
    std::atomic<float> m_capture{10.0f};
    std::atomic<float> m_bypass{100.0f};
    std::atomic<float> m_ambience{0.3f};

    // Detector input gathered up to one hop.
    std::vector<float> m_hop;
    long m_hopFill = 0;
    double m_appliedCents = 0.0; // the correction, gliding towards its target
    double m_sentCents = 0.0;    // the correction the shifter was last given
    double m_smoothing = 1.0;

    // Output waiting to leave, a ring of m_ring.size() (a power of two).
    std::vector<float> m_ring;
    uint64_t m_ringRead = 0, m_ringWrite = 0;
    std::vector<float> m_scratch;
    long m_dropFromEngine = 0; // engine start delay still to discard
    long m_debt = 0;           // frames owed after the engine fell behind
};

} // namespace pf
