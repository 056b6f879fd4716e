// Gains below -24 dB: counting and repairing them over a store of user and
// predefined presets and songs, with the current song played through live
// controllers that may be bound to a global equalizer.
#include "EqualizerControllerFixture.h"

#include <gtest/gtest.h>

using namespace eqtest;

namespace {

// A playback source that hands out whatever the test has put into its fields.
struct Live : CVLEqualizerPlaybackSource {
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<EqualizerController> music, input;
    std::shared_ptr<CVLMediaItemLocalData> currentItemLocalData() const override { return song; }
    std::shared_ptr<EqualizerController> mediaEqController() const override { return music; }
    std::shared_ptr<EqualizerController> inputEqController() const override { return input; }
};

// Reads the stored gain, not the one of a live controller. The list must hold at least one band.
double firstGain(const std::shared_ptr<CVLEqualizerData> &data)
{
    return data->equalizerFilters().first()->gainAsDouble();
}

double firstGain(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    return preset->equalizerFilters().first()->gainAsDouble();
}

} // namespace

TEST(EqualizerMigration, CountsAndRepairsThroughTheRightControllers)
{
    for (const bool globalSwitch : {true, false}) {
        SCOPED_TRACE(globalSwitch ? "the current song plays a global equalizer" : "the current song plays its own");
        Fixture f;
        // This preset is far below -24 dB but not a user preset, so it may be neither counted nor
        // changed.
        const auto flat = f.preset("Flat", false, {{0, 100, -40}});
        f.preset("Rock", false, {{0, 100, 0}});
        const auto u1 = f.preset("U1", true, {{0, 100, -30}});
        const auto u2 = f.preset("U2", true, {{0, 100, -26}, {0, 900, 0}});
        // Exactly -24 dB is the limit and not below it, so this preset counts as good. The song s3
        // checks the same for both of its equalizers.
        const auto u3 = f.preset("U3", true, {{0, 100, -24}});
        const auto s1 = f.song({{0, 100, -30}}, {{0, 100, 0}});
        const auto s2 = f.song({{0, 100, 0}}, {{0, 100, -24.5}});
        const auto s3 = f.song({{0, 100, -24}}, {{0, 100, -24}});
        const auto s4 = f.song({{0, 100, -10}}, {{0, 100, 0}});
        const auto current = f.song({{0, 100, -30}}, {{0, 100, 0}});
        const auto global = f.equalizer({{0, 100, -30}});

        const auto live = std::make_shared<Live>();
        live->song = current;
        live->music = f.controller("Music");
        live->input = f.controller("Input");
        // In the global case the song's own playback equalizer is bound to no controller, so its
        // repair has to reach the stored bands without one.
        live->music->setEqualizerData(globalSwitch ? global : current->playbackEQ());
        live->input->setEqualizerData(current->lineEQ());
        EqualizerController::setPlaybackSource(live);
        settle();

        // 99 is none of the expected results, so it shows whether the callback has run yet.
        quint64 counted[3] = {99, 99, 99};
        EqualizerController::calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(
            f.config, [&](quint64 presets, quint64 songs, quint64 total) {
                counted[0] = presets, counted[1] = songs, counted[2] = total;
            });
        EXPECT_EQ(counted[0], 99u) << "the count runs later, on the store's queue";
        settle();
        // U1 and U2 are below the limit.
        EXPECT_EQ(counted[0], 2u);
        // These are s1 and the current song through their playback equalizers, and s2 through its
        // line equalizer at -24.5 dB. One low equalizer is enough for a song to count.
        EXPECT_EQ(counted[1], 3u);
        EXPECT_EQ(counted[2], 10u);

        QList<quint64> steps;
        QStringList updated;
        int completions = 0;
        EqualizerController::adjustFiltersWithMinusLessThan24dbGain(
            f.config, [&](const std::shared_ptr<CVLEqualizerPreset> &p) { updated << p->name(); },
            [&](quint64 step) { steps << step; }, [&] { ++completions; });
        settle(20);
        // The steps start at 0 and end at the total reported by the count, without a gap or a
        // repeat.
        EXPECT_EQ(steps, (QList<quint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(updated, (QStringList{"U1", "U2"}));
        EXPECT_EQ(completions, 1);

        EXPECT_EQ(firstGain(u1), -24);
        EXPECT_EQ(firstGain(u2), -24);
        // Only the band below the limit is raised, and its neighbour in the same preset keeps its
        // gain.
        EXPECT_EQ(u2->equalizerFilters().at(1)->gainAsDouble(), 0);
        EXPECT_EQ(firstGain(u3), -24);
        EXPECT_EQ(firstGain(flat), -40) << "predefined presets are left alone";
        EXPECT_FALSE(u1->image().isEmpty()) << "a repaired preset gets a new picture";
        EXPECT_EQ(firstGain(s1->playbackEQ()), -24);
        EXPECT_EQ(firstGain(s2->lineEQ()), -24);
        EXPECT_EQ(firstGain(s3->playbackEQ()), -24);
        EXPECT_EQ(firstGain(s4->playbackEQ()), -10);
        EXPECT_EQ(firstGain(current->playbackEQ()), -24) << "the current song's own bands are repaired";
        EXPECT_EQ(firstGain(global), -30) << "the global equalizer is not the song's";
        // Bound to the global equalizer the controller keeps -30 dB. Bound to the song's own it
        // has to follow the repair to -24 dB.
        EXPECT_EQ(live->music->equalizerFilters().first()->gain(), globalSwitch ? -30 : -24)
            << "the live controller plays what it is bound to";

        quint64 after = 99;
        EqualizerController::calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(
            f.config, [&](quint64 presets, quint64 songs, quint64) { after = presets + songs; });
        settle();
        // The predefined preset at -40 dB and the global equalizer at -30 dB are still there, but
        // neither enters the count.
        EXPECT_EQ(after, 0u);
        // The source is set on the class and not on one controller, so it would stay in place for
        // the next pass and for other tests.
        EqualizerController::setPlaybackSource(nullptr);
    }
}

// Every callback may be null. The gains -60, -25 and -96 all end at exactly -24 dB, in the preset
// and in both equalizers of the song, and no playback source is set here.
TEST(EqualizerMigration, WithoutBlocksTheWorkIsStillDone)
{
    Fixture f;
    const auto u = f.preset("U", true, {{0, 100, -60}});
    const auto s = f.song({{0, 100, -25}}, {{0, 100, -96}});
    EqualizerController::calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(f.config, nullptr);
    EqualizerController::adjustFiltersWithMinusLessThan24dbGain(f.config, nullptr, nullptr, nullptr);
    settle(20);
    EXPECT_EQ(firstGain(u), -24);
    EXPECT_EQ(firstGain(s->playbackEQ()), -24);
    EXPECT_EQ(firstGain(s->lineEQ()), -24);
}
