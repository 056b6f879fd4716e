#pragma once
// Offline tempo and loudness of a whole song, fed in order chunk by chunk.
//
// The tempo comes from an onset-strength curve: the spectral flux (the summed
// rise of the magnitude spectrum, no phases) of the mono mix averaged over 4
// frames, every 512 frames. Its autocorrelation over the whole song gives the
// beat period: the shortest strong period found, refined over many multiples
// of it, then folded by octaves into the asked range (a 240 BPM pulse reads
// as 120, 40 as 80). Loudness is libebur128's integrated loudness of that
// same reduced mix, counted as both channels; the peak is the largest sample
// of either channel at the full rate.
//
// Memory stays bounded whatever the caller claims about the length: the onset
// curve covers at most the first kMaximumAnalysedSeconds of the song, and the
// reservation made from the announced duration is capped the same way.
#include <cmath>
#include <cstdint>
#include <memory>

namespace pf::dsp {

struct OfflineAnalysisResults {
    float bpm = 0;                        // 0 when no steady pulse was found
    float averageLoudnessDb = -HUGE_VALF; // integrated loudness (LUFS); -inf for silence
    float peakDb = -HUGE_VALF;            // sample peak of both channels in dBFS
};

class OfflineAnalyzer {
public:
    static constexpr double kMaximumAnalysedSeconds = 30.0 * 60.0;

    // durationSeconds only sizes the first reservation; the song may turn out
    // shorter or longer.
    OfflineAnalyzer(uint32_t sampleRate, double durationSeconds);
    ~OfflineAnalyzer();
    OfflineAnalyzer(const OfflineAnalyzer &) = delete;
    OfflineAnalyzer &operator=(const OfflineAnalyzer &) = delete;

    // Interleaved stereo float frames, in the song's order. totalLengthFrames
    // is informative only (-1: unknown).
    void process(const float *interleavedStereo, uint32_t frames, int64_t totalLengthFrames = -1);

    // The results of everything fed so far; the tempo folded into
    // [minimumBpm, maximumBpm] (maximumBpm >= 2 × minimumBpm).
    [[nodiscard]] OfflineAnalysisResults results(float minimumBpm = 60.0f, float maximumBpm = 200.0f) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Folds a tempo by octaves into [minimumBpm, maximumBpm]; 0 stays 0.
[[nodiscard]] float foldTempo(float bpm, float minimumBpm, float maximumBpm);

} // namespace pf::dsp
