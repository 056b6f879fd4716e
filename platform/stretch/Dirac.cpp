/*
 * Two front ends drive a DiracCore, which does the stretching and holds the unread output. In the
 * pull form, process() drains the core first and, only when that is empty, runs one step: process
 * callback, factors, read callback, feed. In the push form, the caller's block is fed in parts and
 * output is taken after each. Setters of the pull form only store values, which reach the core at
 * its next step; the push form gets its factors with each call.
 */
#include "Dirac.h"

#include "Assert.h"
#include "DiracCore.h"

#include <algorithm>

namespace pf {

using detail::DiracCore;

DiracEngine diracEngineForQuality(int quality, bool exporting)
{
    // Negative values count as 0, and `exporting` has no effect here; 1 and above are treated
    // alike.
    if (quality <= 0)
        return DiracEngine::Faster;
    return exporting ? DiracEngine::Finer : DiracEngine::FinerShort;
}

// ---- Pull instance ----

std::unique_ptr<Dirac> Dirac::create(int channels, double sampleRate, DiracEngine engine, ReadCallback read)
{
    if (!read)
        return nullptr;
    auto core = DiracCore::create(channels, sampleRate, engine);
    if (!core)
        return nullptr;
    return std::unique_ptr<Dirac>(new Dirac(std::move(core), std::move(read)));
}

Dirac::Dirac(std::unique_ptr<DiracCore> core, ReadCallback read) : m_core(std::move(core)), m_read(std::move(read))
{
    const auto channels = static_cast<size_t>(m_core->channels());
    // One block holds the channels back to back: for two channels, 40960 floats with the second
    // starting at 20480. It must never be resized, since m_input points into it.
    m_inputStorage.assign(channels * static_cast<size_t>(kDiracMaxReadFrames), 0.0f);
    m_input.resize(channels);
    m_outputCursor.resize(channels);
    for (size_t c = 0; c < channels; ++c)
        m_input[c] = m_inputStorage.data() + c * static_cast<size_t>(kDiracMaxReadFrames);
}

Dirac::~Dirac() = default;

void Dirac::setProcessCallback(ProcessCallback callback)
{
    m_processCallback = std::move(callback);
}

double Dirac::timeFactor() const
{
    return m_timeFactor.load(std::memory_order_relaxed);
}

void Dirac::setTimeFactor(double factor)
{
    // Relaxed order suffices because each factor stands alone. Time and pitch set together from
    // another thread may therefore take effect in different steps.
    m_timeFactor.store(DiracCore::clampTimeFactor(factor), std::memory_order_relaxed);
}

double Dirac::pitchFactor() const
{
    return m_pitchFactor.load(std::memory_order_relaxed);
}

void Dirac::setPitchFactor(double factor)
{
    m_pitchFactor.store(DiracCore::clampPitchFactor(factor), std::memory_order_relaxed);
}

long Dirac::blockSize() const
{
    return m_blockSize;
}

void Dirac::setBlockSize(long frames)
{
    // Asking for 10 gives 64. The field is a plain long, so set it on the processing thread.
    m_blockSize = std::clamp(frames, 64L, kDiracMaxReadFrames);
}

long Dirac::process(float *const *out, long frames)
{
    if (!out || frames <= 0)
        return 0;
    const int channels = m_core->channels();
    long made = 0;
    while (made < frames) {
        const long ready = m_core->available();
        if (ready > 0) {
            for (int c = 0; c < channels; ++c)
                m_outputCursor[static_cast<size_t>(c)] = out[c] + made;
            made += m_core->retrieve(m_outputCursor.data(), std::min(ready, frames - made));
            continue;
        }
        // Runs before the factors are loaded, so values set inside it apply to the input about to
        // be fed. If the read then yields nothing, the next call repeats the same count.
        if (m_processCallback)
            m_processCallback(m_inputSinceReset);
        m_core->setFactors(timeFactor(), pitchFactor());
        // At least one block per step keeps the callbacks few; the engine
        // buffers what it does not need yet.
        const long want = std::clamp(std::max(m_core->samplesRequired(), m_blockSize), 1L, kDiracMaxReadFrames);
        // With a block size of 2048, a need of 0 asks for 2048 frames, 3000 asks for 3000, and
        // 30000 is cut to 20480, the room per channel in m_inputStorage.
        long got = m_read(m_input.data(), want);
        if (!PF_ASSERT(got <= want, "read callback: answered %ld frames for the %ld asked", got, want))
            got = want;
        // A negative answer counts as no input; the loop ends with a short count and a later call
        // can carry on.
        got = std::max(got, 0L);
        if (got == 0)
            break;
        m_core->feed(m_input.data(), got);
        m_inputSinceReset += got;
    }
    return made;
}

void Dirac::reset(bool renew)
{
    m_core->reset(renew);
    m_inputSinceReset = 0;
}

int Dirac::channels() const
{
    return m_core->channels();
}

DiracEngine Dirac::engine() const
{
    return m_core->engine();
}

// A factor set since the last step is not yet reflected, as only process() passes it to the core.
long Dirac::startDelay() const
{
    return m_core->startDelay();
}

long Dirac::latencySkipFrames() const
{
    return m_core->latencySkipFrames();
}

long Dirac::flushFrames() const
{
    return m_core->flushFrames();
}

// ---- Push instance ----

std::unique_ptr<DiracFx> DiracFx::create(int channels, double sampleRate, DiracEngine engine)
{
    auto core = DiracCore::create(channels, sampleRate, engine);
    if (!core)
        return nullptr;
    return std::unique_ptr<DiracFx>(new DiracFx(std::move(core)));
}

// The cursors are sized through m_core, not the moved-from parameter, so m_core must stay declared
// before them.
DiracFx::DiracFx(std::unique_ptr<DiracCore> core)
    : m_core(std::move(core)), m_inputCursor(static_cast<size_t>(m_core->channels())),
      m_outputCursor(static_cast<size_t>(m_core->channels()))
{
}

DiracFx::~DiracFx() = default;

long DiracFx::process(const float *const *in, float *const *out, long frames, long outputCapacity, double timeFactor,
                      double pitchFactor)
{
    m_core->setFactors(timeFactor, pitchFactor);
    // A null `in` feeds nothing but still collects waiting output; a null `out` feeds without
    // collecting.
    const long input = in ? std::max(frames, 0L) : 0;
    const long capacity = out ? std::max(outputCapacity, 0L) : 0;
    const size_t channels = m_inputCursor.size();
    long fed = 0, written = 0;
    // Taking the output out after each part keeps the engine's output buffer
    // as full as one part would leave it, never more.
    do {
        // 50000 frames go in as 20480, 20480 and 9040. With no input the body still runs once, to
        // drain.
        const long part = std::min(input - fed, kDiracMaxReadFrames);
        if (part > 0) {
            for (size_t c = 0; c < channels; ++c)
                m_inputCursor[c] = in[c] + fed;
            m_core->feed(m_inputCursor.data(), part);
            fed += part;
        }
        // Once the capacity is used up, the remaining parts are still fed.
        const long take = std::min(m_core->available(), capacity - written);
        if (take > 0) {
            for (size_t c = 0; c < channels; ++c)
                m_outputCursor[c] = out[c] + written;
            written += m_core->retrieve(m_outputCursor.data(), take);
        }
    } while (fed < input);
    return written;
}

void DiracFx::reset(bool renew)
{
    m_core->reset(renew);
}

int DiracFx::channels() const
{
    return m_core->channels();
}

DiracEngine DiracFx::engine() const
{
    return m_core->engine();
}

long DiracFx::startDelay() const
{
    return m_core->startDelay();
}

long DiracFx::latencySkipFrames() const
{
    return m_core->latencySkipFrames();
}

long DiracFx::flushFrames() const
{
    return m_core->flushFrames();
}

} // namespace pf
