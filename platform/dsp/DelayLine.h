#pragma once
// A mono delay line with a fixed capacity and linearly interpolated reads.
// Allocates only in its constructor.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace pf::dsp {

class DelayLine {
public:
    explicit DelayLine(uint32_t capacity = 4)
        : m_buffer(std::max<uint32_t>(capacity, 4), 0.0f), m_size(uint32_t(m_buffer.size()))
    {
    }

    // The longest delay a read accepts, in samples.
    float maximumDelay() const { return float(m_size - 2); }

    // The sample written `delay` writes ago (1 = the latest); `delay` is
    // clamped to 1 … maximumDelay().
    float read(float delay) const
    {
        delay = std::clamp(delay, 1.0f, maximumDelay());
        const uint32_t whole = uint32_t(delay);
        const float fraction = delay - float(whole);
        const float a = at(whole);
        return fraction == 0.0f ? a : a + fraction * (at(whole + 1) - a);
    }
    float at(uint32_t delay) const
    {
        const uint32_t index = m_write >= delay ? m_write - delay : m_write + m_size - delay;
        return m_buffer[index];
    }
    void write(float x)
    {
        m_buffer[m_write] = x;
        if (++m_write == m_size)
            m_write = 0;
    }
    void clear() { std::fill(m_buffer.begin(), m_buffer.end(), 0.0f); }

private:
    std::vector<float> m_buffer;
    uint32_t m_size;
    uint32_t m_write = 0;
};

} // namespace pf::dsp
