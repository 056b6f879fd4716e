// A generated song played to its end through the whole player: file reader,
// processing thread, ring, render side, graph and device, and the
// notification thread reporting what was heard.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioHardware.h"
#include "CVLAudioDevice.h"
#include "EngineTestFiles.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kSineHz = 440.0;
constexpr int kSongFrames = 44100 * 2;

// Every buffer that left for the device, kept in preallocated memory.
struct Capture {
    std::vector<float> left = std::vector<float>(44100 * 20);
    std::atomic<size_t> frames{0};
    static void tap(void *reference, const pf::AudioBufferList *data, uint32_t n)
    {
        auto *c = static_cast<Capture *>(reference);
        const size_t at = c->frames.load(std::memory_order_relaxed);
        const size_t take = std::min<size_t>(n, c->left.size() - at);
        const float *l = data->channel(0);
        for (size_t i = 0; i < take; ++i)
            c->left[at + i] = l ? l[i] : 0.0f;
        c->frames.store(at + take, std::memory_order_release);
    }
    // First and one past the last frame above a whisper.
    std::pair<size_t, size_t> soundSpan() const
    {
        const size_t n = frames.load();
        size_t first = n, last = 0;
        for (size_t i = 0; i < n; ++i)
            if (std::fabs(left[i]) > 1e-3f) {
                first = std::min(first, i);
                last = i + 1;
            }
        return {first, last};
    }
    // A ring the processing thread could not keep filled (a loaded machine)
    // renders silence (the equalizer's tail leaves it a hair above zero); the
    // song's own sound never stays that quiet for 64 samples in a row. Cutting those runs out of the span leaves what the song put
    // out, so its length and pitch can be measured whatever the machine's load.
    // Returns the frames cut.
    size_t closeUnderrunGaps()
    {
        const auto [first, last] = soundSpan();
        size_t out = first, cut = 0;
        for (size_t i = first; i < last;) {
            size_t run = 0;
            while (i + run < last && std::fabs(left[i + run]) < 1e-4f)
                ++run;
            if (run >= 64) {
                i += run;
                cut += run;
                continue;
            }
            for (size_t end = i + std::max<size_t>(run, 1); i < end; ++i)
                left[out++] = left[i];
        }
        frames.store(out);
        return cut;
    }
    // Frequency from interpolated rising zero crossings over [from, to).
    double frequency(size_t from, size_t to) const
    {
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i) {
            if (left[i - 1] < 0 && left[i] >= 0) {
                const double t = double(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
                if (first < 0)
                    first = t;
                last = t;
                ++crossings;
            }
        }
        return crossings > 1 ? 44100.0 * (crossings - 1) / (last - first) : 0.0;
    }
};

// The marks engine's least part: the song's end is planned as an end-of-file.
class EndOfSongEngine : public CVLAudioPlaybackEngineInput {
public:
    explicit EndOfSongEngine(CVLTimeStretchAudioPlayer *player, int64_t length) : m_player(player), m_length(length) {}
    int64_t inputActionFrame() override { return m_endDone ? kNoActionAhead : m_length; }
    int64_t inputExecuteActionsAtFrame(int64_t frame, int, bool userInitiated) override
    {
        if (!userInitiated && frame >= m_length && !m_endDone.exchange(true))
            m_player->engineInsertEndOfFile();
        return inputActionFrame();
    }
    void inputReadToFrame(int64_t) override {}
    int64_t inputSeekedToFrame(int64_t frame) override
    {
        m_endDone = frame >= m_length;
        return inputActionFrame();
    }

private:
    CVLTimeStretchAudioPlayer *m_player;
    int64_t m_length;
    std::atomic<bool> m_endDone{false};
};

std::shared_ptr<CVLAudioDevice> nullOutputDevice()
{
    for (pf::AudioObjectId id : pf::AudioHardware::shared().devices()) {
        auto device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeOutput);
        if (device && device->UID() == QStringLiteral("PractyxNullOutput"))
            return device;
    }
    return nullptr;
}

TEST(PlayerEndToEnd, AGeneratedSongPlaysToItsEndTransposedAndFasterThroughTheNullDevice)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sine.wav"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(enginetest::wavBytes(44100, kSongFrames, -1, [](int, int k) {
            return qint16(std::lround(12000.0 * std::sin(2 * M_PI * kSineHz * k / 44100.0)));
        }));
    }
    auto player = CVLTimeStretchAudioPlayer::init();
    ASSERT_TRUE(player);
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    player->setOutputDevice(device);
    Capture capture;
    player->setOutputTap(&Capture::tap, &capture);

    QList<int> statuses;
    const pf::ObjectRef statusObserver = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLAudioPlayerStatusChangeNotification, player.get(), {},
        [&](const pf::Notification &n) { statuses.append(n.userInfo.value(QStringLiteral("status")).toInt()); });
    std::vector<qint64> positions;
    const pf::ObjectRef timeObserver = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLAudioPlayerCurrentTimeChangeNotification, player.get(), {}, [&](const pf::Notification &n) {
            positions.push_back(n.userInfo.value(QStringLiteral("currentFrame")).toLongLong());
        });

    ASSERT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
    player->setEngine(std::make_shared<EndOfSongEngine>(player.get(), kSongFrames));
    const float semitones = 2.0f, tempo = 25.0f;
    player->setPitchSemiTones(semitones);
    player->setTempoChange(tempo);
    player->play();
    ASSERT_TRUE(pftest::spinUntil([&] { return player->status() == CVLAudioPlayerStatusEndReached; }, 20s))
        << "status " << player->status() << " captured " << capture.frames.load() << " empty "
        << player->circularBufferEmptyCount() << " callback " << player->playbackCallbackMonoFrame() << " final "
        << player->finalOutputMonoFrame() << " notif " << player->audioNotificationThreadState() << " process "
        << player->processAudioThreadState() << " current " << player->currentFrame() << " graph "
        << (player->currentAudioGraph() != nullptr) << " bufsize " << player->playbackCallbackBufferSize();
    // What was heard last reaches the main thread a little later.
    EXPECT_TRUE(pftest::spinUntil([&] {
        return !statuses.isEmpty() && statuses.last() == CVLAudioPlayerStatusEndReached && !positions.empty()
            && positions.back() == kSongFrames;
    }, 3s)) << (positions.empty() ? -1 : positions.back());

    // Status 1 -> 3 -> 4 -> 8 -> 9, in this order.
    const QList<int> wanted{CVLAudioPlayerStatusOpening, CVLAudioPlayerStatusReady, CVLAudioPlayerStatusPlaying,
                            CVLAudioPlayerStatusEndPending, CVLAudioPlayerStatusEndReached};
    qsizetype at = 0;
    for (int s : statuses)
        if (at < wanted.size() && s == wanted[at])
            ++at;
    EXPECT_EQ(at, wanted.size()) << QStringList([&] {
        QStringList l;
        for (int s : statuses)
            l << QString::number(s);
        return l;
    }()).join(u' ').toStdString();

    // Positions rise on the 0.1 s grid and end at the song's length.
    ASSERT_GE(positions.size(), 5u);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]) << i;
    EXPECT_EQ(positions.back(), kSongFrames);
    EXPECT_LE(positions.size(), size_t(kSongFrames * 0.8 / 4410) + 6);

    // The output carries the song: its length times the time factor, and the
    // sine transposed by the pitch (within a cent).
    player->setOutputTap(nullptr, nullptr);
    const size_t underrunFrames = capture.closeUnderrunGaps();
    SCOPED_TRACE(testing::Message() << "empty-ring frames cut: " << underrunFrames);
    const auto [first, last] = capture.soundSpan();
    ASSERT_LT(first, last);
    const double expectedFrames = kSongFrames / (tempo * 0.01 + 1.0);
    EXPECT_NEAR(double(last - first), expectedFrames, 512.0) << first << " " << last;
    const double hz = capture.frequency(first + 8820, last - 8820);
    const double cents = 1200.0 * std::log2(hz / (kSineHz * std::pow(2.0, semitones / 12.0)));
    EXPECT_LT(std::fabs(cents), 1.0) << hz << " Hz";

    pf::NotificationCenter::defaultCenter().removeObserver(statusObserver.get());
    pf::NotificationCenter::defaultCenter().removeObserver(timeObserver.get());
}

} // namespace
