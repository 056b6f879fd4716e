#pragma once
// A playback controller over the null audio device and a store of its own,
// torn down and released at the end of each test; a subclass that records the
// transport and selection calls the controller makes on itself.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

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

// A controller whose player is a stand-in: the test sets its status, fade
// status and time, and reads the commands the transport gave it.
class StandInPlayerController : public AudioPlaybackController {
public:
    QStringList commands;
    int status = 3, fadeStatus = 0;
    bool playing = false, delayIsLoopDelay = false;
    double time = 0, previousStart = 0;

    using AudioPlaybackController::LoopTrainerProgress;
    using AudioPlaybackController::PlayerCommand;
    // What the engine's trainer reports, where a test stands in for it.
    std::optional<LoopTrainerProgress> trainer;

    static std::shared_ptr<StandInPlayerController> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<StandInPlayerController>();
        c->construct(config);
        return c;
    }
    // The player's time notification, as the player posts it after a move.
    void heardAt(double seconds)
    {
        time = seconds;
        pf::NotificationCenter::defaultCenter().post(kCVLAudioPlayerCurrentTimeChangeNotification, nullptr,
                                                     {{"currentTime", seconds}, {"fromPlayer", true}});
    }

protected:
    void playerCommand(PlayerCommand command, double seconds) override
    {
        const QString value = QString::number(seconds);
        switch (command) {
        case PlayerCommand::Play: commands << "play"; playing = true; status = 4; previousStart = time; break;
        case PlayerCommand::Pause: commands << "pause"; playing = false; status = 5; break;
        case PlayerCommand::Stop: commands << "stop"; playing = false; status = 5; break;
        case PlayerCommand::FadeIn: commands << "fadeIn(" + value + ")"; playing = true; status = 4; break;
        case PlayerCommand::FadeOut: commands << "fadeOut(" + value + ")"; break;
        case PlayerCommand::Seek: commands << "seek(" + value + ")"; heardAt(seconds); break;
        case PlayerCommand::SeekAndStopScrubbing: commands << "moveTo(" + value + ")"; heardAt(seconds); break;
        case PlayerCommand::SetPreviousStartTime: commands << "repeatPoint(" + value + ")"; previousStart = seconds; break;
        }
    }
    int playerStatus() const override { return status; }
    int playerFadeStatus() const override { return fadeStatus; }
    bool playerIsPlaying() const override { return playing; }
    double playerCurrentTime() const override { return time; }
    double playerPreviousStartTime() const override { return previousStart; }
    bool playerDelayIsLoopDelay() const override { return delayIsLoopDelay; }
    LoopTrainerProgress loopTrainerProgress() const override
    {
        return trainer.value_or(AudioPlaybackController::loopTrainerProgress());
    }
};

// Time for the controller's timers that only moves when the test says so.
class ManualTimers {
public:
    struct Timer : PlaybackTimer {
        double due = 0, interval = 0;
        bool repeats = false, valid = true;
        std::function<void()> fire;
        void invalidate() override { valid = false; }
    };

    PlaybackTimerSource source()
    {
        return [this](double seconds, bool repeats, std::function<void()> fire) {
            auto timer = std::make_shared<Timer>();
            timer->due = m_now + seconds;
            timer->interval = seconds;
            timer->repeats = repeats;
            timer->fire = std::move(fire);
            m_timers.push_back(timer);
            return timer;
        };
    }
    // Fires, in time order, every timer that falls due within `seconds`.
    void advance(double seconds)
    {
        const double end = m_now + seconds + 1e-9;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (const auto &weak : m_timers)
                if (auto t = weak.lock(); t && t->valid && t->due <= end && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            m_now = next->due;
            if (next->repeats)
                next->due += next->interval;
            else
                next->valid = false;
            next->fire();
        }
        m_now = end;
    }
    // Timers that would still fire: made, not invalidated, still held by their owner.
    int pending() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto &weak) {
            auto t = weak.lock();
            return t && t->valid;
        }));
    }

private:
    double m_now = 0;
    std::vector<std::weak_ptr<Timer>> m_timers;
};

template <class Controller> struct BasicControllerFixture {
    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config = configurationWithDefaults(store);
    std::shared_ptr<Controller> controller = Controller::make(config);

    ~BasicControllerFixture()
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

using ControllerFixture = BasicControllerFixture<RecordingController>;

struct MarkSpec {
    double time;
    int type = 2;        // 1 loop, 2 position, 3 skip
    double loopTime = 0; // the loop end of a loop mark
};

// A playable song of `duration` seconds (its playback range the whole song,
// the loop too) with marks in time order, made the controller's current song.
template <class Fixture>
std::shared_ptr<CVLMediaItemLocalData> loadSong(Fixture &f, double duration, const QList<MarkSpec> &specs,
                                                QList<std::shared_ptr<CVLAudioMark>> *marks = nullptr,
                                                const std::function<void(CVLMediaItemLocalData &)> &configure = {})
{
    namespace Loop = CVLMediaItemLocalData_Loop;
    auto song = f.store.template insert<CVLMediaItemLocalData>();
    EXPECT_TRUE(song->setPlaybackParams(f.newSet()).ok());
    EXPECT_TRUE(song->setConfigData(f.config).ok());
    EXPECT_TRUE(song->setImportStatusNumber(7).ok()); // ready to play
    Loop::setPlaybackDuration(*song, duration);
    Loop::setPlaybackStartTime(*song, 0.0);
    Loop::setPlaybackEndTime(*song, duration);
    Loop::setLoopA(*song, 0.0, duration);
    for (const MarkSpec &spec : specs) {
        auto mark = CVLAudioMark::createInContext(f.store.context);
        mark->setTimeAsInterval(spec.time);
        mark->setType(spec.type);
        if (spec.type == 1)
            mark->setLoopTimeAsInterval(spec.loopTime);
        EXPECT_TRUE(mark->setMediaItemLocalData(song).ok());
        if (marks)
            marks->append(mark);
    }
    if (configure)
        configure(*song);
    f.controller->setCurrentItemLocalData(song, false);
    return song;
}

} // namespace playbacktest
