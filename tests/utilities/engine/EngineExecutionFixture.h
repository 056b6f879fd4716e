#pragma once
// The engine driven directly, with a stand-in for the player that records
// what the input side asks of it.
#include "CVLAudioPlaybackEngine.h"
#include "CVLEnginePlaybackController.h"
#include "CVLPlaybackParams.h"
#include "EngineMarkFixture.h"

#include <QStringList>
#include <cmath>
#include <mutex>

namespace enginetest {

constexpr double kRate = 44100.0;

inline int64_t frameAt(double seconds)
{
    return int64_t(std::llround(seconds * kRate));
}

class RecordingPlayer : public CVLAudioPlaybackEnginePlayer {
public:
    void engineInsertDelay(double seconds, bool forLoop) override
    {
        record(QStringLiteral("delay %1 %2").arg(seconds).arg(forLoop ? "loop" : "mark"));
    }
    void engineInsertStop() override { record(QStringLiteral("stop")); }
    void engineInsertLoopOnceEnd() override { record(QStringLiteral("loopOnceEnd")); }
    void engineInsertEndOfFile() override { record(QStringLiteral("end")); }
    void engineInsertOutputAction(uint64_t action) override
    {
        std::lock_guard lock(m_mutex);
        outputs.push_back(action);
    }
    void engineSeekToFrame(int64_t frame) override { record(QStringLiteral("seek %1").arg(frame)); }
    void engineAbortLoopOnceEnd() override { record(QStringLiteral("abort")); }
    int playingMode() const override { return mode; }
    int64_t playbackProcessFileFrame() const override { return processFrame; }
    int64_t currentFrame() const override { return heardFrame; }
    double framesPerSecond() const override { return kRate; }

    // The segment requests so far, emptied.
    QStringList take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(calls, {});
    }
    std::vector<uint64_t> takeOutputs()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(outputs, {});
    }
    // Empties both when what came before is not the test's concern.
    void forget() { (void)take(); }
    void forgetOutputs() { (void)takeOutputs(); }

    int mode = 1;
    int64_t processFrame = 0;
    int64_t heardFrame = 0;
    QStringList calls;
    std::vector<uint64_t> outputs;

private:
    void record(const QString &call)
    {
        std::lock_guard lock(m_mutex);
        calls << call;
    }
    std::mutex m_mutex;
};

struct ExecutionFixture : StoredMarks {
    using Engine = CVLAudioPlaybackEngine;
    Engine::Ref engine = Engine::create();
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();

    ExecutionFixture(double end = 10.0)
    {
        engine->setEnginePlayer(player);
        setRange(-1, end, 10.0);
        // The new range asked for a rebuild: made now, so that no timer is left pending.
        engine->updateNow();
        player->forget();
        player->forgetOutputs();
    }
    ~ExecutionFixture() { engine->setEnginePlayer(nullptr); }

    CVLAudioPlaybackMark::Ref add(const CVLAudioMarkRef &stored) { return engine->addMarkForAudioMark(stored); }
    void setRange(double start, double end, double duration)
    {
        engine->location(Engine::kPlaybackStart)->setTime(start);
        engine->location(Engine::kPlaybackEnd)->setTime(end);
        engine->location(Engine::kPlaybackDuration)->setTime(duration);
    }
    void setLoop(double start, double end)
    {
        engine->location(Engine::kLoopStart)->setTime(start);
        engine->location(Engine::kLoopEnd)->setTime(end);
        EXPECT_TRUE(engine->doSetLoopEnabled(true));
    }
    // Hands the timeline and the loop settings to the input side.
    void handOver()
    {
        std::unique_lock lock(engine->updateLock());
        engine->setupPlaybackStartAction();
        engine->setupPlaybackEndAction();
        engine->updateAudioParametersForActionListChange(lock);
        player->forget();
        player->forgetOutputs();
    }
    int64_t at(double seconds, bool user = false)
    {
        return engine->inputExecuteActionsAtFrame(frameAt(seconds), player->mode, user);
    }
    int64_t atFrame(int64_t frame, bool user = false)
    {
        return engine->inputExecuteActionsAtFrame(frame, player->mode, user);
    }
    // The same where the frame the input side goes on from does not matter.
    void runTo(double seconds, bool user = false) { (void)at(seconds, user); }
    void runToFrame(int64_t frame, bool user = false) { (void)atFrame(frame, user); }
    // Hears every output action queued so far, in order.
    void hearAll()
    {
        for (uint64_t number : player->takeOutputs())
            engine->outputExecuteAction(number);
    }
    // A controller whose tempo and pitch sets live in the fixture's store.
    std::shared_ptr<CVLEnginePlaybackController> bindController()
    {
        auto controller = std::make_shared<CVLEnginePlaybackController>();
        controller->setTempoPlaybackParams(CVLPlaybackParams::createInContext(store.context));
        controller->setPitchPlaybackParams(CVLPlaybackParams::createInContext(store.context));
        controller->setMediaGainPlaybackParams(CVLPlaybackParams::createInContext(store.context));
        controller->setMediaPanPlaybackParams(CVLPlaybackParams::createInContext(store.context));
        engine->setPlaybackController(controller);
        return controller;
    }
};

} // namespace enginetest
