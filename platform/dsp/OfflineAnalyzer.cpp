#include "OfflineAnalyzer.h"
#include "FrequencyDomain.h"
#include "Peak.h"

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <vector>

namespace pf::dsp {

namespace {

// The onset curve is taken from the mono mix averaged over 4 frames (the
// onsets of drums and chords stand out well below 5 kHz), so the transforms
// cost a quarter of those at the full rate: 23 ms windows every 11.6 ms at
// 44.1 kHz, a step as fine as beat trackers use, and half the transforms of
// a 5.8 ms step for no loss the tempo refinement below could see.
constexpr uint32_t kDecimation = 4;
constexpr uint32_t kWindow = 256;
constexpr uint32_t kHop = 128;
// A candidate beat period counts when its correlation is this close to the
// strongest one; the shortest such period is the pulse (so a steady
// two-beat pattern still reads as the beat, not as half the tempo).
constexpr double kStrongShare = 0.5;

// A sum of four stereo frames times this is the mean of their mono mix.
constexpr float kMixScale = 0.5f / kDecimation;

// The mono mix averaged over four frames: `groups` × 4 interleaved stereo
// frames in, `groups` samples out.
void mixAndDecimateByFour(const float *__restrict in, uint32_t groups, float *__restrict out)
{
    for (uint32_t g = 0; g < groups; ++g) {
        const float *f = in + 8 * size_t(g);
        out[g] = (((f[0] + f[1]) + (f[2] + f[3])) + ((f[4] + f[5]) + (f[6] + f[7]))) * kMixScale;
    }
}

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
    static constexpr uint32_t kBins = kWindow / 2 + 1;

    uint32_t sampleRate = 0;
    size_t maximumOnsets = 0;
    // The onset curve: the spectral flux of the windowed mono mix, hop by hop
    // (the summed rise of every bin's magnitude since the last hop). Only
    // magnitudes are compared, so no phases are computed.
    alignas(64) float history[kWindow] = {}; // the last kWindow samples, oldest first
    alignas(64) float window[kWindow] = {};
    alignas(64) float magnitudes[kBins] = {};
    alignas(64) float previous[kBins] = {};
    float *windowed = nullptr;
    fftwf_complex *bins = nullptr;
    fftwf_plan plan = nullptr;
    uint32_t filled = 0; // new samples in the current hop so far
    // The start of a group of four frames, carried over to the next chunk
    // (reduced in the same order as a whole group, so chunking changes nothing).
    float carry[2 * kDecimation] = {};
    uint32_t carried = 0;
    float peak = 0;
    std::vector<float> reduced; // the mono mix of this chunk at the reduced rate
    std::vector<float> onsets;
    ebur128_state *loudness = nullptr;

    double onsetRate() const { return double(sampleRate) / (kHop * kDecimation); }
    bool usable() const { return plan != nullptr; }
    void addReduced(const float *samples, size_t count);
    float spectralFlux();
    float tempo(float minimumBpm, float maximumBpm) const;
};

OfflineAnalyzer::OfflineAnalyzer(uint32_t sampleRate, double durationSeconds) : d(std::make_unique<Impl>())
{
    d->sampleRate = std::max<uint32_t>(sampleRate, 1);
    d->maximumOnsets = size_t(kMaximumAnalysedSeconds * d->onsetRate());
    const double announced = std::isfinite(durationSeconds) ? std::max(durationSeconds, 0.0) : 0.0;
    d->onsets.reserve(
        std::min(d->maximumOnsets, size_t(std::min(announced, kMaximumAnalysedSeconds) * d->onsetRate()) + 1));
    d->windowed = static_cast<float *>(fftwf_malloc(kWindow * sizeof(float)));
    d->bins = static_cast<fftwf_complex *>(fftwf_malloc(Impl::kBins * sizeof(fftwf_complex)));
    if (d->windowed && d->bins) {
        std::lock_guard lock(fftwPlannerLock());
        d->plan = fftwf_plan_dft_r2c_1d(int(kWindow), d->windowed, d->bins, FFTW_ESTIMATE);
    }
    // A periodic Hann window.
    for (uint32_t i = 0; i < kWindow; ++i)
        d->window[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kWindow)));
    // Integrated loudness is a weighted energy over 400 ms blocks. It is only
    // reported, so it is taken from the same reduced mono mix as the onsets,
    // counted as both channels (dual mono): a quarter of the rate keeps it
    // within a few tenths of a dB for music, and exact for a centred mix,
    // while costing an eighth; the peak is taken from every sample.
    d->loudness = ebur128_init(1, std::max<uint32_t>(d->sampleRate / kDecimation, 1), EBUR128_MODE_I);
    if (d->loudness)
        (void)ebur128_set_channel(d->loudness, 0, EBUR128_DUAL_MONO); // one channel always exists
}

OfflineAnalyzer::~OfflineAnalyzer()
{
    if (d->plan) {
        std::lock_guard lock(fftwPlannerLock());
        fftwf_destroy_plan(d->plan);
    }
    fftwf_free(d->windowed);
    fftwf_free(d->bins);
    if (d->loudness)
        ebur128_destroy(&d->loudness);
}

float OfflineAnalyzer::Impl::spectralFlux()
{
    for (uint32_t i = 0; i < kWindow; ++i)
        windowed[i] = history[i] * window[i];
    fftwf_execute(plan);
    for (uint32_t k = 0; k < kBins; ++k)
        magnitudes[k] = std::sqrt(bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
    for (uint32_t k = 0; k < kBins; ++k) {
        const float rise = magnitudes[k] - previous[k];
        previous[k] = magnitudes[k];
        magnitudes[k] = rise > 0.0f ? rise : 0.0f;
    }
    // Eight running sums, so that the additions need not wait for each other.
    float sums[8] = {};
    constexpr uint32_t kWhole = kBins / 8 * 8;
    for (uint32_t k = 0; k < kWhole; k += 8)
        for (uint32_t j = 0; j < 8; ++j)
            sums[j] += magnitudes[k + j];
    float flux = 0;
    for (uint32_t k = kWhole; k < kBins; ++k)
        flux += magnitudes[k];
    for (float sum : sums)
        flux += sum;
    return flux;
}

void OfflineAnalyzer::Impl::addReduced(const float *samples, size_t count)
{
    while (count > 0 && onsets.size() < maximumOnsets) {
        const size_t take = std::min<size_t>(count, kHop - filled);
        std::copy_n(samples, take, history + (kWindow - kHop) + filled);
        samples += take;
        count -= take;
        filled += uint32_t(take);
        if (filled < kHop)
            break;
        filled = 0;
        onsets.push_back(spectralFlux());
        std::copy(history + kHop, history + kWindow, history);
    }
}

void OfflineAnalyzer::process(const float *interleavedStereo, uint32_t frames, int64_t /*totalLengthFrames*/)
{
    if (!interleavedStereo || frames == 0 || !d->usable())
        return;
    d->peak = std::max(d->peak, peakMagnitude(interleavedStereo, size_t(frames) * 2));

    // Finish the group of four frames the last chunk left open.
    const float *in = interleavedStereo;
    uint32_t left = frames;
    d->reduced.clear();
    while (d->carried > 0 && left > 0) {
        std::copy_n(in, 2, d->carry + 2 * d->carried);
        in += 2;
        --left;
        if (++d->carried == kDecimation) {
            d->reduced.push_back(0.0f);
            mixAndDecimateByFour(d->carry, 1, &d->reduced.back());
            d->carried = 0;
        }
    }
    const uint32_t groups = left / kDecimation;
    const size_t first = d->reduced.size();
    d->reduced.resize(first + groups);
    mixAndDecimateByFour(in, groups, d->reduced.data() + first);
    in += 2 * size_t(groups) * kDecimation;
    for (uint32_t i = groups * kDecimation; i < left; ++i, in += 2)
        std::copy_n(in, 2, d->carry + 2 * d->carried++);

    d->addReduced(d->reduced.data(), d->reduced.size());
    // A failure reads as silence.
    if (d->loudness && !d->reduced.empty())
        (void)ebur128_add_frames_float(d->loudness, d->reduced.data(), d->reduced.size());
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
