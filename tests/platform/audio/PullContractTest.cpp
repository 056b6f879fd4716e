// Pulling a bus a unit does not have is the caller's fault: the contract check
// reports it with the numbers and the pull fails instead of reading past the
// unit's buses.
#include "AudioUnit.h"
#include "StereoBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

// A pass-through effect that pulls whichever input it is told to.
class PullingUnit : public AudioUnit {
public:
    // One input and one output, so bus 0 is the only valid number on either side.
    PullingUnit() : AudioUnit({ComponentType::Effect, 0x70756c6c, kSystemManufacturer}, 1, 1) {}
    uint32_t pullBus = 0;
    // Chooses between the two pull functions, as each has its own range check and message.
    bool intoCallerBuffers = false;

protected:
    // Reached through render(). The status of the pull is returned unchanged, so a refused pull
    // becomes the result of the whole render.
    AudioStatus renderBus(AudioRenderFlags *flags, const AudioTimeStamp *timeStamp, uint32_t, uint32_t frames,
                          AudioBufferList *data) override
    {
        if (intoCallerBuffers)
            return pullInputInto(pullBus, flags, timeStamp, frames, data);
        // The pulled samples are dropped and the caller's buffers stay untouched on this path;
        // only the status matters to the tests.
        AudioBufferList *in = nullptr;
        return pullInput(pullBus, flags, timeStamp, frames, in);
    }
};

// Input callback that needs no state, which is why it is registered with a null ref.
AudioStatus silence(void *, AudioRenderFlags *, const AudioTimeStamp *, uint32_t, uint32_t frames,
                    AudioBufferList *data)
{
    for (uint32_t c = 0; c < data->count; ++c)
        std::fill_n(static_cast<float *>(data->buffers[c].data), frames, 0.0f);
    return AudioError::None;
}

struct PullCase {
    const char *name;
    // Bus passed to render(), while pullBus below is the input the unit then asks for. A case puts
    // one of them out of range and leaves the other at 0.
    uint32_t outputBus;
    uint32_t pullBus;
    bool intoCallerBuffers;
    // Matched as part of the reported line, so text around it does not matter.
    const char *message;
};

TEST(AudioPullContract, ElementsOutOfRangeAreReportedAndRefused)
{
    const PullCase cases[] = {
        {"render of a missing output", 2, 0, false, "render: output 2 out of range for 1 outputs"},
        {"pull of a missing input", 0, 3, false, "pullInput: input 3 out of range for 1 inputs"},
        {"pull into the caller's buffers", 0, 4, true, "pullInputInto: input 4 out of range for 1 inputs"},
    };
    for (const PullCase &c : cases) {
        SCOPED_TRACE(c.name);
        PullingUnit unit;
        const RenderCallbackInfo callback{&silence, nullptr};
        // Input 0 gets a working source, so a failure can only come from the bus number.
        EXPECT_EQ(unit.setProperty(UnitProperty::SetRenderCallback, Scope::Input, 0, &callback, sizeof callback),
                  AudioError::None);
        EXPECT_EQ(unit.initialize(), AudioError::None);
        unit.pullBus = c.pullBus;
        unit.intoCallerBuffers = c.intoCallerBuffers;

        // With a recorder in place the failed check is noted and the render returns, even in debug
        // builds, where the death test below shows it stopping the process.
        pftest::AssertRecorder recorder;
        pftest::Stereo s(64);
        EXPECT_EQ(unit.render(nullptr, nullptr, c.outputBus, 64, &s.list), AudioError::InvalidElement);
        const QStringList lines = recorder.lines();
        // Exactly one line: the render that passes the failed pull's status on must not report it
        // a second time.
        EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        // The test for an empty list guards the index, since a failed EXPECT above does not end
        // the test.
        EXPECT_TRUE(!lines.isEmpty() && lines[0].contains(QString::fromUtf8(c.message)))
            << lines.join('\n').toStdString();
    }
}

// The counterpart of the test above: the same unit pulls its valid input by both routes, and the
// check must stay quiet.
TEST(AudioPullContract, PullsInRangeReportNothing)
{
    PullingUnit unit;
    const RenderCallbackInfo callback{&silence, nullptr};
    ASSERT_EQ(unit.setProperty(UnitProperty::SetRenderCallback, Scope::Input, 0, &callback, sizeof callback),
              AudioError::None);
    ASSERT_EQ(unit.initialize(), AudioError::None);
    pftest::AssertRecorder recorder;
    pftest::Stereo s(64);
    EXPECT_EQ(unit.render(nullptr, nullptr, 0, 64, &s.list), AudioError::None);
    unit.intoCallerBuffers = true;
    EXPECT_EQ(unit.render(nullptr, nullptr, 0, 64, &s.list), AudioError::None);
    EXPECT_TRUE(recorder.lines().isEmpty()) << recorder.lines().join('\n').toStdString();
}

#ifndef NDEBUG
// Built only without NDEBUG, since release builds carry on after the report.
TEST(AudioPullContractDeathTest, DebugBuildsStopAtAMissingInput)
{
    // This style runs the test binary afresh for the child process instead of continuing from a
    // bare fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PullingUnit unit;
    ASSERT_EQ(unit.initialize(), AudioError::None);
    // No callback is set on this unit; the range check has to fire before the input's source plays
    // a part.
    unit.pullBus = 9;
    pftest::Stereo s(64);
    // The render never returns: the check stops it first.
    EXPECT_DEATH((void)unit.render(nullptr, nullptr, 0, 64, &s.list), "pullInput: input 9 out of range for 1 inputs");
}
#endif

} // namespace
