#pragma once
// Generated signals and measurements shared by the DSP tests.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pftest {

constexpr double kPi = 3.14159265358979323846;

// Interleaved stereo noise, uniform in ±amplitude, the same for a seed.
inline std::vector<float> stereoNoise(uint32_t frames, uint32_t seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(size_t(frames) * 2);
    for (float &x : v)
        x = d(rng);
    return v;
}

inline std::vector<float> stereoSine(uint32_t frames, double hz, double rate, float amplitude)
{
    std::vector<float> v(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] = float(amplitude * std::sin(2 * kPi * hz * i / rate));
    return v;
}

inline bool allFinite(const std::vector<float> &v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

inline float peak(const std::vector<float> &v)
{
    float p = 0;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

inline std::vector<float> channel(const std::vector<float> &interleaved, int c)
{
    std::vector<float> v(interleaved.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = interleaved[2 * i + c];
    return v;
}

// Amplitude of the component at `hz` (a single-bin DFT over the whole signal,
// which should span whole periods).
inline double amplitudeAt(const std::vector<float> &x, double hz, double rate)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double a = 2 * kPi * hz * double(i) / rate;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    return 2 * std::hypot(re, im) / double(x.size());
}

inline double toDb(double ratio)
{
    return 20 * std::log10(ratio);
}

} // namespace pftest
