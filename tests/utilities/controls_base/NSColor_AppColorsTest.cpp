/*
 * Checks the colours, gradients, named colour lists and tape tiles of NSColor_AppColors against
 * written-out values, in the light and the dark appearance. The fixture fixes the look before and
 * after each test, and a test that needs dark switches to it and then calls the colour functions
 * again, as they answer for the appearance in effect at the call. Expected values that come from
 * the palette are asked for with an explicit appearance, so they do not move with the current one.
 * Colours are mostly compared as floating point and tiles pixel by pixel.
 */
#include "NSColor_AppColors.h"

#include "Appearance.h"
#include "GuiTestSupport.h"
#include "PaletteValues.h"

#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

using namespace NSColor_AppColors;
using PaletteValues::Named;
using pf::ui::Appearance;
using pf::ui::AppearanceKind;

namespace {

// Light is set before a test and again after it, so a test may end in dark without passing that on
// to the next one or to tests outside this fixture.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override { setAppearance(AppearanceKind::Light); }
    void TearDown() override { setAppearance(AppearanceKind::Light); }
    // Goes through the fixed look of the test support, the same source that accent() reads its
    // expected highlight from, so the accent does not depend on the machine's theme.
    static void setAppearance(AppearanceKind kind) { pftest::useFixedLook(kind); }
};

// A gray: the one number goes into red, green and blue alike.
QColor white(double w, double a = 1.0)
{
    return QColor::fromRgbF(w, w, w, a);
}
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(r, g, b, a);
}
// Reads the highlight of the active group from the fixed palette for the given kind, not from the
// palette in effect, so the dark accent can be had while light is showing.
QColor accent(AppearanceKind kind)
{
    return pftest::fixedPalette(kind).color(QPalette::Active, QPalette::Highlight);
}
// The lookup takes the appearance as a flag, so the answer is the same whichever look is set at
// the moment.
QColor value(Named n, AppearanceKind kind)
{
    return PaletteValues::color(n, kind == AppearanceKind::Dark);
}

// Compares in floating point: 8-bit rounding would hide a wrong component
// such as 0.198 for 0.2.
::testing::AssertionResult sameColour(const QColor &actual, const QColor &expected)
{
    const QColor a = actual.toRgb(), e = expected.toRgb();
    // The largest difference over the four channels decides, alpha included, so two colours that
    // differ just in opacity do not count as the same.
    const double d = std::max({std::abs(a.redF() - e.redF()), std::abs(a.greenF() - e.greenF()),
                               std::abs(a.blueF() - e.blueF()), std::abs(a.alphaF() - e.alphaF())});
    // QColor stores RGB channels as 16-bit numbers, a step of about 0.000015, so this limit lets
    // storage rounding pass. A real difference such as 0.198 against 0.2 is 0.002, twenty times
    // the limit.
    if (d < 1e-4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << pftest::colorText(a).toStdString() << " (" << a.redF() << ", " << a.greenF()
                                         << ", " << a.blueF() << ", " << a.alphaF() << ") expected "
                                         << pftest::colorText(e).toStdString() << " (" << e.redF() << ", " << e.greenF()
                                         << ", " << e.blueF() << ", " << e.alphaF() << ")";
}

TEST_F(PaletteTest, EveryColourInBothAppearances)
{
    struct Row {
        const char *name;
        // The function and not its result: it must be called after the appearance is set, and one
        // row is used for both appearances. A colour stored here would be frozen at the look in
        // effect while the table was built.
        QColor (*colour)();
        QColor light;
        QColor dark;
    };
    using K = AppearanceKind;
    // Some rows change with the appearance, as practyxBackgroundColor does from 0.60 to 0.13, and
    // others, such as the mark colours, repeat one value to state that they stay put. A row may
    // also mix sources: practyxOutlineViewBackgroundColor is a plain gray in light and a named
    // palette value in dark.
    const Row rows[] = {
        {"practyxBackgroundColor", practyxBackgroundColor, white(0.60), white(0.13)},
        {"practyxSubToolbarBackgroundColor", practyxSubToolbarBackgroundColor, white(0.85), white(0.13)},
        {"practyxIconBezelColor", practyxIconBezelColor, white(0.22), white(0.87)},
        {"practyxStandardIconColor", practyxStandardIconColor, white(0.14), white(0.92)},
        {"practyxGridColor", practyxGridColor, white(0.92), white(0.14)},
        {"practyxSongStatusDisplayBackgroundColorOff", practyxSongStatusDisplayBackgroundColorOff, white(0.90),
         white(0.10)},
        {"practyxOutlineViewBackgroundColor", practyxOutlineViewBackgroundColor, white(0.90),
         value(Named::ControlBackground, K::Dark)},
        {"primaryIconColor", primaryIconColor, rgb(0.25, 0.25, 0.25), white(0.83)},
        {"primarySelectedIconColor", primarySelectedIconColor, value(Named::AlternateSelectedControl, K::Light),
         accent(K::Dark)},
        {"practyxControlAccentColor", practyxControlAccentColor, accent(K::Light), accent(K::Dark)},
        {"practyxSliderDeltaTextColor", practyxSliderDeltaTextColor, accent(K::Light), accent(K::Dark)},
        {"practyxMacToolbarLineColor", practyxMacToolbarLineColor, value(Named::RackDividerMacAsset, K::Light),
         value(Named::RackDividerMacAsset, K::Dark)},
        {"practyxSongStatusDisplayBackgroundColor", practyxSongStatusDisplayBackgroundColor, accent(K::Light),
         accent(K::Dark)},
        {"backgroundColor", backgroundColor, value(Named::BackgroundColorAsset, K::Light),
         value(Named::BackgroundColorAsset, K::Dark)},
        {"scrollSliderNumberColor", scrollSliderNumberColor, value(Named::SliderTextColorAsset, K::Light),
         value(Named::SliderTextColorAsset, K::Dark)},
        {"waveFormStrokeColor", waveFormStrokeColor, white(0.75, 0.85), white(0.75, 0.85)},
        {"loopStrokeColor", loopStrokeColor, rgb(0.7255, 0.4706, 0.0980, 0.9), rgb(0.7255, 0.4706, 0.0980, 0.9)},
        {"loopFillColor", loopFillColor, rgb(0.7, 0.6, 0.5, 0.7), rgb(0.7, 0.6, 0.5, 0.7)},
        {"loopLabelColor", loopLabelColor, white(0, 0.7), white(0, 0.7)},
        {"audioMarkStrokeColor", audioMarkStrokeColor, rgb(0.3, 0.55, 0.8), rgb(0.3, 0.55, 0.8)},
        {"audioMarkLineHandleColor", audioMarkLineHandleColor, rgb(0.3, 0.55, 0.8), rgb(0.3, 0.55, 0.8)},
        {"audioMarkFillColor", audioMarkFillColor, rgb(0.33, 0.66, 1.0, 0.85), rgb(0.33, 0.66, 1.0, 0.85)},
        {"audioMarkFontColor", audioMarkFontColor, white(0.9, 0.9), white(0.9, 0.9)},
        {"audioMarkLargeFontColor", audioMarkLargeFontColor, white(0), white(0)},
        {"audioMarkSmallFontColor", audioMarkSmallFontColor, white(0), white(0)},
        {"loopMarkStrokeColor", loopMarkStrokeColor, rgb(0.5, 0.35, 0.07), rgb(0.5, 0.35, 0.07)},
        {"loopMarkLineHandleColor", loopMarkLineHandleColor, rgb(0.5, 0.35, 0.07, 0.85), rgb(0.5, 0.35, 0.07, 0.85)},
        {"loopMarkFillColor", loopMarkFillColor, rgb(0.85, 0.6, 0.15, 0.85), rgb(0.85, 0.6, 0.15, 0.85)},
        {"skipMarkStrokeColor", skipMarkStrokeColor, white(0.8), white(0.8)},
        {"skipMarkLineHandleColor", skipMarkLineHandleColor, white(0.8), white(0.8)},
        {"skipMarkFillColor", skipMarkFillColor, white(0.3, 0.8), white(0.3, 0.8)},
        {"playheadStrokeColor", playheadStrokeColor, rgb(0.8431, 0.0980, 0.0980), rgb(0.8431, 0.0980, 0.0980)},
        {"playheadFillColor", playheadFillColor, rgb(0.8431, 0.0980, 0.0980, 0.2), rgb(0.8431, 0.0980, 0.0980, 0.2)},
        {"startPositionStrokeColor", startPositionStrokeColor, rgb(0.7843, 0.0588, 0.0588),
         rgb(0.7843, 0.0588, 0.0588)},
        {"startPositionFillColor", startPositionFillColor, rgb(0.7843, 0.0588, 0.0588, 0.2),
         rgb(0.7843, 0.0588, 0.0588, 0.2)},
        {"segueColor", segueColor, rgb(0.8, 0.384, 0.02), rgb(0.8, 0.384, 0.02)},
        {"segueLightColor", segueLightColor, rgb(1.0, 0.823, 0.408), rgb(1.0, 0.823, 0.408)},
        {"tableViewHighlightEmphasized", tableViewHighlightEmphasized, rgb(0.2, 0.4, 0.67), rgb(0.2, 0.4, 0.67)},
        {"tableViewHighlightNormal", tableViewHighlightNormal, rgb(0.1, 0.2, 0.33), rgb(0.1, 0.2, 0.33)},
        {"lightBlackColor", lightBlackColor, white(0.09), white(0.09)},
        {"practyxTitleBarStartColor", practyxTitleBarStartColor, white(0.26), white(0.26)},
        {"practyxTitleBarEndColor", practyxTitleBarEndColor, white(0.40), white(0.40)},
        {"practyxTitleBarBottomColor", practyxTitleBarBottomColor, white(0.198), white(0.198)},
        {"practyxInactiveTitleBarStartColor", practyxInactiveTitleBarStartColor, white(0.52), white(0.52)},
        {"practyxInactiveTitleBarEndColor", practyxInactiveTitleBarEndColor, white(0.75), white(0.75)},
        {"practyxInactiveTitleBarBottomColor", practyxInactiveTitleBarBottomColor, white(0.498), white(0.498)},
    };
    for (AppearanceKind kind : {AppearanceKind::Light, AppearanceKind::Dark}) {
        setAppearance(kind);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (kind == AppearanceKind::Dark ? " dark" : " light"));
            // The colour is fetched here, under the look set by the outer loop, and held against
            // the column for that same look.
            EXPECT_TRUE(sameColour(row.colour(), kind == AppearanceKind::Dark ? row.dark : row.light));
        }
    }
}

TEST_F(PaletteTest, OurOwnValuesDifferBetweenAppearancesWhereTheyShould)
{
    // The control and asset colours must stay readable on their backgrounds:
    // dark backgrounds are darker than light ones, text the other way round.
    for (Named n : {Named::ControlBackground, Named::BackgroundColorAsset, Named::RackDividerMacAsset}) {
        SCOPED_TRACE(int(n));
        // Strictly less: a palette entry given the same value in both appearances would fail here,
        // even though the table test, which reads its expectations from the same palette, would
        // accept it.
        EXPECT_LT(value(n, AppearanceKind::Dark).lightnessF(), value(n, AppearanceKind::Light).lightnessF());
    }
    // Text and background must lie more than half the lightness scale apart, with the text on the
    // lighter side in dark and on the darker side in light.
    EXPECT_GT(value(Named::SliderTextColorAsset, AppearanceKind::Dark).lightnessF(),
              value(Named::BackgroundColorAsset, AppearanceKind::Dark).lightnessF() + 0.5);
    EXPECT_LT(value(Named::SliderTextColorAsset, AppearanceKind::Light).lightnessF(),
              value(Named::BackgroundColorAsset, AppearanceKind::Light).lightnessF() - 0.5);
    int count = 0;
    const PaletteValues::Entry *rows = PaletteValues::table(&count);
    // Row i must hold the entry whose enum value is i. Adding a name to the enum without putting
    // its row at the same position breaks this rule.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(int(rows[i].named), i) << rows[i].name << " is out of place";
}

TEST_F(PaletteTest, CallsAroundAnAppearanceChangeDiffer)
{
    // QColor is a plain value, so this copy keeps the light gray of 0.60 after the switch. Code
    // that holds a colour has to ask again when the appearance changes.
    const QColor before = practyxBackgroundColor();
    const QColor accentBefore = practyxControlAccentColor();
    setAppearance(AppearanceKind::Dark);
    const QColor after = practyxBackgroundColor();
    EXPECT_TRUE(sameColour(before, white(0.60))) << "a colour taken earlier does not change under its holder";
    EXPECT_TRUE(sameColour(after, white(0.13)));
    EXPECT_NE(practyxControlAccentColor(), accentBefore);

    // The override and a painting scope reach the palette the same way.
    setAppearance(AppearanceKind::Light);
    // The look is light here, so a dark grid colour can only come from the override.
    Appearance::setOverride(AppearanceKind::Dark);
    EXPECT_TRUE(sameColour(practyxGridColor(), white(0.14)));
    // Taken away before the painting scope is tried; otherwise the override could give the dark
    // value and the scope would prove nothing.
    Appearance::setOverride(std::nullopt);
    {
        // Dark holds until the closing brace. The check after the block finds 0.92 again, which
        // shows that neither the scope nor the override left anything behind.
        Appearance::PaintScope scope(AppearanceKind::Dark);
        EXPECT_TRUE(sameColour(practyxGridColor(), white(0.14)));
    }
    EXPECT_TRUE(sameColour(practyxGridColor(), white(0.92)));
}

TEST_F(PaletteTest, LineHandlesAndTheirStrokes)
{
    // Audio mark handles are the stroke colour itself, fully opaque, while loop mark handles are
    // their stroke colour at 0.85 alpha. Changing a stroke colour therefore means changing its
    // handle too.
    EXPECT_EQ(audioMarkLineHandleColor(), audioMarkStrokeColor());
    EXPECT_NEAR(audioMarkLineHandleColor().alphaF(), 1.0, 1e-4);
    QColor loopStroke = loopMarkStrokeColor();
    EXPECT_NEAR(loopMarkLineHandleColor().alphaF(), 0.85, 1e-4);
    loopStroke.setAlphaF(0.85f);
    // Compared exactly, unlike in sameColour(): after the alpha is replaced, the stored channels
    // must match to the last step.
    EXPECT_EQ(loopMarkLineHandleColor(), loopStroke);
}

TEST_F(PaletteTest, GradientsInTheirOrder)
{
    struct Row {
        const char *name;
        QList<QColor> (*colours)();
        QList<QColor> expected;
    };
    // The order of the stops is part of the result. The playback gradient is symmetric, with its
    // brightest stop in the middle, so it reads the same from both ends; the equalizer gradient
    // peaks at the fourth of its five stops and would be wrong if reversed.
    const Row rows[] = {
        {"practyxPlaybackGradientColors",
         practyxPlaybackGradientColors,
         {rgb(0.05, 0.1, 0.15), rgb(0.1, 0.2, 0.35), rgb(0.125, 0.25, 0.45), rgb(0.1, 0.2, 0.35),
          rgb(0.05, 0.1, 0.15)}},
        {"equalizerBackgroundGradient",
         equalizerBackgroundGradient,
         {rgb(0.05, 0.1, 0.15), rgb(0.075, 0.15, 0.25), rgb(0.1, 0.2, 0.35), rgb(0.125, 0.25, 0.45),
          rgb(0.075, 0.15, 0.25)}},
        {"segueGradient",
         segueGradient,
         {rgb(0.236, 0.075, 0.007), rgb(0.591, 0.152, 0.018), rgb(0.858, 0.286, 0.066), rgb(0.997, 0.872, 0.449)}},
    };
    // One expected list serves both passes: the gradients must not follow the appearance.
    for (AppearanceKind kind : {AppearanceKind::Light, AppearanceKind::Dark}) {
        setAppearance(kind);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            const QList<QColor> actual = row.colours();
            // Ends the test on a wrong length, since the loop below uses one index for both lists.
            ASSERT_EQ(actual.size(), row.expected.size());
            for (qsizetype i = 0; i < actual.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_TRUE(sameColour(actual[i], row.expected[i]));
            }
        }
    }
}

// Names, colours, text colours and localized names are separate lists tied together by position
// alone. An entry added to or moved in one of them has to be added or moved in the others, or a
// name would show another name's colour.
TEST_F(PaletteTest, SimpleColourListsRunParallel)
{
    const QStringList names = simpleColorNames();
    const QStringList expectedNames = {"Black",  "Very Dark Gray", "Dark Gray", "Gray",   "Light Gray",
                                       "White",  "Brown",          "Yellow",    "Orange", "Red",
                                       "Purple", "Magenta",        "Blue",      "Cyan",   "Green"};
    EXPECT_EQ(names, expectedNames);
    const QList<QColor> colours = simpleColors();
    const QList<QColor> texts = simpleColorTextColors();
    // Both lengths must hold before the loop reads fifteen entries by index.
    ASSERT_EQ(colours.size(), 15);
    ASSERT_EQ(texts.size(), 15);
    EXPECT_EQ(simpleColorLocalizedNames(), expectedNames) << "without a translation the English names show";
    EXPECT_TRUE(sameColour(colours[1], white(0.09)));
    // Positions in the name list whose label is written in black, such as 3 for "Gray" and 5 for
    // "White"; the remaining positions expect white.
    const QList<int> blackText = {3, 4, 5, 6, 8};
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(texts[i], blackText.contains(i) ? QColor(Qt::black) : QColor(Qt::white));
    }
}

TEST_F(PaletteTest, SimpleColourIndexRules)
{
    struct Row {
        const char *name;
        QString given;
        int index;
    };
    // A name must match to the letter; otherwise the answer is 2, "Dark Gray", never an error or
    // -1. The "BLACK" row is needed beside "dark gray": a lookup that ignored case would answer 2
    // for the latter just as the fallback does, but 0 for the former.
    const Row rows[] = {
        {"no name", QString(), 2},
        {"empty", QStringLiteral(""), 2},
        {"unknown", QStringLiteral("Teal"), 2},
        {"other case", QStringLiteral("dark gray"), 2},
        {"other case, first", QStringLiteral("BLACK"), 2},
        {"trailing space", QStringLiteral("Black "), 2},
        {"first", QStringLiteral("Black"), 0},
        {"second", QStringLiteral("Very Dark Gray"), 1},
        {"last", QStringLiteral("Green"), 14},
        {"middle", QStringLiteral("Orange"), 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(simpleColorIndexForName(row.given), row.index);
        // The localized lookup falls back the same way, so an unknown name shows as "Dark Gray".
        // The English list can serve as the expectation because no translation is loaded.
        EXPECT_EQ(simpleColorLocalizedNameForName(row.given), simpleColorNames().at(row.index));
    }
}

TEST_F(PaletteTest, TapeTilesPerAppearanceAndRatio)
{
    struct Row {
        const char *name;
        QString appearance;
        qreal ratio;
        QSize pixels;
        bool darkTile;
    };
    // The tile measures 24 × 68 points and its pixels grow with the ratio: at 2 that is 48 × 136.
    // Just the exact dark name gives the dark tile; other names, even those that contain "Dark",
    // give the light one. A ratio of 0 is treated as 1, as it would otherwise leave a tile without
    // pixels.
    const Row rows[] = {
        {"light at 1", pf::ui::kAppearanceNameAqua, 1.0, QSize(24, 68), false},
        {"dark at 1", pf::ui::kAppearanceNameDarkAqua, 1.0, QSize(24, 68), true},
        {"light at 2", pf::ui::kAppearanceNameAqua, 2.0, QSize(48, 136), false},
        {"dark at 2", pf::ui::kAppearanceNameDarkAqua, 2.0, QSize(48, 136), true},
        {"unknown name falls back to light", QStringLiteral("NSAppearanceNameVibrantDark"), 1.0, QSize(24, 68), false},
        {"high-contrast dark is not dark", QStringLiteral("NSAppearanceNameAccessibilityHighContrastDarkAqua"), 1.0,
         QSize(24, 68), false},
        {"a nonsense ratio draws at 1", pf::ui::kAppearanceNameAqua, 0.0, QSize(24, 68), false},
    };
    const QImage light =
        scrollSliderContentViewBackgroundColorWithAppearance(pf::ui::kAppearanceNameAqua, 1.0).textureImage();
    const QImage dark =
        scrollSliderContentViewBackgroundColorWithAppearance(pf::ui::kAppearanceNameDarkAqua, 1.0).textureImage();
    // Must hold first: if the two tiles were equal, the comparisons below could not tell which one
    // was picked.
    EXPECT_NE(light, dark);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QBrush brush = scrollSliderContentViewBackgroundColorWithAppearance(row.appearance, row.ratio);
        const QImage tile = brush.textureImage();
        EXPECT_EQ(tile.size(), row.pixels);
        // The size in points stays the same at every ratio in the table, so a denser screen gets a
        // sharper tile and not a larger pattern.
        EXPECT_EQ(tile.deviceIndependentSize(), QSizeF(24, 68));
        // Twice the same call shares the tile.
        EXPECT_EQ(
            tile.cacheKey(),
            scrollSliderContentViewBackgroundColorWithAppearance(row.appearance, row.ratio).textureImage().cacheKey());
        // The reference tiles were made at ratio 1, so tiles at 2 cannot equal them in pixel size.
        // The row with ratio 0 can, as it is drawn at 1.
        if (row.ratio == 1.0 || row.ratio == 0.0) {
            EXPECT_EQ(tile, row.darkTile ? dark : light);
        }
    }

    // The appearance-following forms pick the tile of the appearance in effect.
    EXPECT_EQ(scrollSliderContentViewBackgroundColor(1.0).textureImage(), light);
    setAppearance(AppearanceKind::Dark);
    EXPECT_EQ(scrollSliderContentViewBackgroundColor(1.0).textureImage(), dark);
    // The second tape form has its own size of 44 × 124 points, here asked for at ratio 2 and
    // measured in points again.
    EXPECT_EQ(scrollSlider44ContentViewBackgroundColor(2.0).textureImage().deviceIndependentSize(), QSizeF(44, 124));
}

TEST_F(PaletteTest, TapePaintsOneTilePerTwentyFourPointsAtEitherRatio)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // 72 points across hold exactly three tiles of 24.
        QImage image = pftest::canvas(QSizeF(72, 68), ratio);
        {
            // The block ends the painter before the pixels are read.
            QPainter p(&image);
            // The brush is made for the ratio of the device being painted on. A tile made for
            // another ratio would not match the canvas pixel for pixel.
            p.fillRect(QRectF(0, 0, 72, 68), scrollSliderContentViewBackgroundColor(p.device()->devicePixelRatioF()));
        }
        // The ridge at each tile's left edge repeats every 24 points, and the
        // tape body between ridges is lighter than the ridge.
        for (int x : {0, 24, 48}) {
            SCOPED_TRACE(x);
            // Each ridge is compared with the one at 0, allowing one step of rounding. If tiles
            // were scaled by the ratio, the second ridge would not be at 24 and this would fail at
            // ratio 2.
            EXPECT_COLOR_NEAR(pftest::pixelAt(image, x, 34), pftest::pixelAt(image, 0, 34), 1);
            // Six points in from the ridge lies the tape body. The margin of 40 lightness steps
            // keeps a tile that is nearly flat from passing.
            EXPECT_GT(pftest::pixelAt(image, x + 6, 34).lightness(), pftest::pixelAt(image, x, 34).lightness() + 40);
        }
    }
}

} // namespace
