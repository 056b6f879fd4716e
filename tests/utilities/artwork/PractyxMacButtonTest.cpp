#include "PractyxGlyphs.h"
#include "PractyxMacButton.h"

#include <gtest/gtest.h>

namespace {

struct Lookup {
    ImageDrawFunction normal = &drawCloudGlyph; // prepared values the lookup must overwrite or keep
    ImageDrawFunction on = &drawCloudGlyph;
    ImageDrawFunction mixed = &drawCloudGlyph;
    PractyxEdgeInsets insets{5, 5, 5, 5};
    QSizeF size;

    explicit Lookup(const QString &name)
    {
        size = PractyxMacButton::getDrawingFunctionForLabelType(name, &normal, &on, &mixed, &insets);
    }
};

TEST(LabelTypeTable, SpecialRows)
{
    struct Row {
        const char *name;
        ImageDrawFunction normal, on, mixed; // &drawCloudGlyph: left as prepared
        PractyxEdgeInsets insets;
        QSizeF size;
    };
    const Row rows[] = {
        {"labelAudioMark", &drawLabelToggleMarksGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelToggleMarks", &drawLabelToggleMarksGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelSSBypass", &drawLabelSSBypassGlyph, &drawLabelSSBypassGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelDelay", &drawLabelDelayGlyph, &drawLabelDelayGlyph, &drawLabelDelayMixedGlyph, {1, 5, 5, 1}, {20, 16}},
        {"labelLoopOffOnOnce", &drawLabelLoopGlyph, &drawLabelLoopGlyph, &drawLabelLoopOnceGlyph, {1, 5, 5, 5}, {20, 16}},
        {"labelPlay", &drawLabelPlayGlyph, &drawLabelPlayOnGlyph, &drawCloudGlyph, {1, 5, 5, 5}, {20, 16}},
        {"labelTranscribePlay", &drawLabelTranscribePlayGlyph, &drawLabelPlayOnGlyph, &drawCloudGlyph, {1, 5, 5, 5}, {20, 16}},
        {"labelB", &drawLabelBGlyph, &drawCloudGlyph, &drawCloudGlyph, {1, 5, 5, 1}, {20, 16}},
        {"labelA", &drawLabelAGlyph, &drawCloudGlyph, &drawCloudGlyph, {1, 1, 5, 5}, {20, 16}},
        {"labelShuffle", &drawLabelShuffleGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {16, 12}},
        {"playNext", &drawPlayNextGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {16, 16}},
        {"cloud", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {16, 16}},
        {"upNextList", &drawUpNextListGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 20}},
        {"labelFilter", &drawLabelFilterGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"EQMode", &drawEQModeGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        // not in the table: nothing written
        {"LabelPlay", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelplay", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"eqMode", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"noSuchLabel", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Lookup l{QString::fromLatin1(row.name)};
        EXPECT_EQ(l.normal, row.normal);
        EXPECT_EQ(l.on, row.on);
        EXPECT_EQ(l.mixed, row.mixed);
        EXPECT_EQ(l.insets.top, row.insets.top);
        EXPECT_EQ(l.insets.left, row.insets.left);
        EXPECT_EQ(l.insets.bottom, row.insets.bottom);
        EXPECT_EQ(l.insets.right, row.insets.right);
        EXPECT_EQ(l.size, row.size);
    }
    const Lookup nil{QString()};
    EXPECT_EQ(nil.normal, &drawCloudGlyph);
    EXPECT_EQ(nil.insets.top, 5);
    EXPECT_EQ(nil.size, QSizeF(20, 16));
}

TEST(LabelTypeTable, NullOutputsAreSkippedAndEveryNameHasAGlyph)
{
    ImageDrawFunction normal = nullptr;
    EXPECT_EQ(PractyxMacButton::getDrawingFunctionForLabelType(QStringLiteral("labelDelay"), &normal, nullptr, nullptr,
                                                                nullptr),
              QSizeF(20, 16));
    EXPECT_EQ(normal, &drawLabelDelayGlyph);

    const QStringList names = PractyxMacButton::labelTypes();
    EXPECT_EQ(names.size(), 66);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "names repeat";
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        ImageDrawFunction routines[3] = {};
        (void)PractyxMacButton::getDrawingFunctionForLabelType(name, &routines[0], &routines[1], &routines[2], nullptr);
        for (ImageDrawFunction r : routines) {
            if (r) {
                EXPECT_NE(PractyxArtwork::glyphInfo(r), nullptr) << "a routine outside the glyph list";
            }
        }
        EXPECT_NE(routines[0], nullptr);
    }
}

} // namespace
