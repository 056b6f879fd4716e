// The way a tempo set at the knob takes down to the stretcher, through the
// playback controller and the player as the program makes them: each layer
// takes the value over once, in order, and none sees it a second time.
#include "PlaybackScenarioFixture.h"
#include "ValueTrace.h"

#include <mutex>

namespace temporoadtest {

// What the layers reported, in order.
struct Path {
    std::mutex lock;
    QStringList layers;
    QList<double> values;

    bool reached(const QString &layer)
    {
        std::lock_guard guard(lock);
        return layers.contains(layer);
    }
};

} // namespace temporoadtest

using scenariotest::PlaybackScenario;

TEST_F(PlaybackScenario, ATempoFromTheKnobVisitsEachLayerOnceOnItsWayToTheStretcher)
{
    const scenariotest::Song song = addSong(0, {});
    apc->setCurrentItemLocalData(song, false);
    ASSERT_TRUE(spinUntil([&] { return player->isReadyToPlay() && apc->currentItemLocalData() == song; }, 5000));
    apc->playNoFade();
    ASSERT_TRUE(spinUntil([&] { return apc->isPlaying(); }, 3000));
    (void)spinUntil([] { return false; }, 200); // the start has settled

    temporoadtest::Path path;
    pf::ValueTrace::setRecorder([&path](const char *layer, double value) {
        std::lock_guard guard(path.lock);
        path.layers << QString::fromLatin1(layer);
        path.values << value;
    });
    // The knob writes the tempo of the set in force, through its binding.
    ASSERT_OK(apc->setValueForKeyPath(QStringLiteral("tempoPlaybackParams.tempo"), -20.0f));
    const bool reached = spinUntil([&] { return path.reached(QStringLiteral("stretcher")); }, 3000);
    (void)spinUntil([] { return false; }, 300); // a second visit would come by now
    pf::ValueTrace::setRecorder({});

    std::lock_guard guard(path.lock);
    EXPECT_TRUE(reached) << "the stretcher never took the tempo: "
                         << path.layers.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(path.layers, (QStringList{QStringLiteral("controller"), QStringLiteral("player"),
                                        QStringLiteral("processing"), QStringLiteral("stretcher")}))
        << path.layers.join(QStringLiteral(", ")).toStdString();
    if (path.values.size() == 4) {
        EXPECT_FLOAT_EQ(float(path.values[0]), -20.0f);
        EXPECT_FLOAT_EQ(float(path.values[2]), -20.0f);
        EXPECT_DOUBLE_EQ(path.values[3], 1.25) << "the time factor of 80 %";
    }
}
