#pragma once
// A generated song played through the whole player: file reader, processing
// thread, ring, render side, graph and device, and the notification thread
// reporting what was heard. The same plays run on our null device and on
// PortAudio's devices; what left for the device is tapped after the output
// callback.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioGraph.h"
#include "AudioHardware.h"
#include "CVLAudioDevice.h"
#include "EngineTestFiles.h"
#include "NotificationCenter.h"
#include "PXStereoSeparation.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace enginetest {

using namespace std::chrono_literals;

// Every buffer that left for the device, kept in preallocated memory.
struct Capture {
    std::vector<float> left = std::vector<float>(44100 * 30);
    std::atomic<size_t> frames{0};
    // A sink that takes audio as fast as it is given (ALSA's null PCM) is
    // held to real time here: each buffer is let go at its time, as a sound
    // card would take it.
    bool pace = false;
    std::chrono::steady_clock::time_point start;
    uint64_t paced = 0;
    static void tap(void *reference, const pf::AudioBufferList *data, uint32_t n)
    {
        auto *c = static_cast<Capture *>(reference);
        const size_t at = c->frames.load(std::memory_order_relaxed);
        const size_t take = std::min<size_t>(n, c->left.size() - at);
        const float *l = data->channel(0);
        for (size_t i = 0; i < take; ++i)
            c->left[at + i] = l ? l[i] : 0.0f;
        c->frames.store(at + take, std::memory_order_release);
        if (c->pace) {
            if (c->paced == 0)
                c->start = std::chrono::steady_clock::now();
            c->paced += n;
            std::this_thread::sleep_until(c->start + std::chrono::nanoseconds(c->paced * 1'000'000'000 / 44100));
        }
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
    // song's own sound never stays that quiet for 64 samples in a row. Cutting
    // those runs out of the span leaves what the song put out, so its length
    // and pitch can be measured whatever the machine's load. Returns the
    // frames cut.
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
    // What each window of `window` frames carries: silence (0), the tone of
    // tones[i] within 3 % (i + 1), or something else (-1).
    std::vector<int> classify(size_t window, const std::vector<double> &tones) const
    {
        std::vector<int> out;
        const size_t n = frames.load();
        for (size_t at = 0; at + window <= n; at += window) {
            float peak = 0;
            for (size_t i = at; i < at + window; ++i)
                peak = std::max(peak, std::fabs(left[i]));
            if (peak < 1e-3f) {
                out.push_back(0);
                continue;
            }
            const double hz = frequency(at, at + window);
            int kind = -1;
            for (size_t t = 0; t < tones.size(); ++t)
                if (std::fabs(hz / tones[t] - 1.0) < 0.03)
                    kind = int(t) + 1;
            out.push_back(kind);
        }
        return out;
    }
};

// The marks engine's least part: the song's end is planned as an end-of-file.
// A seek can be made to take a while to learn, as a busy engine would.
class EndOfSongEngine : public CVLAudioPlaybackEngineInput {
public:
    EndOfSongEngine(CVLTimeStretchAudioPlayer *player, int64_t length) : m_player(player), m_length(length) {}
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
        std::this_thread::sleep_for(std::chrono::milliseconds(seekMilliseconds.load()));
        m_endDone = frame >= m_length;
        return inputActionFrame();
    }
    std::atomic<int> seekMilliseconds{0};

private:
    CVLTimeStretchAudioPlayer *m_player;
    int64_t m_length;
    std::atomic<bool> m_endDone{false};
};

// The first output device (in its output scope) the hardware lists that `match` accepts.
inline std::shared_ptr<CVLAudioDevice> outputDeviceWhere(const std::function<bool(const pf::AudioDeviceInfo &)> &match)
{
    for (pf::AudioObjectId id : pf::AudioHardware::shared().devices()) {
        pf::AudioDeviceInfo info;
        if (!pf::AudioHardware::shared().deviceInfo(id, &info) || info.outputChannels == 0 || !match(info))
            continue;
        if (auto device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeOutput))
            return device;
    }
    return nullptr;
}

// Whether a bare device unit can stream to `device` (a card another program holds cannot).
inline bool deviceStreams(const std::shared_ptr<CVLAudioDevice> &device)
{
    pf::AudioGraph graph;
    pf::AudioNode out = 0;
    pf::AudioUnit *unit = nullptr;
    const pf::AudioObjectId id = device->devID();
    struct Silence {
        static pf::AudioStatus render(void *, pf::AudioRenderFlags *, const pf::AudioTimeStamp *, uint32_t, uint32_t,
                                      pf::AudioBufferList *data)
        {
            data->zero();
            return 0;
        }
    };
    const bool started =
        graph.addNode({pf::ComponentType::Output, pf::ComponentSubType::DeviceOutput, pf::kSystemManufacturer}, &out) ==
            0 &&
        graph.open() == 0 && graph.nodeInfo(out, nullptr, &unit) == 0 && unit &&
        unit->setProperty(pf::UnitProperty::CurrentDevice, pf::Scope::Global, 0, &id, sizeof id) == 0 &&
        graph.setNodeInputCallback(out, 0, {&Silence::render, nullptr}) == 0 && graph.initialize() == 0 &&
        graph.start() == 0;
    (void)graph.stop(); // nothing to do when it never started
    return started;
}

// What the player published and announced while it played.
struct PlayerRecord {
    explicit PlayerRecord(CVLTimeStretchAudioPlayer *player)
    {
        auto &center = pf::NotificationCenter::defaultCenter();
        statusObserver = center.addObserverForName(
            kCVLAudioPlayerStatusChangeNotification, player, {},
            [this](const pf::Notification &n) { statuses.append(n.userInfo.value(QStringLiteral("status")).toInt()); });
        timeObserver = center.addObserverForName(
            kCVLAudioPlayerCurrentTimeChangeNotification, player, {}, [this](const pf::Notification &n) {
                positions.push_back({n.userInfo.value(QStringLiteral("currentFrame")).toLongLong(),
                                     n.userInfo.value(QStringLiteral("fromPlayer")).toBool()});
            });
    }
    ~PlayerRecord()
    {
        pf::NotificationCenter::defaultCenter().removeObserver(statusObserver.get());
        pf::NotificationCenter::defaultCenter().removeObserver(timeObserver.get());
    }
    struct Position {
        qint64 frame;
        bool fromPlayer;
    };
    QList<int> statuses;
    std::vector<Position> positions;
    pf::ObjectRef statusObserver, timeObserver;
};

inline QString writeSong(const QTemporaryDir &dir, int frames, const std::function<double(int)> &hz)
{
    const QString path = dir.filePath(uniqueSongName(QStringLiteral("song.wav")));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    double phase = 0;
    std::vector<qint16> samples(static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        samples[size_t(k)] = qint16(std::lround(12000.0 * std::sin(phase)));
        phase += 2 * M_PI * hz(k) / 44100.0;
    }
    f.write(wavBytes(44100, frames, -1, [&](int, int k) { return samples[size_t(k)]; }));
    return path;
}

inline std::shared_ptr<CVLTimeStretchAudioPlayer> playerOn(const std::shared_ptr<CVLAudioDevice> &device,
                                                           Capture &capture)
{
    pf::AudioDeviceInfo info;
    capture.pace = pf::AudioHardware::shared().deviceInfo(device->devID(), &info) && !info.isNull() &&
                   info.name == QStringLiteral("default");
    auto player = CVLTimeStretchAudioPlayer::init();
    if (player) {
        player->setOutputDevice(device);
        player->setOutputTap(&Capture::tap, &capture);
    }
    return player;
}

// Status 1 -> 3 -> 4 -> 8 -> 9; positions rising on the 0.1 s grid up to the
// song's length; the output is the song's sine transposed by the pitch (within
// a cent) and as long as the song times the time factor (within a block).
inline void playsToItsEndTransposedAndFaster(const std::shared_ptr<CVLAudioDevice> &device)
{
    constexpr double kSineHz = 440.0;
    constexpr int kSongFrames = 44100 * 2;
    QTemporaryDir dir;
    const QString path = writeSong(dir, kSongFrames, [](int) { return kSineHz; });
    ASSERT_FALSE(path.isEmpty());
    Capture capture;
    auto player = playerOn(device, capture);
    ASSERT_TRUE(player);
    PlayerRecord record(player.get());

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
    EXPECT_TRUE(pftest::spinUntil(
        [&] {
            return !record.statuses.isEmpty() && record.statuses.last() == CVLAudioPlayerStatusEndReached &&
                   !record.positions.empty() && record.positions.back().frame == kSongFrames;
        },
        3s))
        << (record.positions.empty() ? -1 : record.positions.back().frame);

    const QList<int> wanted{CVLAudioPlayerStatusOpening, CVLAudioPlayerStatusReady, CVLAudioPlayerStatusPlaying,
                            CVLAudioPlayerStatusEndPending, CVLAudioPlayerStatusEndReached};
    qsizetype at = 0;
    QStringList seen;
    for (int s : record.statuses) {
        seen << QString::number(s);
        if (at < wanted.size() && s == wanted[at])
            ++at;
    }
    EXPECT_EQ(at, wanted.size()) << seen.join(u' ').toStdString();

    const auto &positions = record.positions;
    ASSERT_GE(positions.size(), 5u);
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i].frame, positions[i - 1].frame) << i;
    EXPECT_EQ(positions.back().frame, kSongFrames);
    EXPECT_LE(positions.size(), size_t(kSongFrames * 0.8 / 4410) + 6);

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
}

// A song of two tones, 3 s each, played with the graph kept running (silence
// mode): paused for half a second early in the first tone, then sought from
// within the first tone to a second into the second one. The pause is heard
// as a stretch of silence with the tone going on after it; the seek cuts the
// rest of the first tone, and of the second tone exactly what follows the
// seek's target is heard. No position from before the seek is published
// after the seek's own, even while a slow engine keeps the old audio playing.
inline void aPauseAndASeekAreHeardAsSuch(const std::shared_ptr<CVLAudioDevice> &device)
{
    constexpr int kPart = 3 * 44100;
    constexpr double kFirst = 440.0, kSecond = 660.0;
    constexpr int64_t kTarget = 4 * 44100;
    QTemporaryDir dir;
    const QString path = writeSong(dir, 2 * kPart, [](int k) { return k < kPart ? kFirst : kSecond; });
    ASSERT_FALSE(path.isEmpty());
    Capture capture; // outlives the player, whose graph keeps running until it goes
    auto player = playerOn(device, capture);
    ASSERT_TRUE(player);
    PlayerRecord record(player.get());
    ASSERT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
    auto engine = std::make_shared<EndOfSongEngine>(player.get(), 2 * kPart);
    player->setEngine(engine);
    player->setSilenceMode(true);

    player->play();
    ASSERT_TRUE(pftest::spinUntil([&] { return player->currentFrame() >= 35280; }, 10s)) << player->currentFrame();
    const auto askedAt = std::chrono::steady_clock::now();
    const int64_t heardAtPause = player->currentFrame();
    player->pause();
    // On a loaded machine this thread may lose the processor between reading
    // the position and the pause taking hold; that much more may be heard.
    const double pauseLag = std::chrono::duration<double>(std::chrono::steady_clock::now() - askedAt).count();
    ASSERT_EQ(player->status(), CVLAudioPlayerStatusPaused);
    const auto pausedAt = std::chrono::steady_clock::now();
    pftest::spinFor(500ms);
    const double pauseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
    player->play();
    ASSERT_TRUE(pftest::spinUntil([&] { return player->currentFrame() >= 66150; }, 10s)) << player->currentFrame();

    const int64_t heardAtSeek = player->currentFrame();
    const size_t publishedBeforeSeek = record.positions.size();
    engine->seekMilliseconds = 300;
    player->setCurrentFrame(kTarget);
    engine->seekMilliseconds = 0;
    ASSERT_TRUE(pftest::spinUntil([&] { return player->status() == CVLAudioPlayerStatusEndReached; }, 20s))
        << player->status();
    EXPECT_TRUE(
        pftest::spinUntil([&] { return !record.positions.empty() && record.positions.back().frame == 2 * kPart; }, 3s));
    // What was already on its way when the seek came: the ring and what the stereo separation holds.
    const double onItsWay = (double(CVLTimeStretchAudioPlayer::kRingBytes) / (2 * sizeof(float)) +
                             player->stereoSeparationEffect()->primingFrames()) /
                            44100.0;
    // The tap sees what leaves the mixer; the heard position is that less
    // what the device's buffer holds (a quarter second on a sound server).
    const double deviceLead = double(player->outputDeviceLatencyFrames()) / 44100.0;
    player->setOutputTap(nullptr, nullptr);
    player.reset();

    // The seek's own position, then nothing from before it.
    const auto &positions = record.positions;
    size_t seekAt = publishedBeforeSeek;
    while (seekAt < positions.size() && !(positions[seekAt].frame == kTarget && !positions[seekAt].fromPlayer))
        ++seekAt;
    ASSERT_LT(seekAt, positions.size()) << "the seek published its position";
    for (size_t i = seekAt + 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i].frame, kTarget) << "published " << i - seekAt << " after the seek";

    // What was heard, in windows of 1024 frames.
    constexpr size_t kWindow = 1024;
    const double windowSeconds = double(kWindow) / 44100.0;
    const std::vector<int> heard = capture.classify(kWindow, {kFirst, kSecond});
    // The first window of the first tone, one past its last, the first of the second tone.
    size_t start = heard.size(), endFirst = 0, firstSecond = heard.size();
    double second = 0;
    for (size_t w = 0; w < heard.size(); ++w) {
        if (heard[w] == 1) {
            start = std::min(start, w);
            endFirst = w + 1;
        } else if (heard[w] == 2) {
            firstSecond = std::min(firstSecond, w);
            second += windowSeconds;
        }
    }
    ASSERT_LT(start, endFirst);
    // The pause: the longest silence inside the first tone.
    size_t pauseStart = start, pauseWindows = 0;
    for (size_t w = start; w < endFirst;) {
        size_t run = 0;
        while (w + run < endFirst && heard[w + run] == 0)
            ++run;
        if (run > pauseWindows) {
            pauseWindows = run;
            pauseStart = w;
        }
        w += std::max<size_t>(run, 1);
    }
    // Time played as the heard position counts it: from the first tone's
    // start, less the pause (an empty ring's silence while playing counts for
    // both; the song's audio itself is never skipped).
    const double beforePause = double(pauseStart - start) * windowSeconds;
    const double firstPlayed = double(endFirst - start - pauseWindows) * windowSeconds;
    std::string runs;
    for (size_t w = 0; w < heard.size();) {
        size_t run = 0;
        while (w + run < heard.size() && heard[w + run] == heard[w])
            ++run;
        runs += std::to_string(heard[w]) + "x" + std::to_string(run) + " ";
        w += run;
    }
    SCOPED_TRACE(runs);
    SCOPED_TRACE(testing::Message() << "first tone played " << firstPlayed << " s, " << beforePause
                                    << " s of it before the pause, second tone " << second << " s; heard at the pause "
                                    << double(heardAtPause) / 44100.0 << " s, at the seek "
                                    << double(heardAtSeek) / 44100.0 << " s; paused " << pauseSeconds << " s, "
                                    << pauseLag << " s after the position was read; the device " << deviceLead
                                    << " s behind the tap");
    // The sound stops where the pause was heard, stays away while it lasts
    // and goes on from there: nothing played twice.
    // The position is published on a 0.1 s grid, so it may trail what was
    // heard by up to one step when it is read.
    EXPECT_GE(beforePause, double(heardAtPause) / 44100.0 - 0.06);
    EXPECT_LE(beforePause, double(heardAtPause) / 44100.0 + deviceLead + 0.1 + pauseLag + 0.06);
    EXPECT_GE(double(pauseWindows) * windowSeconds, pauseSeconds - 0.05);
    EXPECT_LE(double(pauseWindows) * windowSeconds, pauseSeconds + 0.7);
    // After the seek only what was already on its way to the device, and
    // then of the second tone exactly what follows the seek's target.
    EXPECT_GE(firstPlayed, double(heardAtSeek) / 44100.0 - 0.1);
    // With a device buffer a quarter second deep, PortAudio keeps a further
    // part of it in its own hands, filled before the seek: a little more of
    // the old audio may pass (measured: 0.11 s through ALSA's null PCM).
    EXPECT_LE(firstPlayed, double(heardAtSeek) / 44100.0 + deviceLead + onItsWay + (deviceLead > 0.1 ? 0.25 : 0.1));
    EXPECT_LE(endFirst, firstSecond);
    EXPECT_NEAR(second, double(2 * kPart - kTarget) / 44100.0, 0.15);
}

} // namespace enginetest
