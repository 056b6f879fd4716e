#include "OfflineAnalyzer.h"
#include "FrequencyDomain.h"

#include <aubio/aubio.h>
#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <vector>

namespace pf::dsp {

static_assert(sizeof(smpl_t) == sizeof(float), "aubio must be built for single precision");

namespace {

// The onset curve is taken from the mono mix averaged over 4 frames (the
// onsets of drums and chords stand out well below 5 kHz), so the transforms
// cost a quarter of those at the full rate for the same 5.8 ms steps at 44.1 kHz.
constexpr uint32_t kDecimation = 4;
constexpr uint32_t kWindow = 256;
constexpr uint32_t kHop = 64;
// A candidate beat period counts when its correlation is this close to the
// strongest one; the shortest such period is the pulse (so a steady
// two-beat pattern still reads as the beat, not as half the tempo).
constexpr double kStrongShare = 0.5;

// Parabolic vertex through three neighbours around index i.
double refinePeak(const std::vector<double> &a, size_t i)
{
    if (i == 0 || i + 1 >= a.size())
        return double(i);
    const double l = a[i - 1], c = a[i], r = a[i + 1];
    const double den = l - 2 * c + r;
    if (den >= 0)
        return double(i);
    return double(i) + std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
}

// Largest local maximum of a in [from, to] (inclusive), or 0 when none.
size_t peakIn(const std::vector<double> &a, size_t from, size_t to)
{
    size_t best = 0;
    for (size_t i = std::max<size_t>(from, 1); i <= to && i + 1 < a.size(); ++i)
        if (a[i] >= a[i - 1] && a[i] > a[i + 1] && (best == 0 || a[i] > a[best]))
            best = i;
    return best;
}

// Autocorrelation of x for lags 0 .. x.size() - 1 (not normalised).
std::vector<double> autocorrelation(const std::vector<float> &x)
{
    const size_t n = x.size();
    size_t size = 1;
    while (size < 2 * n)
        size <<= 1;
    auto *time = static_cast<float *>(fftwf_malloc(size * sizeof(float)));
    auto *freq = static_cast<fftwf_complex *>(fftwf_malloc((size / 2 + 1) * sizeof(fftwf_complex)));
    fftwf_plan forward, inverse;
    {
        std::lock_guard lock(fftwPlannerLock());
        forward = fftwf_plan_dft_r2c_1d(int(size), time, freq, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(int(size), freq, time, FFTW_ESTIMATE);
    }
    std::fill_n(time, size, 0.0f);
    std::copy(x.begin(), x.end(), time);
    fftwf_execute(forward);
    for (size_t k = 0; k <= size / 2; ++k) {
        const float re = freq[k][0], im = freq[k][1];
        freq[k][0] = re * re + im * im;
        freq[k][1] = 0;
    }
    fftwf_execute(inverse);
    std::vector<double> acf(time, time + n);
    {
        std::lock_guard lock(fftwPlannerLock());
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
    }
    fftwf_free(time);
    fftwf_free(freq);
    return acf;
}

} // namespace

float foldTempo(float bpm, float minimumBpm, float maximumBpm)
{
    if (!(bpm > 0) || !std::isfinite(bpm))
        return 0;
    while (bpm < minimumBpm)
        bpm *= 2;
    while (bpm > maximumBpm)
        bpm /= 2;
    return bpm;
}

struct OfflineAnalyzer::Impl {
    uint32_t sampleRate = 0;
    size_t maximumOnsets = 0;
    aubio_pvoc_t *pvoc = nullptr;
    aubio_specdesc_t *flux = nullptr;
    fvec_t *hopBuffer = nullptr;
    cvec_t *spectrum = nullptr;
    fvec_t *onset = nullptr;
    uint32_t filled = 0;
    float decimationSum = 0, decimatedLeft = 0, decimatedRight = 0;
    uint32_t decimationCount = 0;
    float peak = 0;
    std::vector<float> decimated; // stereo at the reduced rate, for the loudness
    std::vector<float> onsets;
    ebur128_state *loudness = nullptr;

    double onsetRate() const { return double(sampleRate) / (kHop * kDecimation); }
    float tempo(float minimumBpm, float maximumBpm) const;
};

OfflineAnalyzer::OfflineAnalyzer(uint32_t sampleRate, double durationSeconds)
    : d(std::make_unique<Impl>())
{
    d->sampleRate = std::max<uint32_t>(sampleRate, 1);
    d->maximumOnsets = size_t(kMaximumAnalysedSeconds * d->onsetRate());
    const double announced = std::isfinite(durationSeconds) ? std::max(durationSeconds, 0.0) : 0.0;
    d->onsets.reserve(std::min(d->maximumOnsets, size_t(std::min(announced, kMaximumAnalysedSeconds) * d->onsetRate()) + 1));
    {
        // aubio plans its transforms with FFTW too.
        std::lock_guard lock(fftwPlannerLock());
        d->pvoc = new_aubio_pvoc(kWindow, kHop);
    }
    d->flux = new_aubio_specdesc(const_cast<char *>("specflux"), kWindow);
    d->hopBuffer = new_fvec(kHop);
    d->spectrum = new_cvec(kWindow);
    d->onset = new_fvec(1);
    // Integrated loudness is a weighted energy over 400 ms blocks: the reduced
    // rate keeps it within a few tenths of a dB for music while costing a
    // quarter; the peak is taken at the full rate here.
    d->loudness = ebur128_init(2, std::max<uint32_t>(d->sampleRate / kDecimation, 1), EBUR128_MODE_I);
}

OfflineAnalyzer::~OfflineAnalyzer()
{
    {
        std::lock_guard lock(fftwPlannerLock());
        if (d->pvoc)
            del_aubio_pvoc(d->pvoc);
    }
    if (d->flux)
        del_aubio_specdesc(d->flux);
    if (d->hopBuffer)
        del_fvec(d->hopBuffer);
    if (d->spectrum)
        del_cvec(d->spectrum);
    if (d->onset)
        del_fvec(d->onset);
    if (d->loudness)
        ebur128_destroy(&d->loudness);
}

void OfflineAnalyzer::process(const float *interleavedStereo, uint32_t frames, int64_t totalLengthFrames)
{
    (void)totalLengthFrames;
    if (!interleavedStereo || frames == 0)
        return;
    if (!d->pvoc || !d->flux || !d->hopBuffer || !d->spectrum || !d->onset)
        return;
    d->decimated.clear();
    for (uint32_t i = 0; i < frames; ++i) {
        const float left = interleavedStereo[2 * i], right = interleavedStereo[2 * i + 1];
        d->peak = std::max(d->peak, std::max(std::fabs(left), std::fabs(right)));
        d->decimatedLeft += left;
        d->decimatedRight += right;
        if (++d->decimationCount < kDecimation)
            continue;
        d->decimated.push_back(d->decimatedLeft / kDecimation);
        d->decimated.push_back(d->decimatedRight / kDecimation);
        d->decimationSum = d->decimatedLeft + d->decimatedRight;
        d->decimatedLeft = d->decimatedRight = 0;
        d->decimationCount = 0;
        if (d->onsets.size() >= d->maximumOnsets)
            continue;
        d->hopBuffer->data[d->filled++] = d->decimationSum * (0.5f / kDecimation);
        if (d->filled == kHop) {
            d->filled = 0;
            aubio_pvoc_do(d->pvoc, d->hopBuffer, d->spectrum);
            aubio_specdesc_do(d->flux, d->spectrum, d->onset);
            d->onsets.push_back(d->onset->data[0]);
        }
    }
    if (d->loudness && !d->decimated.empty())
        (void)ebur128_add_frames_float(d->loudness, d->decimated.data(), d->decimated.size() / 2);
}

float OfflineAnalyzer::Impl::tempo(float minimumBpm, float maximumBpm) const
{
    const double rate = onsetRate();
    const size_t n = onsets.size();
    // Below a few beats there is no pulse to speak of.
    if (n < size_t(4 * rate) || !(minimumBpm > 0) || maximumBpm < 2 * minimumBpm)
        return 0;

    // Onset strength above its local level, rectified, without its mean: the
    // correlation then shows repeated onsets, not loudness.
    const size_t half = std::max<size_t>(1, size_t(0.05 * rate));
    std::vector<float> strength(n);
    double running = 0;
    size_t lo = 0, hi = 0;
    for (size_t i = 0; i < n; ++i) {
        while (hi < std::min(n, i + half + 1))
            running += onsets[hi++];
        while (lo + half < i)
            running -= onsets[lo++];
        const double local = running / double(hi - lo);
        strength[i] = float(std::max(0.0, onsets[i] - local));
    }
    double mean = 0;
    for (float s : strength)
        mean += s;
    mean /= double(n);
    for (float &s : strength)
        s = float(s - mean);
    const std::vector<double> acf = autocorrelation(strength);
    if (!(acf[0] > 0))
        return 0;

    // Periods searched an octave beyond each end, folded back afterwards.
    const size_t shortest = std::max<size_t>(2, size_t(60.0 * rate / (2.0 * maximumBpm)));
    const size_t longest = std::min(n / 2, size_t(std::ceil(60.0 * rate / (0.5 * minimumBpm))));
    const size_t strongest = peakIn(acf, shortest, longest);
    if (strongest == 0 || acf[strongest] <= 0)
        return 0;
    size_t chosen = strongest;
    for (size_t i = std::max<size_t>(shortest, 1); i < strongest; ++i)
        if (acf[i] >= acf[i - 1] && acf[i] > acf[i + 1] && acf[i] >= kStrongShare * acf[strongest]) {
            chosen = i;
            break;
        }

    // The period measured across many beats: each doubling halves the error
    // of the last estimate, while half of the song still overlaps.
    double period = refinePeak(acf, chosen);
    for (size_t k = 2; k * period < 0.5 * double(n); k *= 2) {
        const double centre = double(k) * period;
        const size_t from = size_t(std::max(1.0, centre - 3));
        const size_t to = size_t(centre + 3);
        const size_t peak = peakIn(acf, from, to);
        if (peak == 0 || acf[peak] < 0.5 * acf[chosen])
            break;
        period = refinePeak(acf, peak) / double(k);
    }
    return foldTempo(float(60.0 * rate / period), minimumBpm, maximumBpm);
}

OfflineAnalysisResults OfflineAnalyzer::results(float minimumBpm, float maximumBpm) const
{
    OfflineAnalysisResults r;
    r.bpm = d->tempo(minimumBpm, maximumBpm);
    if (d->loudness) {
        double loudness = -HUGE_VAL;
        if (ebur128_loudness_global(d->loudness, &loudness) == EBUR128_SUCCESS)
            r.averageLoudnessDb = float(loudness);
    }
    r.peakDb = d->peak > 0 ? float(20.0 * std::log10(double(d->peak))) : -HUGE_VALF;
    return r;
}

} // namespace pf::dsp
