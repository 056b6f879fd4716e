#include "DiracCore.h"

#include "Assert.h"

#include <algorithm>
#include <cmath>

namespace pf::detail {

namespace {

using RubberBand::RubberBandStretcher;

// Zero frames fed per call while padding the start.
constexpr long kZeroChunk = 4096;

} // namespace

RubberBandStretcher::Options DiracCore::rubberBandOptions(DiracEngine engine)
{
    // Factors change while the stream runs; the consistent pitch method keeps
    // such changes free of discontinuities, also across a pitch factor of 1
    // (the fast method switches its resampler in and out there and clicks).
    // It costs more at a pitch factor of exactly 1.
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionPitchHighConsistency;
    switch (engine) {
    case DiracEngine::Faster:
        // The faster engine's crisp transients reset phases across the whole
        // spectrum and so bend the pitch of sustained low tones by several
        // cents; mixed transients keep the resets to the high band.
        return options | RubberBandStretcher::OptionEngineFaster | RubberBandStretcher::OptionTransientsMixed;
    case DiracEngine::FinerShort:
        return options | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort;
    case DiracEngine::Finer:
        return options | RubberBandStretcher::OptionEngineFiner;
    }
    return options | RubberBandStretcher::OptionEngineFaster;
}

double DiracCore::clampTimeFactor(double factor)
{
    if (!std::isfinite(factor))
        return 1.0;
    return std::clamp(factor, kDiracMinTimeFactor, kDiracMaxTimeFactor);
}

double DiracCore::clampPitchFactor(double factor)
{
    if (!std::isfinite(factor))
        return 1.0;
    return std::clamp(factor, kDiracMinPitchFactor, kDiracMaxPitchFactor);
}

std::unique_ptr<DiracCore> DiracCore::create(int channels, double sampleRate, DiracEngine engine)
{
    if (channels < 1 || channels > 32 || !std::isfinite(sampleRate) || sampleRate < 1000.0 ||
        sampleRate > 768000.0)
        return nullptr;
    // The faster engine sizes its output buffers for the factors it is built
    // with and grows them (allocating) when a later tempo needs more; built
    // for the slowest tempo, it never has to.
    const bool faster = engine == DiracEngine::Faster;
    auto rb = std::make_unique<RubberBandStretcher>(static_cast<size_t>(std::lround(sampleRate)),
                                                    static_cast<size_t>(channels), rubberBandOptions(engine),
                                                    faster ? kDiracMaxTimeFactor : 1.0, 1.0);
    // Sized once here, so that process() never has to grow its input buffers.
    rb->setMaxProcessSize(std::max(kDiracMaxReadFrames, kZeroChunk));
    rb->setTimeRatio(1.0);
    return std::unique_ptr<DiracCore>(new DiracCore(channels, engine, std::move(rb)));
}

DiracCore::DiracCore(int channels, DiracEngine engine, std::unique_ptr<RubberBandStretcher> rb)
    : m_channels(channels), m_engine(engine), m_rb(std::move(rb)),
      m_zeroStorage(static_cast<size_t>(channels) * kZeroChunk, 0.0f), m_zeros(static_cast<size_t>(channels)),
      m_partCursor(static_cast<size_t>(channels))
{
    for (int c = 0; c < channels; ++c)
        m_zeros[static_cast<size_t>(c)] = m_zeroStorage.data() + static_cast<size_t>(c) * kZeroChunk;
}

void DiracCore::setFactors(double timeFactor, double pitchFactor)
{
    timeFactor = clampTimeFactor(timeFactor);
    pitchFactor = clampPitchFactor(pitchFactor);
    if (timeFactor != m_timeFactor) {
        m_timeFactor = timeFactor;
        m_rb->setTimeRatio(timeFactor);
    }
    if (pitchFactor != m_pitchFactor) {
        m_pitchFactor = pitchFactor;
        m_rb->setPitchScale(pitchFactor);
    }
}

void DiracCore::reset()
{
    m_rb->reset();
    m_padded = false;
    m_skipAtStart = 0;
}

long DiracCore::samplesRequired() const
{
    return static_cast<long>(m_rb->getSamplesRequired());
}

void DiracCore::feed(const float *const *in, long frames)
{
    if (!m_padded) {
        // The pad and the delay depend on the factors, so both are taken
        // with the factors of the first step after the reset.
        m_padded = true;
        long pad = static_cast<long>(m_rb->getPreferredStartPad());
        m_skipAtStart = static_cast<long>(m_rb->getStartDelay());
        while (pad > 0) {
            long n = std::min(pad, kZeroChunk);
            m_rb->process(m_zeros.data(), static_cast<size_t>(n), false);
            pad -= n;
        }
    }
    // The engine's input buffers were sized for one block; a larger one still
    // goes in whole, in parts, at the cost of the engine's output growing.
    PF_ASSERT(frames <= kDiracMaxReadFrames, "feed: %ld frames exceed the %ld the instance was made for", frames,
              kDiracMaxReadFrames);
    for (long done = 0; done < frames;) {
        const long part = std::min(frames - done, kDiracMaxReadFrames);
        for (int c = 0; c < m_channels; ++c)
            m_partCursor[static_cast<size_t>(c)] = in[c] + done;
        m_rb->process(m_partCursor.data(), static_cast<size_t>(part), false);
        done += part;
    }
}

long DiracCore::available() const
{
    int n = m_rb->available();
    return n > 0 ? n : 0;
}

long DiracCore::retrieve(float *const *out, long frames)
{
    if (frames <= 0)
        return 0;
    return static_cast<long>(m_rb->retrieve(out, static_cast<size_t>(frames)));
}

long DiracCore::startDelay() const
{
    return static_cast<long>(m_rb->getStartDelay());
}

long DiracCore::latencySkipFrames() const
{
    return m_padded ? m_skipAtStart : startDelay();
}

long DiracCore::flushFrames() const
{
    // Measured across engines and factors: the last real frame is out after
    // two pads (a full analysis window), the output delay taken back to the
    // input side, and 2048 frames more, which cover the engine's last hop.
    const double pad = static_cast<double>(m_rb->getPreferredStartPad());
    const double delay = static_cast<double>(m_rb->getStartDelay());
    return static_cast<long>(std::ceil(2.0 * pad + delay / m_timeFactor)) + 2048;
}

} // namespace pf::detail
