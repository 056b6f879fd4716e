#pragma once
// A console reporter that also keeps each benchmark's real time per
// iteration, so that a bench can print the ratio of its two sides.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TimeCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.iterations > 0)
                m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // The benchmark's time per iteration, or 0 when it did not run.
    [[nodiscard]] double seconds(const std::string &name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};
