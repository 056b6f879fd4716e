#include "FrequencyDomain.h"
#include "Assert.h"
#include "Interleave.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <mutex>
#include <numbers>

namespace pf::dsp {

std::mutex &fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

namespace {

std::mutex &plannerLock()
{
    return fftwPlannerLock();
}

float *allocateFloats(size_t count)
{
    auto *p = static_cast<float *>(fftwf_malloc(count * sizeof(float)));
    std::fill_n(p, count, 0.0f);
    return p;
}

fftwf_complex *complexAt(float *p)
{
    return reinterpret_cast<fftwf_complex *>(p);
}

// The bin loops, built for AVX2 as well where the compiler can pick at load
// time; interleaved complex values in, or out. Not under ThreadSanitizer: its
// load-time resolvers run before the sanitizer's runtime is up and crash.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PF_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PF_VECTOR_CLONES
#endif

constexpr uint32_t bins = FrequencyDomain::kBins; // a fixed count lets the cost model vectorize

PF_VECTOR_CLONES void magnitudesOf(const float *__restrict s, float *__restrict magnitude)
{
    for (uint32_t k = 0; k < bins; ++k)
        magnitude[k] = std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

// Scales each bin to its new magnitude, keeping its phase. A bin left as it
// was gets a gain of exactly 1; one that had no energy has no phase to keep
// and stays silent (its values are 0 already).
PF_VECTOR_CLONES void rescale(float *__restrict s, const float *__restrict analysed, const float *__restrict magnitude)
{
    for (uint32_t k = 0; k < bins; ++k) {
        const float was = analysed[k];
        const float gain = was > 0.0f ? magnitude[k] / was : 0.0f;
        s[2 * k] *= gain;
        s[2 * k + 1] *= gain;
    }
}
} // namespace

FrequencyDomain::FrequencyDomain()
{
    for (int c = 0; c < 2; ++c) {
        m_input[c] = allocateFloats(kInputStorage);
        m_overlap[c] = allocateFloats(kSize);
    }
    m_frame = allocateFloats(kSize);
    for (int c = 0; c < 2; ++c) {
        m_spectrum[c] = allocateFloats(2 * (kBins + 1));
        m_analysedMagnitude[c] = allocateFloats(kBins);
    }
    m_analysisWindow = allocateFloats(kSize);
    m_synthesisWindow = allocateFloats(kSize);
    m_unchangedWindow = allocateFloats(kSize);
    // Square-root Hann on both sides: their product, a Hann window, sums to 2
    // at four-fold overlap; FFTW's round trip multiplies by kSize.
    const double scale = 1.0 / (2.0 * kSize);
    for (uint32_t i = 0; i < kSize; ++i) {
        const double w = std::sin(std::numbers::pi * i / kSize);
        m_analysisWindow[i] = float(w);
        m_synthesisWindow[i] = float(w * scale);
        m_unchangedWindow[i] = float(w * w * scale * kSize);
    }
    std::lock_guard<std::mutex> lock(plannerLock());
    // Both channels' spectra are allocated alike, so the plans made on the
    // first serve the second through FFTW's new-array execute.
    m_forwardPlan = fftwf_plan_dft_r2c_1d(int(kSize), m_frame, complexAt(m_spectrum[0]), FFTW_ESTIMATE);
    m_inversePlan = fftwf_plan_dft_c2r_1d(int(kSize), complexAt(m_spectrum[0]), m_frame, FFTW_ESTIMATE);
}

FrequencyDomain::~FrequencyDomain()
{
    {
        std::lock_guard<std::mutex> lock(plannerLock());
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    }
    for (float *p :
         {m_input[0], m_input[1], m_overlap[0], m_overlap[1], m_frame, m_spectrum[0], m_spectrum[1],
          m_analysedMagnitude[0], m_analysedMagnitude[1], m_analysisWindow, m_synthesisWindow, m_unchangedWindow})
        fftwf_free(p);
}

bool FrequencyDomain::addInput(const float *interleaved, uint32_t frames)
{
    if (frames > kInputCapacity - m_count || (!interleaved && frames))
        return false;
    if (m_start + m_count + frames > kInputStorage) {
        for (float *in : m_input)
            std::memmove(in, in + m_start, m_count * sizeof(float));
        m_start = 0;
    }
    deinterleave(interleaved, m_input[0] + m_start + m_count, m_input[1] + m_start + m_count, frames);
    m_count += frames;
    return true;
}

bool FrequencyDomain::addSilence(uint32_t frames)
{
    if (frames > kInputCapacity - m_count)
        return false;
    if (m_start + m_count + frames > kInputStorage) {
        for (float *in : m_input)
            std::memmove(in, in + m_start, m_count * sizeof(float));
        m_start = 0;
    }
    for (float *in : m_input)
        std::fill_n(in + m_start + m_count, frames, 0.0f);
    m_count += frames;
    return true;
}

void FrequencyDomain::analyse(int c, float *magnitude)
{
    const float *in = m_input[c] + m_start;
    for (uint32_t i = 0; i < kSize; ++i)
        m_frame[i] = in[i] * m_analysisWindow[i];
    float *s = m_spectrum[c];
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_forwardPlan), m_frame, complexAt(s));
    magnitudesOf(s, m_analysedMagnitude[c]);
    std::memcpy(magnitude, m_analysedMagnitude[c], kBins * sizeof(float));
    m_nyquist[c] = s[2 * kBins];
    m_topMagnitude[c] = m_analysedMagnitude[c][kBins - 1];
}

bool FrequencyDomain::forward(float *magnitudeLeft, float *magnitudeRight)
{
    if (m_count < kSize || !magnitudeLeft || !magnitudeRight)
        return false;
    analyse(0, magnitudeLeft);
    analyse(1, magnitudeRight);
    m_analysed = true;
    return true;
}

void FrequencyDomain::synthesise(int c, const float *magnitude)
{
    float *s = m_spectrum[c];
    rescale(s, m_analysedMagnitude[c], magnitude);
    const float top = m_topMagnitude[c];
    s[2 * kBins] = top > 0 ? m_nyquist[c] * std::min(1.0f, magnitude[kBins - 1] / top) : 0.0f;
    s[2 * kBins + 1] = 0;
    s[1] = 0; // the DC bin of a real signal is real
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(m_inversePlan), complexAt(s), m_frame);
    float *acc = m_overlap[c];
    for (uint32_t i = 0; i < kSize; ++i)
        acc[i] += m_frame[i] * m_synthesisWindow[i];
}

void FrequencyDomain::inverse(const float *magnitudeLeft, const float *magnitudeRight, float *out)
{
    if (!PF_ASSERT(m_analysed, "inverse: no analysed frame to resynthesise") || !magnitudeLeft || !magnitudeRight ||
        !out)
        return;
    synthesise(0, magnitudeLeft);
    synthesise(1, magnitudeRight);
    deliverHop(out);
    // The inverse transform used the spectra up.
    m_analysed = false;
}

void FrequencyDomain::inverseUnchanged(float *out)
{
    if (!PF_ASSERT(m_analysed, "inverseUnchanged: no analysed frame to resynthesise") || !out)
        return;
    for (int c = 0; c < 2; ++c) {
        const float *in = m_input[c] + m_start;
        float *acc = m_overlap[c];
        for (uint32_t i = 0; i < kSize; ++i)
            acc[i] += in[i] * m_unchangedWindow[i];
    }
    deliverHop(out);
    m_analysed = false;
}

void FrequencyDomain::deliverHop(float *out)
{
    interleave(m_overlap[0], m_overlap[1], out, kHop);
    for (float *acc : m_overlap) {
        std::memmove(acc, acc + kHop, (kSize - kHop) * sizeof(float));
        std::fill_n(acc + (kSize - kHop), kHop, 0.0f);
    }
}

void FrequencyDomain::advance()
{
    const uint32_t drop = std::min(kHop, m_count);
    m_start += drop;
    m_count -= drop;
    m_analysed = false;
}

void FrequencyDomain::reset()
{
    m_count = 0;
    m_start = 0;
    m_analysed = false;
    for (float *acc : m_overlap)
        std::fill_n(acc, kSize, 0.0f);
    m_nyquist[0] = m_nyquist[1] = 0;
    m_topMagnitude[0] = m_topMagnitude[1] = 0;
}

} // namespace pf::dsp
