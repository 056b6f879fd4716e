#pragma once
// Tones made in memory and the measurements the stretch tests take of them.
#include <cmath>
#include <cstddef>
#include <vector>

// gcc names an address-sanitized build with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define PRACTYX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRACTYX_ASAN 1
#endif
#endif

namespace stretchtest {

inline constexpr double kRate = 44100.0;

// Length of the test tones: 1.5 s, or 0.75 s in sanitizer builds, which are
// slow enough as it is; both are many hundreds of periods long.
#if defined(PRACTYX_ASAN)
inline constexpr long kToneFrames = 33075;
#else
inline constexpr long kToneFrames = 66150;
#endif

inline std::vector<float> sine(double frequency, long frames, double amplitude = 0.5, long silenceBefore = 0)
{
    std::vector<float> out(static_cast<size_t>(silenceBefore + frames), 0.0f);
    for (long i = 0; i < frames; ++i)
        out[static_cast<size_t>(silenceBefore + i)] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / kRate));
    return out;
}

// Frequency from rising zero crossings (linearly interpolated) in [from, to).
inline double frequencyByZeroCrossings(const std::vector<float> &x, long from, long to)
{
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (long i = std::max(from, 1L); i < to && i < static_cast<long>(x.size()); ++i) {
        const double a = x[static_cast<size_t>(i - 1)], b = x[static_cast<size_t>(i)];
        if (a < 0.0 && b >= 0.0) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return static_cast<double>(crossings - 1) * kRate / (last - first);
}

inline double cents(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}

// First and last frame whose magnitude reaches `threshold` (-1 when none).
inline long firstAbove(const std::vector<float> &x, float threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) >= threshold)
            return static_cast<long>(i);
    return -1;
}

inline long lastAbove(const std::vector<float> &x, float threshold)
{
    for (size_t i = x.size(); i-- > 0;)
        if (std::fabs(x[i]) >= threshold)
            return static_cast<long>(i);
    return -1;
}

// Largest difference between neighbouring samples in [from, to).
inline double largestStep(const std::vector<float> &x, long from, long to)
{
    double step = 0.0;
    for (long i = std::max(from, 1L); i < to && i < static_cast<long>(x.size()); ++i)
        step =
            std::max(step, static_cast<double>(std::fabs(x[static_cast<size_t>(i)] - x[static_cast<size_t>(i - 1)])));
    return step;
}

} // namespace stretchtest
