#pragma once
// Timing two sides of a comparison in alternating rounds, so that both see
// the same machine, and printing the figures the way every bench reports
// them: min and median of each side, the ratio of the medians beside its goal,
// and the load average the run saw.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace benchrounds {

// The calling thread's CPU time in seconds.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall time in seconds, for work that waits on a disk or another thread.
inline double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Summary {
    double min = 0;
    double median = 0;
};

inline Summary summarize(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

// Seconds per round of each side.
struct Sides {
    std::vector<double> ours;
    std::vector<double> bare;
};

// Runs `rounds` rounds; in each the two sides take turns (which goes first
// alternates, so neither always meets a warm or a cold cache). Each function
// returns the seconds its round counts: it times only its own work, leaving
// set-up out.
inline Sides alternate(int rounds, const std::function<double()> &ours, const std::function<double()> &bare)
{
    Sides s;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            s.ours.push_back(ours());
            s.bare.push_back(bare());
        } else {
            s.bare.push_back(bare());
            s.ours.push_back(ours());
        }
    }
    return s;
}

// "min / median" of both sides in the unit given by `scale` (1e3 for ms),
// the ratio of the medians and its goal (none when `goal` is 0), and the load
// average.
inline void print(const char *what, const Sides &s, double goal, double scale = 1e3, const char *unit = "ms")
{
    const Summary o = summarize(s.ours), b = summarize(s.bare);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        load[0] = load[1] = load[2] = -1; // shown as -1: the figure was not available
    char goalText[32] = "no goal";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "goal <= %.2f", goal);
    std::printf("%s, %zu rounds: ours min %.3f / median %.3f %s, bare min %.3f / median %.3f %s, "
                "ratio %.3f (%s), load average %.2f %.2f %.2f\n",
                what, s.ours.size(), o.min * scale, o.median * scale, unit, b.min * scale, b.median * scale, unit,
                b.median > 0 ? o.median / b.median : 0.0, goalText, load[0], load[1], load[2]);
}

} // namespace benchrounds
