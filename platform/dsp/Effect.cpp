#include "Effect.h"
#include "AudioDefaults.h"
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace pf::dsp {

namespace {
// Decaying feedback paths end in denormal numbers, which are very slow on x86;
// flushing them to zero while an effect runs costs two register writes a block.
class FlushDenormals {
public:
#if defined(__SSE2__)
    FlushDenormals() : m_saved(_mm_getcsr())
    {
        _mm_setcsr(m_saved | 0x8040); // flush-to-zero and denormals-are-zero
    }
    ~FlushDenormals()
    {
        _mm_setcsr(m_saved);
    }

private:
    unsigned m_saved;
#endif
};
} // namespace

Effect::Effect(uint32_t sampleRate, uint32_t maximumRate)
    : m_sampleRate(sampleRate > 0 ? sampleRate : uint32_t(kDefaultSampleRate)),
      m_maximumRate(std::max({maximumRate, sampleRate, 8000u}))
{
}

uint32_t Effect::lineFrames(double seconds) const
{
    return uint32_t(std::ceil(seconds * m_maximumRate)) + 4;
}

void Effect::process(const float *in, float *out, uint32_t frames)
{
    if (!in || !out || frames == 0)
        return;
    if (!enabled()) {
        if (in != out)
            std::memmove(out, in, size_t(frames) * 2 * sizeof(float));
        return;
    }
    FlushDenormals guard;
    render(in, out, frames, double(sampleRate()));
}

} // namespace pf::dsp
