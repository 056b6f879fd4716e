/*
 * Checks the tempo, loudness and peak that OfflineAnalyzer reports for signals made in memory.
 * analyse() announces the length in seconds, feeds interleaved stereo chunk by chunk, then asks
 * for a tempo between 60 and 200 BPM. The songs come from drumsAndChords(), so their tempo is
 * known beforehand. The last test calls foldTempo() on bare numbers.
 */
#include "OfflineAnalyzer.h"
#include "SignalTools.h"
#include "TempoSongs.h"

#include <gtest/gtest.h>

using pf::dsp::OfflineAnalyzer;

namespace {

// Feeds a whole song in the chunks a decoder would deliver.
pf::dsp::OfflineAnalysisResults analyse(const std::vector<float> &stereo, uint32_t rate = 44100, uint32_t chunk = 23760)
{
    const uint32_t frames = uint32_t(stereo.size() / 2);
    OfflineAnalyzer analyzer(rate, double(frames) / rate);
    // The last chunk is cut to what is left: 882000 frames make 37 chunks of 23760 and one of
    // 2880.
    for (uint32_t at = 0; at < frames; at += chunk)
        analyzer.process(stereo.data() + 2 * size_t(at), std::min(chunk, frames - at), -1);
    return analyzer.results(60.0f, 200.0f);
}

} // namespace

TEST(OfflineAnalyzer, tempoOfGeneratedSongsWithinHalfAPercentFoldedIntoRange)
{
    struct Row {
        double played, expected;
    };
    const Row rows[] = {{60, 60},
                        {72.5, 72.5},
                        {90, 90},
                        {117, 117},
                        {120, 120},
                        {133.3, 133.3},
                        {150, 150},
                        {175, 175},
                        {199, 199},
                        // outside the range: read an octave in
                        {45, 90},
                        {52, 104},
                        {230, 115},
                        {250, 125},
                        {320, 160}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "played at " << row.played << " BPM");
        const auto results = analyse(pftest::drumsAndChords(row.played, 45.0));
        // The tolerance follows the expected tempo, not the played one: a song at 320 BPM must
        // read 160 within 0.8.
        EXPECT_NEAR(results.bpm, row.expected, row.expected * 0.005);
    }
}

TEST(OfflineAnalyzer, chunkSizeDoesNotChangeTheTempo)
{
    const auto song = pftest::drumsAndChords(128, 30.0);
    // 2^30 frames is more than the song's 1323000, so the whole song goes in with one call.
    const float whole = analyse(song, 44100, 1u << 30).bpm;
    for (uint32_t chunk : {1u, 255u, 4096u, 23760u}) {
        SCOPED_TRACE(chunk);
        EXPECT_FLOAT_EQ(analyse(song, 44100, chunk).bpm, whole);
    }
}

TEST(OfflineAnalyzer, noPulseInSilenceNoiseOrAFewSeconds)
{
    EXPECT_EQ(analyse(std::vector<float>(44100 * 2 * 20, 0.0f)).bpm, 0.0f);
    EXPECT_EQ(analyse(pftest::drumsAndChords(120, 2.0)).bpm, 0.0f);
    const auto silent = analyse(std::vector<float>(44100 * 2 * 20, 0.0f));
    // isinf() accepts both signs, so the second check pins it to minus infinity, the level of a
    // zero amplitude.
    EXPECT_TRUE(std::isinf(silent.averageLoudnessDb) && silent.averageLoudnessDb < 0);
    EXPECT_TRUE(std::isinf(silent.peakDb) && silent.peakDb < 0);
    // Nothing fed at all.
    OfflineAnalyzer empty(44100, 0);
    EXPECT_EQ(empty.results().bpm, 0.0f);
}

TEST(OfflineAnalyzer, loudnessAndPeakOfASine)
{
    // A 1 kHz sine on both channels reads at its peak level in LUFS (the
    // K-weighting's gain at 1 kHz makes up for the sine's 3 dB).
    const auto r = analyse(pftest::stereoSine(44100 * 10, 1000, 44100, 0.5f));
    EXPECT_NEAR(r.peakDb, -6.02f, 0.05f);
    EXPECT_NEAR(r.averageLoudnessDb, -6.0f, 0.3f);
}

TEST(OfflineAnalyzer, anAbsurdAnnouncedLengthIsHarmless)
{
    // The announced length is far from the 20 seconds fed; the tempo must come from the samples.
    OfflineAnalyzer analyzer(44100, 1e15);
    const auto song = pftest::drumsAndChords(100, 20.0);
    analyzer.process(song.data(), uint32_t(song.size() / 2), int64_t(1) << 60);
    EXPECT_NEAR(analyzer.results().bpm, 100.0f, 0.5f);
    OfflineAnalyzer nan(44100, std::nan(""));
    EXPECT_EQ(nan.results().bpm, 0.0f);
}

TEST(OfflineAnalyzer, foldTempo)
{
    struct Row {
        float in, out;
    };
    // Doubling or halving repeats until the value fits, both bounds included: 29 goes to 58, then
    // 116, and 401 goes to 200.5, then 100.25. Zero, negative and non-finite input gives 0.
    const Row rows[] = {{0, 0},
                        {-5, 0},
                        {60, 60},
                        {200, 200},
                        {30, 60},
                        {29, 116},
                        {400, 200},
                        {401, 100.25f},
                        {15, 60},
                        {std::numeric_limits<float>::infinity(), 0},
                        {std::nanf(""), 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_FLOAT_EQ(pf::dsp::foldTempo(row.in, 60, 200), row.out);
    }
}
