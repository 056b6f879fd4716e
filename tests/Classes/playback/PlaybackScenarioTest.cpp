// Songs played to their end through the playback controller as the program
// makes it, heard back from what left for the device.
#include "PlaybackScenarioFixture.h"

using namespace scenariotest;

namespace {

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

void plain(const Song &) {}

} // namespace

TEST_F(PlaybackScenario, SongsPlayedToTheirEndAreHeardAsTheirMarksLoopsAndSettingsSay)
{
    const Scenario rows[] = {
        {"a song of a new library plays whole, at the file's level, and ends", {plain}, {0, 1, 2, 3}, {1, 1, 1, 1}},
        {"a Skip mark's stretch is not heard",
         {[](const Song &s) {
             addMark(s, 2, 0.25);
             addMark(s, 3, 0.5);
             addMark(s, 2, 1.0);
         }},
         {0, 2, 3},
         {1, 1, 1}},
        {"the loop trainer repeats the loop, counts down every pass, then plays on to the end",
         {[](const Song &s) {
             Loop::setLoopA(*s, 0.5, 1.5);
             Loop::setLoopTypeAsEnum(*s, 1);
             Loop::setLoopEnabledAsBool(*s, true);
             Loop::setLoopTrainerNumLoopsAsInt(*s, 3);
             Loop::setLoopTrainerRepeatStep(*s, 1);
             EXPECT_TRUE(s->setValueForKey(QStringLiteral("loopTrainerEndAction"), 2).ok()); // Disable Looping
             Loop::setLoopTrainerTempoEnabled(*s, true);
             Loop::setLoopTrainerStartTempoAsFloat(*s, 0);
             Loop::setLoopTrainerEndTempoAsFloat(*s, 0);
         }},
         {0, 1, 2, 1, 2, 1, 2, 3},
         {1, 1, 1, 1, 1, 1, 1, 1},
         [](AudioPlaybackController &c) { c.setLoopTrainerEnabled(true); },
         {QStringLiteral("Loop Trainer: 2 loops remaining."), QStringLiteral("Loop Trainer: Last loop."),
          QStringLiteral("Loop Trainer Finished")}},
        {"Segue halves the music's gain at its mark",
         {[](const Song &s) {
             auto mark = addMark(s, 2, 1.0);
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
        TearDown();
        capture.frames = 0;
        SetUp();
        QList<Song> songs;
        for (size_t i = 0; i < row.songs.size(); ++i)
            songs << addSong(int(i), row.songs[i]);
        const QStringList texts = playList(songs, row.before);
        player->setOutputTap(nullptr, nullptr);

        const std::vector<HeardRun> runs = heardRuns(capture);
        std::vector<int> heard;
        for (const HeardRun &r : runs)
            heard.push_back(r.song * 10 + r.part);
        EXPECT_EQ(heard, row.heard) << qPrintable(describe(runs));
        if (heard == row.heard) {
            for (size_t i = 0; i < runs.size(); ++i) {
                // Each part whole: the first and the last lose the windows the run's edges share.
                EXPECT_NEAR(runs[i].seconds(), kPart, 0.08) << i << ": " << qPrintable(describe(runs));
                EXPECT_NEAR(20 * std::log10(runs[i].peak / (kAmplitude * row.levels[i])), 0.0, 0.5)
                    << i << ": " << qPrintable(describe(runs));
            }
        }
        qsizetype at = 0;
        for (const QString &text : texts)
            if (at < row.texts.size() && text.contains(row.texts[at]))
                ++at;
        EXPECT_EQ(at, row.texts.size()) << qPrintable(texts.join(QStringLiteral(" / ")));
    }
}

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
    for (const auto &[song, isFirst] : {std::pair{first, true}, std::pair{next, false}}) {
        apc->setCurrentItemLocalData(song, false);
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (isFirst ? " of the first song" : " of the next song"));
            const float wanted = isFirst ? row.first : row.next;
            EXPECT_TRUE(spinUntil([&] { return row.read(*player) == wanted; }, 2000)) << row.read(*player);
        }
    }
    EXPECT_EQ(apc->mixerOutputGain(), 1.0f);
    // The engine's running values, which Segue and the trainer start from, read the same.
    EXPECT_EQ(apc->engine()->currentParameterValue(2), 1.0f) << "music gain";
    EXPECT_EQ(apc->engine()->currentParameterValue(4), 1.0f) << "input gain";
}
