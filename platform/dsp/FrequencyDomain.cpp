#include "FrequencyDomain.h"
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

// Polar conversions without library calls, so that the bin loops vectorize.
// Both are accurate to a few parts in 10^8 of a radian or of unity, far
// below what a float round trip can show.

// atan(t) for |t| <= tan(pi/8), by its series to t^17 (error below 3e-9).
inline float atanSmall(float t)
{
    const float t2 = t * t;
    float p = 1.0f / 17;
    p = p * t2 - 1.0f / 15;
    p = p * t2 + 1.0f / 13;
    p = p * t2 - 1.0f / 11;
    p = p * t2 + 1.0f / 9;
    p = p * t2 - 1.0f / 7;
    p = p * t2 + 1.0f / 5;
    p = p * t2 - 1.0f / 3;
    p = p * t2 + 1.0f;
    return p * t;
}

// atan2(y, x) in (-pi, pi]; 0 for the origin.
inline float fastAtan2(float y, float x)
{
    constexpr float kPiF = 3.14159265358979f;
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = std::max(ax, ay), lo = std::min(ax, ay);
    // Divisions that cannot trap, so that the selects below need no branches.
    const float a = lo / std::max(hi, 1e-30f); // 0 … 1
    // Above tan(pi/8), atan(a) = pi/4 + atan((a - 1) / (a + 1)).
    const bool upper = a > 0.41421356f;
    const float folded = (a - 1) / (a + 1);
    const float t = upper ? folded : a;
    float r = atanSmall(t) + (upper ? kPiF / 4 : 0.0f);
    r = ay > ax ? kPiF / 2 - r : r;
    r = x < 0 ? kPiF - r : r;
    return std::copysign(r, y);
}

// sin and cos of any float angle: reduced to |r| <= pi/4 around a multiple of
// pi/2 (with pi/2 split in two for accuracy), series to r^11 and r^12.
inline void fastSinCos(float angle, float &sine, float &cosine)
{
    // Rounding through an integer conversion vectorizes on every x86-64; the
    // bounds keep it defined for absurd angles, which come out as some angle,
    // and fmax takes a not-a-number angle to the lower bound.
    const float scaled = std::fmin(std::fmax(angle, -1e6f), 1e6f) * 0.63661977f;
    const float k = float(int(scaled + (scaled >= 0 ? 0.5f : -0.5f)));
    const float r = (angle - k * 1.5707963f) - k * 2.6794897e-8f;
    const float r2 = r * r;
    float s = -1.0f / 39916800;
    s = s * r2 + 1.0f / 362880;
    s = s * r2 - 1.0f / 5040;
    s = s * r2 + 1.0f / 120;
    s = s * r2 - 1.0f / 6;
    s = (s * r2 + 1.0f) * r;
    float c = 1.0f / 479001600;
    c = c * r2 - 1.0f / 3628800;
    c = c * r2 + 1.0f / 40320;
    c = c * r2 - 1.0f / 720;
    c = c * r2 + 1.0f / 24;
    c = c * r2 - 0.5f;
    c = c * r2 + 1.0f;
    const int quadrant = int(k) & 3;
    const float qs = (quadrant & 1) ? c : s, qc = (quadrant & 1) ? s : c;
    sine = (quadrant & 2) ? -qs : qs;
    cosine = ((quadrant + 1) & 2) ? -qc : qc;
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

PF_VECTOR_CLONES void polarFromComplex(const float *__restrict s, float *__restrict magnitude, float *__restrict phase)
{
    for (uint32_t k = 0; k < bins; ++k)
        magnitude[k] = std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
    for (uint32_t k = 0; k < bins; ++k)
        phase[k] = fastAtan2(s[2 * k + 1], s[2 * k]);
}

PF_VECTOR_CLONES void complexFromPolar(const float *__restrict magnitude, const float *__restrict phase,
                                       float *__restrict s)
{
    for (uint32_t k = 0; k < bins; ++k) {
        float sine, cosine;
        fastSinCos(phase[k], sine, cosine);
        s[2 * k] = magnitude[k] * cosine;
        s[2 * k + 1] = magnitude[k] * sine;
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
    m_spectrum = allocateFloats(2 * (kBins + 1));
    m_analysisWindow = allocateFloats(kSize);
    m_synthesisWindow = allocateFloats(kSize);
    // Square-root Hann on both sides: their product, a Hann window, sums to 2
    // at four-fold overlap; FFTW's round trip multiplies by kSize.
    const double scale = 1.0 / (2.0 * kSize);
    for (uint32_t i = 0; i < kSize; ++i) {
        const double w = std::sin(std::numbers::pi * i / kSize);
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
    for (float *p :
         {m_input[0], m_input[1], m_overlap[0], m_overlap[1], m_frame, m_spectrum, m_analysisWindow, m_synthesisWindow})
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

void FrequencyDomain::analyse(int c, float *magnitude, float *phase)
{
    const float *in = m_input[c] + m_start;
    for (uint32_t i = 0; i < kSize; ++i)
        m_frame[i] = in[i] * m_analysisWindow[i];
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_forwardPlan), m_frame, complexAt(m_spectrum));
    const float *s = m_spectrum;
    polarFromComplex(s, magnitude, phase);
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
    complexFromPolar(magnitude, phase, s);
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
    m_start += drop;
    m_count -= drop;
}

void FrequencyDomain::reset()
{
    m_count = 0;
    m_start = 0;
    for (float *acc : m_overlap)
        std::fill_n(acc, kSize, 0.0f);
    m_nyquist[0] = m_nyquist[1] = 0;
    m_topMagnitude[0] = m_topMagnitude[1] = 0;
}

} // namespace pf::dsp
