#include "FrequencyDomain.h"
#include "Interleave.h"
#include <fftw3.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace pf::dsp {

namespace {
constexpr double kPi = 3.14159265358979323846;

std::mutex &plannerLock()
{
    static std::mutex lock;
    return lock;
}

float *allocateFloats(size_t count)
{
    auto *p = static_cast<float *>(fftwf_malloc(count * sizeof(float)));
    std::fill_n(p, count, 0.0f);
    return p;
}

fftwf_complex *complexAt(float *p) { return reinterpret_cast<fftwf_complex *>(p); }
} // namespace

FrequencyDomain::FrequencyDomain()
{
    for (int c = 0; c < 2; ++c) {
        m_input[c] = allocateFloats(kInputCapacity);
        m_overlap[c] = allocateFloats(kSize);
    }
    m_frame = allocateFloats(kSize);
    m_spectrum = allocateFloats(2 * (kBins + 1));
    m_analysisWindow = allocateFloats(kSize);
    m_synthesisWindow = allocateFloats(kSize);
    // Square-root Hann on both sides: their product, a Hann window, sums to 2
    // at four-fold overlap; FFTW's round trip multiplies by kSize.
    const double scale = 1.0 / (2.0 * kSize);
    for (uint32_t i = 0; i < kSize; ++i) {
        const double w = std::sin(kPi * i / kSize);
        m_analysisWindow[i] = float(w);
        m_synthesisWindow[i] = float(w * scale);
    }
    std::lock_guard<std::mutex> lock(plannerLock());
    m_forwardPlan = fftwf_plan_dft_r2c_1d(int(kSize), m_frame, complexAt(m_spectrum), FFTW_ESTIMATE);
    m_inversePlan = fftwf_plan_dft_c2r_1d(int(kSize), complexAt(m_spectrum), m_frame, FFTW_ESTIMATE);
}

FrequencyDomain::~FrequencyDomain()
{
    {
        std::lock_guard<std::mutex> lock(plannerLock());
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    }
    for (float *p : {m_input[0], m_input[1], m_overlap[0], m_overlap[1], m_frame, m_spectrum, m_analysisWindow,
                     m_synthesisWindow})
        fftwf_free(p);
}

bool FrequencyDomain::addInput(const float *interleaved, uint32_t frames)
{
    if (frames > kInputCapacity - m_count || (!interleaved && frames))
        return false;
    deinterleave(interleaved, m_input[0] + m_count, m_input[1] + m_count, frames);
    m_count += frames;
    return true;
}

void FrequencyDomain::analyse(int c, float *magnitude, float *phase)
{
    const float *in = m_input[c];
    for (uint32_t i = 0; i < kSize; ++i)
        m_frame[i] = in[i] * m_analysisWindow[i];
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_forwardPlan), m_frame, complexAt(m_spectrum));
    const float *s = m_spectrum;
    for (uint32_t k = 0; k < kBins; ++k)
        magnitude[k] = std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
    for (uint32_t k = 0; k < kBins; ++k)
        phase[k] = std::atan2(s[2 * k + 1], s[2 * k]);
    m_nyquist[c] = s[2 * kBins];
    m_topMagnitude[c] = magnitude[kBins - 1];
}

bool FrequencyDomain::forward(float *magnitudeLeft, float *magnitudeRight, float *phaseLeft, float *phaseRight)
{
    if (m_count < kSize || !magnitudeLeft || !magnitudeRight || !phaseLeft || !phaseRight)
        return false;
    analyse(0, magnitudeLeft, phaseLeft);
    analyse(1, magnitudeRight, phaseRight);
    return true;
}

void FrequencyDomain::synthesise(int c, const float *magnitude, const float *phase)
{
    float *s = m_spectrum;
    for (uint32_t k = 0; k < kBins; ++k) {
        s[2 * k] = magnitude[k] * std::cos(phase[k]);
        s[2 * k + 1] = magnitude[k] * std::sin(phase[k]);
    }
    const float top = m_topMagnitude[c];
    s[2 * kBins] = top > 0 ? m_nyquist[c] * std::min(1.0f, magnitude[kBins - 1] / top) : 0.0f;
    s[2 * kBins + 1] = 0;
    s[1] = 0; // the DC bin of a real signal is real
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(m_inversePlan), complexAt(m_spectrum), m_frame);
    float *acc = m_overlap[c];
    for (uint32_t i = 0; i < kSize; ++i)
        acc[i] += m_frame[i] * m_synthesisWindow[i];
}

void FrequencyDomain::inverse(const float *magnitudeLeft, const float *magnitudeRight, const float *phaseLeft,
                              const float *phaseRight, float *out)
{
    if (!magnitudeLeft || !magnitudeRight || !phaseLeft || !phaseRight || !out)
        return;
    synthesise(0, magnitudeLeft, phaseLeft);
    synthesise(1, magnitudeRight, phaseRight);
    interleave(m_overlap[0], m_overlap[1], out, kHop);
    for (float *acc : m_overlap) {
        std::memmove(acc, acc + kHop, (kSize - kHop) * sizeof(float));
        std::fill_n(acc + (kSize - kHop), kHop, 0.0f);
    }
}

void FrequencyDomain::advance()
{
    const uint32_t drop = std::min(kHop, m_count);
    for (float *in : m_input)
        std::memmove(in, in + drop, (m_count - drop) * sizeof(float));
    m_count -= drop;
}

void FrequencyDomain::reset()
{
    m_count = 0;
    for (float *acc : m_overlap)
        std::fill_n(acc, kSize, 0.0f);
    m_nyquist[0] = m_nyquist[1] = 0;
    m_topMagnitude[0] = m_topMagnitude[1] = 0;
}

} // namespace pf::dsp
