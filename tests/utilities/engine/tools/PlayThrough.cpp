// Developer tool, not part of the program: plays a song file through a chosen
// output device at a tempo and pitch, for listening on a machine with sound.
//
//   practyx_play_through --list
//   practyx_play_through [--device UID] [--tempo PERCENT] [--pitch SEMITONES] [--quality 0|1] FILE
//
// The tempo is given as the program shows it: percent of the original speed
// (75 plays at three quarters), or with a sign the change from it (-25 too).
//
// It ends when the song has played to its end (or on Ctrl-C).
#include "CVLAudioDevice.h"
#include "CVLAudioDeviceManager.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "NotificationCenter.h"
#include "TempoArgument.h"
#include "UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {

// Plans the song's end as an end-of-file, the least the marks engine does.
class EndOfSong : public CVLAudioPlaybackEngineInput {
public:
    EndOfSong(CVLTimeStretchAudioPlayer *player, int64_t length) : m_player(player), m_length(length) {}
    // Once the end has been planned nothing lies ahead; until then the song's length is the next
    // frame to act on.
    int64_t inputActionFrame() override { return m_done ? kNoActionAhead : m_length; }
    int64_t inputExecuteActionsAtFrame(int64_t frame, int, bool userInitiated) override
    {
        // The exchange runs last, after the frame has been found to be at the end, and lets a
        // single caller through. The end-of-file is thus inserted once, however often the end is
        // reported.
        if (!userInitiated && frame >= m_length && !m_done.exchange(true))
            m_player->engineInsertEndOfFile();
        return inputActionFrame();
    }
    void inputReadToFrame(int64_t) override {}
    int64_t inputSeekedToFrame(int64_t frame) override
    {
        // A seek back into the song arms the end again, so it is planned anew; a seek to the end
        // or past it counts as already handled.
        m_done = frame >= m_length;
        return inputActionFrame();
    }

private:
    CVLTimeStretchAudioPlayer *m_player;
    int64_t m_length;
    std::atomic<bool> m_done{false};
};

// The loudest sample of each buffer, for a level line.
std::atomic<float> gPeak{0};
// Keeps the largest absolute sample over the channels, passing over those without data. The value
// grows until the meter takes it and sets it back to 0.
void peakTap(void *, const pf::AudioBufferList *data, uint32_t frames)
{
    float peak = 0;
    for (uint32_t c = 0; c < data->count; ++c)
        if (const float *s = data->channel(c))
            for (uint32_t i = 0; i < frames; ++i)
                peak = std::max(peak, std::fabs(s[i]));
    // Relaxed ordering is enough because the number stands alone and no other data is handed over
    // with it.
    if (peak > gPeak.load(std::memory_order_relaxed))
        gPeak.store(peak, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char **argv)
{
    // The player records what it opens in the defaults: keep the program's own out of it.
    const QString scratch = QDir::temp().filePath(QStringLiteral("practyx-play-through"));
    QDir().mkpath(scratch);
    // Must come before the application object and the player exist, because the configuration
    // folder is looked up from this variable once they ask for it.
    qputenv("XDG_CONFIG_HOME", scratch.toUtf8());
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays a song through the player to a chosen device."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("list"), QStringLiteral("List the output devices and their UIDs.")});
    parser.addOption({QStringLiteral("device"), QStringLiteral("Output device UID (default: the system's)."),
                      QStringLiteral("uid")});
    // The ranges are held as changes from the original speed, so 100 is added for display: a
    // minimum of -70 is shown as 30 percent.
    parser.addOption({QStringLiteral("tempo"),
                      QStringLiteral("Tempo in percent of the original speed (75: three quarters, 100: as recorded), "
                                     "or with a sign the change from it (-25: three quarters, +50: one and a half). "
                                     "%1 to %2 at quality 0, %3 to %4 at quality 1.")
                          .arg(100 + CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality::Better).min)
                          .arg(100 + CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality::Better).max)
                          .arg(100 + CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality::Best).min)
                          .arg(100 + CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality::Best).max),
                      QStringLiteral("percent"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("pitch"), QStringLiteral("Transposition in semitones."),
                      QStringLiteral("semitones"), QStringLiteral("0")});
    parser.addOption(
        {QStringLiteral("quality"), QStringLiteral("Audio quality 0 or 1."), QStringLiteral("q"), QStringLiteral("0")});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The song file."));
    // Prints its message and ends the program by itself on --help or an unknown option.
    parser.process(app);
    QTextStream out(stdout);

    // The manager's choices go to a scratch file, never to the program's own defaults.
    const auto defaults = pf::UserDefaults::create(QDir(scratch).filePath(QStringLiteral("devices.plist")));
    const auto manager = CVLAudioDeviceManager::init(defaults);
    // Listing needs neither a song nor a player, so it is answered before the arguments are
    // checked.
    if (parser.isSet(QStringLiteral("list"))) {
        for (const auto &device : manager->outputDevices())
            out << device->UID() << "\t" << device->displayName() << "\n";
        return 0;
    }
    if (parser.positionalArguments().size() != 1) {
        // Shows the usage and exits with code 2; it does not return, so exactly one file name is
        // present below.
        parser.showHelp(2);
    }
    const QString file = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    const int quality = parser.value(QStringLiteral("quality")).toInt();
    // The allowed tempo depends on the quality, so the quality is read first. An argument of 75
    // then becomes a change of -25, the same as writing -25.
    const auto range = CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality(quality));
    const auto tempo =
        playthrough::tempoChangeFromArgument(parser.value(QStringLiteral("tempo")), range.min, range.max);
    if (!tempo.change) {
        std::fprintf(stderr, "%s\n", qPrintable(tempo.refusal));
        // Wrong arguments end with code 2, a player or song that cannot be opened with 1.
        return 2;
    }

    auto player = CVLTimeStretchAudioPlayer::init();
    if (!player) {
        std::fprintf(stderr, "the player could not be made\n");
        return 1;
    }
    CVLAudioDevice::Ref device = manager->selectedOutputDevice();
    if (parser.isSet(QStringLiteral("device"))) {
        // The default choice is dropped before the search, so an unknown UID leaves no device and
        // is reported instead of playing somewhere else.
        device.reset();
        for (const auto &d : manager->outputDevices())
            if (d->UID() == parser.value(QStringLiteral("device")))
                device = d;
        if (!device) {
            std::fprintf(stderr, "no output device with that UID (see --list)\n");
            return 2;
        }
    }
    player->setOutputDevice(device);
    player->setOutputTap(&peakTap, nullptr);
    if (const int status = player->replaceCurrentItemWithURL(QUrl::fromLocalFile(file)); status != 0) {
        std::fprintf(stderr, "cannot open %s (%d)\n", qPrintable(file), status);
        return 1;
    }
    // Comes after the song has been opened, since the engine takes the song's length when it is
    // made.
    player->setEngine(std::make_shared<EndOfSong>(player.get(), player->fileLengthInFrames()));
    // Goes before the tempo: the range in force follows the quality, and the tempo was checked
    // against that range.
    player->setAudioQuality(CVLAudioQuality(quality));
    player->setTempoChange(float(*tempo.change));
    player->setPitchSemiTones(parser.value(QStringLiteral("pitch")).toFloat());

    const pf::ObjectRef statusObserver = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLAudioPlayerStatusChangeNotification, player.get(), {}, [&](const pf::Notification &n) {
            const int status = n.userInfo.value(QStringLiteral("status")).toInt();
            // Either way of finishing ends the program. The quit is put off by 200 ms and runs
            // from the event loop, outside the notification.
            if (status == CVLAudioPlayerStatusEndReached || status == CVLAudioPlayerStatusStopReached)
                QTimer::singleShot(200, &app, &QCoreApplication::quit);
        });
    QTimer meter;
    QObject::connect(&meter, &QTimer::timeout, [&] {
        // The carriage return rewrites the same line, and the trailing spaces cover what a longer
        // text left. Taking the peak with exchange resets it, so each line shows the loudest
        // sample since the previous one.
        out << QStringLiteral("\r%1 s of %2 s  peak %3   ")
                   .arg(player->currentTime(), 0, 'f', 1)
                   .arg(player->duration(), 0, 'f', 1)
                   .arg(double(gPeak.exchange(0)), 0, 'f', 3);
        // There is no line end to push the text out, so it is flushed by hand.
        out.flush();
    });
    meter.start(250);
    out << "playing through " << (device ? device->displayName() : QStringLiteral("the default device")) << "\n";
    player->play();
    const int result = app.exec();
    out << "\n";
    player->setOutputTap(nullptr, nullptr);
    // The observer goes before the player is stopped, so a status change caused by stop() does not
    // start another quit timer.
    pf::NotificationCenter::defaultCenter().removeObserver(statusObserver.get());
    player->stop();
    return result;
}
