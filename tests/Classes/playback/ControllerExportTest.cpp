// Songs exported and played through the playback controller as the program
// makes it: a real store, the real player on the null device, the export
// controller behind its save panel. What lands in the files is measured
// against the song and against the rubberband tool run on the same decoded
// input with the same ratio and pitch.
#include "AlertPresenter.h"
#include "AudioExportController.h"
#include "AudioFileReader.h"
#include "CVLAudioMark.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "EngineTestFiles.h"
#include "Log.h"
#include "MacExportSavePanelAccessoryViewController.h"
#include "NotificationCenter.h"
#include "NullOutput.h"
#include "PlaybackControllerFixture.h"
#include "PlayerEndToEnd.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

using namespace std::chrono_literals;
namespace Loop = CVLMediaItemLocalData_Loop;

namespace {

constexpr double kExportRate = 44100.0;

int64_t framesAt(double seconds)
{
    return int64_t(std::llround(seconds * kExportRate));
}

// The song every export here starts from: a low chord at full level from the
// first frame to the last, and short high bursts every 0.3 s from 0.05 s on,
// whose places show where the audio went.
constexpr double kBurstSeconds = 0.01;
std::vector<double> burstTimes(double seconds)
{
    std::vector<double> times;
    for (double t = 0.05; t + 0.1 < seconds; t += 0.3)
        times.push_back(t);
    return times;
}

double songSample(const std::vector<double> &bursts, int64_t k)
{
    const double t = double(k) / kExportRate;
    double x = 0.15 * std::sin(2 * M_PI * 220.0 * t) + 0.08 * std::sin(2 * M_PI * 330.0 * t);
    for (double b : bursts)
        if (t >= b && t < b + kBurstSeconds) {
            const double phase = (t - b) / kBurstSeconds;
            x += 0.6 * std::sin(M_PI * phase) * std::sin(2 * M_PI * 2000.0 * (t - b));
        }
    return x;
}

QByteArray songWav(double seconds)
{
    const auto bursts = burstTimes(seconds);
    return enginetest::wavBytes(44100, int(framesAt(seconds)), -1,
                                [&bursts](int, int k) { return qint16(std::lround(32767.0 * songSample(bursts, k))); });
}

struct Audio {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

Audio readAudio(const QString &path)
{
    Audio audio;
    auto reader = pf::AudioFileReader::open(path, kExportRate, 2);
    EXPECT_TRUE(reader.ok()) << path.toStdString();
    if (!reader.ok())
        return audio;
    std::vector<float> l(8192), r(8192);
    float *channels[2] = {l.data(), r.data()};
    for (;;) {
        auto got = reader.value()->readFloat(channels, 8192);
        if (!got.ok() || got.value() <= 0)
            break;
        audio.left.insert(audio.left.end(), l.begin(), l.begin() + got.value());
        audio.right.insert(audio.right.end(), r.begin(), r.begin() + got.value());
    }
    return audio;
}

// A 32-bit float WAV, so the rubberband tool gets exactly what our reader decoded.
bool writeFloatWav(const QString &path, const Audio &audio)
{
    QByteArray out;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const quint32 data = quint32(audio.frames() * 8);
    out.append("RIFF");
    u32(36 + data);
    out.append("WAVEfmt ");
    u32(16);
    u16(3);
    u16(2);
    u32(44100);
    u32(44100 * 8);
    u16(8);
    u16(32);
    out.append("data");
    u32(data);
    for (size_t k = 0; k < audio.frames(); ++k)
        for (float x : {audio.left[k], audio.right[k]}) {
            quint32 bits;
            std::memcpy(&bits, &x, 4);
            u32(bits);
        }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

double rms(const std::vector<float> &x, size_t from, size_t to)
{
    to = std::min(to, x.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<size_t>(1, to - from)));
}

double db(double level)
{
    return 20 * std::log10(std::max(level, 1e-9));
}

// Where a burst lies: the energy centre of the first difference (which
// leaves the low chord out) within `half` frames of `around`; -1 when nothing
// is there. `level` is the signal's gain against the song's.
double burstCentre(const std::vector<float> &x, double around, double half, double level = 1.0)
{
    const int64_t from = std::max<int64_t>(1, int64_t(around - half));
    const int64_t to = std::min<int64_t>(int64_t(x.size()), int64_t(around + half));
    double energy = 0, moment = 0;
    for (int64_t i = from; i < to; ++i) {
        const double d = double(x[size_t(i)]) - double(x[size_t(i - 1)]);
        energy += d * d;
        moment += d * d * double(i);
    }
    return energy > 0.5 * level * level ? moment / energy : -1.0;
}

// The program's controller, transport and all.
class PlayingController : public playbacktest::TestController {
public:
    static std::shared_ptr<PlayingController> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<PlayingController>();
        c->construct(config);
        return c;
    }
};

// The log lines of the test's time.
class LogLines {
public:
    LogLines()
    {
        pf::setLogSink([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~LogLines() { pf::setLogSink({}); }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QString matching(const QString &text) const
    {
        const QStringList found = lines().filter(text);
        return found.isEmpty() ? QString() : found.last();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

struct ControllerExport : playbacktest::BasicControllerFixture<PlayingController> {
    QTemporaryDir dir;
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<CVLTimeStretchAudioPlayer> player = controller->audioPlayer();

    ControllerExport()
    {
        enginetest::playThroughNullOutput(*player);
        // A library whose master gain is at its neutral value.
        setConfig(QStringLiteral("mixerOutputGain"), 1.0);
        settle();
        controller->setMixerOutputGain(1.0f);
    }
    ~ControllerExport()
    {
        player->setOutputTap(nullptr, nullptr);
        player->exportCleanup();
        controller->stop();
        pf::AlertPresenter::install(previous);
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(enginetest::uniqueSongName(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Makes the file the current song, with marks (time, type) in time order.
    void load(const QString &path, double seconds, const QList<std::pair<double, int>> &marks = {})
    {
        song = makeSong(path, seconds, marks);
        controller->setCurrentItemLocalData(song, false);
        ASSERT_TRUE(pftest::spinUntil([&] {
            return player->playerURL() == QUrl::fromLocalFile(path) && player->isReadyToPlay();
        })) << "the controller opened the song";
    }

    // A song of the library for the file, imported and ready to play.
    std::shared_ptr<CVLMediaItemLocalData> makeSong(const QString &path, double seconds,
                                                    const QList<std::pair<double, int>> &marks = {})
    {
        auto song = store.insert<CVLMediaItemLocalData>();
        song->cvlPerformBlockAndWait([&] {
            EXPECT_TRUE(song->setPlaybackParams(newSet()).ok());
            EXPECT_TRUE(song->setConfigData(config).ok());
            song->setTitle(QStringLiteral("Tune"));
            song->setImportStatusNumber(7);
            EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("cachedAudioDataURL"),
                                                    QUrl::fromLocalFile(path).toString()));
            Loop::setPlaybackDuration(*song, seconds);
            Loop::setPlaybackStartTime(*song, 0.0);
            Loop::setPlaybackEndTime(*song, seconds);
            Loop::setLoopA(*song, 0.0, seconds);
            song->playbackParams()->setFileGainAsFloat(1.0f);
            for (const auto &[time, type] : marks) {
                auto mark = CVLAudioMark::createInContext(store.context);
                mark->setTimeAsInterval(time);
                mark->setType(type);
                EXPECT_TRUE(mark->setMediaItemLocalData(song).ok());
            }
        });
        return song;
    }

    // The song's own settings, as the song's window writes them.
    void setSongSettings(float tempo, float pitch, float gain)
    {
        song->cvlPerformBlockAndWait([&] {
            song->playbackParams()->setTempoAsFloat(tempo);
            song->playbackParams()->setPitchAsFloat(pitch);
            song->playbackParams()->setFileGainAsFloat(gain);
        });
        ASSERT_TRUE(pftest::spinUntil([&] {
            return player->tempoChange() == tempo && player->pitchSemiTones() == pitch &&
                   player->mixerAudioFileInputGain() == gain;
        })) << "tempo "
            << player->tempoChange() << " pitch " << player->pitchSemiTones() << " gain "
            << player->mixerAudioFileInputGain();
    }

    void setQuality(int quality)
    {
        controller->setAudioQuality(CVLAudioQuality(quality), {});
        ASSERT_TRUE(pftest::spinUntil([&] { return toStored(controller->audioPlayerQuality()) == quality; }));
    }

    // An export through the save panel to `destination`: answers the final
    // status the player reached (completed, failed or cancelled) once the
    // panel's work is done and the player is back at rest.
    // `whileRendering` runs once, as soon as the render is under way.
    int exportThroughPanel(const QString &destination, quint64 format = 2, std::chrono::milliseconds timeout = 120s,
                           const std::function<void()> &whileRendering = {})
    {
        std::atomic<int> final{-1};
        auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
            kCVLTimeStretchAudioPlayerExportStatusNotification, player.get(), {}, [&final](const pf::Notification &n) {
                const int status = n.userInfo.value(QStringLiteral("status")).toInt();
                if (status == CVLExportStatusCompleted || status == CVLExportStatusFailed ||
                    status == CVLExportStatusCancelled)
                    final = status;
            });
        pf::UserDefaults::standardUserDefaults()->setObject(AudioExportController::stringForExportFileFormat(format),
                                                            AudioExportController::kFileFormatDefaultsKey);
        auto accessory = MacExportSavePanelAccessoryViewController::exportTunedSong(
            nullptr, AudioExportPlaybackSource::forController(controller));
        std::weak_ptr<MacExportSavePanelAccessoryViewController> weak = accessory;
        accessory.reset(); // the panel's answer and the export keep it alive
        EXPECT_TRUE(presenter->answerSavePanel(pf::kModalResponseOK, QUrl::fromLocalFile(destination)));
        bool acted = !whileRendering;
        const bool ended = pftest::spinUntil(
            [&] {
                if (!acted && player->exportStatus() == CVLExportStatusRendering) {
                    acted = true;
                    whileRendering();
                }
                return final != -1 && weak.expired() && player->exportStatus() == CVLExportStatusNone;
            },
            timeout);
        EXPECT_TRUE(acted) << "the render was under way";
        pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
        EXPECT_TRUE(ended) << "export status " << player->exportStatus() << " at " << player->exportPercentageDone()
                           << " %, player " << player->status() << " at " << player->currentTime() << " s";
        return final;
    }
};

// The rubberband tool as a reference for a render at `quality`, on the song
// decoded to `decoded`. Quality 1 renders with the finer engine, which the
// tool runs as a whole-file study (the offline mode). Quality 0 is the faster
// engine in real time, with band-limited transients and the consistent pitch
// method (a flat pitch map gives the tool that method); run offline, that
// engine studies the whole song first and places onsets 7-14 ms earlier than
// it can while streaming, and at a high ratio (time x pitch over 2) its
// band-limited transients cost the sustained tones some level (up to about
// 7 dB at half tempo an octave up): the same engine in the same mode is the
// reference, the offline study gives the level the song keeps. In real time
// the tool stops at the song's last block without draining the engine, so its
// input gets a second of silence after the song and its output is cut back to
// the song's share.
Audio referenceRender(const QTemporaryDir &dir, const QString &decoded, size_t frames, int quality, double factor,
                      float pitch, bool streaming)
{
    QStringList arguments{QStringLiteral("-q")};
    if (quality == 0 && streaming) {
        const QString map = dir.filePath(QStringLiteral("flat-pitch-map.txt"));
        QFile file(map);
        if (!file.open(QIODevice::WriteOnly) || file.write("0 0\n") != 4) {
            ADD_FAILURE() << "could not write " << map.toStdString();
            return {};
        }
        arguments << QStringLiteral("-2") << QStringLiteral("-R") << QStringLiteral("--bl-transients")
                  << QStringLiteral("--pitchmap") << map;
    } else {
        arguments << (quality == 0 ? QStringLiteral("-2") : QStringLiteral("-3"));
    }
    const QString out = dir.filePath(QStringLiteral("reference.wav"));
    arguments << QStringLiteral("-t") << QString::number(factor, 'g', 17) << QStringLiteral("-p")
              << QString::number(pitch) << decoded << out;
    if (!run(QStringLiteral("rubberband"), arguments))
        return {};
    Audio audio = readAudio(out);
    if (quality == 0 && streaming) {
        const auto share = size_t(std::llround(double(frames) * factor));
        EXPECT_GE(audio.frames(), share) << "the tool drained the song";
        audio.left.resize(std::min(audio.frames(), share));
        audio.right.resize(audio.left.size());
    }
    return audio;
}

// ffmpeg's encoders for the compressed sources.
QStringList encoderArguments(const QString &format)
{
    if (format == u"flac")
        return {QStringLiteral("-c:a"), QStringLiteral("flac")};
    if (format == u"mp3")
        return {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")};
    return {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("6")};
}

} // namespace

namespace {

// One row of the comparison table: a source format and the song's settings.
struct RenderRow {
    const char *format;
    int quality, percent;
    float pitch;
};

// The whole table: tempo × pitch × quality × source format. A plain run takes
// a row of each kind (the song's own tempo, slower and faster, an octave up,
// both qualities, every format, the faster engine where it keeps the least
// level); PRACTYX_FULL_TABLE=1 (the `long` label) takes them all.
std::vector<RenderRow> renderRows()
{
    std::vector<RenderRow> rows;
    if (qEnvironmentVariableIntValue("PRACTYX_FULL_TABLE") == 1) {
        for (const char *format : {"wav", "flac", "mp3", "ogg"})
            for (int quality : {0, 1})
                for (int percent : {50, 75, 100, 125})
                    for (float pitch : {0.0f, 12.0f})
                        rows.push_back({format, quality, percent, pitch});
        return rows;
    }
    return {{"wav", 0, 100, 0.0f}, {"wav", 1, 75, 0.0f},  {"wav", 1, 125, 12.0f}, {"flac", 1, 75, 12.0f},
            {"mp3", 0, 100, 0.0f}, {"mp3", 1, 125, 0.0f}, {"ogg", 1, 50, 12.0f},  {"flac", 0, 50, 12.0f}};
}

} // namespace

// Every row: the song at 0.5 gain (so that even 100 % renders), exported as
// WAV through the panel, then held against the song and against the tool.
// It stays whole: a row's checks read in the order a listener compares, and
// the reference's making belongs beside the checks that read it.
TEST(ControllerExport, RendersMatchTheSongAndTheReferenceStretcher)
{
    if (!pftest::haveTool(QStringLiteral("rubberband")) || !pftest::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "needs the rubberband and ffmpeg tools (scripts/install-deps)";
    const double seconds = 1.6;
    const float gain = 0.5f;
    const double gainDb = db(gain);
    const std::vector<double> bursts = burstTimes(seconds);
    const std::vector<RenderRow> rows = renderRows();
    for (const QString &format :
         {QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("mp3"), QStringLiteral("ogg")}) {
        if (std::none_of(rows.begin(), rows.end(),
                         [&](const RenderRow &r) { return format == QLatin1String(r.format); }))
            continue;
        SCOPED_TRACE(format.toStdString());
        ControllerExport f;
        const QString wav = f.write(QStringLiteral("song.wav"), songWav(seconds));
        QString path = wav;
        if (format != u"wav") {
            path = f.dir.filePath(enginetest::uniqueSongName(QStringLiteral("song.") + format));
            ASSERT_TRUE(run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                                  QStringLiteral("-y"), QStringLiteral("-i"), wav} +
                                                          encoderArguments(format) + QStringList{path}));
        }
        // What the player reads of the song, and the tool's input.
        const Audio source = readAudio(path);
        ASSERT_GT(source.frames(), size_t(kExportRate));
        const QString decoded = f.dir.filePath(QStringLiteral("decoded.wav"));
        ASSERT_TRUE(writeFloatWav(decoded, source));
        Audio drained = source;
        drained.left.resize(source.frames() + size_t(kExportRate), 0.0f);
        drained.right.resize(drained.left.size(), 0.0f);
        const QString decodedAndSilence = f.dir.filePath(QStringLiteral("decoded-and-silence.wav"));
        ASSERT_TRUE(writeFloatWav(decodedAndSilence, drained));
        f.load(path, double(source.frames()) / kExportRate);
        const double tone = rms(source.left, framesAt(1.5), source.frames()); // the chord alone
        for (const RenderRow &row : rows) {
            if (format != QLatin1String(row.format))
                continue;
            const int quality = row.quality, percent = row.percent;
            const float pitch = row.pitch;
            SCOPED_TRACE(testing::Message() << percent << " % pitch " << pitch << " quality " << quality);
            f.setQuality(quality);
            const float tempo = float(percent - 100);
            f.setSongSettings(tempo, pitch, gain);
            const QString out =
                f.dir.filePath(QStringLiteral("export-%1-%2-%3.wav").arg(quality).arg(percent).arg(pitch));
            ASSERT_EQ(f.exportThroughPanel(out), CVLExportStatusCompleted);
            const Audio ours = readAudio(out);
            const double factor = 1.0 / (double(tempo) * 0.01 + 1.0);
            const size_t n = ours.frames();

            // Against the song.
            if (percent == 100 && pitch == 0) {
                // Nothing to stretch: the song times the gain, frame for frame.
                ASSERT_EQ(n, source.frames());
                float worst = 0;
                size_t at = 0;
                for (size_t k = 0; k < n; ++k) {
                    const float off = std::max(std::fabs(ours.left[k] - gain * source.left[k]),
                                               std::fabs(ours.right[k] - gain * source.right[k]));
                    if (off > worst) {
                        worst = off;
                        at = k;
                    }
                }
                EXPECT_LE(worst, 1.5f / 32768.0f) << "at frame " << at;
                continue;
            }
            EXPECT_NEAR(double(n), double(source.frames()) * factor, 512.0);
            const size_t tenth = size_t(framesAt(0.1)), block = 256;

            // The tool on the same input, with the same engine in the same mode.
            const Audio tool = referenceRender(f.dir, quality == 0 ? decodedAndSilence : decoded, source.frames(),
                                               quality, factor, pitch, true);
            ASSERT_GT(tool.frames(), 2 * tenth);
            const size_t from = n / 10, to = std::min(n, tool.frames()) * 9 / 10;
            // Whether the engine's stream keeps the song's level at these
            // settings: the tool's stream against its offline study.
            double streamDb = 0;
            if (quality == 0) {
                const Audio studied = referenceRender(f.dir, decoded, source.frames(), quality, factor, pitch, false);
                streamDb = db(rms(tool.left, from, to)) - db(rms(studied.left, from, to));
            }
            SCOPED_TRACE(testing::Message() << "the engine's stream at " << streamDb << " dB of its study");
            const bool keepsLevel = std::fabs(streamDb) < 1.0;
            // The chord sounds throughout: no stretch of the render falls
            // silent (a dropout), from the first frame to the last.
            for (size_t at = 0; at + block <= n; at += block / 4) {
                const double level = db(rms(ours.left, at, at + block));
                if (level < db(tone) + gainDb - 30.0) {
                    ADD_FAILURE() << "silent at frame " << at << " of " << n << ": " << level << " dB";
                    break;
                }
            }
            // Against the song: the first and last 100 ms are there, at full
            // level where the engine keeps it, and as the tool makes them.
            if (keepsLevel) {
                EXPECT_NEAR(db(rms(ours.left, 0, tenth)), db(tone) + gainDb, 3.0) << "the first 100 ms";
                EXPECT_NEAR(db(rms(ours.left, n - tenth, n)), db(tone) + gainDb, 3.0) << "the last 100 ms";
            }
            EXPECT_NEAR(db(rms(ours.left, 0, tenth)), db(rms(tool.left, 0, tenth)) + gainDb, 3.0)
                << "the first 100 ms against the tool's";
            EXPECT_NEAR(db(rms(ours.left, n - tenth, n)),
                        db(rms(tool.left, tool.frames() - tenth, tool.frames())) + gainDb, 3.0)
                << "the last 100 ms against the tool's";

            // Against the tool.
            EXPECT_NEAR(double(n), double(tool.frames()), 512.0) << "the tool's length";
            // The stretcher's window rises over its first block (some 7 dB low
            // at half tempo, the tool's as well): the render starts as the tool's does.
            EXPECT_NEAR(db(rms(ours.left, 0, block)), db(rms(tool.left, 0, block)) + gainDb, 3.0) << "the first block";
            EXPECT_NEAR(db(rms(ours.left, from, to)), db(rms(tool.left, from, to)) + gainDb, 0.5) << "level";
            for (double b : bursts) {
                const double due = (b + kBurstSeconds / 2) * kExportRate * factor;
                const double heard = burstCentre(ours.left, due, 0.03 * kExportRate, gain);
                const double reference = burstCentre(tool.left, due, 0.03 * kExportRate);
                EXPECT_TRUE(heard >= 0 && reference >= 0 && std::fabs(heard - reference) / kExportRate < 0.010)
                    << "burst at " << b << " s: ours " << heard / kExportRate << " s, the tool's "
                    << reference / kExportRate << " s";
            }
        }
    }
}

// An export starts from nothing the last one left: exported after others at
// other tempos, a render comes out as it does alone.
TEST(ControllerExport, AnExportAfterOthersComesOutAsItDoesAlone)
{
    const double seconds = 1.6;
    struct Row {
        int quality;
        std::vector<int> before; // tempos exported first, in percent
        int percent;
    };
    const Row rows[] = {{0, {50}, 75}, {1, {125}, 75}, {0, {75, 125}, 50}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "quality " << row.quality << " at " << row.percent << " % after "
                                        << row.before.size() << " others");
        std::vector<Audio> results;
        for (bool alone : {true, false}) {
            ControllerExport f;
            const QString path = f.write(QStringLiteral("song.wav"), songWav(seconds));
            f.load(path, seconds);
            f.setQuality(row.quality);
            int n = 0;
            for (int percent : alone ? std::vector<int>{} : row.before) {
                f.setSongSettings(float(percent - 100), 0.0f, 0.5f);
                ASSERT_EQ(f.exportThroughPanel(f.dir.filePath(QStringLiteral("before-%1.wav").arg(++n))),
                          CVLExportStatusCompleted);
            }
            f.setSongSettings(float(row.percent - 100), 0.0f, 0.5f);
            const QString out = f.dir.filePath(QStringLiteral("out.wav"));
            ASSERT_EQ(f.exportThroughPanel(out), CVLExportStatusCompleted);
            results.push_back(readAudio(out));
        }
        ASSERT_EQ(results[1].frames(), results[0].frames());
        float worst = 0;
        size_t at = 0;
        for (size_t k = 0; k < results[0].frames(); ++k) {
            const float off = std::fabs(results[1].left[k] - results[0].left[k]);
            if (off > worst) {
                worst = off;
                at = k;
            }
        }
        EXPECT_LE(worst, 1.5f / 32768.0f) << "at frame " << at;
    }
}

// A Skip mark leaves out its stretch and nothing else: the render is that much shorter, to the frame.
TEST(ControllerExport, ASkipMarkLeavesOutExactlyItsStretch)
{
    const double seconds = 4.0;
    struct Row {
        const char *name;
        double skipFrom, skipTo;
        float tempo;
    };
    const Row rows[] = {{"a second", 1.0, 2.0, 0.0f},
                        {"half a second", 1.0, 1.5, 0.0f},
                        {"from the start", 0.0, 1.0, 0.0f},
                        {"most of the song", 0.2, 3.5, 0.0f},
                        {"a second at 75 %", 1.0, 2.0, -25.0f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ControllerExport f;
        const QString path = f.write(QStringLiteral("song.wav"), songWav(seconds));
        const Audio source = readAudio(path);
        f.load(path, seconds, {{row.skipFrom, 3}, {row.skipTo, 2}});
        f.setSongSettings(row.tempo, 0.0f, 0.5f);
        const QString out = f.dir.filePath(QStringLiteral("skipped.wav"));
        ASSERT_EQ(f.exportThroughPanel(out), CVLExportStatusCompleted);
        const Audio ours = readAudio(out);
        const int64_t skipped = framesAt(row.skipTo) - framesAt(row.skipFrom);
        if (row.tempo != 0.0f) {
            const double factor = 1.0 / (double(row.tempo) * 0.01 + 1.0);
            EXPECT_NEAR(double(ours.frames()), double(int64_t(source.frames()) - skipped) * factor, 512.0);
            continue;
        }
        ASSERT_EQ(int64_t(ours.frames()), int64_t(source.frames()) - skipped);
        // Before the skip and after it: the song at half level, frame for
        // frame, from the first frame to the last.
        const int64_t cut = framesAt(row.skipFrom);
        float worst = 0;
        for (int64_t k = 0; k < int64_t(ours.frames()); ++k) {
            const int64_t from = k < cut ? k : k + skipped;
            worst = std::max(worst, std::fabs(ours.left[size_t(k)] - 0.5f * source.left[size_t(from)]));
        }
        EXPECT_LE(worst, 1.5f / 32768.0f);
    }
}

// An export that stops making progress ends as failed, says why, and the
// file already at the destination stays as it was.
TEST(ControllerExport, AStalledExportFailsWithItsReasonAndKeepsTheOldFile)
{
    ControllerExport f;
    const double seconds = 2.0;
    const QString path = f.write(QStringLiteral("song.wav"), songWav(seconds));
    f.load(path, seconds);
    f.setSongSettings(-25.0f, 0.0f, 0.5f);
    // A song whose end never comes: the player reads on past nothing.
    struct NeverEnds : CVLAudioPlaybackEngineInput {
        int64_t inputActionFrame() override { return kNoActionAhead; }
        int64_t inputExecuteActionsAtFrame(int64_t, int, bool) override { return kNoActionAhead; }
        void inputReadToFrame(int64_t) override {}
        int64_t inputSeekedToFrame(int64_t) override { return kNoActionAhead; }
    };
    f.player->setEngine(std::make_shared<NeverEnds>());
    const QString destination = f.dir.filePath(QStringLiteral("old.wav"));
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old file");
    }
    LogLines log;
    EXPECT_EQ(f.exportThroughPanel(destination, 2, 60s), CVLExportStatusFailed);
    EXPECT_FALSE(log.matching(QStringLiteral("Export failed: no progress")).isEmpty())
        << log.lines().join(u'\n').toStdString();
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the user's old file"));
    f.player->setEngine(f.controller->engine());
}

// What the program may do while a render runs: the controller starting play
// again (as it does when the player reports it is ready) leaves the render as
// it is; another song opened ends it as failed, with its reason, and the file
// at the destination stays as it was.
TEST(ControllerExport, ARenderKeepsToItsSongWhileTheProgramActs)
{
    const double seconds = 4.0;
    {
        SCOPED_TRACE("play again");
        ControllerExport f;
        const QString path = f.write(QStringLiteral("song.wav"), songWav(seconds));
        f.load(path, seconds);
        f.setQuality(1);
        f.setSongSettings(-25.0f, 0.0f, 0.5f);
        const QString out = f.dir.filePath(QStringLiteral("out.wav"));
        ASSERT_EQ(f.exportThroughPanel(out, 2, 120s,
                                       [&] {
                                           f.player->play();
                                           f.controller->play();
                                       }),
                  CVLExportStatusCompleted);
        const Audio ours = readAudio(out);
        EXPECT_NEAR(double(ours.frames()), framesAt(seconds) / 0.75, 512.0);
        const double tone = rms(ours.left, ours.frames() - size_t(framesAt(0.1)), ours.frames());
        EXPECT_NEAR(db(rms(ours.left, 0, size_t(framesAt(0.1)))), db(tone), 3.0) << "the song from its start";
    }
    {
        SCOPED_TRACE("another song");
        ControllerExport f;
        const QString path = f.write(QStringLiteral("song.wav"), songWav(seconds));
        const QString otherPath = f.write(QStringLiteral("other.wav"), songWav(1.0));
        const auto other = f.makeSong(otherPath, 1.0);
        f.load(path, seconds);
        f.setQuality(1);
        f.setSongSettings(-25.0f, 0.0f, 0.5f);
        const QString destination = f.dir.filePath(QStringLiteral("old.wav"));
        {
            QFile old(destination);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the user's old file");
        }
        LogLines log;
        EXPECT_EQ(
            f.exportThroughPanel(destination, 2, 60s, [&] { f.controller->setCurrentItemLocalData(other, false); }),
            CVLExportStatusFailed);
        EXPECT_FALSE(log.matching(QStringLiteral("Export failed: another song was opened")).isEmpty())
            << log.lines().join(u'\n').toStdString();
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("the user's old file"));
        // The player is at rest with the other song, not playing it.
        EXPECT_TRUE(pftest::spinUntil([&] { return f.player->playerURL() == QUrl::fromLocalFile(otherPath); }));
        EXPECT_FALSE(f.player->isPlaying());
    }
}

// A file cut short or unreadable never exports as a success; the reason is logged.
TEST(ControllerExport, ADamagedSongFailsWithItsReason)
{
    if (!pftest::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "needs the ffmpeg tool (scripts/install-deps)";
    struct Row {
        const char *name;
        float tempo, gain;
    };
    const Row rows[] = {
        {"rendered", -25.0f, 0.5f}, {"rendered at its own tempo", 0.0f, 0.5f}, {"converted", 0.0f, 1.0f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ControllerExport f;
        const double seconds = 6.0;
        const QString wav = f.write(QStringLiteral("song.wav"), songWav(seconds));
        const QString flac = f.dir.filePath(enginetest::uniqueSongName(QStringLiteral("song.flac")));
        ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                         QStringLiteral("-c:a"), QStringLiteral("flac"), flac}));
        // The header still promises six seconds; the frames stop after about one.
        QFile file(flac);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 6));
        file.close();
        f.load(flac, seconds);
        f.setSongSettings(row.tempo, 0.0f, row.gain);
        LogLines log;
        const QString destination = f.dir.filePath(QStringLiteral("out.wav"));
        EXPECT_EQ(f.exportThroughPanel(destination, 2, 60s), CVLExportStatusFailed);
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_TRUE(log.matching(QStringLiteral("Export failed: ")).contains(QStringLiteral("the song file")))
            << log.lines().join(u'\n').toStdString();
    }
}

// Play starts with the song: the first buffer the device takes holds its first frames.
TEST(ControllerPlayback, TheFirstBufferTheDeviceTakesHoldsTheSongsStart)
{
    ControllerExport f;
    const double seconds = 2.0;
    const QString path = f.write(QStringLiteral("song.wav"), songWav(seconds));
    const Audio source = readAudio(path);
    f.setConfig(QStringLiteral("fadeInEnabled"), false);
    f.setConfig(QStringLiteral("delayedPlaybackEnabled"), false);
    f.settle();
    f.load(path, seconds);
    enginetest::Capture capture;
    f.player->setOutputTap(&enginetest::Capture::tap, &capture);
    f.controller->play();
    ASSERT_TRUE(pftest::spinUntil([&] { return capture.frames.load() >= 16384; }, 10s));
    f.controller->stop();
    f.player->setOutputTap(nullptr, nullptr);
    // Before the song was in the ring when the device started, its first
    // buffers (some 0.2 s) were silence.
    size_t first = 0;
    while (first < capture.frames.load() && std::fabs(capture.left[first]) < 1e-6f)
        ++first;
    EXPECT_LT(first, 256u) << "the song starts in the first buffer";
    // The stretcher at the song's own tempo gives back its level, not its samples.
    EXPECT_NEAR(db(rms(capture.left, 8192, 16384)), db(rms(source.left, 8192, 16384)), 3.0);
}
