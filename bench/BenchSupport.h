#pragma once
// Helpers every benchmark of the audio layers shares.
#include "AudioTypes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace benchsupport {

// Set-up steps must work: a bench of a half-built graph measures nothing.
inline void require(pf::AudioStatus status, const char *step)
{
    if (status != 0) {
        std::fprintf(stderr, "%s failed: %d\n", step, int(status));
        std::abort();
    }
}

// The calling thread's CPU time in seconds, so that a busy machine stretches
// both sides of a comparison alike.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `frames` frames of interleaved stereo noise in ±0.5.
inline std::vector<float> stereoNoise(unsigned seed, uint32_t frames)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(size_t(frames) * 2);
    for (float &x : v)
        x = d(rng);
    return v;
}

// The counters of a bench that runs `frames` frames at `rate` per iteration
// against a bare reference: how much faster than real time, and the ratio.
inline void reportAgainstBare(benchmark::State &state, uint32_t frames, double rate, double seconds, double bareSeconds,
                              const char *ratioName)
{
    const double audio = double(frames) / rate * double(state.iterations());
    state.SetItemsProcessed(int64_t(frames) * state.iterations());
    state.counters["realtime_x"] = audio / seconds;
    state.counters[ratioName] = seconds / bareSeconds;
}

} // namespace benchsupport
