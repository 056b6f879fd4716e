// What the export of the current song is called and says about itself, with
// the song's settings made through the playback controller as the program
// makes it: the name and the summary follow what the export applies.
#include "AudioExportController.h"
#include "CVLPlaybackParams_Texts.h"
#include "PlaybackScenarioFixture.h"

using namespace scenariotest;

TEST_F(PlaybackScenario, TheExportOfANewSongIsNamedForWhatItApplies)
{
    struct Row {
        const char *name;
        std::function<void(AudioPlaybackController &)> setTempo;
    };
    const Row rows[] = {
        {"the tempo written to the song's settings", [](auto &c) { c.setOutputTempoChange(-25); }},
        {"the tempo given to the player", [](auto &c) { c.setTempoChange(-25); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Song song = addSong(
            0, [](const Song &s) { EXPECT_OK(s->setValueForKey(QStringLiteral("title"), QStringLiteral("Synth"))); });
        apc->setPlaybackItemsPersistentIDArray({song->persistentID()}, nullptr, nullptr, QStringLiteral("Export"), 0,
                                               {});
        ASSERT_TRUE(spinUntil([&] { return apc->currentItemLocalData() == song && player->status() == 3; }, 10000));
        // Handed over as the program hands it: the player plans the song around the engine's marks.
        EXPECT_EQ(player->engine(), apc->engine());
        row.setTempo(*apc);
        ASSERT_TRUE(spinUntil([&] { return player->tempoChange() == -25.0f; }, 5000)) << player->tempoChange();

        const auto exporter = AudioExportController::create(AudioExportPlaybackSource::forController(apc));
        const quint32 flags = player->exportProcesses();
        EXPECT_TRUE(flags & CVLExportProcessTempo);
        EXPECT_FALSE(flags & CVLExportProcessStereoSeparation) << "a new song's settings leave the effect out";
        const QString tempo = CVLPlaybackParamsTexts::stringFromTempo(-25, false, 0, CVLUnitsStyleFull);
        EXPECT_TRUE(exporter->defaultFileName().startsWith(QStringLiteral("Synth - Practyxd ") + tempo))
            << qPrintable(exporter->defaultFileName());
        EXPECT_FALSE(exporter->defaultFileName().contains(QStringLiteral("SEP")))
            << qPrintable(exporter->defaultFileName());
        const QString line = exporter->getExportInfoWithSeparator(QStringLiteral(" | "));
        EXPECT_TRUE(line.startsWith(QStringLiteral("Tempo: "))) << qPrintable(line);
        EXPECT_FALSE(line.contains(QStringLiteral("|  |"))) << qPrintable(line);
        EXPECT_TRUE(line.endsWith(
            QStringLiteral(" | Track Tuned by Practyx. With a copy of Practyx, you can tune your own tracks!")))
            << qPrintable(line);
        // The song's paragraph in the file's comment keeps its empty line before the closing one.
        EXPECT_TRUE(
            exporter->getExportInfoWithSeparator(QStringLiteral("\n")).contains(QStringLiteral("\n\nTrack Tuned")));
        TearDown();
        SetUp();
    }
}
