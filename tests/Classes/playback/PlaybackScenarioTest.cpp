// Songs played to their end through the playback controller as the program
// makes it, heard back from what left for the device.
#include "AudioFileReader.h"
#include "CVLINowPlayingInfoCenter.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData_Files.h"
#include "PlaybackScenarioFixture.h"
#include "PrivateBus.h"

#include <QDBusConnection>

#include <optional>

#include <thread>

using namespace scenariotest;

namespace {

// One row of the table below. The songs' callbacks set up the list, `before` acts on the
// controller once the first song is open, and the captured audio is then compared with `heard` and
// `levels`, entry by entry, so those two lists must be equally long.
struct Scenario {
    const char *name;
    // Set up on the song's queue before the list is installed; one per song of the list.
    std::vector<std::function<void(const Song &)>> songs;
    // Parts heard in order, as song * 10 + part (0-based parts), e.g. 0, 1, 2, 3 for the first song.
    std::vector<int> heard;
    // The level of each part heard, relative to the file's.
    std::vector<double> levels;
    // Before playing, through the controller.
    std::function<void(AudioPlaybackController &)> before = {};
    // Status texts that must have been shown while it played, in this order.
    QStringList texts = {};
};

// For rows that need nothing changed: the song stays as addSong leaves it, its range the whole 2
// s.
void plain(const Song &) {}

} // namespace

// Each row builds a fresh library and controller, plays its list once, and compares the runs found
// in the capture with the parts, levels and status texts expected.
TEST_F(PlaybackScenario, SongsPlayedToTheirEndAreHeardAsTheirMarksLoopsAndSettingsSay)
{
    const Scenario rows[] = {
        {"a song of a new library plays whole, at the file's level, and ends", {plain}, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {"a Skip mark's stretch is not heard",
         {[](const Song &s) {
             // The marks at 0.5 and 1.0 bound exactly the second tone, so part 1 must be missing
             // from the capture. The mark at 0.25 falls inside the first tone, which must still be
             // heard whole.
             addMark(s, 2, 0.25);
             addMark(s, 3, 0.5);
             addMark(s, 2, 1.0);
         }},
         {0, 2, 3},
         {1, 1, 1}},
        {"the loop trainer repeats the loop, counts down every pass, then plays on to the end",
         {[](const Song &s) {
             // The loop from 0.5 to 1.5 s covers the second and third tones, so one pass reads as
             // parts 1, 2 in the expected list.
             Loop::setLoopA(*s, 0.5, 1.5);
             Loop::setLoopTypeAsEnum(*s, 1);
             Loop::setLoopEnabledAsBool(*s, true);
             // Three loops with a repeat step of 1 make three passes: part 0 once, then 1, 2 three
             // times, then part 3 once the looping is off.
             Loop::setLoopTrainerNumLoopsAsInt(*s, 3);
             Loop::setLoopTrainerRepeatStep(*s, 1);
             EXPECT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerEndAction"), 2).ok()); // Disable Looping
             Loop::setLoopTrainerTempoEnabled(*s, true);
             // Start and end tempo are both 0, no change of speed, so every pass keeps its length
             // and each part can still be measured against kPart.
             Loop::setLoopTrainerStartTempoAsFloat(*s, 0);
             Loop::setLoopTrainerEndTempoAsFloat(*s, 0);
         }},
         {0, 1, 2, 1, 2, 1, 2, 3},
         {1, 1, 1, 1, 1, 1, 1, 1},
         [](AudioPlaybackController &c) { c.setLoopTrainerEnabled(true); },
         {QStringLiteral("Loop Trainer: 2 loops remaining."), QStringLiteral("Loop Trainer: Last loop."),
          QStringLiteral("Loop Trainer Finished")}},
        {"the trainer's steps of two repetitions each are counted from the first pass on",
         {[](const Song &s) {
             Loop::setLoopA(*s, 0.5, 1.5);
             Loop::setLoopTypeAsEnum(*s, 1);
             Loop::setLoopEnabledAsBool(*s, true);
             Loop::setLoopTrainerNumLoopsAsInt(*s, 3);
             // Three steps of two repetitions make six passes, hence six pairs of 1, 2 between
             // part 0 and part 3. The remaining count includes the pass being heard: in the second
             // pass 5 are left, in the fifth 2, and the sixth is the last loop.
             Loop::setLoopTrainerRepeatStep(*s, 2);
             EXPECT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerEndAction"), 2).ok()); // Disable Looping
             Loop::setLoopTrainerTempoEnabled(*s, true);
             Loop::setLoopTrainerStartTempoAsFloat(*s, 0);
             Loop::setLoopTrainerEndTempoAsFloat(*s, 0);
         }},
         {0, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 3},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         [](AudioPlaybackController &c) { c.setLoopTrainerEnabled(true); },
         {QStringLiteral("Loop Trainer: 5 loops remaining.\nStep 1 of 3: repetition 2 of 2 at this level."),
          QStringLiteral("Loop Trainer: 4 loops remaining.\nStep 2 of 3: repetition 1 of 2 at this level."),
          QStringLiteral("Loop Trainer: 3 loops remaining.\nStep 2 of 3: repetition 2 of 2 at this level."),
          QStringLiteral("Loop Trainer: 2 loops remaining.\nStep 3 of 3: repetition 1 of 2 at this level."),
          QStringLiteral("Loop Trainer: Last loop."), QStringLiteral("Loop Trainer Finished")}},
        {"Segue halves the music's gain at its mark",
         {[](const Song &s) {
             // The mark sits where the third tone begins, so the change falls on a border between
             // parts and no run holds two levels: parts 0 and 1 at 1, parts 2 and 3 at 0.5.
             auto mark = addMark(s, 2, 1.0);
             // A change period of 0 leaves no ramp; a gradual change would reach into the third
             // tone and blur the level measured there.
             mark->setChangePeriodAsInterval(0);
             mark->setChangeFlagsAsBits(CVLMediaItemLocalData_Enhancements::SegueParamFileGain);
             EXPECT_TRUE(mark->changePlaybackParams()->setValueNoRoundingForParamType(0.5f, 2).ok());
             CVLMediaItemLocalData_Enhancements::setSegue(*s, true);
         }},
         {0, 1, 2, 3},
         {1, 1, 0.5, 0.5}},
        {"the next song follows, at its own level, not at the one before",
         {[](const Song &s) { s->playbackParams()->setFileGainAsFloat(0.5f); }, plain},
         {0, 1, 2, 3, 10, 11, 12, 13},
         {0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}},
    };
    for (const Scenario &row : rows) {
        SCOPED_TRACE(row.name);
        // The test framework has already run SetUp once, so each row first takes down what stands
        // and then builds its own; the last row's set-up is left for the framework's own TearDown.
        TearDown();
        // The tap appends at `frames`, so the count goes back to 0 while no tap is set, between
        // TearDown and SetUp. Old samples may stay in the buffer, as heardRuns reads only up to
        // `frames`.
        capture.frames = 0;
        SetUp();
        QList<Song> songs;
        // The position in the list also chooses the song's tones, so a row can have at most as
        // many songs as kTones has sets, which is two.
        for (size_t i = 0; i < row.songs.size(); ++i)
            songs << addSong(int(i), row.songs[i]);
        const QStringList texts = playList(songs, row.before);
        // The tap comes off before the capture is read, so nothing is appended while the runs are
        // worked out.
        player->setOutputTap(nullptr, nullptr);

        const std::vector<HeardRun> runs = heardRuns(capture);
        // The third tone of the second song, for example, becomes 1 * 10 + 2 = 12.
        std::vector<int> heard;
        for (const HeardRun &r : runs)
            heard.push_back(r.song * 10 + r.part);
        EXPECT_EQ(heard, row.heard) << qPrintable(describe(runs));
        // Lengths and levels are looked at only when the order is right: `levels` is indexed by
        // run, and with a run missing or added it would be compared with the wrong part or read
        // past its end.
        if (heard == row.heard) {
            // A tone of 0.5 s is 22050 frames, about 21.5 windows of 1024, of which 20 or 21 fit
            // whole. That reads as 0.46 or 0.49 s, well within the tolerance of 0.08.
            for (size_t i = 0; i < runs.size(); ++i) {
                // Each part whole: the first and the last lose the windows the run's edges share.
                EXPECT_NEAR(runs[i].seconds(), kPart, 0.08) << i << ": " << qPrintable(describe(runs));
                // The difference is in decibels: 0 means the level expected, and a part at half or
                // double that level would be 6 dB off, far beyond the 0.5 allowed.
                EXPECT_NEAR(20 * std::log10(runs[i].peak / (kAmplitude * row.levels[i])), 0.0, 0.5)
                    << i << ": " << qPrintable(describe(runs));
            }
        }
        // Walks the shown texts once and moves to the next expected text at each match, so other
        // texts may come between but the order must hold. A row that expects none passes with 0.
        qsizetype at = 0;
        for (const QString &text : texts)
            if (at < row.texts.size() && text.contains(row.texts[at]))
                ++at;
        EXPECT_EQ(at, row.texts.size()) << qPrintable(texts.join(QStringLiteral(" / ")));
    }
}

// The first song's four values all differ from the defaults, so any of them left over in the
// player shows up when the second song is opened.
TEST_F(PlaybackScenario, ANewSongTakesTheDefaultGainsAndPansNotThoseOfTheSongBefore)
{
    const Song first = addSong(0, [](const Song &s) {
        const auto set = s->playbackParams();
        set->setFileGainAsFloat(0.5f);
        set->setFilePanAsFloat(-0.5f);
        set->setLineGainAsFloat(0.25f);
        set->setLinePanAsFloat(0.75f);
    });
    const Song next = addSong(1, plain);
    // `read` fetches one mixer value from the player; `first` and `next` are what it must be with
    // each of the two songs current.
    struct Row {
        const char *name;
        std::function<float(const CVLTimeStretchAudioPlayer &)> read;
        float first, next;
    };
    const Row rows[] = {
        {"music gain", [](auto &p) { return p.mixerAudioFileInputGain(); }, 0.5f, 1.0f},
        {"music pan", [](auto &p) { return p.mixerAudioFileInputPan(); }, -0.5f, 0.0f},
        {"input gain", [](auto &p) { return p.mixerLineInputGain(); }, 0.25f, 1.0f},
        {"input pan", [](auto &p) { return p.mixerLineInputPan(); }, 0.75f, 0.0f},
        {"master gain of a new library", [](auto &p) { return p.mixerOutputGain(); }, 1.0f, 1.0f},
    };
    // The order matters: the song with its own settings is opened first, so that the plain one has
    // something to inherit by mistake.
    for (const auto &[song, isFirst] : {std::pair{first, true}, std::pair{next, false}}) {
        apc->setCurrentItemLocalData(song, false);
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (isFirst ? " of the first song" : " of the next song"));
            const float wanted = isFirst ? row.first : row.next;
            // The values may reach the mixer a little after the call, hence the wait. Exact
            // comparison works because 0.5, 0.25, 0.75 and 1 have exact float forms.
            EXPECT_TRUE(spinUntil([&] { return row.read(*player) == wanted; }, 2000)) << row.read(*player);
        }
    }
    // The plain song is current from here on, so the first song's 0.5 and 0.25 must be gone from
    // the engine as well.
    EXPECT_EQ(apc->mixerOutputGain(), 1.0f);
    // The engine's running values, which Segue and the trainer start from, read the same.
    EXPECT_EQ(apc->engine()->currentParameterValue(2), 1.0f) << "music gain";
    EXPECT_EQ(apc->engine()->currentParameterValue(4), 1.0f) << "input gain";
}

// A song exported through the controller as the program drives it: what
// lands in the file starts on the song's first frame at full level and ends
// on its last tone, at the length the tempo makes.
TEST_F(PlaybackScenario, ExportsHoldTheSongFromItsFirstFrameToItsLast)
{
    // `tempo` is a change in percent, with 0 for the song's own speed; `quality` is the stored
    // number of the quality setting, compared through toStored below.
    struct Row {
        const char *name;
        float tempo;
        int quality;
    };
    const Row rows[] = {{"at its own tempo, at half gain", 0.0f, 0}, {"at 75 %", -25.0f, 0}, {"at 50 %", -50.0f, 1}};
    const float gain = 0.5f;
    // 4 * 0.5 s * 44100 makes 88200 frames.
    const int64_t songFrames = int64_t(4 * kPart * kRate);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Song song = addSong(0, [&](const Song &s) {
            s->playbackParams()->setFileGainAsFloat(gain);
            s->playbackParams()->setTempoAsFloat(row.tempo);
        });
        apc->setAudioQuality(CVLAudioQuality(row.quality), {});
        apc->setCurrentItemLocalData(song, false);
        // The song's own file open, not the last row's still ready with the new settings.
        QUrl file;
        main()->performAndWait([&] { file = CVLMediaItemLocalData_Files::cachedAudioDataURLAsURL(*song); });
        // The gain is the same in every row and would match at once with the previous song still
        // open. The file's address tells the songs apart, as addSong writes a new file each time.
        ASSERT_TRUE(spinUntil(
            [&] {
                return player->playerURL() == file && player->isReadyToPlay() && player->tempoChange() == row.tempo &&
                       player->mixerAudioFileInputGain() == gain && toStored(apc->audioPlayerQuality()) == row.quality;
            },
            5000))
            << "tempo " << player->tempoChange() << " gain " << player->mixerAudioFileInputGain();
        player->setExportStartTime(0);
        player->setExportEndTime(4 * kPart);
        player->setExportFileFormat(2);
        player->exportInit();
        player->exportStart();
        // A failed export ends the wait too, so it is reported by the check below at once and not
        // after the full minute.
        ASSERT_TRUE(spinUntil(
            [&] {
                const int status = player->exportStatus();
                return status == CVLExportStatusCompleted || status == CVLExportStatusFailed;
            },
            60000));
        ASSERT_EQ(player->exportStatus(), CVLExportStatusCompleted);
        std::vector<float> left;
        {
            // The reader lives only in this block, so it is gone before exportCleanup runs.
            auto reader = pf::AudioFileReader::open(player->exportFileURL().toLocalFile(), kRate, 2);
            ASSERT_TRUE(reader.ok());
            std::vector<float> l(8192), r(8192);
            float *channels[2] = {l.data(), r.data()};
            for (;;) {
                // A read error ends the loop just as the end of the file does; the frames then
                // missing show in the length checks below.
                auto got = reader.value()->readFloat(channels, 8192);
                if (!got.ok() || got.value() <= 0)
                    break;
                left.insert(left.end(), l.begin(), l.begin() + got.value());
            }
        }
        player->exportCleanup();
        // At -25 % this is 1 / 0.75, so 88200 frames become 117600; at -50 % it is 2, making
        // 176400.
        const double factor = 1.0 / (double(row.tempo) * 0.01 + 1.0);
        const int64_t n = int64_t(left.size());
        if (row.tempo == 0.0f) {
            // Nothing to stretch: the file's frames times the gain, every one of them.
            ASSERT_EQ(n, songFrames);
            float worst = 0;
            for (int64_t k = 0; k < n; ++k) {
                // The same formula, rounding included, that addSong used to write the file: k
                // counts from the start of the song, and the tone changes every 22050 frames. If
                // one is changed, the other must follow.
                const double hz = kTones[0][size_t(k / int64_t(kPart * kRate))];
                const float want =
                    gain * float(std::lround(kAmplitude * 32768.0 * std::sin(2 * M_PI * hz * double(k) / kRate))) /
                    32768.0f;
                worst = std::max(worst, std::fabs(left[size_t(k)] - want));
            }
            // Halving an odd sample lands between two 16-bit steps (11999 becomes 5999.5), so an
            // exact match can't be asked for; one and a half steps is the most allowed.
            EXPECT_LE(worst, 1.5f / 32768.0f);
            continue;
        }
        // A stretched song is not held to the exact frame: 512 frames are about 12 ms.
        EXPECT_NEAR(double(n), double(songFrames) * factor, 512.0);
        // Peak of a range in decibels against the tone's level after the gain, the range cut to
        // what the file holds. The floor of 1e-9 makes pure silence read as -180 dB instead of
        // taking the logarithm of zero.
        auto peak = [&](int64_t from, int64_t to) {
            float p = 0;
            for (int64_t k = std::max<int64_t>(0, from); k < std::min(n, to); ++k)
                p = std::max(p, std::fabs(left[size_t(k)]));
            return 20 * std::log10(std::max(1e-9, double(p) / (kAmplitude * gain)));
        };
        // 2048 frames are about 46 ms, some twenty periods of the first tone, so its full height
        // must appear there; silence at the start as long as that would fail.
        EXPECT_NEAR(peak(0, 2048), 0.0, 1.5) << "the first tone from the start";
        EXPECT_NEAR(peak(n - 2048, n), 0.0, 1.5) << "the last tone to the end";
    }
}

// The device asks for nothing for 0.7 s mid-song, as a sound server on a
// loaded machine may: the controller still plays and the desktop is told the
// song plays at its rate, not that it paused; and the song plays on whole.
TEST_F(PlaybackScenario, AStalledOutputIsNeverToldAsAPause)
{
    // Stands in for the fixture's own tap: it passes every buffer on to the capture and holds up
    // the output once. The tap and the test's wait share its fields, hence the atomics.
    struct StallingTap {
        Capture *capture = nullptr;
        std::atomic<bool> stalled{false};
        // Stays 0 until the stall is over, which the wait below takes as "not yet".
        std::atomic<int64_t> endedAt{0}; // steady-clock nanoseconds
        static void tap(void *reference, const pf::AudioBufferList *data, uint32_t n)
        {
            auto *t = static_cast<StallingTap *>(reference);
            Capture::tap(t->capture, data, n);
            // Due once more than 22050 frames, half a second, have been captured. The exchange
            // returns the old value, so only the first buffer past that point sleeps.
            if (t->capture->frames.load() > size_t(kRate) / 2 && !t->stalled.exchange(true)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                t->endedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            }
        }
    } stall;
    // The tap uses this pointer without a check, so it is set before the tap is installed.
    stall.capture = &capture;
    const Song song = addSong(0, plain);
    player->setOutputTap(&StallingTap::tap, &stall);
    apc->setPlaybackItemsPersistentIDArray({song->persistentID()}, nullptr, nullptr, QStringLiteral("Scenario"), 0, {});
    ASSERT_TRUE(spinUntil([&] { return apc->currentItemLocalData() == song && player->status() == 3; }, 10000));
    apc->playNoFade();
    ASSERT_TRUE(spinUntil([&] { return apc->isPlaying(); }, 3000));
    int looks = 0;
    float lowestRate = 1;
    bool playingThroughout = true;
    spinUntil(
        [&] {
            const int64_t ended = stall.endedAt.load();
            if (!ended)
                return false;
            // What the stall announced has reached the main thread by now.
            const bool settled = std::chrono::steady_clock::now().time_since_epoch().count() - ended > 300'000'000;
            // Looks are taken only after the stall has settled and while the player reports
            // playing, so the song's normal end is not mistaken for a pause.
            if (settled && player->status() == CVLAudioPlayerStatusPlaying) {
                ++looks;
                playingThroughout = playingThroughout && apc->isPlaying();
                // Keeps the lowest rate seen, so a single look at a paused rate is enough to fail
                // the test.
                lowestRate =
                    std::min(lowestRate,
                             apc->currentItemNowPlayingInfo().value(CVLINowPlayingInfoPropertyPlaybackRate).toFloat());
            }
            return settled && player->status() != CVLAudioPlayerStatusPlaying;
        },
        20000);
    EXPECT_TRUE(stall.stalled);
    // Without a single look the two checks that follow would pass on their starting values.
    ASSERT_GT(looks, 0) << "the song ended before the stall was over";
    EXPECT_TRUE(playingThroughout);
    EXPECT_FLOAT_EQ(lowestRate, 1.0f) << "the desktop was told the song paused";
    ASSERT_TRUE(spinUntil([&] { return !apc->isPlaying(); }, 20000));
    pftest::spinFor(std::chrono::milliseconds(300));
    player->setOutputTap(nullptr, nullptr);
    std::vector<int> heard;
    for (const HeardRun &r : heardRuns(capture))
        heard.push_back(r.song * 10 + r.part);
    // The stall adds no frames to the capture, so the four tones must still follow one another
    // with none lost or repeated.
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 2, 3})) << qPrintable(describe(heardRuns(capture)));
}

// "Last Played" dates a song when it sounds: a song added, or chosen and left
// unplayed, has none.
TEST_F(PlaybackScenario, OnlyASongThatPlayedIsStampedLastPlayed)
{
    const Song played = addSong(0, plain);
    const Song chosen = addSong(1, plain);
    const Song untouched = addSong(1, plain);
    // The song's fields are read on the main context's queue, as addSong writes them there. An
    // invalid date stands for "never played".
    const auto lastPlayed = [&](const Song &s) {
        QDateTime date;
        main()->performAndWait([&] { date = s->lastAccessedDate(); });
        return date;
    };
    for (const Song &s : {played, chosen, untouched})
        EXPECT_FALSE(lastPlayed(s).isValid()) << "a song new to the library has not played";

    apc->setCurrentItemLocalData(chosen, false);
    ASSERT_TRUE(spinUntil([&] { return apc->currentItemLocalData() == chosen && player->status() == 3; }, 10000));
    // Leaves time for a stamp made late to show, since the next check is for something that must
    // not happen.
    pftest::spinFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(lastPlayed(chosen).isValid()) << "opened, never heard";

    // One second of slack, so that a stamp cut to whole seconds still doesn't count as earlier
    // than the start.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    apc->setCurrentItemLocalData(played, false);
    ASSERT_TRUE(spinUntil([&] { return apc->currentItemLocalData() == played && player->status() == 3; }, 10000));
    apc->playNoFade();
    ASSERT_TRUE(spinUntil([&] { return apc->isPlaying(); }, 3000));
    EXPECT_TRUE(spinUntil([&] { return lastPlayed(played).isValid(); }, 3000));
    EXPECT_GE(lastPlayed(played), before);
    apc->pauseNoFade();
    EXPECT_FALSE(lastPlayed(chosen).isValid());
    EXPECT_FALSE(lastPlayed(untouched).isValid());
}

// The trainer steps the tempo from 75 % up to 100 %; switched off before its
// end, the tempo the user chose is in force again, is what the desktop is
// told, and is the one the song opens with next time: a step is never kept.
TEST_F(PlaybackScenario, TheTrainersStepsAreNeverKeptAsTheSongsTempo)
{
    // Where no bus daemon is installed, `center` stays null and the desktop checks are left out;
    // the tempo checks run either way.
    std::optional<pftest::PrivateBus> bus;
    std::shared_ptr<CVLINowPlayingInfoCenter> center;
    if (pftest::PrivateBus::daemonInstalled()) {
        bus.emplace();
        ASSERT_TRUE(bus->ok()) << "dbus-daemon did not start";
        center = CVLINowPlayingInfoCenter::centerWithBusAddress(bus->address());
        ASSERT_TRUE(center);
        CVLINowPlayingInfoCenter::setDefaultCenter(center);
    }
    // Uses both `bus` and `center`, so it may be called only where `center` is set. Repeated calls
    // share one connection, which Qt finds again by its name.
    const auto desktop = [&](const QString &name) {
        QDBusConnection reader = QDBusConnection::connectToBus(bus->address(), QStringLiteral("trainer-reader"));
        return pftest::readProperty(reader, center->serviceName(), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                    name);
    };
    const Song song = addSong(0, [](const Song &s) {
        s->playbackParams()->setTempoAsFloat(-25.0f);
        Loop::setLoopA(*s, 0.5, 1.5);
        Loop::setLoopTypeAsEnum(*s, 1);
        Loop::setLoopEnabledAsBool(*s, true);
        // Three steps of two repetitions: the tempo is -25 in the first two passes and 0 in the
        // last two.
        Loop::setLoopTrainerNumLoopsAsInt(*s, 3);
        Loop::setLoopTrainerRepeatStep(*s, 2);
        EXPECT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerEndAction"), 0).ok()); // Continue Looping
        Loop::setLoopTrainerTempoEnabled(*s, true);
        Loop::setLoopTrainerStartTempoAsFloat(*s, -25.0f);
        Loop::setLoopTrainerEndTempoAsFloat(*s, 0.0f);
    });
    // The identifier is kept apart from the song object, as it is what finds the song again after
    // the library is reopened.
    QVariant id;
    main()->performAndWait([&] { id = song->persistentID(); });
    apc->setPlaybackItemsPersistentIDArray({id}, nullptr, nullptr, QStringLiteral("Scenario"), 0, {});
    ASSERT_TRUE(spinUntil([&] { return apc->currentItemLocalData() == song && player->status() == 3; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return player->tempoChange() == -25.0f; }, 5000)) << player->tempoChange();
    apc->setLoopTrainerEnabled(true);
    apc->playNoFade();
    // The last step is heard: the trainer has not reached its end yet.
    ASSERT_TRUE(spinUntil([&] { return player->outputTempoChange() == 0.0f; }, 20000))
        << "heard " << player->outputTempoChange();
    // The last step has two passes of 1 s each, so there is time to switch the trainer off before
    // it finishes by itself.
    EXPECT_FALSE(apc->engine()->loopTrainerEndReached());
    apc->setLoopTrainerEnabled(false);
    EXPECT_TRUE(spinUntil([&] { return player->outputTempoChange() == -25.0f; }, 5000))
        << "heard " << player->outputTempoChange();
    EXPECT_FLOAT_EQ(apc->tempoPlaybackParams()->tempoAsFloat(), -25.0f);
    if (center) {
        // A change of -25 % is a rate of 0.75, which a double holds exactly.
        EXPECT_TRUE(spinUntil([&] { return desktop(QStringLiteral("Rate")).toDouble() == 0.75; }, 5000))
            << desktop(QStringLiteral("Rate")).toDouble();
        EXPECT_EQ(desktop(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // In 400 ms at this rate the song moves about 0.3 s, less than the loop's 1 s, so even a
        // jump back can't land on the same position.
        const qint64 before = desktop(QStringLiteral("Position")).toLongLong();
        pftest::spinFor(std::chrono::milliseconds(400));
        const qint64 after = desktop(QStringLiteral("Position")).toLongLong();
        EXPECT_NE(after, before) << "the position moves while playing (backwards too, where the loop goes back)";
    }
    // Passes go on at the user's tempo after the trainer is off.
    pftest::spinFor(std::chrono::milliseconds(1500));
    // 1.5 s at 75 % is more than 1.1 s of song, so the 1 s loop has gone round at least once since
    // the trainer was switched off.
    EXPECT_FLOAT_EQ(apc->tempoPlaybackParams()->tempoAsFloat(), -25.0f);
    apc->pauseNoFade();
    ASSERT_TRUE(spinUntil([&] { return !player->isPlaying(); }, 5000));
    if (center) {
        CVLINowPlayingInfoCenter::setDefaultCenter(nullptr);
        center.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("trainer-reader"));
    }

    // Quit and start again: the song opens at the tempo the user set.
    TearDown();
    // Only the library is opened, without a controller, so the tempo read next is the one that was
    // stored.
    ASSERT_TRUE(open());
    float kept = 0;
    main()->performAndWait([&] {
        const Song again = controller->mediaItemLocalDataForPersistentID(id);
        // A failed assertion here leaves only the lambda; `kept` then stays 0 and the check after
        // it fails as well.
        ASSERT_TRUE(again);
        kept = again->playbackParams()->tempoAsFloat();
    });
    EXPECT_FLOAT_EQ(kept, -25.0f);
    // The framework's TearDown calls the controller without checking for null, so one has to exist
    // when the test ends.
    SetUp();
}

// Switched on while the song plays, before or inside the loop: every status
// of the trainer is shown, each read the moment it changes, the first
// pass's too, and each stays while its pass is heard.
TEST_F(PlaybackScenario, TheTrainerSwitchedOnWhilePlayingShowsEveryPassFromTheFirst)
{
    struct Row {
        const char *name;
        double at; // seconds heard when the trainer is switched on (the loop is 0.5 to 1.5)
        CVLAudioQuality quality;
    };
    const Row rows[] = {{"before the loop", 0.05, CVLAudioQuality::Better},
                        {"inside the loop", 0.7, CVLAudioQuality::Better},
                        {"just before the loop's end", 1.45, CVLAudioQuality::Better},
                        {"inside the loop, at the best quality", 0.7, CVLAudioQuality::Best}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The capture is not emptied between these rows: nothing here reads it, and the tap stops
        // storing when it is full.
        TearDown();
        SetUp();
        const Song song = addSong(0, [](const Song &s) {
            Loop::setLoopA(*s, 0.5, 1.5);
            Loop::setLoopTypeAsEnum(*s, 1);
            Loop::setLoopEnabledAsBool(*s, true);
            Loop::setLoopTrainerNumLoopsAsInt(*s, 3);
            Loop::setLoopTrainerRepeatStep(*s, 2);
            EXPECT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerEndAction"), 2).ok()); // Disable Looping
            Loop::setLoopTrainerTempoEnabled(*s, true);
            Loop::setLoopTrainerStartTempoAsFloat(*s, -25.0f);
            Loop::setLoopTrainerEndTempoAsFloat(*s, 0);
        });
        QVariant id;
        main()->performAndWait([&] { id = song->persistentID(); });
        // The two lists grow together: `shownAt[i]` is the moment `shown[i]` appeared.
        QStringList shown;
        std::vector<std::chrono::steady_clock::time_point> shownAt;
        auto observer = std::make_shared<pf::Object>();
        // Being notified of each change catches texts that a look now and then, as in playList,
        // could miss. The observer is handed over as a plain pointer and is kept here until the
        // observation is removed.
        const auto kvo = CVLKeyValueObserver::addKvoWithObject(
            apc, observer.get(), AudioPlaybackController::Keys::loopStatusLabelText, pf::KeyValueObservingOptionNew,
            [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                const QString text = apc->loopStatusLabelText();
                // Empty texts and a repeat of the last one are dropped, so each entry is a real
                // change.
                if (!text.isEmpty() && (shown.isEmpty() || shown.last() != text)) {
                    shown << text;
                    shownAt.push_back(std::chrono::steady_clock::now());
                }
            });
        apc->setAudioQuality(row.quality, {});
        apc->setPlaybackItemsPersistentIDArray({id}, nullptr, nullptr, QStringLiteral("Scenario"), 0, {});
        ASSERT_TRUE(spinUntil([&] { return apc->currentItemLocalData() == song && player->status() == 3; }, 10000));
        pftest::spinFor(std::chrono::milliseconds(300));
        apc->playNoFade();
        ASSERT_TRUE(spinUntil([&] { return player->currentTime() > row.at; }, 5000));
        apc->setLoopTrainerEnabled(true);
        EXPECT_TRUE(
            spinUntil([&] { return shown.join(u'|').contains(QStringLiteral("Loop Trainer Finished")); }, 20000))
            << qPrintable(shown.join(QStringLiteral(" / ")));
        apc->pauseNoFade();
        kvo->removeObservation();
        // Six passes in all, three steps of two. The list starts at the second pass, because the
        // text that begins with "Loop Trainer Enabled" is filtered out below.
        const QStringList passes{
            QStringLiteral("Loop Trainer: 5 loops remaining.\nStep 1 of 3: repetition 2 of 2 at this level."),
            QStringLiteral("Loop Trainer: 4 loops remaining.\nStep 2 of 3: repetition 1 of 2 at this level."),
            QStringLiteral("Loop Trainer: 3 loops remaining.\nStep 2 of 3: repetition 2 of 2 at this level."),
            QStringLiteral("Loop Trainer: 2 loops remaining.\nStep 3 of 3: repetition 1 of 2 at this level."),
            QStringLiteral("Loop Trainer: Last loop."),
            QStringLiteral("Loop Trainer Finished")};
        QStringList trainer;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QString &text = shown[i];
            if (!text.startsWith(QStringLiteral("Loop Trainer")) ||
                text.startsWith(QStringLiteral("Loop Trainer Enabled")))
                continue;
            trainer << text;
            // Each pass's status stays while the pass is heard, long enough to be read.
            if (i + 1 < shown.size())
                EXPECT_GT(shownAt[size_t(i + 1)] - shownAt[size_t(i)], std::chrono::milliseconds(300))
                    << qPrintable(text);
        }
        // The whole lists must be equal: a status missing, repeated or out of order fails, where
        // the first test lets other texts come between.
        EXPECT_EQ(trainer, passes) << qPrintable(shown.join(QStringLiteral(" / ")));
    }
}
