#include "PXStereoSeparationSuperpoweredFX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using FD = pf::dsp::FrequencyDomain;

// A bin index from a frequency edge; absurd edges land just outside the bins,
// so the cast is always defined.
int32_t binOfFrequency(float hz, float nyquist)
{
    const float bin = hz / nyquist * float(FD::kBins);
    return int32_t(std::clamp(bin, -1.0f, float(FD::kBins) + 1.0f));
}

// The bin loops, built for AVX2 as well where the compiler can pick at load
// time, and written without branches so that they vectorize: a bin of no
// energy (both magnitudes 0, as they are never negative) gets position 0 and
// gain 1 and adds 0 to the histogram, which is the same as leaving it alone.
// Not under ThreadSanitizer: the clones' resolver runs while the program is
// loaded, before the sanitizer's run time is ready for instrumented code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PX_VECTOR_CLONES
#endif

struct BinWindow {
    float lowEdge, highEdge;
    int32_t lowBin, highBin;
    bool mute;
    double keep; // 1 − attenuation
};

PX_VECTOR_CLONES void placeBins(const float *__restrict left, const float *__restrict right, float *__restrict position,
                                uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        const float sum = left[k] + right[k];
        position[k] = right[k] / (sum == 0.0f ? 1.0f : sum);
    }
}

PX_VECTOR_CLONES void weighBins(float *__restrict left, float *__restrict right, float *__restrict position,
                                uint32_t count, BinWindow w)
{
    for (uint32_t k = 0; k < count; ++k) {
        const float sum = left[k] + right[k];
        const float p = right[k] / (sum == 0.0f ? 1.0f : sum);
        position[k] = p;
        const int32_t bin = int32_t(k);
        const bool inside = (p >= w.lowEdge) & (p <= w.highEdge) & (bin >= w.lowBin) & (bin <= w.highBin);
        const double gain = inside == w.mute ? w.keep : 1.0;
        left[k] = float(double(left[k]) * gain);
        right[k] = float(double(right[k]) * gain);
    }
}

} // namespace

PXStereoSeparationSuperpoweredFX::PXStereoSeparationSuperpoweredFX(uint32_t sampleRate)
    : m_sampleRate(sampleRate ? sampleRate : 44100), m_magnitudeLeft(kBins), m_magnitudeRight(kBins), m_position(kBins),
      m_outputQueue(size_t(kOutputFrames) * 2)
{
    const float rate = float(m_sampleRate.load(std::memory_order_relaxed));
    const float binWidth = rate * 0.5f / float(kBins);
    for (uint32_t k = 0; k < kBins; ++k) {
        const float f = float(k) * binWidth;
        uint32_t band;
        if (f < 20.0f)
            band = 0;
        else if (f < 20000.0f)
            band = std::min(uint32_t(10.0f * std::log10(f / 20.0f) + 1.0f), kNumFreqBins - 1);
        else
            band = kNumFreqBins - 1;
        m_binToBand[k] = band;
    }
    resetNow();
}

PXStereoSeparationSuperpoweredFX::~PXStereoSeparationSuperpoweredFX() = default;

void PXStereoSeparationSuperpoweredFX::store(std::atomic<float> &field, float value, float fallback)
{
    field.store(std::isfinite(value) ? value : fallback, std::memory_order_relaxed);
}

void PXStereoSeparationSuperpoweredFX::setSampleRate(uint32_t rate)
{
    if (rate > 0)
        m_sampleRate.store(rate, std::memory_order_relaxed);
}

void PXStereoSeparationSuperpoweredFX::copyScopeData(float *destination)
{
    if (!destination)
        return;
    // Nothing new since the last call leaves the last frame, which is still the newest.
    (void)m_scopeRing.drainNewest(m_scopeLatest.data());
    std::copy(m_scopeLatest.begin(), m_scopeLatest.end(), destination);
}

void PXStereoSeparationSuperpoweredFX::resetNow()
{
    // Cleared in place: the render thread must not allocate.
    m_frequencyDomain.reset();
    for (auto *buffer : {&m_magnitudeLeft, &m_magnitudeRight})
        std::fill(buffer->begin(), buffer->end(), 0.0f);
    std::fill(m_outputQueue.begin(), m_outputQueue.end(), 0.0f);
    m_outputReadIndex = 0;
    m_outputWriteIndex = 0;
    m_heldFrames = 0;
    // The transform's first frames overlap fewer windows and fade in: it
    // starts on a stretch of silence instead, whose output is dropped, so
    // that a song starting on a hit keeps its attack.
    m_leadInFramesLeft = m_frequencyDomain.addSilence(FD::latency()) ? FD::latency() : 0;
}

bool PXStereoSeparationSuperpoweredFX::workOnBins()
{
    const float nyquist = float(m_sampleRate.load(std::memory_order_relaxed)) * 0.5f;
    const int32_t lowBin = binOfFrequency(m_lowFreq.load(std::memory_order_relaxed), nyquist);
    const int32_t highBin = binOfFrequency(m_highFreq.load(std::memory_order_relaxed), nyquist);
    const bool enabled = m_enabled.load(std::memory_order_relaxed);
    const bool mute = m_mute.load(std::memory_order_relaxed);
    const double panCenter = m_panCenter.load(std::memory_order_relaxed);
    const double panWidth = m_panWidth.load(std::memory_order_relaxed);
    const float lowEdge = float(panCenter - panWidth * 0.5);
    const float highEdge = float(panWidth * 0.5 + panCenter);
    const double keep = 1.0 - double(m_attenuation.load(std::memory_order_relaxed));

    float *left = m_magnitudeLeft.data();
    float *right = m_magnitudeRight.data();
    float *position = m_position.data();
    // While enabled the top bins are removed and left out of the histogram.
    const uint32_t counted = enabled ? kFirstRemovedBin : kBins;
    if (enabled)
        weighBins(left, right, position, counted, {lowEdge, highEdge, lowBin, highBin, mute, keep});
    else
        placeBins(left, right, position, counted);
    for (uint32_t k = counted; k < kBins; ++k) {
        left[k] = 0.0f;
        right[k] = 0.0f;
    }
    if (!m_collectScope)
        return enabled;
    // Neighbouring bins mostly land in one cell: four partial histograms keep
    // their additions from waiting on each other.
    for (uint32_t k = 0; k < counted; ++k) {
        // A not-a-number sample makes its bins' place not a number, which no
        // integer conversion may be given: such a bin counts at the left edge.
        const float place = position[k] > 0.0f ? std::min(position[k], 1.0f) : 0.0f;
        const uint32_t column = std::min(uint32_t(place * float(kNumPanBins)), kNumPanBins - 1);
        m_partialScope[k & 3][m_binToBand[k] * kNumPanBins + column] += left[k] + right[k];
    }
    for (uint32_t i = 0; i < kScopeCells; ++i) {
        m_scopeAccumulator[i] +=
            (m_partialScope[0][i] + m_partialScope[1][i]) + (m_partialScope[2][i] + m_partialScope[3][i]);
        m_partialScope[0][i] = m_partialScope[1][i] = m_partialScope[2][i] = m_partialScope[3][i] = 0.0f;
    }
    return enabled;
}

void PXStereoSeparationSuperpoweredFX::queueHop(bool changed)
{
    if (m_outputWriteIndex + kHopFrames >= kOutputCapacity) {
        const uint32_t unread = m_outputWriteIndex - m_outputReadIndex;
        if (unread > 0)
            std::memmove(m_outputQueue.data(), m_outputQueue.data() + 2 * size_t(m_outputReadIndex),
                         size_t(unread) * 2 * sizeof(float));
        m_outputReadIndex = 0;
        m_outputWriteIndex = unread;
        // Only a caller that never takes its blocks fills the queue: the
        // oldest frames make room.
        if (m_outputWriteIndex + kHopFrames > kOutputFrames) {
            const uint32_t drop = m_outputWriteIndex + kHopFrames - kOutputFrames;
            std::memmove(m_outputQueue.data(), m_outputQueue.data() + 2 * size_t(drop),
                         size_t(m_outputWriteIndex - drop) * 2 * sizeof(float));
            m_outputWriteIndex -= drop;
        }
    }
    float *hop = m_outputQueue.data() + 2 * size_t(m_outputWriteIndex);
    // Off, the bins were only looked at: the frame goes out as it came, on the
    // same schedule, so switching on or off keeps the latency and the sound.
    if (changed)
        m_frequencyDomain.inverse(m_magnitudeLeft.data(), m_magnitudeRight.data(), hop);
    else
        m_frequencyDomain.inverseUnchanged(hop);
    m_frequencyDomain.advance();
    if (m_leadInFramesLeft >= kHopFrames)
        m_leadInFramesLeft -= kHopFrames; // written over by the next hop
    else
        m_outputWriteIndex += kHopFrames;
}

bool PXStereoSeparationSuperpoweredFX::process(const float *input, float *output, uint32_t frames)
{
    if (!input || !output || frames == 0)
        return false;
    if (!m_frequencyDomain.usable()) {
        if (input != output)
            std::memcpy(output, input, size_t(frames) * 2 * sizeof(float));
        return true;
    }
    if (m_resetRequested.exchange(false, std::memory_order_acquire))
        resetNow();

    // All input is taken before any output is written, so the two may be one buffer.
    for (uint32_t taken = 0; taken < frames;) {
        const uint32_t n = std::min(frames - taken, FD::kMaximumBlock);
        // After each round fewer than a window's frames wait, so a piece fits.
        (void)m_frequencyDomain.addInput(input + 2 * size_t(taken), n);
        taken += n;
        while (m_frequencyDomain.forward(m_magnitudeLeft.data(), m_magnitudeRight.data()))
            queueHop(workOnBins());
    }

    m_heldFrames += frames;
    if (m_outputWriteIndex - m_outputReadIndex < frames) {
        std::fill(output, output + 2 * size_t(frames), 0.0f);
        return false;
    }
    m_heldFrames -= frames;
    const float *__restrict queued = m_outputQueue.data() + 2 * size_t(m_outputReadIndex);
    for (uint32_t i = 0; i < 2 * frames; ++i)
        output[i] = std::isnan(queued[i]) ? 0.0f : queued[i];
    m_outputReadIndex += frames;

    // A reader that has not drained loses this frame; the next one shows the histogram anyway.
    (void)m_scopeRing.publish(m_scopeAccumulator.data());
    for (float &cell : m_scopeAccumulator)
        cell = float(double(cell) * 0.7);
    return true;
}
