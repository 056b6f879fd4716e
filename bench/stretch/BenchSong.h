#pragma once
// The generated song both stretch benches run on: three minutes of stereo at
// 44.1 kHz with chords, bass, melody and drums, the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace benchsong {

constexpr double kRate = 44100.0;
constexpr long kSongFrames = 180 * 44100;

struct Song {
    std::vector<float> left, right;
};

// Deterministic noise for the drums.
struct Noise {
    uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    }
};

inline double midiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// 120 BPM in 4/4; one chord a bar (C, G, Am, F); a bass note a beat; a
// pentatonic melody in eighths; kick, snare and hi-hat.
inline const Song &song()
{
    static const Song generated = [] {
        Song s;
        s.left.assign(kSongFrames, 0.0f);
        s.right.assign(kSongFrames, 0.0f);
        const int chords[4][3] = {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}};
        const int pentatonic[] = {72, 74, 76, 79, 81, 84};
        const long beat = 22050, eighth = beat / 2, bar = 4 * beat;
        Noise noise;
        uint32_t melodyPick = 7;
        double kickPhase = 0.0;
        for (long i = 0; i < kSongFrames; ++i) {
            const double t = i / kRate;
            const long inBar = i % bar, inBeat = i % beat, inEighth = i % eighth;
            const int chord = static_cast<int>((i / bar) % 4);
            double l = 0.0, r = 0.0;
            // Chord pad: three notes with a few harmonics, a little apart in the channels.
            for (int n = 0; n < 3; ++n) {
                const double f = midiToHz(chords[chord][n]);
                for (int h = 1; h <= 4; ++h) {
                    const double a = 0.05 / h;
                    l += a * std::sin(2.0 * M_PI * f * h * t);
                    r += a * std::sin(2.0 * M_PI * f * h * 1.002 * t + 0.3 * n);
                }
            }
            // Bass: the chord's root two octaves down, plucked each beat.
            const double bassEnv = std::exp(-static_cast<double>(inBeat) / 8000.0);
            const double bass = 0.25 * bassEnv * std::sin(2.0 * M_PI * midiToHz(chords[chord][0] - 24) * t);
            l += bass;
            r += bass;
            // Melody: a new pentatonic note each eighth, on the right of centre.
            if (inEighth == 0)
                melodyPick = melodyPick * 1103515245u + 12345u;
            const double melodyEnv = std::exp(-static_cast<double>(inEighth) / 5000.0);
            const double melody =
                0.15 * melodyEnv * std::sin(2.0 * M_PI * midiToHz(pentatonic[(melodyPick >> 16) % 6]) * t);
            l += 0.6 * melody;
            r += melody;
            // Kick on beats 1 and 3: a falling sine.
            const long beatInBar = inBar / beat;
            if (inBeat == 0)
                kickPhase = 0.0;
            if (beatInBar % 2 == 0 && inBeat < 6000) {
                const double f = 50.0 + 70.0 * std::exp(-static_cast<double>(inBeat) / 1500.0);
                kickPhase += 2.0 * M_PI * f / kRate;
                const double kick = 0.5 * std::exp(-static_cast<double>(inBeat) / 2500.0) * std::sin(kickPhase);
                l += kick;
                r += kick;
            }
            // Snare on beats 2 and 4, hi-hat on every eighth.
            const float n1 = noise.next(), n2 = noise.next();
            if (beatInBar % 2 == 1 && inBeat < 8000) {
                const double snare = 0.2 * std::exp(-static_cast<double>(inBeat) / 2000.0) * n1;
                l += snare;
                r += snare;
            }
            if (inEighth < 2000) {
                const double hat = 0.06 * std::exp(-static_cast<double>(inEighth) / 400.0) * (n2 - n1);
                l += 0.8 * hat;
                r += hat;
            }
            s.left[static_cast<size_t>(i)] = static_cast<float>(l);
            s.right[static_cast<size_t>(i)] = static_cast<float>(r);
        }
        float peak = 0.0f;
        for (long i = 0; i < kSongFrames; ++i)
            peak =
                std::max({peak, std::fabs(s.left[static_cast<size_t>(i)]), std::fabs(s.right[static_cast<size_t>(i)])});
        for (long i = 0; i < kSongFrames; ++i) {
            s.left[static_cast<size_t>(i)] *= 0.9f / peak;
            s.right[static_cast<size_t>(i)] *= 0.9f / peak;
        }
        return s;
    }();
    return generated;
}

} // namespace benchsong
