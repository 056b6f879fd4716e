/*
 * Builds a song in memory: each beat adds decaying sines and noise to a mono buffer, which is then
 * copied to both channels. The noise generator is seeded, so equal arguments give equal samples.
 */
#pragma once
// Generated songs with a known tempo: a kick and a chord stab on every beat,
// a softer noise snare on beats 2 and 4, the chord changing every bar.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pftest {

inline std::vector<float> drumsAndChords(double bpm, double seconds, double rate = 44100.0, uint32_t seed = 7)
{
    constexpr double pi = 3.14159265358979323846;
    const size_t frames = size_t(seconds * rate);
    std::vector<float> mono(frames, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    static const double chords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    const double beat = 60.0 / bpm;
    for (int b = 0; b * beat < seconds; ++b) {
        // Each start is rounded from the beat number, so rounding errors don't add up into a tempo
        // drift.
        const size_t start = size_t(std::llround(b * beat * rate));
        const double *chord = chords[(b / 4) % 4];
        // The stab lasts 0.4 s at 120 BPM, but 0.216 s at 250, ending before the next beat.
        const size_t kick = size_t(0.15 * rate), stab = size_t(std::min(0.9 * beat, 0.4) * rate);
        for (size_t i = 0; i < std::max(kick, stab) && start + i < frames; ++i) {
            const double t = double(i) / rate;
            double v = 0;
            // The phase is the integral of 50 + 60·exp(-40t) Hz, so the pitch falls from 110
            // towards 50 Hz.
            if (i < kick) // a falling-pitch sine
                v += 0.6 * std::exp(-t * 30) * std::sin(2 * pi * (50 * t + 60 * (1 - std::exp(-t * 40)) / 40));
            if (i < stab)
                for (int n = 0; n < 3; ++n)
                    v += 0.1 * std::exp(-t * 8) * std::min(1.0, t / 0.003) * std::sin(2 * pi * chord[n] * t);
            if (b % 2 == 1 && i < size_t(0.08 * rate))
                v += 0.2 * std::exp(-t * 50) * noise(rng);
            mono[start + i] += float(v);
        }
    }
    std::vector<float> stereo(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    return stereo;
}

} // namespace pftest
