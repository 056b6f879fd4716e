#pragma once
// A playback controller over the null audio device and a store of its own,
// torn down and released at the end of each test; a subclass that records the
// transport and selection calls the controller makes on itself.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLIMediaItem.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace playbacktest {

// The base of the tests' controllers. A test's "playing" is not the
// player's: the silence that keeps the player's graph running (and reporting
// its own position) reaches the player only where a test asks for it.
class TestController : public AudioPlaybackController {
public:
    bool silenceReachesPlayer = false;
    void setupSilenceMode() override
    {
        if (silenceReachesPlayer)
            AudioPlaybackController::setupSilenceMode();
    }
};

class RecordingController : public TestController {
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
    // With `publishNowPlaying` the now-playing operations run too.
    bool publishNowPlaying = false;
    void updateCurrentItemNowPlayingInfoIsPlaying(bool playing) override
    {
        calls << (playing ? QStringLiteral("nowPlaying(1)") : QStringLiteral("nowPlaying(0)"));
        if (publishNowPlaying)
            AudioPlaybackController::updateCurrentItemNowPlayingInfoIsPlaying(playing);
    }
    void updateCurrentItemNowPlayingInfoForTempoChange() override
    {
        calls << QStringLiteral("nowPlaying(tempo)");
        if (publishNowPlaying)
            AudioPlaybackController::updateCurrentItemNowPlayingInfoForTempoChange();
    }
    void setupCurrentItemNowPlayingInfo() override
    {
        calls << QStringLiteral("nowPlaying(setup)");
        if (publishNowPlaying)
            AudioPlaybackController::setupCurrentItemNowPlayingInfo();
    }
    // Recorded; with `reactToImportStatus` the controller's own reaction runs too.
    bool reactToImportStatus = false;
    void mediaItemImportStatusChangedResetLastPlayedPosition(bool reset) override
    {
        calls << QStringLiteral("importStatus");
        if (reactToImportStatus)
            AudioPlaybackController::mediaItemImportStatusChangedResetLastPlayedPosition(reset);
    }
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
class StandInPlayerController : public TestController {
public:
    QStringList commands;
    int status = 3, fadeStatus = 0;
    bool playing = false, delayIsLoopDelay = false;
    double time = 0, previousStart = 0;

    using AudioPlaybackController::LoopTrainerProgress;
    using AudioPlaybackController::PlayerCommand;
    // What the engine's trainer reports, where a test stands in for it.
    std::optional<LoopTrainerProgress> trainer;
    // The library that adds and deletes marks: none unless a test gives one.
    std::shared_ptr<CVLMediaController> library;
    std::shared_ptr<CVLMediaController> cvlMediaController() const override { return library; }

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
        case PlayerCommand::Play:
            commands << "play";
            playing = true;
            status = 4;
            previousStart = time;
            break;
        case PlayerCommand::Pause:
            commands << "pause";
            playing = false;
            status = 5;
            break;
        case PlayerCommand::Stop:
            commands << "stop";
            playing = false;
            status = 5;
            break;
        case PlayerCommand::FadeIn:
            commands << "fadeIn(" + value + ")";
            playing = true;
            status = 4;
            break;
        case PlayerCommand::FadeOut:
            commands << "fadeOut(" + value + ")";
            break;
        case PlayerCommand::Seek:
            commands << "seek(" + value + ")";
            heardAt(seconds);
            break;
        case PlayerCommand::SeekAndStopScrubbing:
            commands << "moveTo(" + value + ")";
            heardAt(seconds);
            break;
        case PlayerCommand::SetPreviousStartTime:
            commands << "repeatPoint(" + value + ")";
            previousStart = seconds;
            break;
        }
    }
    int playerStatus() const override { return status; }
    int playerFadeStatus() const override { return fadeStatus; }
    bool playerIsPlaying() const override { return playing; }
    double playerCurrentTime() const override { return time; }
    double playerPreviousStartTime() const override { return previousStart; }
    bool playerDelayIsLoopDelay() const override { return delayIsLoopDelay; }
    // The stand-in opens no files: the import-status reaction stays out of the transport's tests.
    void mediaItemImportStatusChangedResetLastPlayedPosition(bool) override {}
    LoopTrainerProgress loopTrainerProgress() const override
    {
        return trainer.value_or(AudioPlaybackController::loopTrainerProgress());
    }
};

// What a song loader over the library's own store needs: the store, the
// configuration and the controller under test, with fresh change sets.
struct LibraryWorld {
    struct Store {
        std::shared_ptr<pf::ManagedObjectContext> context;
        template <class T> std::shared_ptr<T> insert()
        {
            return std::dynamic_pointer_cast<T>(context->insertNewObjectForEntityForName(T::kEntityName));
        }
    } store;
    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<StandInPlayerController> controller;
    std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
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
        config->cvlPerformBlockAndWait(
            [&] { EXPECT_TRUE(config->setValueForKey(key, value).ok()) << qPrintable(key); });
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
    song->setImportStatusNumber(7); // ready to play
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

// A music-library item as the library's matching hands it out: an ID and the
// values a test gives it, nothing else.
struct StubLibraryItem : CVLIMediaItem {
    quint64 id = 0;
    bool cloud = false;
    QVariant trackNumber, trackCount;
    QString composerText, genreText;

    quint64 persistentID() const override { return id; }
    QVariant cvlPersistentIDAsNumber() const override { return id; }
    QString title() const override { return {}; }
    QString cvlTitleAsString() const override { return {}; }
    QString artist() const override { return {}; }
    QString cvlArtistAsString() const override { return {}; }
    QString cvlAlbumAsString() const override { return {}; }
    double cvlPlaybackDurationAsInterval() const override { return 0; }
    int cvlBpmValueAsInt() const override { return 0; }
    bool cvlIsCloudItem() const override { return cloud; }
    QUrl assetURL() const override { return {}; }
    QUrl cvlAssetURLAsURL() const override { return {}; }
    QVariant valueForProperty(const QString &) const override { return {}; }
    QVariant cvlTrackNumberAsNumber() const override { return trackNumber; }
    QVariant cvlTrackCountAsNumber() const override { return trackCount; }
    QString composer() const override { return composerText; }
    QString genre() const override { return genreText; }
};

// A controller with a play queue over songs of its own store: the library,
// the import, the analyzer and the player's opening are fakes that record.
struct QueueFixture : ControllerFixture {
    QHash<qint64, std::shared_ptr<CVLMediaItemLocalData>> songs;
    QStringList events; // "import 3", "analyze 3", "prompt 3", "open <file>", "close"
    QStringList supportLines;
    int openResult = 0;
    std::shared_ptr<CVLIMediaItem> libraryItem;
    std::optional<QList<std::shared_ptr<CVLMediaItemLocalData>>> moving;
    std::shared_ptr<CVLMediaPlaylist> allTunes;
    ManualTimers timers;
    int lookupsUnderLock = 0;
    QString waveformFile;                  // where a song's waveform is read from,
    QHash<QString, QString> waveformFiles; // unless its audio file's name is listed here
    std::shared_ptr<pf::DispatchQueue> waveformReads = pf::DispatchQueue::create(QStringLiteral("waveform reads"));

    QueueFixture()
    {
        AudioPlaybackController::QueueServices s;
        s.songForPersistentID = [this](const QVariant &pid) {
            if (controller->playbackItemsLockHeldByCurrentThread())
                ++lookupsUnderLock;
            return songs.value(pid.toLongLong());
        };
        s.importSong = [this](const auto &song) { events << QStringLiteral("import %1").arg(idOf(song)); };
        s.analyzeSong = [this](const auto &song) { events << QStringLiteral("analyze %1").arg(idOf(song)); };
        s.promptToReplace = [this](const auto &song) { events << QStringLiteral("prompt %1").arg(idOf(song)); };
        s.matchLibraryItem = [this](const auto &) { return libraryItem; };
        s.openInPlayer = [this](const QUrl &url, const QUrl &) {
            events << (url.isEmpty() ? QStringLiteral("close") : QStringLiteral("open ") + url.fileName());
            return url.isEmpty() ? 0 : openResult;
        };
        s.allTunes = [this] { return allTunes; };
        s.objectsMovingInContainer = [this](const auto &) { return moving; };
        s.appendSupportText = [this](const QString &line) { supportLines << line; };
        s.waveformFileForAudioPath = [this](const QString &path) {
            return waveformFiles.value(QUrl::fromLocalFile(path).fileName(), waveformFile);
        };
        s.waveformQueue = waveformReads;
        controller->setQueueServices(std::move(s));
        controller->setTimerSource(timers.source());
        controller->reactToImportStatus = true;
    }
    // A read still running would call back into this fixture and its store
    // after they are gone; its song reads go through the main thread, so the
    // wait keeps the main queue turning.
    ~QueueFixture()
    {
        bool done = false;
        waveformReads->async([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }

    static qint64 idOf(const std::shared_ptr<CVLMediaItemLocalData> &song)
    {
        return song ? song->persistentID().toLongLong() : -1;
    }
    // A song with that ID and status; with a cached audio file name unless `cached` is empty.
    std::shared_ptr<CVLMediaItemLocalData> song(qint64 id, int status = 7,
                                                const QString &cached = QStringLiteral("auto"))
    {
        auto s = store.insert<CVLMediaItemLocalData>();
        // A song outside a configuration reads as uninitialised.
        EXPECT_TRUE(s->setConfigData(config).ok());
        EXPECT_OK(s->setPrimitiveValueForKey(QStringLiteral("persistentID"), id));
        EXPECT_OK(s->setPrimitiveValueForKey(QStringLiteral("importStatusNumber"), status));
        EXPECT_OK(s->setPrimitiveValueForKey(QStringLiteral("title"), QStringLiteral("Song %1").arg(id)));
        EXPECT_OK(s->setPrimitiveValueForKey(QStringLiteral("playbackDuration"), 120.0));
        if (!cached.isEmpty()) {
            EXPECT_OK(s->setPrimitiveValueForKey(QStringLiteral("cachedAudioDataURL"),
                                                 QStringLiteral("/tmp/practyx-queue-test/%1.m4a")
                                                     .arg(cached == u"auto" ? QString::number(id) : cached)));
        }
        songs.insert(id, s);
        return s;
    }
    QVariantList ids(std::initializer_list<qint64> list)
    {
        QVariantList out;
        for (qint64 id : list) {
            if (!songs.contains(id))
                song(id);
            out << id;
        }
        return out;
    }
    void install(std::initializer_list<qint64> list, int64_t index)
    {
        controller->setPlaybackItemsPersistentIDArray(ids(list), nullptr, nullptr, QStringLiteral("Queue"), index, {});
    }
    qint64 currentID() const { return idOf(controller->currentItemLocalData()); }
    int statusOf(qint64 id) const { return int(CVLMediaItemLocalData_Import::importStatus(*songs.value(id))); }
    // Runs the main queue until the work queued so far, and what it queues in turn, is done.
    void drain(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
    void setPosition(double seconds)
    {
        pf::Notification n;
        n.name = kCVLAudioPlayerCurrentTimeChangeNotification;
        n.userInfo = {{QStringLiteral("currentTime"), seconds}};
        controller->handleAudioPlayerCurrentTimeChanged(n);
    }
};

} // namespace playbacktest
