#include "PitchCorrector.h"

#include <aubio/aubio.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace pf {

namespace detail {

using RubberBand::RubberBandStretcher;

// The detector and the pitch shifter, with the sizes both are built for.
class PitchCorrectorEngine {
public:
    static std::unique_ptr<PitchCorrectorEngine> create(double sampleRate)
    {
        // About 46 ms of analysis at any rate: two periods of the lowest voice.
        uint_t window = 2048;
        while (static_cast<double>(window) < sampleRate * 0.04)
            window *= 2;
        const uint_t hop = window / 8;
        // Plain YIN: as exact as the FFT form for a voice, cheap enough at
        // this size, and it allocates nothing per hop (the FFT form's
        // transform allocates working memory each time it runs).
        aubio_pitch_t *detector =
            new_aubio_pitch(const_cast<char *>("yin"), window, hop, static_cast<uint_t>(std::lround(sampleRate)));
        if (!detector)
            return nullptr;
        aubio_pitch_set_unit(detector, const_cast<char *>("Hz"));
        aubio_pitch_set_silence(detector, -60.0f);
        // Corrections change the pitch scale every hop; the consistent method
        // keeps those changes free of discontinuities.
        auto shifter = std::make_unique<RubberBandStretcher>(
            static_cast<size_t>(std::lround(sampleRate)), 1,
            RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionPitchHighConsistency,
            1.0, 1.0);
        shifter->setMaxProcessSize(hop);
        return std::unique_ptr<PitchCorrectorEngine>(
            new PitchCorrectorEngine(detector, std::move(shifter), static_cast<long>(window), static_cast<long>(hop)));
    }

    ~PitchCorrectorEngine() { del_aubio_pitch(m_detector); }

    // The shifter holds about one window (twice its start pad) before its
    // output lines up with its input; input arrives in pieces of up to a hop.
    long latency() const { return 2 * static_cast<long>(m_shifter->getPreferredStartPad()) + 2 * hop; }

    aubio_pitch_t *m_detector;
    std::unique_ptr<RubberBandStretcher> m_shifter;
    const long window;
    const long hop;

private:
    PitchCorrectorEngine(aubio_pitch_t *detector, std::unique_ptr<RubberBandStretcher> shifter, long window, long hop)
        : m_detector(detector), m_shifter(std::move(shifter)), window(window), hop(hop)
    {
    }
};

} // namespace detail

namespace {

bool usableRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= 8000.0 && sampleRate <= 192000.0;
}

size_t nextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

std::unique_ptr<PitchCorrector> PitchCorrector::create(double sampleRate, double referenceTuning)
{
    if (!usableRate(sampleRate) || !std::isfinite(referenceTuning) || referenceTuning <= 0.0)
        return nullptr;
    auto engine = detail::PitchCorrectorEngine::create(sampleRate);
    if (!engine)
        return nullptr;
    return std::unique_ptr<PitchCorrector>(new PitchCorrector(sampleRate, referenceTuning, std::move(engine)));
}

long PitchCorrector::latencyFrames(double sampleRate)
{
    if (!usableRate(sampleRate))
        return 0;
    auto engine = detail::PitchCorrectorEngine::create(sampleRate);
    return engine ? engine->latency() : 0;
}

PitchCorrector::PitchCorrector(double sampleRate, double reference,
                               std::unique_ptr<detail::PitchCorrectorEngine> engine)
    : m_sampleRate(sampleRate), m_reference(reference), m_engine(std::move(engine))
{
    m_latency = m_engine->latency();
    for (int k = 0; k < kKeysPerOctave; ++k)
        m_keyCents[static_cast<size_t>(k)] = 100.0f * static_cast<float>(k);
    rebuildTable();
    m_hop.assign(static_cast<size_t>(m_engine->hop), 0.0f);
    // A 10 ms glide between corrections.
    m_smoothing = 1.0 - std::exp(-static_cast<double>(m_engine->hop) / (0.010 * sampleRate));
    m_ring.assign(nextPowerOfTwo(static_cast<size_t>(m_latency + m_engine->window + 8 * m_engine->hop)), 0.0f);
    m_scratch.assign(static_cast<size_t>(std::max(m_engine->hop, 4096L)), 0.0f);
    reset();
}

PitchCorrector::~PitchCorrector() = default;

void PitchCorrector::setKeyList(const float *centsAboveC, int count, int keysFromLowestOctave)
{
    if (!centsAboveC || count < 1)
        return;
    count = std::min(count, kKeysPerOctave);
    for (int k = 0; k < count; ++k) {
        const float c = centsAboveC[k];
        m_keyCents[static_cast<size_t>(k)] = std::isfinite(c) ? std::clamp(c, -1200.0f, 2400.0f) : 100.0f * k;
    }
    m_keyCount = count;
    m_keysFromLowestOctave = std::clamp(keysFromLowestOctave, 0, count);
    rebuildTable();
}

void PitchCorrector::rebuildTable()
{
    // Octave 4 holds middle C; the reference tuning is the A 900 cents above it.
    const double middleC = m_reference * std::pow(2.0, -900.0 / 1200.0);
    m_noteFrequency.clear();
    m_noteKey.clear();
    m_noteFrequency.reserve(9 * static_cast<size_t>(kKeysPerOctave));
    m_noteKey.reserve(9 * static_cast<size_t>(kKeysPerOctave));
    // Eight octaves from the lowest, then the first key of the next: with 3
    // keys in the lowest octave that is the 88 keys of a piano.
    for (int octave = 0; octave <= 8; ++octave) {
        const int first = octave == 0 ? m_keyCount - m_keysFromLowestOctave : 0;
        const int last = octave == 8 ? std::min(1, m_keyCount) : m_keyCount;
        for (int k = first; k < last; ++k) {
            m_noteFrequency.push_back(middleC *
                                      std::pow(2.0, (octave - 4) + m_keyCents[static_cast<size_t>(k)] / 1200.0));
            m_noteKey.push_back(k);
        }
    }
}

void PitchCorrector::setKeyStatus(int keyIndex, bool enabled)
{
    const int key = ((keyIndex % kKeysPerOctave) + kKeysPerOctave) % kKeysPerOctave;
    const uint32_t bit = 1u << key;
    if (enabled)
        m_enabledKeys.fetch_or(bit, std::memory_order_relaxed);
    else
        m_enabledKeys.fetch_and(~bit, std::memory_order_relaxed);
}

bool PitchCorrector::keyStatus(int keyIndex) const
{
    const int key = ((keyIndex % kKeysPerOctave) + kKeysPerOctave) % kKeysPerOctave;
    return (m_enabledKeys.load(std::memory_order_relaxed) >> key) & 1u;
}

void PitchCorrector::setProperties(float amountPercent, float captureCents, float autoBypassCents,
                                   float ambienceThreshold)
{
    if (std::isfinite(amountPercent))
        m_amount.store(std::clamp(amountPercent, 0.0f, 100.0f), std::memory_order_relaxed);
    if (std::isfinite(captureCents))
        m_capture.store(std::clamp(captureCents, 0.0f, 50.0f), std::memory_order_relaxed);
    if (std::isfinite(autoBypassCents))
        m_bypass.store(std::clamp(autoBypassCents, 0.0f, 500.0f), std::memory_order_relaxed);
    if (std::isfinite(ambienceThreshold))
        m_ambience.store(std::clamp(ambienceThreshold, -100.0f, 100.0f), std::memory_order_relaxed);
}

double PitchCorrector::targetCorrectionCents(double frequency, double confidence) const
{
    if (!(frequency > 0.0) || 1.0 - confidence > m_ambience.load(std::memory_order_relaxed))
        return 0.0;
    const uint32_t enabled = m_enabledKeys.load(std::memory_order_relaxed);
    double nearest = 0.0;
    bool found = false;
    for (size_t i = 0; i < m_noteFrequency.size(); ++i) {
        if (!((enabled >> m_noteKey[i]) & 1u))
            continue;
        const double distance = 1200.0 * std::log2(frequency / m_noteFrequency[i]);
        if (!found || std::fabs(distance) < std::fabs(nearest)) {
            nearest = distance;
            found = true;
        }
    }
    if (!found)
        return 0.0;
    const double away = std::fabs(nearest);
    if (away < m_capture.load(std::memory_order_relaxed) || away > m_bypass.load(std::memory_order_relaxed))
        return 0.0;
    return -nearest * m_amount.load(std::memory_order_relaxed) / 100.0;
}

void PitchCorrector::detect()
{
    fvec_t input{static_cast<uint_t>(m_hop.size()), m_hop.data()};
    smpl_t detected = 0.0f;
    fvec_t output{1, &detected};
    aubio_pitch_do(m_engine->m_detector, &input, &output);
    const double target = targetCorrectionCents(detected, aubio_pitch_get_confidence(m_engine->m_detector));
    m_appliedCents += (target - m_appliedCents) * m_smoothing;
    if (std::fabs(target - m_appliedCents) < 1e-3)
        m_appliedCents = target;
    // The detection of a steady tone wavers by hundredths of a cent from hop
    // to hop; handing every such wobble to the shifter would make it rebuild
    // its resampler for nothing. A twentieth of a cent is far below hearing.
    // Once the glide has arrived, the exact value goes out.
    const bool arrived = m_appliedCents == target && m_sentCents != target;
    if (arrived || std::fabs(m_appliedCents - m_sentCents) >= 0.05) {
        m_sentCents = m_appliedCents;
        m_engine->m_shifter->setPitchScale(std::pow(2.0, m_sentCents / 1200.0));
    }
}

void PitchCorrector::pushOutput(const float *frames, long count)
{
    const uint64_t mask = m_ring.size() - 1;
    for (long i = 0; i < count; ++i) {
        if (m_dropFromEngine > 0) {
            --m_dropFromEngine;
            continue;
        }
        if (m_debt > 0) {
            --m_debt;
            continue;
        }
        if (m_ringWrite - m_ringRead >= m_ring.size())
            ++m_ringRead; // cannot happen while the engine keeps time; keep the newest
        m_ring[m_ringWrite++ & mask] = frames[i];
    }
}

void PitchCorrector::popOutput(float *out, long count)
{
    const uint64_t mask = m_ring.size() - 1;
    const long ready = static_cast<long>(std::min<uint64_t>(m_ringWrite - m_ringRead, static_cast<uint64_t>(count)));
    for (long i = 0; i < ready; ++i)
        out[i] = m_ring[m_ringRead++ & mask];
    // The engine fell behind: silence now, and its late frames are skipped
    // when they come, so the delay stays what latencyFrames() says.
    std::fill(out + ready, out + count, 0.0f);
    m_debt += count - ready;
}

void PitchCorrector::drainEngine()
{
    auto &shifter = *m_engine->m_shifter;
    for (int ready = shifter.available(); ready > 0; ready = shifter.available()) {
        float *scratch = m_scratch.data();
        const size_t got =
            shifter.retrieve(&scratch, static_cast<size_t>(std::min<long>(ready, static_cast<long>(m_scratch.size()))));
        pushOutput(m_scratch.data(), static_cast<long>(got));
    }
}

void PitchCorrector::process(const float *in, float *out, long frames)
{
    if (!in || !out || frames <= 0)
        return;
    auto &shifter = *m_engine->m_shifter;
    const long hop = m_engine->hop;
    long done = 0;
    while (done < frames) {
        const long n = std::min(frames - done, hop - m_hopFill);
        std::copy_n(in + done, n, m_hop.data() + m_hopFill);
        const float *piece = m_hop.data() + m_hopFill;
        shifter.process(&piece, static_cast<size_t>(n), false);
        m_hopFill += n;
        if (m_hopFill == hop) {
            detect();
            m_hopFill = 0;
        }
        drainEngine();
        // Read before written: safe when `in` and `out` are the same buffer.
        popOutput(out + done, n);
        done += n;
    }
}

void PitchCorrector::reset()
{
    auto &shifter = *m_engine->m_shifter;
    shifter.reset();
    shifter.setPitchScale(1.0);
    m_appliedCents = 0.0;
    m_sentCents = 0.0;
    m_hopFill = 0;
    // The detector has no reset of its own: a window of silence clears it.
    std::fill(m_hop.begin(), m_hop.end(), 0.0f);
    for (long fed = 0; fed < m_engine->window; fed += m_engine->hop) {
        fvec_t input{static_cast<uint_t>(m_hop.size()), m_hop.data()};
        smpl_t detected = 0.0f;
        fvec_t output{1, &detected};
        aubio_pitch_do(m_engine->m_detector, &input, &output);
    }
    // Pad the start so the shifter's output lines up with its input once its
    // start delay is dropped; the output ring holds the fixed delay.
    long pad = static_cast<long>(shifter.getPreferredStartPad());
    m_dropFromEngine = static_cast<long>(shifter.getStartDelay());
    while (pad > 0) {
        const long n = std::min(pad, m_engine->hop);
        const float *zeros = m_hop.data();
        shifter.process(&zeros, static_cast<size_t>(n), false);
        pad -= n;
    }
    m_debt = 0;
    m_ringRead = 0;
    m_ringWrite = 0;
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_ringWrite = static_cast<uint64_t>(m_latency);
    drainEngine();
}

} // namespace pf
