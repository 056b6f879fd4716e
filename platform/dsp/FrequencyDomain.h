#pragma once
// A stereo short-time Fourier transform with overlap-add resynthesis:
// 8192-point frames every 2048 frames (overlap 4), 4096 bins per channel,
// bin k standing for k·rate/8192 Hz.
//
// One round: addInput() takes interleaved frames; while forward() answers
// true, work on the bins' magnitudes, inverse() writes the next 2048 output
// frames and advance() drops the oldest 2048 input frames. Each bin keeps its
// phase: only its magnitude is the caller's to change, so no phase is ever
// computed. Unmodified magnitudes give back the input: output frame s is
// input frame s, written once the input has run latency() frames further;
// the first latency() output frames after a reset are still fading in,
// unless the caller pads the start with addSilence() and drops as many
// output frames.
//
// Plans and buffers are made in the constructor (FFTW planning is serialised
// process-wide, as FFTW requires); the other calls allocate nothing, take no
// lock and may run on an audio thread. Not for use from two threads at once.
#include <cstdint>
#include <mutex>

namespace pf::dsp {

// FFTW's planner is not thread-safe: every plan made or destroyed in the
// process goes under this lock.
std::mutex &fftwPlannerLock();

class FrequencyDomain {
public:
    static constexpr uint32_t kSize = 8192;
    static constexpr uint32_t kHop = 2048;
    static constexpr uint32_t kBins = kSize / 2;
    // The largest block addInput() must always accept on top of a full window.
    static constexpr uint32_t kMaximumBlock = 4096;
    static constexpr uint32_t kInputCapacity = kSize + kMaximumBlock;

    FrequencyDomain();
    ~FrequencyDomain();
    FrequencyDomain(const FrequencyDomain &) = delete;
    FrequencyDomain &operator=(const FrequencyDomain &) = delete;

    static constexpr uint32_t latency() { return kSize - kHop; }
    // Whether FFTW could plan both transforms; the other calls need it.
    bool usable() const { return m_forwardPlan && m_inversePlan; }

    // Takes `frames` interleaved stereo frames; answers false and takes none
    // when they do not fit in the fixed input room.
    [[nodiscard]] bool addInput(const float *interleaved, uint32_t frames);
    // Takes `frames` frames of silence, as addInput() does.
    [[nodiscard]] bool addSilence(uint32_t frames);
    uint32_t bufferedFrames() const { return m_count; }

    // With a full window buffered: kBins magnitudes (never negative) per
    // channel of the oldest kSize frames, and true. Otherwise false, and the
    // arrays are left alone.
    [[nodiscard]] bool forward(float *magnitudeLeft, float *magnitudeRight);
    // Once after forward() answered true, before advance(): resynthesises that
    // frame with each bin's magnitude now as given (its phase as analysed; a
    // bin that had no energy stays silent), overlap-adds it and writes the
    // next kHop finished frames, interleaved stereo, to `out`.
    void inverse(const float *magnitudeLeft, const float *magnitudeRight, float *out);
    // The same as inverse() with the magnitudes forward() gave, without
    // transforming back: the windowed input is what the unchanged spectra
    // would give.
    void inverseUnchanged(float *out);
    // Drops the oldest kHop input frames (all there are, when fewer).
    void advance();
    // Forgets all input and overlap state.
    void reset();

private:
    void analyse(int channel, float *magnitude);
    void synthesise(int channel, const float *magnitude);
    void deliverHop(float *out);

    void *m_forwardPlan = nullptr;
    void *m_inversePlan = nullptr;
    // Input frames live at m_start … m_start + m_count of a buffer several
    // times the room, so that dropping a hop is an index step and the frames
    // move to the front only once every many hops.
    static constexpr uint32_t kInputStorage = 4 * kInputCapacity;
    float *m_input[2] = {};
    uint32_t m_start = 0;
    float *m_overlap[2] = {};           // kSize each: the output being summed
    float *m_frame = nullptr;           // kSize
    float *m_spectrum[2] = {};          // kBins + 1 complex values each, as analysed
    float *m_analysedMagnitude[2] = {}; // kBins each
    float *m_analysisWindow = nullptr;
    float *m_synthesisWindow = nullptr;
    // The product of both windows and the round trip's scale: what a frame
    // left unchanged contributes, sample by sample.
    float *m_unchangedWindow = nullptr;
    uint32_t m_count = 0;
    // forward() made a frame that has not gone back out yet.
    bool m_analysed = false;
    // The half-rate bin has no place in the kBins layout: it is kept from the
    // analysis and follows the top bin's change when resynthesised.
    float m_nyquist[2] = {};
    float m_topMagnitude[2] = {};
};

} // namespace pf::dsp
