#pragma once
// The common shape of the in-process effects: interleaved stereo float blocks,
// in place allowed, an on/off flag that passes audio through untouched, and
// settings that any thread may write while another thread processes.
//
// Settings are relaxed atomics read once per block; a value that is not a
// finite number is ignored (settings files may carry anything), every other
// value is kept as written and clamped only where the DSP uses it. Delay lines
// are sized at construction for the maximum sample rate; at a higher rate the
// delays shrink to fit the lines. process() allocates nothing, takes no lock,
// logs nothing.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace pf::dsp {

class Setting {
public:
    explicit Setting(float initial) : m_value(initial) {}
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;

    void set(float value)
    {
        if (std::isfinite(value))
            m_value.store(value, std::memory_order_relaxed);
    }
    float get() const { return m_value.load(std::memory_order_relaxed); }
    // For owners that keep their own range checks (audio-unit parameter slots).
    std::atomic<float> &storage() { return m_value; }

private:
    std::atomic<float> m_value;
};

// A gain that moves linearly across one block from its last value to a new
// target, so that setting changes do not click. Once settled it is exact.
struct BlockRamp {
    float current = 0;
    float start = 0;
    float step = 0;
    bool primed = false; // the first target is taken as it is, without a ramp
    void retarget(float target, uint32_t frames)
    {
        if (!primed) {
            primed = true;
            current = target;
        }
        start = current;
        step = frames ? (target - current) / float(frames) : 0;
        current = target;
    }
    bool settled() const { return step == 0; }
    float at(uint32_t i) const { return step == 0 ? start : start + step * float(i); }
};

class Effect {
public:
    static constexpr uint32_t kDefaultMaximumRate = 96000;

    virtual ~Effect() = default;
    Effect(const Effect &) = delete;
    Effect &operator=(const Effect &) = delete;

    // `frames` interleaved stereo frames from `in` to `out`; they may be the
    // same buffer. Disabled: `out` receives `in` unchanged.
    void process(const float *in, float *out, uint32_t frames);

    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    // Whole hertz; 0 is ignored.
    void setSampleRate(uint32_t rate)
    {
        if (rate > 0)
            m_sampleRate.store(rate, std::memory_order_relaxed);
    }
    uint32_t sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    uint32_t maximumSampleRate() const { return m_maximumRate; }

protected:
    Effect(uint32_t sampleRate, uint32_t maximumRate);
    // Enabled processing of one block (in may equal out).
    virtual void render(const float *in, float *out, uint32_t frames, double rate) = 0;
    // Frames a line of `seconds` needs at the maximum rate.
    uint32_t lineFrames(double seconds) const;

private:
    std::atomic<bool> m_enabled{false};
    std::atomic<uint32_t> m_sampleRate;
    const uint32_t m_maximumRate;
};

// A finite value or, when there is none, the fallback; then clamped.
inline float clampedSetting(float value, float fallback, float lo, float hi)
{
    const float v = std::isfinite(value) ? value : fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace pf::dsp
