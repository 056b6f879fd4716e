// Offline exports of generated songs through the real player and marks
// engine: what lands in the file is measured (length, pitch, level, where
// clicks fall), and the paths, statuses and progress are followed.
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLFileManager.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "Dirac.h"
#include "EngineTestFiles.h"
#include "NotificationCenter.h"
#include "NullOutput.h"
#include "PXStereoSeparation.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numeric>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// Readback asks for this rate too, so a frame index in an exported file compares directly with one
// in the song. The song generators pass 44100 to wavBytes separately; the two must stay equal or
// the expected times and lengths no longer fit.
constexpr double kRate = 44100.0;
using Engine = CVLAudioPlaybackEngine;

int64_t framesAt(double seconds)
{
    // Rounds to the nearest frame instead of cutting off, so a product such as 0.3 * 44100 that
    // lands a hair below 13230 still gives 13230.
    return int64_t(std::llround(seconds * kRate));
}

// A song: a sine of `hz` at amplitude 0.25, with optional clicks (one frame at 0.9) at the given times.
QByteArray songBytes(double seconds, double hz, const std::vector<double> &clicks = {})
{
    // Click times become frame numbers once, up front, so the per-sample callback compares
    // integers and a click falls on exactly one frame.
    std::vector<int> clickFrames;
    for (double t : clicks)
        clickFrames.push_back(int(framesAt(t)));
    // The callback ignores the channel, so both channels carry the same signal and a test may
    // measure the left one alone.
    return wavBytes(44100, int(framesAt(seconds)), -1, [hz, clickFrames](int, int k) {
        // A click replaces the tone's sample instead of adding to it: 29490 / 32768 is 0.9,
        // whatever the sine's phase, against 8192 / 32768 = 0.25 for the tone's peak.
        for (int c : clickFrames)
            if (k == c)
                return qint16(29490);
        return qint16(std::lround(8192.0 * std::sin(2 * M_PI * hz * k / kRate)));
    });
}

// Decoded audio, one vector per channel. readAudio appends the same number of samples to both,
// which is why frames() may look at the left one alone.
struct Audio {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// Decodes a whole file to float stereo at kRate. A file that does not open is recorded as a test
// failure and comes back as zero frames, so callers have to check the length before they index
// into it.
Audio readAudio(const QString &path)
{
    Audio audio;
    auto reader = pf::AudioFileReader::open(path, kRate, 2);
    EXPECT_TRUE(reader.ok()) << path.toStdString();
    if (!reader.ok())
        return audio;
    std::vector<float> l(8192), r(8192);
    float *channels[2] = {l.data(), r.data()};
    for (;;) {
        // A read error ends the loop just as the end of the file does, so it shows up as fewer
        // frames than the caller expects.
        auto got = reader.value()->readFloat(channels, 8192);
        if (!got.ok() || got.value() <= 0)
            break;
        audio.left.insert(audio.left.end(), l.begin(), l.begin() + got.value());
        audio.right.insert(audio.right.end(), r.begin(), r.begin() + got.value());
    }
    return audio;
}

// Covers the half-open range from `from` to `to`, which must lie within x. An empty range gives 0,
// because the divisor is kept at 1 or more.
double rms(const std::vector<float> &x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<size_t>(1, to - from)));
}

// The frequency of a steady tone: a straight line through its rising zero crossings.
double frequency(const std::vector<float> &x, size_t from, size_t to)
{
    std::vector<double> crossings;
    // Starts one past `from` because each step looks back a sample. The crossing is interpolated
    // between the two: from -0.1 to 0.3 it lies 0.1 / 0.4 = 0.25 of a frame after the earlier
    // sample.
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    // Too few crossings for a trustworthy line. The 0 returned makes the caller's log2 minus
    // infinity, so the comparison in cents fails instead of passing by luck.
    if (crossings.size() < 10)
        return 0;
    const double n = double(crossings.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = 0; k < crossings.size(); ++k) {
        sx += double(k);
        sy += crossings[k];
        sxx += double(k) * double(k);
        sxy += double(k) * crossings[k];
    }
    // The least-squares slope of crossing position against crossing number is the period in
    // frames, about 100.23 for 440 Hz. Fitting all the crossings evens out the error of single
    // ones, which is what makes a limit of one cent usable.
    const double period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return kRate / period;
}

// Where the clicks land: the first frame of each burst well above the tone.
std::vector<double> clickTimes(const std::vector<float> &x, float threshold)
{
    std::vector<double> times;
    // Far enough below zero that a click on the very first frame still counts as new.
    int64_t last = -100000;
    for (size_t i = 0; i < x.size(); ++i) {
        // After a click nothing more is recorded for 0.2 s, which is 8820 frames, so the ringing
        // around it does not count twice. Clicks closer together than that would merge into one.
        if (std::abs(x[i]) > threshold && int64_t(i) - last > int64_t(kRate * 0.2)) {
            times.push_back(double(i) / kRate);
            last = int64_t(i);
        }
    }
    return times;
}

// The statuses during which work is going on. The progress test requires the percentage never to
// fall between notifications that carry one of these.
bool isWorkingStatus(int status)
{
    return status == CVLExportStatusRendering || status == CVLExportStatusConverting ||
           status == CVLExportStatusCopying;
}

// The three statuses in which started work comes to rest, and so what the waiting loops poll for.
// Sent is left out: it is reached from Completed by a separate call, not by the export's own work.
bool isFinal(int status)
{
    return status == CVLExportStatusFailed || status == CVLExportStatusCompleted || status == CVLExportStatusCancelled;
}

// Writes a song to its own folder, loads it into a player with a marks engine and sets up an
// export of the whole of it as WAV, so a test changes just the settings it is about. The folder is
// declared first and therefore deleted last, after the player and engine are gone. The observer's
// callback holds `this`, so the object must stay where it was built; its mutex already rules out
// copying.
struct ExportedSong {
    QTemporaryDir dir;
    QString songPath;
    std::shared_ptr<CVLTimeStretchAudioPlayer> player = CVLTimeStretchAudioPlayer::init();
    Engine::Ref engine = Engine::create();
    double seconds;
    // Guards `notifications`: the callback appends on whatever thread posts, while the test's
    // thread reads through taken().
    std::mutex mutex;
    std::vector<std::pair<int, int>> notifications; // status, percentage
    pf::ObjectRef observer;

    explicit ExportedSong(double length, const QByteArray &bytes, const QString &name = QStringLiteral("song.wav"))
        : seconds(length)
    {
        songPath = dir.filePath(uniqueSongName(name));
        QFile file(songPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_TRUE(player);
        enginetest::playThroughNullOutput(*player);
        // Registered before a test can call exportInit, so the first status change is recorded
        // too. The observer is tied to this player, which keeps another player's exports out of
        // the list.
        observer = pf::NotificationCenter::defaultCenter().addObserverForName(
            kCVLTimeStretchAudioPlayerExportStatusNotification, player.get(), {}, [this](const pf::Notification &n) {
                std::lock_guard lock(mutex);
                notifications.emplace_back(n.userInfo.value(QStringLiteral("status")).toInt(),
                                           n.userInfo.value(QStringLiteral("percentage")).toInt());
            });
        EXPECT_EQ(player->replaceCurrentItemWithURL(QUrl::fromLocalFile(songPath)), 0);
        // Player and engine are introduced to each other in both directions; the destructor takes
        // the engine off the player again.
        engine->setAudioPlayer(player);
        player->setEngine(engine);
        // The engine's end of playback and the export's range both start out as the whole song. A
        // test that wants a part sets the export times afterwards.
        engine->location(Engine::kPlaybackDuration)->setTime(player->duration());
        engine->location(Engine::kPlaybackEnd)->setTime(player->duration());
        player->setExportStartTime(0);
        player->setExportEndTime(player->duration());
        // Format 2 is WAV. With a song named song.wav and no other setting changed, the export is
        // then a plain copy, so tests that mean to render must change gain, tempo, pitch or range.
        player->setExportFileFormat(2);
    }
    ~ExportedSong()
    {
        // The export is cleaned up and the player stopped while the engine is still attached. The
        // observer has to be removed here, before the members go, because its callback writes to
        // the mutex and the list.
        player->exportCleanup();
        player->stop();
        player->setEngine(nullptr);
        pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    }
    // Runs an export to its final status; answers that status.
    int run(std::chrono::milliseconds timeout = 60s)
    {
        // exportInit takes effect only from status None, so a second run on the same song needs
        // exportCleanup first; otherwise the old final status would be answered at once.
        player->exportInit();
        player->exportStart();
        // The export works in the background, so its status is polled. On a timeout the failure
        // prints the player's state, and the status returned is not a final one, which fails the
        // caller's own check as well.
        EXPECT_TRUE(pftest::spinUntil([&] { return isFinal(player->exportStatus()); }, timeout))
            << "status " << player->exportStatus() << " player " << player->status() << " playing "
            << player->isPlaying() << " frame " << player->currentFrame() << " mode " << toStored(player->mode())
            << " ring " << player->circularAudioBuffer()->framesQueued();
        return player->exportStatus();
    }
    // exportCleanup clears this URL, so a test must take the path before cleaning up.
    QString exported() const { return player->exportFileURL().toLocalFile(); }
    // Hands out a copy made under the lock, so the caller can walk through it while further
    // notifications arrive.
    std::vector<std::pair<int, int>> taken()
    {
        std::lock_guard lock(mutex);
        return notifications;
    }
};

} // namespace

TEST(PlayerExport, RenderedLengthPitchAndLevelFollowTheSettingsAtBothQualities)
{
    struct Row {
        const char *name;
        float tempo;
        float pitch;
        float gain;
    };
    // The first rows change one setting each, so a failure points at that setting; the last
    // changes all three, where one stage could spoil another's result.
    const Row rows[] = {
        {"faster", 50.0f, 0.0f, 1.0f}, {"up a third", 0.0f, 4.0f, 1.0f},  {"down a fifth", 0.0f, -7.0f, 1.0f},
        {"quieter", 0.0f, 0.0f, 0.5f}, {"all three", -20.0f, 2.0f, 0.7f},
    };
    const double songSeconds = 4.0, hz = 440.0;
    for (int quality : {0, 1}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << " at quality " << quality);
            ExportedSong song(songSeconds, songBytes(songSeconds, hz));
            song.player->setAudioQuality(CVLAudioQuality(quality));
            song.player->setTempoChange(row.tempo);
            song.player->setPitchSemiTones(row.pitch);
            song.player->setMixerAudioFileInputGain(row.gain);
            ASSERT_EQ(song.run(), CVLExportStatusCompleted);
            const Audio out = readAudio(song.exported());
            // Tempo is a change in percent: +50 gives 1 / 1.5, so 176400 frames become 117600, and
            // -20 gives 1 / 0.8 = 1.25, so they become 220500.
            const double factor = 1.0 / (row.tempo * 0.01 + 1.0);
            const double expectedFrames = songSeconds * kRate * factor;
            EXPECT_NEAR(double(out.frames()), expectedFrames, 512.0);
            // The length check above has already failed for output this short; pitch and level
            // measured on it would only add noise to the report.
            if (out.frames() < size_t(kRate))
                continue;
            // The middle, away from the kit's start and end.
            const size_t from = out.frames() / 4, to = out.frames() * 3 / 4;
            // Twelve semitones double the frequency: 4 up from 440 Hz is about 554.4 Hz, 7 down
            // about 293.7 Hz. Tempo does not enter, since stretching must leave the pitch alone.
            const double expectedHz = hz * std::pow(2.0, row.pitch / 12.0);
            // Cents measure the error as a ratio, 1200 to the octave, so one limit suits each row.
            // At 440 Hz one cent is about a quarter of a hertz.
            const double cents = 1200.0 * std::log2(frequency(out.left, from, to) / expectedHz);
            EXPECT_LT(std::abs(cents), 1.0) << cents << " cents";
            // A sine's RMS is its peak over the square root of two, so dividing by the song's own
            // RMS leaves just the gain. A gain of 0.5 should read about -6 dB, within half a
            // decibel.
            const double level = rms(out.left, from, to) / (0.25 / std::sqrt(2.0));
            EXPECT_NEAR(20 * std::log10(level), 20 * std::log10(row.gain), 0.5);
        }
    }
}

TEST(PlayerExport, WithoutTempoOrPitchChangeTheOutputLinesUpWithTheSong)
{
    const std::vector<double> clicks = {0.5, 1.5, 2.5};
    struct Row {
        const char *name;
        float tempo;
        float gain;
        double tolerance;
    };
    // The gain of 0.8 makes the export render; with nothing changed a WAV song would be copied and
    // line up trivially. The tolerance is in seconds, 0.001 being about 44 frames.
    const Row rows[] = {{"unchanged tempo lines up", 0.0f, 0.8f, 0.001}};
    for (int quality : {0, 1}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << " at quality " << quality);
            ExportedSong song(3.0, songBytes(3.0, 220.0, clicks));
            song.player->setAudioQuality(CVLAudioQuality(quality));
            song.player->setTempoChange(row.tempo);
            song.player->setMixerAudioFileInputGain(row.gain);
            ASSERT_EQ(song.run(), CVLExportStatusCompleted);
            const Audio out = readAudio(song.exported());
            // The threshold moves with the gain to stay between tone and click: at 0.8 the tone
            // peaks at 0.2 and the click at 0.72, with the threshold at 0.32.
            const std::vector<double> heard = clickTimes(out.left, 0.4f * row.gain);
            // Must stop the test on a mismatch, because the loop below uses the song's click
            // numbers to index what was heard.
            ASSERT_EQ(heard.size(), clicks.size());
            const double factor = 1.0 / (row.tempo * 0.01 + 1.0);
            for (size_t i = 0; i < clicks.size(); ++i)
                EXPECT_NEAR(heard[i], clicks[i] * factor, row.tolerance) << "click " << i;
        }
    }
}

TEST(PlayerExport, ARangeOrALoopRendersExactlyThatRange)
{
    const std::vector<double> clicks = {0.5, 1.5, 2.5};
    struct Row {
        const char *name;
        bool loop;
        double start, end;
    };
    // The clicks lie at 0.5, 1.5 and 2.5 s, so each range holds a different set, and one started
    // late or cut early moves or loses a click.
    const Row rows[] = {{"custom range", false, 1.0, 2.0}, {"loop", true, 1.25, 2.75}, {"to the end", false, 2.0, 3.0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExportedSong song(3.0, songBytes(3.0, 220.0, clicks));
        song.player->setExportLoop(row.loop);
        song.player->setExportStartTime(row.start);
        song.player->setExportEndTime(row.end);
        ASSERT_EQ(song.run(), CVLExportStatusCompleted);
        // Either bit will do: the test asks that a range or a loop causes processing, not which of
        // the two flags stands for it.
        EXPECT_NE(song.player->exportProcesses() & (CVLExportProcessSkipParts | CVLExportProcessLoop), 0u)
            << "a range alone makes the export render";
        const Audio out = readAudio(song.exported());
        EXPECT_NEAR(double(out.frames()), (row.end - row.start) * kRate, 512.0);
        // The clicks expected in the file, counted from the start of the range. For 1.25 to 2.75
        // those at 1.5 and 2.5 remain and are due at 0.25 and 1.25. The end is exclusive, like the
        // rendered range.
        std::vector<double> inside;
        for (double c : clicks)
            if (c >= row.start && c < row.end)
                inside.push_back(c - row.start);
        const std::vector<double> heard = clickTimes(out.left, 0.45f);
        ASSERT_EQ(heard.size(), inside.size());
        for (size_t i = 0; i < inside.size(); ++i)
            EXPECT_NEAR(heard[i], inside[i], 0.001);
    }
}

namespace {

// Noise that is the same on each run: every sample is hashed from its frame and channel, with
// unsigned arithmetic so that overflow simply wraps. Noise hardly compresses, so an AAC encoder
// needs its full bit rate; a pure tone could come out much smaller and make the size check
// meaningless.
QByteArray noiseSongBytes(double seconds)
{
    return wavBytes(44100, int(framesAt(seconds)), -1, [](int channel, int k) {
        uint32_t x = uint32_t(k) * 2654435761u + uint32_t(channel) * 40503u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return qint16(int(x % 16000) - 8000);
    });
}

// Names the export working files still in the shared temporary directory, hidden ones included. It
// cannot tell whose they are, so a caller needs that directory to itself.
QStringList workingFilesLeft()
{
    return QDir(CVLFileManager::sharedCVLFileManager()->tmpDataDirectory())
        .entryList({QStringLiteral("*exportTmpFile*")}, QDir::Files | QDir::Hidden);
}

// Reads the statuses from recorded notifications, not from polling, because a short step such as a
// copy can begin and end between two looks. Order and repeats are dropped.
QSet<int> statusesSeen(const std::vector<std::pair<int, int>> &notifications)
{
    QSet<int> seen;
    for (const auto &n : notifications)
        seen.insert(n.first);
    return seen;
}

} // namespace

TEST(PlayerExport, EachFormatReadsBackInTheWritersFormatTheM4AAtItsBitRate)
{
    struct Row {
        const char *name;
        quint64 format;
        quint64 bitRate;
        const char *codec;
    };
    const Row rows[] = {
        {"M4A 128", 0, 0, "aac"}, {"M4A 320", 0, 3, "aac"}, {"AIFF", 1, 0, "pcm_s16be"}, {"WAV", 2, 0, "pcm_s16le"}};
    const double seconds = 6.0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExportedSong song(seconds, noiseSongBytes(seconds));
        song.player->setExportFileFormat(row.format);
        song.player->setExportBitRate(row.bitRate);
        // Changing the gain sends each format through the renderer. Without it the WAV row would
        // be a byte copy and say nothing about the writer.
        song.player->setMixerAudioFileInputGain(0.5f);
        ASSERT_EQ(song.run(), CVLExportStatusCompleted);
        EXPECT_EQ(QFileInfo(song.exported()).suffix(), exportFileExtensionForFormat(row.format));
        auto reader = pf::AudioFileReader::open(song.exported(), kRate, 2);
        ASSERT_TRUE(reader.ok());
        const pf::AudioFileDescription &d = reader.value()->fileDescription();
        EXPECT_EQ(d.codec, QString::fromLatin1(row.codec));
        EXPECT_EQ(d.sampleRate, kRate);
        EXPECT_EQ(d.channels, 2);
        EXPECT_NEAR(double(reader.value()->lengthFrames()), seconds * kRate, 512.0);
        if (row.format == 0) {
            // The average over the whole file, container included: 96000 bytes over 6 s are 128
            // kbit/s. The 15 percent allowed covers that overhead and the encoder's own variation.
            const double kbps = QFileInfo(song.exported()).size() * 8.0 / seconds / 1000.0;
            const double wanted = exportBitRateForIndex(row.bitRate) / 1000.0;
            EXPECT_NEAR(kbps, wanted, wanted * 0.15) << kbps << " kbit/s";
        }
    }
}

TEST(PlayerExport, ThePathFollowsTheSongAndTheSettings)
{
    struct Row {
        const char *name;
        const char *file;
        quint64 format;
        bool bypass;
        float gain;
        double start, end; // a range inside the 3-second song, or 0 and 3
        int path;          // the working status the export passes through
    };
    // Copying needs the same extension and either nothing to change or the original audio asked
    // for; a different or missing extension turns that into a conversion. Gain or a range leads to
    // rendering, unless the original audio is asked for, which ignores both.
    const Row rows[] = {
        {"same extension, nothing to change: copy", "song.wav", 2, false, 1.0f, 0, 3, CVLExportStatusCopying},
        {"extension compared ignoring case", "song.WAV", 2, false, 1.0f, 0, 3, CVLExportStatusCopying},
        {"the original audio ignores gain", "song.wav", 2, true, 0.5f, 0, 3, CVLExportStatusCopying},
        {"another format converts", "song.wav", 1, false, 1.0f, 0, 3, CVLExportStatusConverting},
        {"no extension always converts", "song", 2, false, 1.0f, 0, 3, CVLExportStatusConverting},
        {"the original audio of a range converts the whole song", "song.wav", 0, true, 1.0f, 1, 2,
         CVLExportStatusConverting},
        {"a gain renders", "song.wav", 2, false, 0.5f, 0, 3, CVLExportStatusRendering},
        {"a range renders", "song.wav", 2, false, 1.0f, 1, 2, CVLExportStatusRendering},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = songBytes(3.0, 330.0, {1.5});
        ExportedSong song(3.0, bytes, QString::fromLatin1(row.file));
        song.player->setExportFileFormat(row.format);
        song.player->setExportBypassProcessing(row.bypass);
        song.player->setMixerAudioFileInputGain(row.gain);
        song.player->setExportStartTime(row.start);
        song.player->setExportEndTime(row.end);
        ASSERT_EQ(song.run(), CVLExportStatusCompleted);
        EXPECT_TRUE(statusesSeen(song.taken()).contains(row.path)) << "statuses " << statusesSeen(song.taken()).size();
        // A copy keeps the song's own extension, so song.WAV stays upper case, while the other two
        // paths take the extension of the chosen format.
        if (row.path == CVLExportStatusCopying) {
            EXPECT_EQ(QFileInfo(song.exported()).suffix(), QFileInfo(song.songPath).suffix());
            QFile file(song.exported());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == bytes) << "the copy is the song byte for byte";
        } else {
            EXPECT_EQ(QFileInfo(song.exported()).suffix(), exportFileExtensionForFormat(row.format));
            // A conversion passes over the range: the row with 1 to 2 s and the original audio
            // still gives 3 s, whereas a render of the same range gives 1 s.
            const double expected = row.path == CVLExportStatusConverting ? 3.0 : row.end - row.start;
            EXPECT_NEAR(double(readAudio(song.exported()).frames()), expected * kRate, 512.0);
        }
    }
}

TEST(PlayerExport, StatusesMoveOnlyAsTheirTableSays)
{
    ExportedSong song(2.0, songBytes(2.0, 440.0));
    auto &p = *song.player;
    struct Step {
        const char *event;
        std::function<void()> run;
        int expected;
    };
    // The steps share one player, and each begins in the status the one before it left, so their
    // order is part of the test. Most are calls that must change nothing; the numbers in the names
    // are status values: 1 is Initialized, 6 Completed and 8 Sent.
    const std::vector<Step> steps = {
        {"start before init", [&] { p.exportStart(); }, CVLExportStatusNone},
        {"completion before init", [&] { p.exportCompleted(); }, CVLExportStatusNone},
        {"cleanup at 0", [&] { p.exportCleanup(); }, CVLExportStatusNone},
        {"init", [&] { p.exportInit(); }, CVLExportStatusInitialized},
        {"init again", [&] { p.exportInit(); }, CVLExportStatusInitialized},
        {"cancel at 1", [&] { p.exportCancel(); }, CVLExportStatusInitialized},
        {"failure at 1", [&] { p.exportFailed(); }, CVLExportStatusInitialized},
        {"sent at 1", [&] { p.exportFileSent(); }, CVLExportStatusInitialized},
        {"start and finish",
         [&] {
             // The start returns before the work is done, so this step waits for the end itself;
             // otherwise the check would catch a working status.
             p.exportStart();
             EXPECT_TRUE(pftest::spinUntil([&] { return isFinal(p.exportStatus()); }, 30s));
         },
         CVLExportStatusCompleted},
        {"init needs a cleanup first", [&] { p.exportInit(); }, CVLExportStatusCompleted},
        {"start at 6", [&] { p.exportStart(); }, CVLExportStatusCompleted},
        {"cancel at 6", [&] { p.exportCancel(); }, CVLExportStatusCompleted},
        {"failure at 6", [&] { p.exportFailed(); }, CVLExportStatusCompleted},
        {"sent", [&] { p.exportFileSent(); }, CVLExportStatusSent},
        {"completion at 8", [&] { p.exportCompleted(); }, CVLExportStatusSent},
        {"cleanup", [&] { p.exportCleanup(); }, CVLExportStatusNone},
        {"a second run", [&] { p.exportInit(); }, CVLExportStatusInitialized},
    };
    // A wrong status does not stop the run, and the later steps then start from the wrong place,
    // so the first failure is the one to read.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.event);
        step.run();
        EXPECT_EQ(p.exportStatus(), step.expected);
    }
}

// Whoever hears an export end may start the next one at once, before the
// render thread has quite let go: that start still renders, every time.
TEST(PlayerExport, AnExportStartedTheMomentTheLastEndsStillRenders)
{
    // The song is short so that ten exports go by quickly, and the tempo change below makes each
    // of them a render, the path that has a render thread to hand over.
    ExportedSong song(0.3, songBytes(0.3, 440.0));
    auto &p = *song.player;
    p.setTempoChange(-20.0f);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(testing::Message() << "export " << round + 1);
        // Needed in each round because exportInit does nothing from Completed. In the first round
        // the status is None and the cleanup has no effect.
        p.exportCleanup();
        p.exportInit();
        p.exportStart();
        // Looked at without a pause, so that the next start comes as soon as
        // the status is final; events are served between looks.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The deadline ends the wait for an export that never finishes; the check after the loop
        // then reports the status it was stuck in.
        while (!isFinal(p.exportStatus()) && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents();
        ASSERT_EQ(p.exportStatus(), CVLExportStatusCompleted)
            << "player " << p.status() << " at " << p.currentTime() << " s, " << p.exportPercentageDone() << " %";
    }
}

TEST(PlayerExport, ProgressRunsUpTo99WithOneNotificationPerChange)
{
    struct Row {
        const char *name;
        quint64 format;
        float gain;
    };
    // One row for each path an export can take, since all three have to report progress by the
    // same rules.
    const Row rows[] = {{"render", 2, 0.5f}, {"conversion", 1, 1.0f}, {"copy", 2, 1.0f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExportedSong song(4.0, songBytes(4.0, 440.0));
        song.player->setExportFileFormat(row.format);
        song.player->setMixerAudioFileInputGain(row.gain);
        ASSERT_EQ(song.run(), CVLExportStatusCompleted);
        // Completion leaves the percentage at 99, the highest value reported; the end is told by
        // the status, so nothing should wait for 100.
        EXPECT_EQ(song.player->exportPercentageDone(), 99);
        // The status is stored before its notification is posted on the work's thread.
        EXPECT_TRUE(pftest::spinUntil([&] {
            const auto all = song.taken();
            return !all.empty() && all.back().first == CVLExportStatusCompleted;
        }));
        const auto taken = song.taken();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back(), std::make_pair(int(CVLExportStatusCompleted), 99));
        // Starts below 0 so that a first report of 0 percent is accepted.
        int last = -1;
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_GE(taken[i].second, 0);
            EXPECT_LE(taken[i].second, 99);
            // Neighbouring notifications must differ in status or percentage; the same pair posted
            // twice in a row fails.
            if (i > 0) {
                EXPECT_NE(taken[i], taken[i - 1]) << "a notification without a change at " << i;
            }
            // The percentage may not fall while work goes on. `last` is not reset when one working
            // status follows another, so progress must not start over there either.
            if (isWorkingStatus(taken[i].first)) {
                EXPECT_GE(taken[i].second, last) << "progress goes back at " << i;
                last = taken[i].second;
            }
        }
    }
}

TEST(PlayerExport, CancelOrFailureInEachPathLeavesNothingAndRestoresModeAndPosition)
{
    // Working files go to a folder of this test's own, so that the exports of
    // other test processes running beside it are not taken for leftovers.
    struct OwnTemporaryFolder {
        // The directory belongs to the shared file manager, so the setting reaches the whole
        // process. The destructor withdraws it before the folder itself is deleted, and since this
        // object is declared ahead of the songs it outlasts them.
        QTemporaryDir folder;
        OwnTemporaryFolder() { CVLFileManager::sharedCVLFileManager()->setTmpDataDirectory(folder.path()); }
        ~OwnTemporaryFolder() { CVLFileManager::sharedCVLFileManager()->setTmpDataDirectory(QString()); }
    } ownTemporaryFolder;
    struct Row {
        const char *name;
        quint64 format;
        float gain;
        bool removeSong; // the song goes before the work reads it: a failure
        int ended;
    };
    const Row rows[] = {
        {"render cancelled", 2, 0.5f, false, CVLExportStatusCancelled},
        {"conversion cancelled", 0, 1.0f, false, CVLExportStatusCancelled},
        {"copy cancelled", 2, 1.0f, false, CVLExportStatusCancelled},
        {"conversion failed", 0, 1.0f, true, CVLExportStatusFailed},
        {"copy failed", 2, 1.0f, true, CVLExportStatusFailed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A song of 20 s leaves plenty of work when the cancel comes straight after the start; a
        // very short one could finish first and end as Completed.
        ExportedSong song(20.0, songBytes(20.0, 440.0));
        song.player->setExportFileFormat(row.format);
        song.player->setMixerAudioFileInputGain(row.gain);
        // A position other than 0, so that restoring it can be told from a rewind. The seek takes
        // effect later, and exportInit must not come before it, or another position would be the
        // one restored.
        song.player->setCurrentFrame(framesAt(1.5));
        EXPECT_TRUE(pftest::spinUntil([&] { return song.player->currentFrame() == framesAt(1.5); }, 5s));
        song.player->exportInit();
        // The player is in stored mode 4 from exportInit on and must be back in mode 0 after the
        // cleanup, whichever way the export ended.
        EXPECT_EQ(toStored(song.player->mode()), 4);
        if (row.removeSong) {
            ASSERT_TRUE(QFile::remove(song.songPath));
        }
        // The cancel follows at once from this thread, so it may meet the work at any early stage;
        // the outcome has to be the same.
        song.player->exportStart();
        if (row.ended == CVLExportStatusCancelled)
            song.player->exportCancel();
        EXPECT_TRUE(pftest::spinUntil([&] { return isFinal(song.player->exportStatus()); }, 30s));
        EXPECT_EQ(song.player->exportStatus(), row.ended);
        // Whatever the cancelled work still reports later changes nothing.
        song.player->exportCompleted();
        EXPECT_EQ(song.player->exportStatus(), row.ended);
        // Unlike a completed export, which stays at 99, a cancelled or failed one falls back to 0.
        EXPECT_EQ(song.player->exportPercentageDone(), 0);
        // Taken before the cleanup, which clears the URL. The path must have been set, so that
        // checking the file is gone means something.
        const QString working = song.exported();
        song.player->exportCleanup();
        EXPECT_EQ(song.player->exportStatus(), CVLExportStatusNone);
        EXPECT_FALSE(working.isEmpty() || QFile::exists(working));
        EXPECT_TRUE(song.player->exportFileURL().isEmpty());
        EXPECT_EQ(workingFilesLeft(), QStringList());
        EXPECT_EQ(toStored(song.player->mode()), 0);
        EXPECT_EQ(song.player->currentFrame(), framesAt(1.5));
    }
}

namespace {

// A click track: short bursts of 2 kHz at 0.9 over a quiet 220 Hz tone. A
// burst, unlike a one-frame click, keeps its shape through the stretcher, so
// where it lands can be measured.
constexpr double kBurstSeconds = 0.003;

// Each burst starts at phase zero on its own first frame and takes the tone's place for
// framesAt(0.003) = 132 frames, about six cycles of 2 kHz. The bursts therefore have the same
// shape, and differences in their measured centres come from position alone.
float clickTrackSample(const std::vector<int64_t> &bursts, int64_t k)
{
    for (int64_t b : bursts)
        if (k >= b && k < b + framesAt(kBurstSeconds))
            return float(0.9 * std::sin(2 * M_PI * 2000.0 * double(k - b) / kRate));
    return float(0.1 * std::sin(2 * M_PI * 220.0 * double(k) / kRate));
}

QByteArray clickTrackBytes(double seconds, const std::vector<int64_t> &bursts)
{
    return wavBytes(44100, int(framesAt(seconds)), -1,
                    [&bursts](int, int k) { return qint16(std::lround(32767.0 * clickTrackSample(bursts, k))); });
}

// Where a burst lies: the energy centre of the signal's first difference
// (which leaves the low tone out) within `half` frames of `around`; -1 when
// nothing is there.
double burstCentre(const std::vector<float> &x, double around, double half)
{
    // Kept at 1 or above because the loop reads the sample before, and at the end of the signal,
    // so a window reaching past either edge is simply shorter.
    const int64_t from = std::max<int64_t>(1, int64_t(around - half));
    const int64_t to = std::min<int64_t>(int64_t(x.size()), int64_t(around + half));
    double energy = 0, moment = 0;
    for (int64_t i = from; i < to; ++i) {
        const double d = double(x[size_t(i)]) - double(x[size_t(i - 1)]);
        energy += d * d;
        moment += d * d * double(i);
    }
    // The limit separates burst from tone. Steps between samples reach about 0.26 in a burst,
    // which adds up to roughly 4 over 132 frames; the quiet tone's steps stay near 0.003 and add
    // up to about 0.01 in a 40 ms window.
    return energy > 1.0 ? moment / energy : -1.0;
}

} // namespace

TEST(PlayerExport, StretchedExportsKeepTheirTailAndClickTimes)
{
    // Bursts every half second up to just before the end: a tail cut short
    // loses the last one, audio moved in time moves them all.
    const double seconds = 6.0;
    std::vector<int64_t> bursts;
    // Gives twelve bursts from 0.25 to 5.75 s, the last a quarter of a second before the end.
    for (double t = 0.25; t < seconds; t += 0.5)
        bursts.push_back(framesAt(t));
    // The song as floats, measured by the same function as the export, so any bias in finding a
    // centre is on both sides and cancels out.
    std::vector<float> source(size_t(framesAt(seconds)));
    for (size_t k = 0; k < source.size(); ++k)
        source[k] = clickTrackSample(bursts, int64_t(k));
    // Frames searched to either side, 882 of them. Even 25 percent faster the bursts lie 0.4 s
    // apart, so a window never holds two.
    const double window = kRate * 0.02;
    for (int quality : {0, 1}) {
        for (float tempo : {-25.0f, 25.0f}) {
            SCOPED_TRACE(testing::Message() << "tempo " << tempo << " at quality " << quality);
            ExportedSong song(seconds, clickTrackBytes(seconds, bursts));
            song.player->setAudioQuality(CVLAudioQuality(quality));
            song.player->setTempoChange(tempo);
            ASSERT_EQ(song.run(), CVLExportStatusCompleted);
            const Audio out = readAudio(song.exported());
            const double factor = 1.0 / (tempo * 0.01 + 1.0);
            EXPECT_NEAR(double(out.frames()), seconds * kRate * factor, 256.0);
            // The stretcher places each burst within a hop of where it is due;
            // the export adds nothing to that, so together they are centred.
            double sum = 0;
            for (size_t i = 0; i < bursts.size(); ++i) {
                // The burst's centre in the song, scaled to the new tempo: the first, near 0.2515
                // s, is due near 0.201 s at +25 and near 0.335 s at -25.
                const double due =
                    burstCentre(source, double(bursts[i]) + 0.5 * kBurstSeconds * kRate, window) * factor;
                const double heard = burstCentre(out.left, due, window);
                const double offMs = (heard - due) / kRate * 1000.0;
                // A missing burst comes back as -1, so it has to be tested for apart from the
                // offset.
                EXPECT_TRUE(heard >= 0 && std::abs(offMs) < 4.0)
                    << "burst " << i << " at " << due / kRate << " s: " << (heard < 0 ? "missing" : "off by ") << offMs
                    << " ms";
                sum += offMs;
            }
            // Single offsets of either sign cancel out in the mean, while a delay common to all
            // bursts does not, so the limit here can be tighter than the one for each burst.
            EXPECT_LT(std::abs(sum / double(bursts.size())), 2.0)
                << "mean offset " << sum / double(bursts.size()) << " ms";
        }
    }
}

TEST(PlayerExport, QualityOneExportsUseTheFullWindowAndPlayingGoesBackToTheShortOne)
{
    ExportedSong song(2.0, songBytes(2.0, 440.0));
    song.player->setAudioQuality(CVLAudioQuality::Best);
    song.player->setTempoChange(-10.0f);
    ASSERT_EQ(song.run(), CVLExportStatusCompleted);
    // Read before the cleanup, while the engine the export used is still the one in place.
    EXPECT_EQ(song.player->processAudioPullEngine(), pf::DiracEngine::Finer);
    song.player->exportCleanup();
    // Playing again must not keep the export's longer delay.
    song.player->play();
    // Polled, because the change back to the short window need not have happened by the time
    // play() returns.
    EXPECT_TRUE(
        pftest::spinUntil([&] { return song.player->processAudioPullEngine() == pf::DiracEngine::FinerShort; }, 5s));
    song.player->stop();
}

namespace {

// A chord of steady tones with a slowly swelling high partial, its notes
// placed apart between the channels: smooth at every sample, so that a
// sample off the curve of its neighbours shows, and with something for the
// stereo separation to take away.
QByteArray chordBytes(double seconds, int rate = 44100)
{
    // The first two partials lean to opposite sides, 0.18 against 0.072 and 0.06 against 0.15,
    // while the third is equal in both channels and so sits in the centre. The peaks add up to
    // about 0.41 at most, well below full scale, so the source itself cannot clip.
    return wavBytes(rate, int(std::llround(seconds * rate)), -1, [rate](int channel, int k) {
        const double t = double(k) / rate;
        const double side = channel == 0 ? 1.0 : 0.4;
        const double x = 0.18 * side * std::sin(2 * M_PI * 220.0 * t) +
                         0.15 * (1.4 - side) * std::sin(2 * M_PI * 277.18 * t + 1.0) +
                         0.12 * std::sin(2 * M_PI * 329.63 * t + 2.0) +
                         0.05 * std::sin(2 * M_PI * 1250.0 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t));
        return qint16(std::lround(32767.0 * x));
    });
}

struct Spike {
    double seconds;
    double ratio; // the sample's second difference over its neighbourhood's
};

// Single-sample spikes: a second difference many times the mean of those
// around it (the sample's own two neighbours left out), and large enough
// to be heard as a click rather than rounding.
std::vector<Spike> spikes(const std::vector<float> &x, size_t from, size_t to)
{
    // A smooth curve has a tiny second difference: the 1250 Hz partial reaches about 0.0016 at
    // 44.1 kHz. One sample displaced by d shows 2d, so 0.01 corresponds to a displacement of 0.005
    // of full scale.
    constexpr size_t kAround = 64;
    constexpr double kRatio = 10.0, kAtLeast = 0.01;
    std::vector<double> d2(x.size(), 0.0);
    for (size_t i = 1; i + 1 < x.size(); ++i)
        d2[i] = std::abs(double(x[i - 1]) - 2.0 * x[i] + x[i + 1]);
    std::vector<Spike> found;
    // Keeps the window of 64 samples to either side on entries that were computed, as the first
    // and last stay 0. The sizes are unsigned, so x must hold more than 65 samples; callers check
    // for far more.
    from = std::max(from, kAround + 1);
    to = std::min(to, x.size() - kAround - 1);
    for (size_t i = from; i < to; ++i) {
        if (d2[i] < kAtLeast)
            continue;
        double sum = 0;
        for (size_t j = i - kAround; j <= i + kAround; ++j)
            if (j + 2 < i || j > i + 2)
                sum += d2[j];
        // The window has 129 samples and the five centred on i are skipped, because a spike raises
        // the second difference of its neighbours too; that leaves 2 * 64 - 4 = 124.
        const double level = sum / double(2 * kAround - 4);
        if (d2[i] > kRatio * level)
            found.push_back({double(i) / kRate, d2[i] / std::max(level, 1e-12)});
    }
    return found;
}

// Puts the first eight spikes into a failure message; a broken render could have thousands.
std::string listed(const std::vector<Spike> &found)
{
    std::string out;
    for (size_t i = 0; i < found.size() && i < 8; ++i)
        out += " " + std::to_string(found[i].seconds) + " s (x" + std::to_string(int(found[i].ratio)) + ")";
    return out;
}

} // namespace

namespace {

// The chord as an AAC song, as most of a musician's songs come.
QByteArray chordM4ABytes(double seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chord.m4a"));
    const QByteArray wav = chordBytes(seconds);
    const QString wavPath = dir.filePath(QStringLiteral("chord.wav"));
    {
        // The inner block closes the file, and so flushes it, before readAudio opens the same
        // path.
        QFile file(wavPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    const Audio audio = readAudio(wavPath);
    auto writer = pf::AudioFileWriter::create(path, pf::AudioFileType::M4A, 256000);
    EXPECT_TRUE(writer.ok());
    if (!writer.ok())
        return {};
    const float *channels[2] = {audio.left.data(), audio.right.data()};
    EXPECT_TRUE(writer.value()->write(channels, qint64(audio.frames())).ok());
    // The file must be finished before its bytes are read below; until then the writer may still
    // hold audio and the container's index.
    EXPECT_TRUE(writer.value()->finish().ok());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

// Each format at three tempos and two semitones up, and the program's best
// quality with the stereo separation on: the render adds no click of its
// own to a smooth song (block joins, the pitch path, the separation's
// overlap-add, the limiter and the conversion to the file's samples all lie
// on the way).
TEST(PlayerExport, RenderedExportsAddNoSingleSampleSpikes)
{
    const double seconds = 12.0;
    struct Source {
        const char *name;
        QByteArray bytes;
    };
    const Source sources[] = {{"song.wav", chordBytes(seconds)},
                              {"song.m4a", chordM4ABytes(seconds)},
                              {"song48k.wav", chordBytes(seconds, 48000)}};
    for (const Source &source : sources) {
        // Here the fixture only writes the song. Reading it with the reader used for the exports
        // shows that AAC decoding and the change from 48 kHz leave no spikes of their own, so
        // those found later come from the render.
        ExportedSong plain(seconds, source.bytes, QString::fromLatin1(source.name));
        const Audio heard = readAudio(plain.songPath);
        ASSERT_GT(heard.frames(), size_t(framesAt(seconds - 0.1)));
        const auto found = spikes(heard.left, size_t(0.05 * kRate), heard.frames() - size_t(0.05 * kRate));
        ASSERT_TRUE(found.empty()) << source.name << " is not smooth:" << listed(found);
    }
    struct Row {
        // A reference, to avoid copying megabytes of song into each row; it holds because
        // `sources` outlives `rows`.
        const Source &source;
        quint64 format;
        float tempo;
        bool best; // best quality, with the stereo separation taking the centre away
    };
    std::vector<Row> rows;
    // Three formats by three tempos make nine rows from the WAV song. The five after them bring in
    // the other sources, and best quality with separation, without trying every combination.
    for (quint64 format : {quint64(2), quint64(1), quint64(0)})
        for (float tempo : {-50.0f, -25.0f, 25.0f})
            rows.push_back({sources[0], format, tempo, false});
    rows.push_back({sources[1], 2, -25.0f, false});
    rows.push_back({sources[2], 2, -25.0f, false});
    rows.push_back({sources[2], 0, 25.0f, true});
    rows.push_back({sources[1], 2, -25.0f, true});
    rows.push_back({sources[0], 0, -50.0f, true});
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.source.name << " to format " << row.format << " at tempo " << row.tempo
                                        << (row.best ? ", best, separated" : ""));
        ExportedSong song(seconds, row.source.bytes, QString::fromLatin1(row.source.name));
        song.player->setExportFileFormat(row.format);
        song.player->setTempoChange(row.tempo);
        song.player->setPitchSemiTones(2.0f);
        if (row.best) {
            song.player->setAudioQuality(CVLAudioQuality::Best);
            const auto separation = song.player->stereoSeparationEffect();
            ASSERT_TRUE(separation);
            // Turns the effect on and has it take away the middle of the stereo image between 100
            // Hz and 8 kHz, where the chord's partials lie, so its overlap-add has real work to
            // do.
            separation->setBypass(false);
            separation->setMute(true);
            separation->setPanCenter(0.5f);
            separation->setPanWidth(0.3f);
            separation->setAttenuation(1.0f);
            separation->setLowFreq(100.0f);
            separation->setHighFreq(8000.0f);
        }
        ASSERT_EQ(song.run(), CVLExportStatusCompleted);
        const Audio out = readAudio(song.exported());
        // Also protects the arithmetic below: taking the edge off an empty channel would wrap
        // around to a huge unsigned number.
        ASSERT_GT(out.frames(), size_t(kRate));
        // The first and last 50 ms are the edges' own business.
        const size_t edge = size_t(0.05 * kRate);
        // Both channels are searched, since the chord differs between them and the separation
        // treats them as a pair.
        for (const std::vector<float> *channel : {&out.left, &out.right}) {
            const auto found = spikes(*channel, edge, channel->size() - edge);
            EXPECT_TRUE(found.empty()) << found.size() << " spikes:" << listed(found);
        }
    }
}
