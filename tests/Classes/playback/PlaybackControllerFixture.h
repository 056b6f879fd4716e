#pragma once
// A playback controller over the null audio device and a store of its own,
// torn down and released at the end of each test; a subclass that records the
// transport and selection calls the controller makes on itself.
#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLPlaybackParams.h"
#include "TestSupport.h"

#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

namespace playbacktest {

class RecordingController : public AudioPlaybackController {
public:
    QStringList calls;
    int selections = 0;

    void play() override { calls << QStringLiteral("play"); }
    void stop() override
    {
        calls << QStringLiteral("stop");
        setIsPlaying(false);
    }
    void pauseNoFade() override { calls << QStringLiteral("pauseNoFade"); }
    bool nextItemResetLastPlayedPosition(bool reset) override
    {
        calls << (reset ? QStringLiteral("next(1)") : QStringLiteral("next(0)"));
        return false;
    }
    void saveCurrentItemStateSaveLastPosition(bool, bool reset, bool) override
    {
        calls << (reset ? QStringLiteral("save(reset)") : QStringLiteral("save"));
    }
    void updateCurrentItemNowPlayingInfoIsPlaying(bool playing) override
    {
        calls << (playing ? QStringLiteral("nowPlaying(1)") : QStringLiteral("nowPlaying(0)"));
    }
    void updateCurrentItemNowPlayingInfoForTempoChange() override { calls << QStringLiteral("nowPlaying(tempo)"); }
    void checkSetPlaybackParams() override
    {
        ++selections;
        AudioPlaybackController::checkSetPlaybackParams();
    }

    static std::shared_ptr<RecordingController> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<RecordingController>();
        c->construct(config);
        return c;
    }
};

struct ControllerFixture {
    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config = store.insert<CVLConfigData>();
    std::shared_ptr<RecordingController> controller = RecordingController::make(config);

    ~ControllerFixture()
    {
        std::weak_ptr<AudioPlaybackController> weak = controller;
        controller->teardown();
        controller.reset();
        EXPECT_TRUE(weak.expired()) << "something still holds the controller after teardown";
    }

    std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
    // Runs the main queue until the configuration's queued writes have landed.
    void settle()
    {
        bool done = false;
        config->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    void setConfig(const QString &key, const QVariant &value)
    {
        config->cvlPerformBlockAndWait([&] { EXPECT_TRUE(config->setValueForKey(key, value).ok()) << qPrintable(key); });
    }
};

} // namespace playbacktest
