#pragma once
// Follows a changed value on its way through the layers, for the tests that
// check the way: each layer reports the value as it takes it over. Nothing is
// recorded (and a report costs one relaxed load) unless a test installed a
// recorder.
#include <atomic>
#include <functional>

namespace pf {

class ValueTrace {
public:
    // Gets every report, on the reporting thread; an empty one turns tracing off.
    using Recorder = std::function<void(const char *layer, double value)>;
    static void setRecorder(Recorder recorder);

    static void pass(const char *layer, double value)
    {
        if (s_on.load(std::memory_order_relaxed))
            record(layer, value);
    }

private:
    static void record(const char *layer, double value);
    static std::atomic<bool> s_on;
};

} // namespace pf
