// The pitch-correcting effect: what reaches its corrector (key list, key
// statuses, values, chunks), the channels it writes, what it does without an
// instance, and a render loop racing rate changes and resets.
#include "AllocationCounter.h"
#include "CVLFXAutoTune.h"
#include "CVLFXEffects.h"
#include "PitchCorrector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Everything the effect asked of the factory and of its correctors, in call order. One record is
// shared by all instances a test makes, so entries of a replaced instance stay in front of those
// of its successor until a test clears them.
struct Calls {
    std::vector<double> rates;
    std::vector<std::vector<float>> keyLists;
    std::vector<int> keysFromLowestOctave;
    std::vector<std::pair<int, bool>> keyStatuses;
    std::vector<std::array<float, 4>> properties;
    std::vector<long> chunks;
};

// Halves its input and records every call.
class RecordingKit final : public CVLFXPitchCorrectionKit {
public:
    // The record is borrowed, not owned: it belongs to the fixture and outlives each corrector, so
    // the calls can still be read after the effect has replaced an instance.
    explicit RecordingKit(Calls &calls) : m_calls(calls) {}
    // A fixed latency makes the chunk size predictable: the tests expect 2400 + 2048 = 4448
    // frames.
    long latencyFrames() const override { return 2400; }
    void setKeyList(const float *cents, int count, int keys) override
    {
        m_calls.keyLists.emplace_back(cents, cents + count);
        m_calls.keysFromLowestOctave.push_back(keys);
    }
    void setKeyStatus(int key, bool enabled) override { m_calls.keyStatuses.emplace_back(key, enabled); }
    void setProperties(float a, float c, float b, float m) override { m_calls.properties.push_back({a, c, b, m}); }
    void process(const float *in, float *out, long frames) override
    {
        m_calls.chunks.push_back(frames);
        // Halving is exact in binary floating point for these samples, which lets the tests
        // compare the output with == instead of a tolerance.
        for (long i = 0; i < frames; ++i)
            out[i] = 0.5f * in[i];
    }

private:
    Calls &m_calls;
};

// Puts a recording factory in place of the real one for each test. The factory is shared by the
// whole class, so TearDown must put the previous one back, or later tests would call into a
// fixture that is gone.
class AutoTune : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = CVLFXAutoTune::setKitFactory([this](double rate, double reference) {
            EXPECT_EQ(reference, 440.0);
            // The rate is recorded before the failure switch is looked at, so a refused attempt
            // counts in `rates` too. The switch is read at each call, which lets a test turn
            // failure on and off between instances.
            calls.rates.push_back(rate);
            return failMaking ? nullptr : std::make_unique<RecordingKit>(calls);
        });
    }
    void TearDown() override { CVLFXAutoTune::setKitFactory(m_previous); }
    std::shared_ptr<CVLFXAutoTune> make()
    {
        // The cast also passes a null effect through, so a failed setup reaches the test as a null
        // pointer.
        return std::dynamic_pointer_cast<CVLFXAutoTune>(CVLFXBase::createEffectOfType(CVLFXTypeAutoTune, 44100));
    }

    Calls calls;
    bool failMaking = false;

private:
    CVLFXAutoTune::KitFactory m_previous;
};

// Left k·0.001, right −1 on every frame.
std::vector<float> block(uint32_t frames)
{
    // Interleaved stereo, two floats a frame. The channels differ on purpose: a right channel that
    // was passed through or mixed in would show up against the ramp on the left.
    std::vector<float> v(2 * size_t(frames));
    for (uint32_t k = 0; k < frames; ++k) {
        v[2 * k] = 0.001f * float(k % 1000);
        v[2 * k + 1] = -1.0f;
    }
    return v;
}

TEST_F(AutoTune, SetupGivesTheCorrectorItsKeysAndValues)
{
    const auto fx = make();
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->baseType(), CVLFXBaseTypePitchCorrection);
    EXPECT_EQ(fx->name(), QStringLiteral("Auto Tune"));
    EXPECT_EQ(calls.rates, std::vector<double>{44100});
    ASSERT_EQ(calls.keyLists.size(), 1u);
    // Twelve keys, a semitone of 100 cents apart, covering one octave.
    EXPECT_EQ(calls.keyLists[0], (std::vector<float>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}));
    EXPECT_EQ(calls.keysFromLowestOctave, std::vector<int>{3});
    ASSERT_EQ(calls.keyStatuses.size(), 12u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(calls.keyStatuses[size_t(k)], (std::pair<int, bool>{k, true}));
    // The corrector takes cents where the interface shows semitones: the 10 and 100 here are the
    // 0.10 and 1.00 in the table below.
    EXPECT_EQ(calls.properties.back(), (std::array<float, 4>{100, 10, 100, 0.3f}));
    EXPECT_EQ(fx->bufferFrames(), 2400u + 2048u);

    struct Row {
        const char *name, *key, *unit;
        CVLFXParameterType type;
        double min, max, multiplier, increment;
        int precision;
        double initial;
    } rows[] = {
        {"Amount", "correctionAmountPercent", "%", CVLFXParameterTypeFloat, 0, 100, 1, 5, 0, 100},
        {"Threshold", "correctionCaptureCent", " semi", CVLFXParameterTypeFloat, 0, 0.99, 0.01, 0.1, 2, 0.10},
        {"Bypass Threshold", "correctionAutoBypassThreshold", " semi", CVLFXParameterTypeFloat, 0, 5, 0.01, 0.2, 2,
         1.00},
        {"Ambience Threshold", "correctionAmbienceThreshold", "", CVLFXParameterTypeFloat, -10, 10, 1, 0.1, 1, 0.3},
        {"Enable C / Do", "enableC", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable C♯ / Do sharp", "enableCsharp", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable D / Ré", "enableD", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable E♭ / Mi flat", "enableEflat", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable E / Mi", "enableE", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable F / Fa", "enableF", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable F♯ / Fa sharp", "enableFsharp", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable G / Sol", "enableG", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable G♯ / Sol sharp", "enableGsharp", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable A / La", "enableA", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable B♭ / Si flat", "enableBflat", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
        {"Enable B / Si", "enableB", "", CVLFXParameterTypeBool, 0, 1, 1, 1, 0, 1},
    };
    const auto ui = fx->uiParameters();
    // The table starts at the effect's third parameter, so row i is compared with ui[i + 2]. By
    // the same count ui[3] is the threshold, and the twelve note switches begin at ui[6].
    ASSERT_EQ(ui.size(), 2 + qsizetype(std::size(rows)));
    EXPECT_TRUE(fx->hiddenParameters().isEmpty());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        const auto &p = ui[qsizetype(i) + 2];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(p->name(), QString::fromUtf8(row.name));
        EXPECT_EQ(p->key(), QString::fromUtf8(row.key));
        EXPECT_EQ(p->unit(), QString::fromUtf8(row.unit));
        EXPECT_EQ(p->type(), row.type);
        EXPECT_EQ(p->info().range, (CVLFXRange{row.min, row.max}));
        EXPECT_EQ(p->info().multiplier, row.multiplier);
        EXPECT_EQ(p->info().increment, row.increment);
        EXPECT_EQ(p->info().precision, row.precision);
        // The values are held as floats, and 0.3f widened to double is not exactly 0.3, hence the
        // tolerance.
        EXPECT_NEAR(p->paramAsNumber(), row.initial, 1e-6);
    }
    EXPECT_TRUE(ui[4]->tooltip().contains(QStringLiteral("don’t sound too processed")));
}

TEST_F(AutoTune, LongBlocksRunInChunksAndTheCorrectedLeftFillsBothChannels)
{
    const auto fx = make();
    auto audio = block(10000);
    const auto original = audio;
    fxBaseProcess(fx.get(), audio.data(), 10000);
    EXPECT_EQ(audio, original) << "a disabled effect leaves the block alone";
    EXPECT_TRUE(calls.chunks.empty());

    fx->setEnabled(true);
    // Room for the chunk list is taken before watching starts. Otherwise the recorder's own
    // push_back would allocate inside the render call and be counted against the effect.
    calls.chunks.reserve(16);
    pftest::resetWatchedAllocations();
    pftest::watchAllocationsOnThisThread(true);
    fxBaseProcess(fx.get(), audio.data(), 10000);
    pftest::watchAllocationsOnThisThread(false);
    EXPECT_EQ(pftest::watchedAllocations(), 0) << "the render call allocates nothing";
    // 10000 frames split at 4448 leave 10000 - 2 * 4448 = 1104 for the last chunk, so a remainder
    // is processed at its own length and not padded.
    EXPECT_EQ(calls.chunks, (std::vector<long>{4448, 4448, 1104}));
    for (uint32_t k = 0; k < 10000; ++k) {
        ASSERT_EQ(audio[2 * k], 0.5f * original[2 * k]) << k;
        ASSERT_EQ(audio[2 * k + 1], audio[2 * k]) << "the right channel is dropped, frame " << k;
    }
}

TEST_F(AutoTune, OnlyChangedValuesReachTheCorrector)
{
    const auto fx = make();
    // Setup has already sent values to the corrector, so later checks count from here and not from
    // zero.
    const size_t made = calls.properties.size();
    fx->setCorrectionAmountPercent(100);
    fx->setCorrectionCaptureCent(10);
    EXPECT_EQ(calls.properties.size(), made) << "equal values do not reach the corrector";
    fx->setCorrectionAmountPercent(50);
    ASSERT_EQ(calls.properties.size(), made + 1);
    EXPECT_EQ(calls.properties.back(), (std::array<float, 4>{50, 10, 100, 0.3f}));
    // The interface's semitones become cents.
    fx->uiParameters()[3]->setParamValue(0.25);
    // The parameter's multiplier is 0.01, so 0.25 semitones become 0.25 / 0.01 = 25 cents. The
    // bypass threshold below goes the same way, from 2.0 to 200.
    EXPECT_FLOAT_EQ(fx->correctionCaptureCent(), 25);
    EXPECT_FLOAT_EQ(calls.properties.back()[1], 25);
    fx->uiParameters()[4]->setParamValue(2.0);
    EXPECT_FLOAT_EQ(calls.properties.back()[2], 200);
    // Not-a-number would never equal the stored value: refused, not echoed
    // between the effect and its parameter without end.
    const size_t before = calls.properties.size();
    fx->setCorrectionAmbienceThreshold(NAN);
    fx->uiParameters()[5]->setParamValue(std::numeric_limits<double>::quiet_NaN());
    fx->setCorrectionAmountPercent(INFINITY);
    // All three refused values, two not-a-numbers and one infinity, must leave the count where it
    // was; the getters then show that the stored values survived as well.
    EXPECT_EQ(calls.properties.size(), before);
    EXPECT_FLOAT_EQ(fx->correctionAmbienceThreshold(), 0.3f);
    EXPECT_FLOAT_EQ(fx->correctionAmountPercent(), 50);

    // Note flags: only a change of truth reaches the corrector.
    calls.keyStatuses.clear();
    // The key is already on and 2 counts as true, so the write succeeds but changes nothing that
    // the corrector should hear.
    EXPECT_TRUE(fx->setValueForKey(QStringLiteral("enableC"), 2).ok());
    EXPECT_TRUE(calls.keyStatuses.empty());
    EXPECT_TRUE(fx->setValueForKey(QStringLiteral("enableC"), false).ok());
    // Two leading parameters, four values and six notes come before it: 2 + 4 + 6 = 12, which is
    // key 6.
    fx->uiParameters()[12]->setParamValue(false); // F sharp
    fx->setEnableKey(11, false);
    fx->setEnableKey(11, false);
    // Three entries for five writes: the 2 for enableC and the repeated switch-off of key 11 leave
    // no trace.
    EXPECT_EQ(calls.keyStatuses, (std::vector<std::pair<int, bool>>{{0, false}, {6, false}, {11, false}}));
    EXPECT_FALSE(fx->enableKey(6));
    EXPECT_TRUE(fx->enableKey(7));

    // A new instance (a rate change) starts with the current keys and values.
    calls.keyStatuses.clear();
    fx->setSampleRate(48000);
    EXPECT_EQ(calls.rates.back(), 48000);
    // The list was emptied just before the rate change, so its first entries come from the new
    // instance. Key 0 was switched off earlier and must arrive switched off, while key 1 was never
    // touched.
    EXPECT_EQ(calls.keyStatuses[0], (std::pair<int, bool>{0, false}));
    EXPECT_EQ(calls.keyStatuses[1], (std::pair<int, bool>{1, true}));
    EXPECT_FLOAT_EQ(calls.properties.back()[0], 50);
}

TEST_F(AutoTune, ResetStartsAUsedInstanceOver)
{
    const auto fx = make();
    fx->reset();
    // The first entry is the instance made at setup; a second would mean that the reset had built
    // a corrector for nothing.
    EXPECT_EQ(calls.rates.size(), 1u) << "an instance that has processed nothing has nothing to flush";
    fx->setEnabled(true);
    auto audio = block(256);
    fxBaseProcess(fx.get(), audio.data(), 256);
    fx->reset();
    EXPECT_EQ(calls.rates.size(), 2u);
    EXPECT_EQ(calls.rates.back(), 44100);
    fx->reset();
    // The replacement has processed no audio yet, so a second reset in a row keeps it.
    EXPECT_EQ(calls.rates.size(), 2u);
}

TEST_F(AutoTune, WithoutAnInstanceTheBlockIsLeftAlone)
{
    failMaking = true;
    EXPECT_EQ(make(), nullptr) << "setup fails without an instance";
    failMaking = false;
    const auto fx = make();
    fx->setEnabled(true);
    failMaking = true;
    // The factory refuses the new rate, and the effect does not fall back on the instance made for
    // the old one: it is left with none and reports a chunk size of 0.
    fx->setSampleRate(48000);
    EXPECT_FALSE(fx->hasInstance());
    EXPECT_EQ(fx->bufferFrames(), 0u);
    auto audio = block(5000);
    const auto original = audio;
    // The count is compared before and after, so the check does not depend on what earlier steps
    // left in the record.
    const size_t chunks = calls.chunks.size();
    fxBaseProcess(fx.get(), audio.data(), 5000);
    EXPECT_EQ(audio, original);
    EXPECT_EQ(calls.chunks.size(), chunks);
    fx->setCorrectionAmountPercent(20);
    EXPECT_EQ(fx->correctionAmountPercent(), 20) << "values are kept for the next instance";
    // The factory still fails at this point, so the reset has to cope with having no instance and
    // must not claim one.
    fx->reset();
    EXPECT_FALSE(fx->hasInstance());
    failMaking = false;
    // Going back to another rate makes the effect try the factory again. The 20 set while there
    // was no corrector is then the first value of the new one's last properties.
    fx->setSampleRate(44100);
    EXPECT_TRUE(fx->hasInstance());
    EXPECT_FLOAT_EQ(calls.properties.back()[0], 20);
}

// The real corrector: its latency sets the chunk size.
TEST(AutoTuneCorrector, ChunksFollowTheCorrectorsLatency)
{
    // No fixture here, so the effect uses the factory in place by default. The expected size is
    // worked out from a second corrector made at the same rate, not from a fixed number.
    const auto fx = std::dynamic_pointer_cast<CVLFXAutoTune>(CVLFXBase::createEffectOfType(CVLFXTypeAutoTune, 44100));
    ASSERT_TRUE(fx);
    const auto corrector = pf::PitchCorrector::create(44100);
    ASSERT_TRUE(corrector);
    EXPECT_EQ(fx->bufferFrames(), uint32_t(corrector->latencyFrames()) + 2048);
}

// The render loop keeps running while another thread changes the rate,
// resets and sets values: every pass finds a whole instance.
TEST(AutoTuneCorrector, RenderLoopSurvivesRateChangesAndResets)
{
    const auto fx = std::dynamic_pointer_cast<CVLFXAutoTune>(CVLFXBase::createEffectOfType(CVLFXTypeAutoTune, 44100));
    ASSERT_TRUE(fx);
    fx->setEnabled(true);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::atomic<bool> finite{true};
    // The thread borrows the effect and the flags by reference, so it has to be joined before this
    // function's locals go. It uses atomics instead of gtest checks for its findings, and the main
    // thread judges them at the end.
    std::thread render([&] {
        std::vector<float> audio(2 * 512);
        uint64_t t = 0;
        while (!stop.load()) {
            // The frame counter runs on from block to block, so the sine has no jump at block
            // borders that would come from the test itself.
            for (uint32_t k = 0; k < 512; ++k, ++t)
                audio[2 * k] = audio[2 * k + 1] = float(0.3 * std::sin(0.05 * double(t)));
            fxBaseProcess(fx.get(), audio.data(), 512);
            for (float x : audio)
                if (!std::isfinite(x))
                    finite = false;
            ++passes;
        }
    });
    for (int round = 0; round < 8; ++round) {
        const int before = passes.load();
        // The pass under way when the counter was read may have begun before the last change.
        // Waiting for two more ensures that at least one whole pass began after it.
        while (passes.load() < before + 2)
            std::this_thread::yield();
        if (round % 2)
            fx->reset();
        else
            fx->setSampleRate(round % 4 ? 44100.0f : 48000.0f);
        fx->setCorrectionAmountPercent(float(10 * round));
        fx->setEnableKey(round, false);
    }
    stop = true;
    render.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(passes.load(), 16);
}

} // namespace
