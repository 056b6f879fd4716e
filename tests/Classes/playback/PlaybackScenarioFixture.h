#pragma once
// A playback controller made as the program makes it, over a library of the
// test's own, the real player and marks engine and the null device; songs of
// four tones each, and what left for the device heard back: which part of
// which song, how long, how loud.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLExportFile.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "EngineTestFiles.h"
#include "LibraryFixture.h"
#include "NullOutput.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace scenariotest {

namespace Loop = CVLMediaItemLocalData_Loop;
using Song = std::shared_ptr<CVLMediaItemLocalData>;

constexpr int kRate = 44100;
constexpr double kPart = 0.5; // seconds of each tone
constexpr double kAmplitude = 12000.0 / 32768.0;
// Each song is four tones in a row; each song its own four.
inline const std::vector<std::vector<double>> kTones = {{440, 550, 660, 770}, {330, 385, 495, 605}};

// Every buffer that left for the device (its left channel), in memory made beforehand.
struct Capture {
    std::vector<float> left = std::vector<float>(size_t(kRate) * 40);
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
};

// A stretch of one tone heard without a break: which song and part, its
// windows and its level.
struct HeardRun {
    int song = -1, part = -1;
    size_t windows = 0;
    float peak = 0;
    double seconds() const { return double(windows) * 1024 / kRate; }
};

// What the capture holds, in windows of 1024 frames: silence and the windows
// across a change of tone are left out, and so are runs too short to be a part.
inline std::vector<HeardRun> heardRuns(const Capture &capture)
{
    constexpr size_t kWindow = 1024;
    const size_t n = capture.frames.load();
    const auto &x = capture.left;
    std::vector<HeardRun> runs;
    for (size_t at = 0; at + kWindow <= n; at += kWindow) {
        float peak = 0;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = at; i < at + kWindow; ++i) {
            peak = std::max(peak, std::fabs(x[i]));
            if (i > at && x[i - 1] < 0 && x[i] >= 0) {
                const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                if (first < 0)
                    first = t;
                last = t;
                ++crossings;
            }
        }
        HeardRun window;
        if (peak >= 1e-3f && crossings > 1) {
            const double hz = kRate * (crossings - 1) / (last - first);
            for (int s = 0; s < int(kTones.size()); ++s)
                for (int p = 0; p < 4; ++p)
                    if (std::fabs(hz / kTones[size_t(s)][size_t(p)] - 1.0) < 0.02)
                        window = {s, p, 1, peak};
        }
        if (window.song < 0)
            continue;
        if (!runs.empty() && runs.back().song == window.song && runs.back().part == window.part) {
            ++runs.back().windows;
            // The level inside the run, away from its edges.
            if (runs.back().windows > 2)
                runs.back().peak = std::max(runs.back().peak, peak);
        } else {
            window.peak = 0;
            runs.push_back(window);
        }
    }
    std::erase_if(runs, [](const HeardRun &r) { return r.windows < 4; });
    // Runs of one part that a dropped window split are one.
    std::vector<HeardRun> merged;
    for (const HeardRun &r : runs) {
        if (!merged.empty() && merged.back().song == r.song && merged.back().part == r.part) {
            merged.back().windows += r.windows;
            merged.back().peak = std::max(merged.back().peak, r.peak);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

inline QString describe(const std::vector<HeardRun> &runs)
{
    QStringList out;
    for (const HeardRun &r : runs)
        out << QStringLiteral("%1%2 %3s %4")
                   .arg(QChar(u'A' + r.song))
                   .arg(r.part + 1)
                   .arg(r.seconds(), 0, 'f', 2)
                   .arg(double(r.peak), 0, 'f', 3);
    return out.join(QStringLiteral(", "));
}

class PlaybackScenario : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open());
        apc = AudioPlaybackController::create(config());
        ASSERT_TRUE(apc);
        // The program's library is the shared one; this test's is its own.
        AudioPlaybackController::QueueServices services;
        std::weak_ptr<CVLMediaController> library = controller;
        services.songForPersistentID = [library](const QVariant &pid) -> Song {
            const auto l = library.lock();
            return l ? l->mediaItemLocalDataForPersistentID(pid) : nullptr;
        };
        apc->setQueueServices(std::move(services));
        player = apc->audioPlayer();
        ASSERT_TRUE(player);
        enginetest::playThroughNullOutput(*player);
        player->setOutputTap(&Capture::tap, &capture);
    }
    void TearDown() override
    {
        if (player) {
            player->stop();
            player->setOutputTap(nullptr, nullptr);
        }
        player.reset();
        std::weak_ptr<AudioPlaybackController> weak = apc;
        apc->teardown();
        apc.reset();
        EXPECT_TRUE(spinUntil([&] { return weak.expired(); }, 5000)) << "something still holds the controller";
    }

    // A song of the library over a file of its four tones, as the import and
    // the analysis leave it: copied, analysed, its range the whole song.
    Song addSong(int index, const std::function<void(const Song &)> &configure)
    {
        // A file of its own for every song the test makes: the library finds songs by their file.
        static int made = 0;
        const QString path =
            dir.filePath(enginetest::uniqueSongName(QStringLiteral("song%1-%2.wav").arg(index).arg(++made)));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const int partFrames = int(kPart * kRate);
        file.write(enginetest::wavBytes(kRate, 4 * partFrames, -1, [index, partFrames](int, int k) {
            const double hz = kTones[size_t(index)][size_t(k / partFrames)];
            return qint16(std::lround(kAmplitude * 32768.0 * std::sin(2 * M_PI * hz * k / kRate)));
        }));
        file.close();
        Song song;
        main()->performAndWait([&] {
            song = controller->mediaItemLocalDataFromPath(path, true, true, main());
            if (!song)
                return;
            controller->addMediaItemLocalDataToMediaItems(song);
            EXPECT_OK(song->setValueForKey(QStringLiteral("cachedAudioDataURL"),
                                           QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)));
            song->setImportStatusNumber(7);
            Loop::setPlaybackDuration(*song, 4 * kPart);
            Loop::setPlaybackStartTime(*song, 0.0);
            Loop::setPlaybackEndTime(*song, 4 * kPart);
            if (configure)
                configure(song);
        });
        EXPECT_TRUE(song);
        return song;
    }

    // Plays the list from its first song until the list has ended, keeping the
    // status texts shown on the way; `before` runs once the first song is open.
    QStringList playList(const QList<Song> &songs, const std::function<void(AudioPlaybackController &)> &before = {})
    {
        QVariantList ids;
        for (const Song &s : songs)
            ids << s->persistentID();
        apc->setPlaybackItemsPersistentIDArray(ids, nullptr, nullptr, QStringLiteral("Scenario"), 0, {});
        EXPECT_TRUE(
            spinUntil([&] { return apc->currentItemLocalData() == songs.first() && player->status() == 3; }, 10000))
            << "status " << player->status();
        // What the list's installation queued has run.
        pftest::spinFor(std::chrono::milliseconds(300));
        if (before)
            before(*apc);
        apc->playNoFade();
        EXPECT_TRUE(spinUntil([&] { return apc->isPlaying(); }, 3000))
            << "status " << player->status() << " song " << songs.indexOf(apc->currentItemLocalData());
        QStringList texts;
        const auto last = songs.last();
        bool lastHeardToItsEnd = false, lastOpened = false;
        const bool ended = spinUntil(
            [&] {
                const QString text = apc->loopStatusLabelText();
                if (!text.isEmpty() && (texts.isEmpty() || texts.last() != text))
                    texts << text;
                // The list ends once its last song was heard to its end and
                // playing stopped (the list may go back to its first song).
                // On a busy machine a look may come only once the list has
                // gone back: a last song left for another has ended (nothing
                // here skips), and the captured audio shows what was heard.
                const bool onLast = apc->currentItemLocalData() == last;
                if (onLast && player->currentTime() >= 4 * kPart - 0.01)
                    lastHeardToItsEnd = true;
                if (lastOpened && !onLast)
                    lastHeardToItsEnd = true;
                lastOpened = lastOpened || (onLast && songs.size() > 1);
                return lastHeardToItsEnd && !apc->isPlaying();
            },
            30000);
        EXPECT_TRUE(ended) << "the list never ended: status " << player->status() << ", playing " << apc->isPlaying()
                           << ", at " << player->currentTime() << " s of song "
                           << songs.indexOf(apc->currentItemLocalData());
        // The last buffers reach the tap a little after the end is reported.
        pftest::spinFor(std::chrono::milliseconds(300));
        return texts;
    }

    Capture capture;
    std::shared_ptr<AudioPlaybackController> apc;
    std::shared_ptr<CVLTimeStretchAudioPlayer> player;
};

inline std::shared_ptr<CVLAudioMark> addMark(const Song &song, int type, double time, double loopTime = 0)
{
    auto mark = CVLAudioMark::createInContext(song->managedObjectContext());
    mark->setType(type);
    mark->setTimeAsInterval(time);
    if (type == 1)
        mark->setLoopTimeAsInterval(loopTime);
    EXPECT_TRUE(mark->setMediaItemLocalData(song).ok());
    return mark;
}

} // namespace scenariotest
