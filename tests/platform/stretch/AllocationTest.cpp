// Processing on the audio thread must not allocate. This binary counts every
// heap allocation made while a flag is up, by standing in for the allocator
// entry points and passing each call on to the C library's own. Sanitizer
// builds bring their own allocator, so there the check is skipped.
#include "Dirac.h"
#include "PitchCorrector.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>

#if !defined(PRACTYX_ASAN)

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void note()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void *malloc(size_t n)
{
    note();
    return __libc_malloc(n);
}
void *calloc(size_t count, size_t n)
{
    note();
    return __libc_calloc(count, n);
}
void *realloc(void *p, size_t n)
{
    note();
    return __libc_realloc(p, n);
}
void *memalign(size_t alignment, size_t n)
{
    note();
    return __libc_memalign(alignment, n);
}
void *aligned_alloc(size_t alignment, size_t n)
{
    note();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void **p, size_t alignment, size_t n)
{
    note();
    *p = __libc_memalign(alignment, n);
    return *p ? 0 : ENOMEM;
}
}

namespace {

using namespace stretchtest;

// Counts the allocations `work` makes.
template <typename Work> long allocationsDuring(Work &&work)
{
    g_allocations = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_allocations.load();
}

struct ToneSource {
    double frequency = 440.0;
    long phase = 0;
    void fill(float *const *channels, int count, long frames)
    {
        for (long i = 0; i < frames; ++i, ++phase) {
            const float v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * phase / kRate));
            for (int c = 0; c < count; ++c)
                channels[c][i] = v;
        }
    }
};

const pf::DiracEngine kEngines[] = {pf::DiracEngine::Faster, pf::DiracEngine::FinerShort, pf::DiracEngine::Finer};

} // namespace

// Tempo changes at any pitch factor, block after block, in both instance kinds.
TEST(StretchAllocation, StretchingAndTempoChangesAllocateNothing)
{
    for (auto engine : kEngines) {
        for (double pitch : {1.0, 1.1892, 0.5}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(engine) << " pitch " << pitch);
            ToneSource source;
            auto fx = pf::DiracFx::create(2, kRate, engine);
            EXPECT_TRUE(fx);
            if (!fx)
                continue;
            std::vector<float> inL(2048), inR(2048), outL(20480), outR(20480);
            float *in[2] = {inL.data(), inR.data()};
            float *out[2] = {outL.data(), outR.data()};
            auto block = [&](double t) {
                source.fill(in, 2, 2048);
                fx->process(in, out, 2048, 20480, t, pitch);
            };
            for (int k = 0; k < 8; ++k)
                block(1.0); // the engine settles in at its first factors
            EXPECT_EQ(allocationsDuring([&] {
                          for (int k = 0; k < 40; ++k)
                              block(k / 5 % 2 ? 0.4 : 3.3);
                      }),
                      0);

            ToneSource pulled;
            auto dirac = pf::Dirac::create(2, kRate, engine, [&](float *const *channels, long frames) {
                pulled.fill(channels, 2, frames);
                return frames;
            });
            EXPECT_TRUE(dirac);
            if (!dirac)
                continue;
            dirac->setPitchFactor(pitch);
            for (int k = 0; k < 8; ++k)
                dirac->process(out, 2048);
            // R2 at once at the fastest tempo and a deep pitch lies outside
            // what it serves without allocating, as do tempos below its quality's.
            const double fastest = pitch < 1.0 ? 0.4 : 0.25;
            const double slowest = engine == pf::DiracEngine::Faster ? pf::kDiracFasterMaxTimeFactor : 4.0;
            EXPECT_EQ(allocationsDuring([&] {
                          for (int k = 0; k < 40; ++k) {
                              dirac->setTimeFactor(k / 5 % 2 ? fastest : slowest);
                              dirac->process(out, 2048);
                          }
                      }),
                      0);
        }
    }
}

// The pitch leaving 1 and coming back moves the stream between the kit's two
// stretchers (a history replay and a crossfade): after the first such round
// trip, which may build the resampler's tables, no more allocations.
TEST(StretchAllocation, PitchCrossingOneAllocatesNothing)
{
    for (auto engine : kEngines) {
        SCOPED_TRACE(static_cast<int>(engine));
        ToneSource source;
        auto fx = pf::DiracFx::create(2, kRate, engine);
        ASSERT_TRUE(fx);
        std::vector<float> inL(2048), inR(2048), outL(20480), outR(20480);
        float *in[2] = {inL.data(), inR.data()};
        float *out[2] = {outL.data(), outR.data()};
        auto roundTrip = [&](double t) {
            for (double pitch : {1.0, 1.06, 1.0}) {
                for (int k = 0; k < 16; ++k) {
                    source.fill(in, 2, 2048);
                    fx->process(in, out, 2048, 20480, t, pitch);
                }
            }
        };
        roundTrip(1.25);
        EXPECT_EQ(allocationsDuring([&] {
                      roundTrip(1.25);
                      roundTrip(0.8);
                  }),
                  0);
    }
}

// Once the correction holds steady, correcting allocates nothing, whatever the
// block sizes and property changes that do not move the correction.
TEST(StretchAllocation, SteadyPitchCorrectionAllocatesNothing)
{
    auto corrector = pf::PitchCorrector::create(kRate);
    ASSERT_TRUE(corrector);
    ToneSource source{440.0 * std::pow(2.0, 25.0 / 1200.0)};
    std::vector<float> buffer(8192);
    float *channels[1] = {buffer.data()};
    auto run = [&](long frames) {
        source.fill(channels, 1, frames);
        corrector->process(buffer.data(), buffer.data(), frames);
    };
    for (int k = 0; k < 40; ++k)
        run(1024);
    EXPECT_EQ(allocationsDuring([&] {
                  for (long frames : {1L, 64L, 333L, 512L, 4448L, 8192L})
                      for (int k = 0; k < 10; ++k)
                          run(frames);
                  corrector->setProperties(100, 5, 300, 0.5f);
                  corrector->setKeyStatus(2, false);
                  for (int k = 0; k < 40; ++k)
                      run(1024);
              }),
              0);
}

#else

TEST(StretchAllocation, SkippedUnderSanitizers)
{
    GTEST_SKIP() << "the sanitizer's allocator cannot be counted here";
}

#endif
