#include "DiracCore.h"

#include "Assert.h"
#include "ValueTrace.h"

#include <algorithm>
#include <cmath>

namespace pf::detail {

namespace {

using RubberBand::RubberBandStretcher;

// Zero frames fed per call while padding the start, and the most frames a
// lane is fed at once while it catches up on the history.
constexpr long kZeroChunk = 4096;
// Output frames handled per step where the lanes' output is mixed or dropped.
constexpr long kScratchFrames = 4096;
// Input the kit keeps for a lane that takes over: the other lane's backlog
// plus a warm-up, so the new lane's analysis windows hold real input and its
// phases have settled before the first frame it gives to the stream.
constexpr long kHistoryFrames = 32768;
constexpr long kWarmUpFrames = 4096;
// The crossfade between the lanes, in output frames (about 46 ms).
constexpr long kFadeFrames = 2048;
// After the pitch returns to 1, stream frames the consistent lane still makes
// past that point before it hands back: its resampler eases into the new
// ratio over some hundreds of frames.
constexpr double kSettleFrames = 4096.0;

} // namespace

RubberBandStretcher::Options DiracCore::rubberBandOptions(DiracEngine engine, bool consistent)
{
    RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime;
    // Factors change while the stream runs; the consistent pitch method keeps
    // pitch changes free of discontinuities, also across a factor of 1, at the
    // price of running the resampler there too.
    if (consistent)
        options |= RubberBandStretcher::OptionPitchHighConsistency;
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
    return TempoChange::clampTimeFactor(factor);
}

double DiracCore::clampPitchFactor(double factor)
{
    if (!std::isfinite(factor))
        return 1.0;
    return std::clamp(factor, kDiracMinPitchFactor, kDiracMaxPitchFactor);
}

std::unique_ptr<RubberBandStretcher> DiracCore::makeStretcher(int channels, double sampleRate, DiracEngine engine,
                                                              bool consistent)
{
    // The faster engine sizes its output buffers for the factors it is built
    // with and grows them (allocating) when a later tempo needs more; built
    // for the slowest tempo of its quality, it never has to there.
    const bool faster = engine == DiracEngine::Faster;
    auto rb = std::make_unique<RubberBandStretcher>(
        static_cast<size_t>(std::lround(sampleRate)), static_cast<size_t>(channels),
        rubberBandOptions(engine, consistent), faster ? kDiracFasterMaxTimeFactor : 1.0, 1.0);
    // Sized once here, so that processing never has to grow its input buffers.
    rb->setMaxProcessSize(std::max(kDiracMaxReadFrames, kZeroChunk));
    rb->setTimeRatio(1.0);
    return rb;
}

std::unique_ptr<DiracCore> DiracCore::create(int channels, double sampleRate, DiracEngine engine)
{
    if (channels < 1 || channels > 32 || !std::isfinite(sampleRate) || sampleRate < 1000.0 || sampleRate > 768000.0)
        return nullptr;
    // The faster engine keeps to the consistent method throughout: without it
    // that engine places transients at slow tempos later (some 3 ms at a time
    // factor of 1.5), so a hand-over would move the output in time.
    const bool split = engine != DiracEngine::Faster;
    return std::unique_ptr<DiracCore>(new DiracCore(
        channels, sampleRate, engine, split ? makeStretcher(channels, sampleRate, engine, false) : nullptr,
        makeStretcher(channels, sampleRate, engine, true)));
}

DiracCore::DiracCore(int channels, double sampleRate, DiracEngine engine, std::unique_ptr<RubberBandStretcher> plain,
                     std::unique_ptr<RubberBandStretcher> consistent)
    : m_channels(channels), m_sampleRate(sampleRate), m_engine(engine),
      m_zeroStorage(static_cast<size_t>(channels) * kZeroChunk, 0.0f),
      m_scratchStorage(2 * static_cast<size_t>(channels) * kScratchFrames, 0.0f),
      m_historyStorage(static_cast<size_t>(channels) * kHistoryFrames, 0.0f), m_zeros(static_cast<size_t>(channels)),
      m_partCursor(static_cast<size_t>(channels)), m_history(static_cast<size_t>(channels)),
      m_outCursor(static_cast<size_t>(channels))
{
    m_lanes[Plain].rb = std::move(plain);
    m_lanes[Consistent].rb = std::move(consistent);
    m_target = startLane();
    m_weight = m_target == Consistent ? 1.0 : 0.0;
    const auto count = static_cast<size_t>(channels);
    for (size_t c = 0; c < count; ++c) {
        m_zeros[c] = m_zeroStorage.data() + c * kZeroChunk;
        m_history[c] = m_historyStorage.data() + c * kHistoryFrames;
    }
    for (size_t lane = 0; lane < 2; ++lane) {
        m_scratch[lane].resize(count);
        for (size_t c = 0; c < count; ++c)
            m_scratch[lane][c] = m_scratchStorage.data() + (lane * count + c) * kScratchFrames;
    }
}

void DiracCore::tune(Lane &lane, double timeFactor, double pitchFactor)
{
    if (timeFactor != lane.time) {
        lane.time = timeFactor;
        lane.rb->setTimeRatio(timeFactor);
    }
    if (pitchFactor != lane.pitch) {
        lane.pitch = pitchFactor;
        lane.rb->setPitchScale(pitchFactor);
    }
}

void DiracCore::setFactors(double timeFactor, double pitchFactor)
{
    const double time = clampTimeFactor(timeFactor);
    if (time != m_timeFactor)
        ValueTrace::pass("stretcher", time);
    m_timeFactor = time;
    m_pitchFactor = clampPitchFactor(pitchFactor);
    if (!m_padded) {
        // The stream starts on the lane its first pitch calls for.
        m_target = startLane();
        m_weight = m_target == Consistent ? 1.0 : 0.0;
    } else {
        steer();
    }
    for (int index : {Plain, Consistent}) {
        Lane &lane = m_lanes[index];
        if (lane.live || (!m_padded && index == m_target))
            tune(lane, m_timeFactor, index == Plain ? 1.0 : m_pitchFactor);
    }
}

int DiracCore::startLane() const
{
    return m_pitchFactor == 1.0 && m_lanes[Plain].rb ? Plain : Consistent;
}

void DiracCore::steer()
{
    if (!m_lanes[Plain].rb)
        return;
    // Where the stream's next output frame lies, in input x time factor.
    const double next = static_cast<double>(m_out - m_skipAtStart);
    int want = m_target;
    if (m_pitchFactor != 1.0) {
        want = Consistent;
        m_returnAt = -1.0;
    } else if (m_target == Consistent) {
        if (m_returnAt < 0.0)
            m_returnAt = m_expected + kSettleFrames;
        if (next >= m_returnAt)
            want = Plain;
    }
    if (want == m_target)
        return;
    if (!m_lanes[want].live)
        prime(want);
    m_target = want;
    m_returnAt = -1.0;
}

void DiracCore::pad(Lane &lane)
{
    long frames = static_cast<long>(lane.rb->getPreferredStartPad());
    while (frames > 0) {
        const long n = std::min(frames, kZeroChunk);
        lane.rb->process(m_zeros.data(), static_cast<size_t>(n), false);
        frames -= n;
    }
}

void DiracCore::prime(int index)
{
    Lane &lane = m_lanes[index];
    const Lane &source = m_lanes[1 - index];
    if (lane.used)
        lane.rb->reset();
    lane.used = true;
    // The recent input is rendered again as the stream rendered it; the new
    // factors reach this lane only afterwards.
    const double t = source.time;
    tune(lane, t, index == Plain ? 1.0 : source.pitch);
    const double next = static_cast<double>(m_out - m_skipAtStart);
    const double backlog = std::max(0.0, m_expected - next) / t;
    const long history = std::min(m_historyFill, static_cast<long>(std::ceil(backlog)) + kWarmUpFrames);
    pad(lane);
    // The lane's output, once its own start delay is dropped, begins at the
    // first history frame: drop up to the stream's next frame (or, when the
    // history does not reach back that far, put zeros in front).
    const double origin = m_expected - static_cast<double>(history) * t;
    lane.align = std::lround(next - origin) + static_cast<long>(lane.rb->getStartDelay());
    long done = 0;
    while (done < history) {
        const long at = (m_historyWrite - history + done + kHistoryFrames) % kHistoryFrames;
        const long n = std::min({history - done, kZeroChunk, kHistoryFrames - at});
        for (int c = 0; c < m_channels; ++c)
            m_partCursor[static_cast<size_t>(c)] = m_history[static_cast<size_t>(c)] + at;
        lane.rb->process(m_partCursor.data(), static_cast<size_t>(n), false);
        done += n;
        drop(lane);
    }
    lane.live = true;
}

void DiracCore::reset(bool renew)
{
    // Rubber Band's own reset keeps its phase vocoder's phases (and, in the
    // finer engine, more), so what came out after a reset depended on what
    // the stretcher had rendered before: at the faster engine some 1.4 dB
    // less level and notes moved by a ms. Renewed, a stretcher that has been
    // fed is made again instead (a few ms and some allocation on the
    // caller's thread); a seek while playing keeps the cheap reset, so that
    // the seek is heard at once.
    for (int index : {Plain, Consistent}) {
        Lane &lane = m_lanes[index];
        if (lane.used && renew) {
            lane.rb = makeStretcher(m_channels, m_sampleRate, m_engine, index == Consistent);
            lane.time = lane.pitch = 1.0;
        } else if (lane.used) {
            lane.rb->reset();
        }
        lane.used = lane.live = false;
        lane.align = 0;
    }
    m_padded = false;
    m_skipAtStart = 0;
    m_returnAt = -1.0;
    // Factors stay: the figures asked before the next feed are those of the
    // lane the stream will start on.
    m_target = startLane();
    m_weight = m_target == Consistent ? 1.0 : 0.0;
    tune(m_lanes[m_target], m_timeFactor, m_target == Plain ? 1.0 : m_pitchFactor);
    m_historyWrite = m_historyFill = 0;
    m_out = 0;
    m_expected = 0.0;
}

long DiracCore::samplesRequired() const
{
    size_t wanted = 0;
    for (int index : {Plain, Consistent}) {
        const Lane &lane = m_lanes[index];
        if (lane.live || index == m_target)
            wanted = std::max(wanted, lane.rb->getSamplesRequired());
    }
    return static_cast<long>(wanted);
}

void DiracCore::feedLane(Lane &lane, const float *const *in, long frames)
{
    for (long done = 0; done < frames;) {
        const long part = std::min(frames - done, kDiracMaxReadFrames);
        for (int c = 0; c < m_channels; ++c)
            m_partCursor[static_cast<size_t>(c)] = in[c] + done;
        lane.rb->process(m_partCursor.data(), static_cast<size_t>(part), false);
        done += part;
    }
}

void DiracCore::remember(const float *const *in, long frames)
{
    // Only the last kHistoryFrames matter.
    const long skip = std::max(0L, frames - kHistoryFrames);
    for (long done = skip; done < frames;) {
        const long n = std::min(frames - done, kHistoryFrames - m_historyWrite);
        for (int c = 0; c < m_channels; ++c)
            std::copy_n(in[c] + done, n, m_history[static_cast<size_t>(c)] + m_historyWrite);
        m_historyWrite = (m_historyWrite + n) % kHistoryFrames;
        done += n;
    }
    m_historyFill = std::min(kHistoryFrames, m_historyFill + frames);
}

void DiracCore::feed(const float *const *in, long frames)
{
    if (!m_padded) {
        // The pad and the delay depend on the factors, so both are taken
        // with the factors of the first step after the reset.
        m_padded = true;
        Lane &lane = m_lanes[m_target];
        if (lane.used)
            lane.rb->reset();
        lane.used = lane.live = true;
        lane.align = 0;
        m_skipAtStart = static_cast<long>(lane.rb->getStartDelay());
        pad(lane);
    }
    // The engine's input buffers were sized for one block; a larger one still
    // goes in whole, in parts, at the cost of the engine's output growing.
    PF_ASSERT(frames <= kDiracMaxReadFrames, "feed: %ld frames exceed the %ld the instance was made for", frames,
              kDiracMaxReadFrames);
    if (frames <= 0)
        return;
    for (Lane &lane : m_lanes) {
        if (lane.live) {
            feedLane(lane, in, frames);
            drop(lane);
        }
    }
    remember(in, frames);
    m_expected += static_cast<double>(frames) * m_timeFactor;
}

void DiracCore::drop(Lane &lane)
{
    // Each lane drops through its own scratch, which it fills only after.
    auto &scratch = m_scratch[&lane == &m_lanes[Plain] ? Plain : Consistent];
    while (lane.align > 0) {
        const long n = std::min({lane.align, kScratchFrames, static_cast<long>(std::max(lane.rb->available(), 0))});
        if (n <= 0)
            return;
        lane.align -= static_cast<long>(lane.rb->retrieve(scratch.data(), static_cast<size_t>(n)));
    }
}

long DiracCore::laneAvailable(const Lane &lane) const
{
    const long ready = std::max(lane.rb->available(), 0);
    return lane.align >= 0 ? std::max(0L, ready - lane.align) : ready - lane.align;
}

long DiracCore::available() const
{
    const Lane &plain = m_lanes[Plain], &consistent = m_lanes[Consistent];
    if (plain.live && consistent.live)
        return std::min(laneAvailable(plain), laneAvailable(consistent));
    if (plain.live)
        return laneAvailable(plain);
    if (consistent.live)
        return laneAvailable(consistent);
    return 0;
}

void DiracCore::pull(Lane &lane, float *const *out, long frames)
{
    drop(lane);
    long done = 0;
    if (lane.align < 0) {
        const long zeros = std::min(-lane.align, frames);
        for (int c = 0; c < m_channels; ++c)
            std::fill_n(out[c], zeros, 0.0f);
        lane.align += zeros;
        done = zeros;
    }
    if (done < frames) {
        for (int c = 0; c < m_channels; ++c)
            m_outCursor[static_cast<size_t>(c)] = out[c] + done;
        done += static_cast<long>(lane.rb->retrieve(m_outCursor.data(), static_cast<size_t>(frames - done)));
    }
    PF_ASSERT(done == frames, "lane gave %ld of %ld frames", done, frames);
}

long DiracCore::retrieve(float *const *out, long frames)
{
    frames = std::min(frames, available());
    if (frames <= 0)
        return 0;
    Lane &plain = m_lanes[Plain], &consistent = m_lanes[Consistent];
    long done = 0;
    while (done < frames && plain.live && consistent.live) {
        // Both lanes make the same stream frames; mix them on the way out.
        const long n = std::min(frames - done, kScratchFrames);
        pull(plain, m_scratch[Plain].data(), n);
        pull(consistent, m_scratch[Consistent].data(), n);
        const double goal = m_target == Consistent ? 1.0 : 0.0;
        const double step = (goal > m_weight ? 1.0 : -1.0) / static_cast<double>(kFadeFrames);
        double weight = m_weight;
        for (long i = 0; i < n; ++i) {
            weight = step > 0 ? std::min(goal, weight + step) : std::max(goal, weight + step);
            const auto w = static_cast<float>(weight);
            for (int c = 0; c < m_channels; ++c) {
                const float a = m_scratch[Plain][static_cast<size_t>(c)][i];
                const float b = m_scratch[Consistent][static_cast<size_t>(c)][i];
                out[c][done + i] = a + w * (b - a);
            }
        }
        m_weight = weight;
        done += n;
        if (m_weight == goal) {
            // Handed over: the other lane rests until it is needed again.
            m_lanes[m_target == Consistent ? Plain : Consistent].live = false;
        }
    }
    if (done < frames) {
        for (int c = 0; c < m_channels; ++c)
            m_outCursor[static_cast<size_t>(c)] = out[c] + done;
        pull(m_lanes[m_target], m_outCursor.data(), frames - done);
        done = frames;
    }
    m_out += done;
    return done;
}

long DiracCore::startDelay() const
{
    return static_cast<long>(m_lanes[m_target].rb->getStartDelay());
}

long DiracCore::latencySkipFrames() const
{
    // A lane that takes over lines its output up with the stream, so the
    // delay taken at the reset holds until the next one.
    return m_padded ? m_skipAtStart : startDelay();
}

long DiracCore::flushFrames() const
{
    // Measured across engines and factors: the last real frame is out after
    // two pads (a full analysis window), the output delay taken back to the
    // input side, and 2048 frames more, which cover the engine's last hop.
    // Either lane may be carrying the stream by the time the flush ends.
    long frames = 0;
    for (const Lane &lane : m_lanes) {
        if (!lane.rb)
            continue;
        const double pad = static_cast<double>(lane.rb->getPreferredStartPad());
        const double delay = static_cast<double>(lane.rb->getStartDelay());
        frames = std::max(frames, static_cast<long>(std::ceil(2.0 * pad + delay / m_timeFactor)) + 2048);
    }
    return frames;
}

bool DiracCore::consistentLaneInUse() const
{
    return m_lanes[Consistent].live;
}

} // namespace pf::detail
