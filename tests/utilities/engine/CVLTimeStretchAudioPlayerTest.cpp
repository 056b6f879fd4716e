/*
 * Drives the player from the control side and checks what it answers and announces: open results
 * and cached lengths, status and position messages, fades, tempo limits and the threads it owns.
 * The fixture gives each test a fresh player whose render side is held still, so values change
 * just where a test changes them. Observers and notification handlers write into a shared event
 * log that records order and thread. Messages reach that log through the main queue, so a test has
 * to drain the queue before it reads them, and has to detach its observers before the player goes.
 */
#include "CVLTimeStretchAudioPlayer.h"

#include "CVLKVOManager.h"
#include "DispatchQueue.h"
#include "EngineTestFiles.h"
#include "EngineTestGraphs.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <vector>

using enginetest::wavBytes;

namespace {

// One log of everything the player announced or posted, with the thread it came on.
struct Event {
    QString what;
    bool onMain;
    QVariantMap info;
};

// Takes key-value changes directly as an observer and notifications through lambdas that call add,
// so both kinds land in one sequence and their relative order can be checked. The mutex is there
// because an event might be delivered on a thread other than the main one, which is the very thing
// the tests look for.
class EventLog : public pf::Object {
public:
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        // An announcement sent ahead of a change is dropped, so a change counts once.
        if (change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool())
            return;
        add(QStringLiteral("kvo:") + keyPath, {});
    }
    void add(const QString &what, const QVariantMap &info)
    {
        std::lock_guard lock(m_lock);
        // The thread is judged here, inside the delivering call; asking later, when the test reads
        // the log, would describe the test's own thread.
        m_events.push_back({what, pf::DispatchQueue::isMainThread(), info});
    }
    // Hands out a copy, so callers can walk through the events without holding the lock while
    // others are added.
    std::vector<Event> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }
    int count(const QString &what)
    {
        int n = 0;
        // Goes through events() and takes no lock of its own: std::mutex is not recursive, and
        // locking it here as well would deadlock.
        for (const Event &e : events())
            n += e.what == what;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_events.clear();
    }

private:
    std::mutex m_lock;
    std::vector<Event> m_events;
};

// Lets the main queue run what the player posted to it.
void drainMainQueue()
{
    // The tests run on the main thread, so the queue moves on only while this function spins. The
    // marker block is queued behind what was posted earlier, and once it has run those blocks have
    // run too.
    bool done = false;
    pf::DispatchQueue::main()->async([&done] { done = true; });
    ASSERT_TRUE(pftest::spinUntil([&done] { return done; }));
}

class PlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        pf::setLogToStderr(false);
        m_player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(m_player);
        // Fades and positions here are the control side's; a playing device would move them.
        enginetest::keepRenderSideStill(*m_player);
    }
    void TearDown() override
    {
        // The player is released before the queue is drained, so blocks posted up to and during
        // its teardown run here and not in the middle of the next test. Logging comes back last,
        // which keeps this phase quiet as well.
        m_player.reset();
        drainMainQueue();
        pf::setLogToStderr(true);
    }

    QUrl write(const QString &name, const QByteArray &bytes)
    {
        // The name is made unique, so two songs called "song.wav" in different tests do not share
        // a path, nor a length file derived from it.
        const QString path = m_dir.filePath(enginetest::uniqueSongName(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        const QUrl url = QUrl::fromLocalFile(path);
        // A length file that is already present is trusted over the song itself, so a leftover
        // would falsify the length. Tests that want one write it after this call.
        QFile::remove(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(url).toLocalFile());
        return url;
    }
    // Opens a counting song of `frames` frames and makes the player play
    // without a graph (the status alone decides what the read side does).
    void openPlaying(int frames = 44100)
    {
        ASSERT_EQ(m_player->replaceCurrentItemWithURL(write(QStringLiteral("song.wav"), wavBytes(44100, frames))), 0);
        m_player->setStatus(CVLAudioPlayerStatusPlaying);
    }
    std::shared_ptr<EventLog> observe(const QStringList &keys)
    {
        auto log = std::make_shared<EventLog>();
        for (const QString &key : keys)
            EXPECT_TRUE(m_player->addObserver(log.get(), key, pf::KeyValueObservingOptionNew).ok());
        // Keeps the log alive while it is registered and remembers its keys for unobserve, which
        // needs the player and therefore has to run before TearDown releases it.
        m_observed.push_back({log, keys});
        return log;
    }
    void unobserve()
    {
        for (auto &[log, keys] : m_observed)
            for (const QString &key : keys)
                m_player->removeObserver(log.get(), key);
        m_observed.clear();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_player;
    std::vector<std::pair<std::shared_ptr<EventLog>, QStringList>> m_observed;
};

QByteArray fileBytes(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

int threadCount()
{
    // Linux keeps one directory per thread of the process under /proc/self/task, so counting the
    // entries counts the threads.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST_F(PlayerTest, OpeningAnswersStatusesAndKeepsTheLengthFile)
{
    const QUrl song = write(QStringLiteral("song.wav"), wavBytes(44100, 12345));
    const QUrl cachedSong = write(QStringLiteral("cached.wav"), wavBytes(44100, 500));
    const QUrl garbledSong = write(QStringLiteral("garbled.wav"), wavBytes(44100, 700));
    const QUrl notAudio = write(QStringLiteral("notes.wav"), QByteArray("just some words\n").repeated(40));
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.wav"));
    const QUrl folder = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("folder.wav")));
    const QUrl missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.wav")));

    // A length file that is already there is trusted; one that is not a number reads as 0.
    struct Row {
        const char *name;
        QUrl url;
        QByteArray metaBefore; // empty: none
        int answer;
        int status;
        QByteArray metaAfter; // "<none>": no file
        int64_t length;
    };
    // The rows run in order on one player. The second depends on the first having written "12345".
    // The cached row holds 500 frames but claims 480, and the answer 480 shows that the song was
    // not measured again. "12x" is no number, so that song is measured and its file rewritten as
    // "700". Failed opens leave no length file.
    const Row rows[] = {
        {"valid", song, {}, 0, CVLAudioPlayerStatusReady, "12345", 12345},
        {"the same URL again", song, {}, 0, CVLAudioPlayerStatusReady, "12345", 12345},
        {"cached length", cachedSong, "480", 0, CVLAudioPlayerStatusReady, "480", 480},
        {"unreadable length file", garbledSong, "12x", 0, CVLAudioPlayerStatusReady, "700", 700},
        {"not audio", notAudio, {}, EINVAL, CVLAudioPlayerStatusOpenFailed, "<none>", 0},
        {"missing", missing, {}, ENOENT, CVLAudioPlayerStatusOpenFailed, "<none>", 0},
        {"not a readable file", folder, {}, EACCES, CVLAudioPlayerStatusOpenFailed, "<none>", 0},
        {"no URL", QUrl(), {}, ENODATA, CVLAudioPlayerStatusNone, "<none>", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.metaBefore.isEmpty()) {
            const QUrl meta = CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(row.url);
            // The folder for length files may not exist yet at this point. The QFile closes at the
            // end of this block, so the player finds the complete text when it opens the song.
            QDir().mkpath(QFileInfo(meta.toLocalFile()).path());
            QFile file(meta.toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.metaBefore);
        }
        EXPECT_EQ(m_player->replaceCurrentItemWithURL(row.url), row.answer);
        EXPECT_EQ(m_player->status(), row.status);
        // The URL is kept even when opening failed, so the player can still say which song it was
        // asked for.
        EXPECT_EQ(m_player->playerURL(), row.url);
        if (!row.url.isEmpty()) {
            EXPECT_EQ(fileBytes(CVLTimeStretchAudioPlayer::metaDataCacheURLForSong(row.url)), row.metaAfter);
            if (row.answer == 0) {
                EXPECT_EQ(m_player->fileLengthInFrames(), row.length);
                EXPECT_DOUBLE_EQ(m_player->duration(), double(row.length) / 44100.0);
            }
        }
    }
}

TEST_F(PlayerTest, OneStatusNotificationPerChangeOnTheMainThreadBehindTheAnnouncements)
{
    auto log = observe({QStringLiteral("status"), QStringLiteral("isPlaying"), QStringLiteral("playingMode")});
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLAudioPlayerStatusChangeNotification, m_player.get(), nullptr,
        [log](const pf::Notification &n) { log->add(QStringLiteral("notification"), n.userInfo); });

    m_player->setStatus(CVLAudioPlayerStatusPaused);
    m_player->setStatus(CVLAudioPlayerStatusPaused);
    // Joining at once keeps the three changes in a fixed order although this one comes from
    // another thread. Its announcements still have to arrive on the main thread.
    std::thread([this] { m_player->setStatus(CVLAudioPlayerStatusPlaying); }).join();
    m_player->setStatus(CVLAudioPlayerStatusStopPending);
    drainMainQueue();

    const std::vector<Event> events = log->events();
    QStringList order;
    for (const Event &e : events) {
        EXPECT_TRUE(e.onMain) << e.what.toStdString();
        order << e.what;
    }
    // Setting paused twice yields one pair of events, since the second call changes nothing.
    // Playing and its mode are announced ahead of the status, and a notification follows the
    // status announcement it belongs to.
    EXPECT_EQ(order, (QStringList{"kvo:status", "notification",                                     // 0 -> 5
                                  "kvo:isPlaying", "kvo:playingMode", "kvo:status", "notification", // 5 -> 4
                                  "kvo:status", "notification"}));                                  // 4 -> 6
    QList<int> statuses;
    for (const Event &e : events)
        if (e.what == "notification")
            statuses << e.info.value(QStringLiteral("status")).toInt();
    EXPECT_EQ(statuses, (QList<int>{5, 4, 6}));
    // A pending stop still counts as playing, which is why the last step from 4 to 6 announces no
    // change of isPlaying.
    EXPECT_TRUE(m_player->isPlaying());
    EXPECT_EQ(m_player->playingMode(), 1);
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());
    unobserve();
}

TEST_F(PlayerTest, ClientPositionsArePostedOnceOnTheMainThread)
{
    ASSERT_EQ(m_player->replaceCurrentItemWithURL(write(QStringLiteral("song.wav"), wavBytes(44100, 44100))), 0);
    auto log = std::make_shared<EventLog>();
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLAudioPlayerCurrentTimeChangeNotification, m_player.get(), nullptr,
        [log](const pf::Notification &n) { log->add(QStringLiteral("time"), n.userInfo); });
    std::thread([this] { m_player->setCurrentFrame(22050); }).join();
    m_player->setCurrentFrame(22050); // the same position again: nothing new to say
    // Positions are limited to the length, so 99999 becomes 44100 in the second event. The
    // repeated 22050 before it posts nothing, which leaves two events for three calls.
    m_player->setCurrentFrame(99999); // beyond the end: the end
    drainMainQueue();
    const std::vector<Event> events = log->events();
    ASSERT_EQ(events.size(), 2u);
    for (const Event &e : events) {
        EXPECT_TRUE(e.onMain);
        EXPECT_FALSE(e.info.value(QStringLiteral("fromPlayer")).toBool());
    }
    EXPECT_EQ(events[0].info.value(QStringLiteral("currentFrame")).toLongLong(), 22050);
    EXPECT_FLOAT_EQ(events[0].info.value(QStringLiteral("currentTime")).toFloat(), 0.5f);
    EXPECT_EQ(events[1].info.value(QStringLiteral("currentFrame")).toLongLong(), 44100);
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(PlayerTest, PlayOnlyFromTheReadyStatuses)
{
    ASSERT_EQ(m_player->replaceCurrentItemWithURL(write(QStringLiteral("song.wav"), wavBytes(44100, 1000))), 0);
    for (int status = 0; status <= 10; ++status) {
        SCOPED_TRACE(status);
        m_player->setStatus(status);
        m_player->play();
        // From these five statuses play leads to playing; from the others it leaves the status as
        // it was. Status 4 is playing itself, so it passes unchanged.
        const bool ready = status == 3 || status == 5 || status == 7 || status == 9 || status == 10;
        EXPECT_EQ(m_player->status(), ready ? CVLAudioPlayerStatusPlaying : status);
    }
}

TEST_F(PlayerTest, PlayAfterAnotherSongStartsAtTheBeginning)
{
    ASSERT_EQ(m_player->replaceCurrentItemWithURL(write(QStringLiteral("a.wav"), wavBytes(44100, 1000))), 0);
    // Both songs have 1000 frames, so 500 would be a valid position in the second one too. A
    // position wrongly carried over would therefore show up and not be hidden by the limit at the
    // end.
    m_player->setCurrentFrame(500);
    ASSERT_EQ(m_player->replaceCurrentItemWithURL(write(QStringLiteral("b.wav"), wavBytes(44100, 1000))), 0);
    EXPECT_EQ(m_player->currentFrame(), -1); // nothing heard yet of the new song
    m_player->processAudioThreadStop();      // the read position stays where play put it
    m_player->play();
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusPlaying);
    EXPECT_EQ(m_player->currentFrame(), 0);
    EXPECT_EQ(m_player->playbackProcessFileFrame(), 0);
}

TEST_F(PlayerTest, FadesStartTurnAndIgnoreAsThePlayerStands)
{
    ASSERT_EQ(m_player->replaceCurrentItemWithURL(write(QStringLiteral("song.wav"), wavBytes(44100, 1000))), 0);

    // Fading in from paused starts silent and plays.
    m_player->setStatus(CVLAudioPlayerStatusPaused);
    m_player->fadeIn(0.5);
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusPlaying);
    EXPECT_EQ(m_player->fadeStatus(), CVLFadeStatusFadingIn);
    EXPECT_EQ(m_player->fadeVolume(), 0.0f);
    EXPECT_EQ(m_player->fadeVolumeStart(), 0.0f);
    // Lengths are seconds times the sample rate: 0.5 * 44100 = 22050 frames, and the later fade of
    // 0.25 seconds gives 11025.
    EXPECT_EQ(m_player->fadeFrames(), 22050);
    EXPECT_EQ(m_player->fadeFramesRemaining(), 22050);

    // A fade-out takes over from where the fade-in stands.
    m_player->setFadeVolume(0.3f);
    m_player->fadeOut(1.0);
    EXPECT_EQ(m_player->fadeStatus(), CVLFadeStatusFadingOut);
    EXPECT_EQ(m_player->fadeVolumeStart(), 0.3f);

    // A fade-in during the fade-out turns round at the current volume, without a jump.
    m_player->setFadeVolume(0.2f);
    m_player->fadeIn(0.25);
    EXPECT_EQ(m_player->fadeStatus(), CVLFadeStatusFadingIn);
    EXPECT_EQ(m_player->fadeVolumeStart(), 0.2f);
    EXPECT_EQ(m_player->fadeVolume(), 0.2f);
    EXPECT_EQ(m_player->fadeFrames(), 11025);

    // A fade-in while fading in changes nothing; pausing clears the fade.
    m_player->fadeIn(3.0);
    // Had the request for 3 seconds been taken up, the length would now be 132300 frames.
    EXPECT_EQ(m_player->fadeFrames(), 11025);
    m_player->pause();
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusPaused);
    EXPECT_EQ(m_player->fadeStatus(), CVLFadeStatusNone);

    // A fade-out while paused does nothing.
    m_player->fadeOut(1.0);
    EXPECT_EQ(m_player->fadeStatus(), CVLFadeStatusNone);
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusPaused);

    // From playing without a fade, a fade-out starts at full volume.
    m_player->play();
    // The 0.7 is a leftover value with no fade running. The fade-out must ignore it and begin at
    // 1, unlike the earlier one, which took over a running fade at 0.3.
    m_player->setFadeVolume(0.7f);
    m_player->fadeOut(0.1);
    EXPECT_EQ(m_player->fadeVolume(), 1.0f);
    EXPECT_EQ(m_player->fadeVolumeStart(), 1.0f);
}

TEST_F(PlayerTest, QualityChangeClampsTheTempoAndAnnouncesIt)
{
    m_player->setAudioQuality(CVLAudioQuality::Best);
    m_player->setTempoChange(200.0f);
    // The factor is 1 / (1 + change / 100): a change of 200 percent gives 1/3, and the limit of
    // 150 gives 1/2.5 = 0.4.
    EXPECT_FLOAT_EQ(m_player->tempoFactor(), 1.0f / 3.0f);
    // The observers are attached after the tempo was set to 200, so the one tempo event counted
    // below can only come from the quality change that lowers it to 150.
    auto log = observe({QStringLiteral("tempoChange"), QStringLiteral("audioQuality")});
    m_player->setAudioQuality(CVLAudioQuality::Better);
    EXPECT_EQ(m_player->tempoChange(), 150.0f);
    EXPECT_FLOAT_EQ(m_player->tempoFactor(), 1.0f / 2.5f);
    EXPECT_EQ(m_player->tempoChangeRange().max, 150.0);
    EXPECT_EQ(m_player->pitchSemiTonesRange().max, 12.0);
    EXPECT_EQ(log->count("kvo:tempoChange"), 1);
    EXPECT_EQ(log->count("kvo:audioQuality"), 1);
    // Setting the same quality again announces nothing, so the count stays at 1.
    m_player->setAudioQuality(CVLAudioQuality::Better);
    EXPECT_EQ(log->count("kvo:audioQuality"), 1);
    m_player->setAudioQuality(CVLAudioQuality::Best);
    EXPECT_EQ(m_player->pitchSemiTonesRange().max, 24.9);
    unobserve();
}

TEST_F(PlayerTest, TeardownEndsEveryThreadItStarted)
{
    // The first round lets the process start whatever helpers it keeps for good.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The fixture's own player is already running and is included in this number, so the
        // differences below belong to the second player alone.
        const int before = threadCount();
        {
            auto player = CVLTimeStretchAudioPlayer::init();
            ASSERT_EQ(player->replaceCurrentItemWithURL(write(QStringLiteral("a.wav"), wavBytes(44100, 100))), 0);
            // Opening a second song must reuse what the first one set up: the count of followed
            // objects stays at 2 and no further threads appear.
            ASSERT_EQ(player->replaceCurrentItemWithURL(write(QStringLiteral("b.wav"), wavBytes(44100, 100))), 0);
            EXPECT_TRUE(player->processAudioThreadRunning());
            EXPECT_EQ(player->kvoManager()->kvos().size(), 2u); // both effect chains are followed
            if (round == 1) {
                // "Process Audio", "Audio Notifications" and, for the graph's equalizer units, "Equalizer Changes".
                EXPECT_EQ(threadCount(), before + 3);
            }
        }
        if (round == 1) {
            // A thread told to end may still be on its way out on a loaded machine.
            EXPECT_TRUE(pftest::spinUntil([before] { return threadCount() == before; }, std::chrono::seconds(3)))
                << threadCount() << " threads, " << before << " before";
        }
    }
}
