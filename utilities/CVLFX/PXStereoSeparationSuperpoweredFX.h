#pragma once
// The signal side of stereo separation: the song goes through the kit's
// stereo transform (8192 points, hop 2048); in every bin the left and right
// magnitudes place the bin at a stereo position between 0 (left only) and 1
// (right only). A window in position and frequency picks bins, and the
// processor either attenuates the picked bins (mute) or everything else
// (solo), then resynthesises. Meanwhile it fills a 31 × 31 histogram of
// energy by frequency band and position for the scope.
//
// Threads: process() runs on the render thread; the setters and
// requestReset() come from control threads, copyScopeData() from the one
// reader of the scope. Nothing takes a lock: each parameter is one relaxed
// atomic, read once per analysis frame, and the scope crosses as whole frames
// through a ring. Everything is allocated by the constructor; process()
// allocates nothing and never waits.
#include "FrequencyDomain.h"
#include "PXScopeRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PXStereoSeparationSuperpoweredFX {
public:
    static constexpr uint32_t kNumFreqBins = 31;
    static constexpr uint32_t kNumPanBins = 31;
    static constexpr uint32_t kScopeCells = kNumFreqBins * kNumPanBins;
    static constexpr uint32_t kBins = pf::dsp::FrequencyDomain::kBins;
    static constexpr uint32_t kHopFrames = pf::dsp::FrequencyDomain::kHop;
    // Bins from here up (80 % of the half rate) are removed while enabled.
    static constexpr uint32_t kFirstRemovedBin = 3277;
    static constexpr uint32_t kOutputCapacity = 100 * kHopFrames;
    static constexpr uint32_t kOutputFrames = kOutputCapacity + 16;
    // Input the transform takes before the first block can be delivered: a
    // caller that feeds N frames a call gets a full block within
    // ceil(primingFrames / N) + 1 calls after creation or a reset. The first
    // frame delivered is the first frame given, at its full level.
    static constexpr uint32_t kPrimingFrames = pf::dsp::FrequencyDomain::kSize;

    // Defaults of the parameters; a value that is not finite counts as these.
    static constexpr float kDefaultAttenuation = 1.0f;
    static constexpr float kDefaultPanCenter = 0.5f;
    static constexpr float kDefaultPanWidth = 0.4f;
    static constexpr float kDefaultLowFreq = 0.0f;
    static constexpr float kDefaultHighFreq = 20000.0f;

    // `sampleRate` in whole hertz (0 counts as 44100).
    explicit PXStereoSeparationSuperpoweredFX(uint32_t sampleRate);
    ~PXStereoSeparationSuperpoweredFX();
    PXStereoSeparationSuperpoweredFX(const PXStereoSeparationSuperpoweredFX &) = delete;
    PXStereoSeparationSuperpoweredFX &operator=(const PXStereoSeparationSuperpoweredFX &) = delete;

    // `frames` interleaved stereo frames in, the same number out (`input` may
    // be `output`). True when they are processed output; false while fewer
    // were ready, and `output` then holds silence.
    bool process(const float *input, float *output, uint32_t frames);
    // Render thread: frames taken in since the last reset and not yet given back.
    uint32_t heldFrames() const { return m_heldFrames; }

    void setEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void setMute(bool mute) { m_mute.store(mute, std::memory_order_relaxed); }
    bool getMute() const { return m_mute.load(std::memory_order_relaxed); }
    void setAttenuation(float value) { store(m_attenuation, value, kDefaultAttenuation); }
    float getAttenuation() const { return m_attenuation.load(std::memory_order_relaxed); }
    void setPanCenter(float value) { store(m_panCenter, value, kDefaultPanCenter); }
    float getPanCenter() const { return m_panCenter.load(std::memory_order_relaxed); }
    void setPanWidth(float value) { store(m_panWidth, value, kDefaultPanWidth); }
    float getPanWidth() const { return m_panWidth.load(std::memory_order_relaxed); }
    void setLowFreq(float value) { store(m_lowFreq, value, kDefaultLowFreq); }
    float getLowFreq() const { return m_lowFreq.load(std::memory_order_relaxed); }
    void setHighFreq(float value) { store(m_highFreq, value, kDefaultHighFreq); }
    float getHighFreq() const { return m_highFreq.load(std::memory_order_relaxed); }
    // Moves the window's frequency edges; the band table keeps the rate it was
    // built for. 0 is ignored.
    void setSampleRate(uint32_t rate);
    uint32_t sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }

    // The next process() starts over: transform and output queue emptied,
    // so it primes again; parameters, band table and histogram stay.
    void requestReset() { m_resetRequested.store(true, std::memory_order_release); }

    static constexpr uint32_t getNumFreqBins() { return kNumFreqBins; }
    static constexpr uint32_t getNumPanBins() { return kNumPanBins; }
    // The newest histogram the render thread handed over, kScopeCells
    // floats, row by band: cell = band × kNumPanBins + position column. One
    // reader only: a call takes what was handed over since the last one (the
    // last frame again when nothing new came). The render thread hands over a
    // frame per delivered block while the reader keeps up, and skips frames
    // while four wait.
    void copyScopeData(float *destination);
    // The band of a spectral bin (the table built at construction).
    uint32_t bandOfBin(uint32_t bin) const { return bin < kBins ? m_binToBand[bin] : 0; }
    // Whether the transform could be made here; without it audio passes unchanged.
    bool usable() const { return m_frequencyDomain.usable(); }

private:
    static void store(std::atomic<float> &field, float value, float fallback);
    void resetNow();
    // Answers whether it changed any bin.
    [[nodiscard]] bool workOnBins();
    void queueHop(bool changed);

    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_mute{true};
    std::atomic<float> m_attenuation{kDefaultAttenuation};
    std::atomic<float> m_panCenter{kDefaultPanCenter};
    std::atomic<float> m_panWidth{kDefaultPanWidth};
    std::atomic<float> m_lowFreq{kDefaultLowFreq};
    std::atomic<float> m_highFreq{kDefaultHighFreq};
    std::atomic<uint32_t> m_sampleRate;
    std::atomic<bool> m_resetRequested{false};
    bool m_collectScope = true;

    std::array<uint32_t, kBins> m_binToBand{};
    pf::dsp::FrequencyDomain m_frequencyDomain;
    std::vector<float> m_magnitudeLeft, m_magnitudeRight;
    std::vector<float> m_position; // of each bin in the frame being worked on
    std::vector<float> m_outputQueue;
    uint32_t m_outputReadIndex = 0;
    uint32_t m_outputWriteIndex = 0;
    // Hops made of the silence before the first input: not delivered.
    uint32_t m_leadInFramesLeft = 0;
    uint32_t m_heldFrames = 0;
    std::array<float, kScopeCells> m_scopeAccumulator{};
    std::array<std::array<float, kScopeCells>, 4> m_partialScope{};
    PXScopeRing m_scopeRing{kScopeCells};
    // The reader's side: the newest frame it took out of the ring.
    std::array<float, kScopeCells> m_scopeLatest{};
};
