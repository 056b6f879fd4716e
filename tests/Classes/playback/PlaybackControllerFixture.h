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
#include <optional>

namespace playbacktest {

class RecordingController : public AudioPlaybackController {
public:
    QStringList calls;
    int selections = 0;
    // What the player reports, where a test stands in for it.
    std::optional<bool> playerPlaying;
    std::optional<int> playerStatusValue, playerExportStatusValue;

    bool playerIsPlaying() const override { return playerPlaying.value_or(AudioPlaybackController::playerIsPlaying()); }
    int playerStatus() const override { return playerStatusValue.value_or(AudioPlaybackController::playerStatus()); }
    int playerExportStatus() const override
    {
        return playerExportStatusValue.value_or(AudioPlaybackController::playerExportStatus());
    }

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
    void setupCurrentItemNowPlayingInfo() override { calls << QStringLiteral("nowPlaying(setup)"); }
    void mediaItemImportStatusChangedResetLastPlayedPosition(bool) override { calls << QStringLiteral("importStatus"); }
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

// A configuration as the library makes it: with its default parameter set.
inline std::shared_ptr<CVLConfigData> configurationWithDefaults(recordtest::Store &store)
{
    auto config = store.insert<CVLConfigData>();
    EXPECT_TRUE(config->setDefaultPlaybackParams(CVLPlaybackParams::createInContext(store.context)).ok());
    return config;
}

struct ControllerFixture {
    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config = configurationWithDefaults(store);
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
