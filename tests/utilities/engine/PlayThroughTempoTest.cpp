// The listening tool reads a tempo as the program shows it.
#include "tools/TempoArgument.h"

#include "CVLTimeStretchAudioPlayer.h"

#include <gtest/gtest.h>

#include <optional>

TEST(PlayThroughTempo, PercentOfTheOriginalSpeedOrASignedChangeWithinThePlayersRange)
{
    struct Row {
        const char *argument;
        int quality;
        std::optional<double> change; // none: refused
    };
    // An unsigned number is a percentage of the original speed, so "75" gives 75 - 100 = -25,
    // while a signed one is the change itself. The rows sit on both sides of each limit: at
    // quality 0, "30" gives -70 and passes but "29.9" would give -70.1; at quality 1, "5" passes
    // and "4" does not.
    const Row rows[] = {
        {"75", 0, -25},  {"75%", 0, -25}, {" 75 ", 0, -25}, {"-25", 0, -25}, {"100", 0, 0},
        {"+50", 0, 50},  {"150", 0, 50},  {"+0", 0, 0},     {"30", 0, -70},  {"250", 0, 150},
        {"29.9", 0, {}}, {"251", 0, {}},  {"-71", 0, {}},   {"+151", 0, {}}, {"5", 1, -95},
        {"400", 1, 300}, {"4", 1, {}},    {"401", 1, {}},   {"0", 1, {}},    {"", 0, {}},
        {"fast", 0, {}}, {"nan", 0, {}},  {"inf", 0, {}},   {"-inf", 0, {}}, {"75x", 0, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.argument);
        const auto range = CVLTimeStretchAudioPlayer::tempoChangeRangeForQuality(CVLAudioQuality(row.quality));
        const auto tempo =
            playthrough::tempoChangeFromArgument(QString::fromLatin1(row.argument), range.min, range.max);
        EXPECT_EQ(tempo.change.has_value(), row.change.has_value());
        if (row.change && tempo.change) {
            EXPECT_DOUBLE_EQ(*tempo.change, *row.change);
        }
        // A refused argument must come with a reason, an accepted one with none.
        EXPECT_EQ(tempo.refusal.isEmpty(), row.change.has_value()) << tempo.refusal.toStdString();
    }
}
