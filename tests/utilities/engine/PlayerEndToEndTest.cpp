// Generated songs played to their end through the whole player and our null
// device, which consumes audio at real-time pace without sound hardware.
#include "PlayerEndToEnd.h"

#include "Log.h"

#include <mutex>

namespace {

using namespace std::chrono_literals;

std::shared_ptr<CVLAudioDevice> nullOutputDevice()
{
    return enginetest::outputDeviceWhere(
        [](const pf::AudioDeviceInfo &info) { return info.uid == QStringLiteral("PractyxNullOutput"); });
}

TEST(PlayerEndToEnd, AGeneratedSongPlaysToItsEndTransposedAndFasterThroughTheNullDevice)
{
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    enginetest::playsToItsEndTransposedAndFaster(device);
}

TEST(PlayerEndToEnd, APauseAndASeekAreHeardAsSuchThroughTheNullDevice)
{
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    enginetest::aPauseAndASeekAreHeardAsSuch(device);
}

// Once open, the song is decoded from memory: its file emptied then changes
// nothing heard, so a disk busy with other work cannot hold playback up.
TEST(PlayerEndToEnd, ASongPlaysWholeThoughItsFileIsEmptiedOnceItIsOpen)
{
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    constexpr int kSongFrames = 44100;
    QTemporaryDir dir;
    const QString path = enginetest::writeSong(dir, kSongFrames, [](int) { return 440.0; });
    ASSERT_FALSE(path.isEmpty());
    enginetest::Capture capture;
    auto player = enginetest::playerOn(device, capture);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
    player->setEngine(std::make_shared<enginetest::EndOfSongEngine>(player.get(), kSongFrames));
    QFile emptied(path);
    ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    emptied.close();

    player->play();
    ASSERT_TRUE(pftest::spinUntil([&] { return player->status() == CVLAudioPlayerStatusEndReached; }, 20s))
        << "status " << player->status();
    player->setOutputTap(nullptr, nullptr);
    capture.closeUnderrunGaps();
    const auto [first, last] = capture.soundSpan();
    ASSERT_LT(first, last);
    EXPECT_NEAR(double(last - first), kSongFrames, 512.0);
    EXPECT_NEAR(capture.frequency(first + 4410, last - 4410), 440.0, 1.0);
}

// The read side held up for most of a second once (a loaded machine): the
// ring runs dry and the output goes short, which is counted and logged with
// its time, but the song is playing throughout as far as anyone asks, and it
// plays on to its end.
TEST(PlayerEndToEnd, AStarvedOutputIsCountedAndLoggedButNeverAPause)
{
    class HeldUpOnce : public enginetest::EndOfSongEngine {
    public:
        using EndOfSongEngine::EndOfSongEngine;
        void inputReadToFrame(int64_t frame) override
        {
            if (frame > 22050 && !held.exchange(true))
                std::this_thread::sleep_for(900ms);
        }
        std::atomic<bool> held{false};
    };
    std::mutex linesLock;
    QStringList lines;
    pf::setLogSink([&](const QString &line) {
        std::lock_guard lock(linesLock);
        lines << line;
    });
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    constexpr int kSongFrames = 2 * 44100;
    QTemporaryDir dir;
    const QString path = enginetest::writeSong(dir, kSongFrames, [](int) { return 440.0; });
    enginetest::Capture capture;
    auto player = enginetest::playerOn(device, capture);
    ASSERT_TRUE(player);
    enginetest::PlayerRecord record(player.get());
    ASSERT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
    auto engine = std::make_shared<HeldUpOnce>(player.get(), kSongFrames);
    player->setEngine(engine);

    player->play();
    bool alwaysPlaying = true;
    ASSERT_TRUE(pftest::spinUntil(
        [&] {
            const int status = player->status();
            if (status == CVLAudioPlayerStatusEndPending || status == CVLAudioPlayerStatusEndReached)
                return status == CVLAudioPlayerStatusEndReached;
            alwaysPlaying = alwaysPlaying && player->isPlaying() && status == CVLAudioPlayerStatusPlaying;
            return false;
        },
        20s))
        << "status " << player->status();
    player->setOutputTap(nullptr, nullptr);
    pf::setLogSink({});
    EXPECT_TRUE(engine->held);
    EXPECT_TRUE(alwaysPlaying);
    EXPECT_GT(player->circularBufferEmptyCount(), 0u);
    const QList<int> paused{CVLAudioPlayerStatusPaused, CVLAudioPlayerStatusStopped, CVLAudioPlayerStatusStopReached};
    for (int status : record.statuses)
        EXPECT_FALSE(paused.contains(status)) << status;
    std::lock_guard lock(linesLock);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(QStringLiteral("Output underruns: "));
    })) << lines.join(u'\n').toStdString();
    // All of the song was heard, the silence of the dry ring aside.
    capture.closeUnderrunGaps();
    const auto [first, last] = capture.soundSpan();
    EXPECT_NEAR(double(last - first), kSongFrames, 1024.0);
}

} // namespace
