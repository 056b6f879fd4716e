/*
 * Checks what a button's cell paints for each mix of state and flags, and how the button answers
 * clicks, hovering, focus and accessibility calls. Draw routines fill with known colours, so a
 * pixel near the corner tells which bezel drew, the centre pixel tells which glyph, and blended
 * values tell the opacity. Tests set the button up, directly or through its cell, and then take a
 * picture of its own pixels, where unpainted places keep alpha 0. Positions are in points, so the
 * same coordinates serve both pixel ratios.
 */
#include "CVLNSButton.h"

#include "../artwork/ArtworkTestSupport.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace nsbuttontest {

namespace {

using pftest::pixelAt;

// Routines that paint their own colour, so the pixels tell which one drew.
const QColor kDefaultBezel(200, 0, 0), kOnBezel(0, 200, 0), kMixedBezel(0, 0, 200), kHighlightedBezel(200, 200, 0),
    kHighlightedOnBezel(0, 200, 200), kHighlightedMixedBezel(200, 0, 200);
// No glyph colour equals a bezel colour or another glyph colour, so one pixel names the routine
// that painted it.
const QColor kDefaultGlyph(255, 128, 0), kHighlightedGlyph(128, 255, 0), kOnGlyph(0, 128, 255),
    kMixedGlyph(128, 0, 255), kHighlightedOnGlyph(255, 0, 128), kHighlightedMixedGlyph(0, 255, 128);

// With the colour as a template argument each instance is a separate plain function that needs no
// captured state. The argument is an address, so the colours must be objects at namespace scope.
template <const QColor *C> void bezel(QPainter &p, const QRectF &f)
{
    p.fillRect(f, *C);
}
// Leaves the colour it is given unused, so the pixel depends only on which routine was picked.
// inkGlyph does the reverse and serves the tests of the colour itself.
template <const QColor *C> void glyph(QPainter &p, const QColor &, const QRectF &f)
{
    p.fillRect(f, *C);
}
// Paints in the colour it is given.
void inkGlyph(QPainter &p, const QColor &colour, const QRectF &f)
{
    p.fillRect(f, colour);
}

QImage solid(QSize points, const QColor &colour, qreal ratio = 1.0)
{
    QImage image = pftest::canvas(points, ratio, colour);
    return image;
}

// A 40 × 30 button whose glyph (10 × 10, no image) sits centred at (15, 10).
struct Fixture {
    CVLNSButton button;
    Fixture()
    {
        // The glyph lands at x = (40 - 10) / 2 = 15 and y = (30 - 10) / 2 = 10. Tests therefore
        // read (2, 2) for the bezel and the centre (20, 15) for the glyph.
        button.resize(40, 30);
        button.setImageSize({10, 10});
    }
    void allRoutines()
    {
        // Fills every slot with a colour of its own, so no fallback can stand in for the slot a
        // state should use.
        button.setDefaultBezelDrawFunction(&bezel<&kDefaultBezel>);
        button.setOnBezelDrawFunction(&bezel<&kOnBezel>);
        button.setMixedBezelDrawFunction(&bezel<&kMixedBezel>);
        button.setHighlightedBezelDrawFunction(&bezel<&kHighlightedBezel>);
        button.setHighlightedOnBezelDrawFunction(&bezel<&kHighlightedOnBezel>);
        button.setHighlightedMixedBezelDrawFunction(&bezel<&kHighlightedMixedBezel>);
        button.setDefaultImageDrawFunction(&glyph<&kDefaultGlyph>);
        button.setHighlightedImageDrawFunction(&glyph<&kHighlightedGlyph>);
        button.setOnImageDrawFunction(&glyph<&kOnGlyph>);
        button.setMixedImageDrawFunction(&glyph<&kMixedGlyph>);
        // The cell's two pressed glyph slots have no button setter.
        button.uiButtonCell()->highlightedOnImageDrawFunction = &glyph<&kHighlightedOnGlyph>;
        button.uiButtonCell()->highlightedMixedImageDrawFunction = &glyph<&kHighlightedMixedGlyph>;
    }
};

// `top` at opacity `ta` over `bottom` at opacity `ba`, as source-over leaves it.
QColor over(const QColor &top, qreal ta, const QColor &bottom, qreal ba)
{
    // The result is divided by its own alpha because QColor holds colours that are not
    // premultiplied; the two opacities must not both be 0. A disabled button has its glyph at 0.5
    // over a bezel at 0.75: alpha = 0.5 + 0.75 × 0.5 = 0.875. Red 255 over red 200 then gives (255
    // × 0.5 + 200 × 0.375) / 0.875, about 231.
    const qreal a = ta + ba * (1 - ta);
    auto mix = [&](qreal t, qreal b) { return (t * ta + b * ba * (1 - ta)) / a; };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), float(a));
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// The rows fix the order of choice. An on button that is not pressed takes the on bezel if onState
// is set, else the highlighted one if onAsHighlighted is set, else the default; its glyph needs no
// flag, and mixed needs none for either. Disabling changes only the opacity, to 0.75 for the bezel
// and 0.5 for the glyph. With disabledAsHighlighted the opacity stays 1, and only an off button
// switches to the highlighted pair.
TEST(CVLNSButtonCell, BezelAndGlyphChoicePerStateAndFlag)
{
    struct Row {
        const char *name;
        int state;
        bool pressed, enabled, onState, onAsHighlighted, disabledAsHighlighted;
        QColor bezel, glyph;
        qreal bezelOpacity, glyphOpacity;
    };
    const int off = NSControlStateValueOff, on = NSControlStateValueOn, mixed = NSControlStateValueMixed;
    const Row rows[] = {
        {"off", off, false, true, false, false, false, kDefaultBezel, kDefaultGlyph, 1, 1},
        {"off pressed", off, true, true, false, false, false, kHighlightedBezel, kHighlightedGlyph, 1, 1},
        {"on, no flag", on, false, true, false, false, false, kDefaultBezel, kOnGlyph, 1, 1},
        {"on pressed, no flag", on, true, true, false, false, false, kHighlightedBezel, kHighlightedOnGlyph, 1, 1},
        {"on, on bezel", on, false, true, true, false, false, kOnBezel, kOnGlyph, 1, 1},
        {"on pressed, on bezel", on, true, true, true, false, false, kHighlightedOnBezel, kHighlightedOnGlyph, 1, 1},
        {"on, on as highlighted", on, false, true, false, true, false, kHighlightedBezel, kOnGlyph, 1, 1},
        {"on pressed, on as highlighted", on, true, true, false, true, false, kHighlightedBezel, kHighlightedOnGlyph, 1,
         1},
        {"on, both flags: on bezel wins", on, false, true, true, true, false, kOnBezel, kOnGlyph, 1, 1},
        {"mixed", mixed, false, true, false, false, false, kMixedBezel, kMixedGlyph, 1, 1},
        {"mixed pressed", mixed, true, true, false, false, false, kHighlightedMixedBezel, kHighlightedMixedGlyph, 1, 1},
        {"mixed ignores the on flags", mixed, false, true, true, true, false, kMixedBezel, kMixedGlyph, 1, 1},
        {"off disabled", off, false, false, false, false, false, kDefaultBezel, kDefaultGlyph, 0.75, 0.5},
        {"on disabled", on, false, false, true, false, false, kOnBezel, kOnGlyph, 0.75, 0.5},
        {"off disabled as highlighted", off, false, false, false, false, true, kHighlightedBezel, kHighlightedGlyph, 1,
         1},
        // the state pair follows the press alone
        {"on disabled as highlighted", on, false, false, true, false, true, kOnBezel, kOnGlyph, 1, 1},
        {"mixed disabled as highlighted", mixed, false, false, false, false, true, kMixedBezel, kMixedGlyph, 1, 1},
        {"enabled, disabled-as-highlighted unused", off, false, true, false, false, true, kDefaultBezel, kDefaultGlyph,
         1, 1},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 at ratio %2").arg(QLatin1String(row.name)).arg(ratio).toStdString());
            // A new button for each row, so no flag or state carries over from the row before.
            Fixture f;
            f.allRoutines();
            f.button.setCheckable(true);
            f.button.setState(row.state);
            f.button.setDown(row.pressed);
            f.button.setEnabled(row.enabled);
            f.button.setEnableDrawingOfBezelOnState(row.onState);
            f.button.setEnableDrawingOfBezelOnAsHighlighted(row.onAsHighlighted);
            f.button.setDrawDisabledAsHighlighted(row.disabledAsHighlighted);
            const QImage image = arttest::ownPixels(&f.button, ratio);
            // The tolerances leave room for rounding to 8 bits. The glyph check below gets 3, not
            // 2, because its colour has gone through two blends.
            EXPECT_COLOR_NEAR(pixelAt(image, 2, 2), withAlpha(row.bezel, row.bezelOpacity), 2);
            EXPECT_COLOR_NEAR(pixelAt(image, 20, 15), over(row.glyph, row.glyphOpacity, row.bezel, row.bezelOpacity),
                              3);
            // Point (14, 15) lies just left of the glyph's frame, which starts at x = 15, so it
            // must match the bare bezel.
            EXPECT_EQ(pixelAt(image, 14, 15), pixelAt(image, 2, 2)) << "the glyph keeps to its 10 × 10 frame";
        }
    }
}

TEST(CVLNSButtonCell, MissingSlotsFallBackInOrder)
{
    // Only the default and highlighted routines: every state falls back to them.
    struct Row {
        const char *name;
        int state;
        bool pressed, onState;
        QColor bezel, glyph;
    };
    // With the on and mixed slots empty, the press alone decides: pressed rows end at the
    // highlighted pair and the others at the default pair, even where onState asks for an on
    // bezel.
    const Row rows[] = {
        {"on, on bezel flag but no on bezel", NSControlStateValueOn, false, true, kDefaultBezel, kDefaultGlyph},
        {"on pressed", NSControlStateValueOn, true, true, kHighlightedBezel, kHighlightedGlyph},
        {"mixed", NSControlStateValueMixed, false, false, kDefaultBezel, kDefaultGlyph},
        {"mixed pressed", NSControlStateValueMixed, true, false, kHighlightedBezel, kHighlightedGlyph},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.button.setDefaultBezelDrawFunction(&bezel<&kDefaultBezel>);
        f.button.setHighlightedBezelDrawFunction(&bezel<&kHighlightedBezel>);
        f.button.setDefaultImageDrawFunction(&glyph<&kDefaultGlyph>);
        f.button.setHighlightedImageDrawFunction(&glyph<&kHighlightedGlyph>);
        f.button.setState(row.state);
        f.button.setDown(row.pressed);
        f.button.setEnableDrawingOfBezelOnState(row.onState);
        const QImage image = arttest::ownPixels(&f.button, 1.0);
        EXPECT_COLOR_EQ(pixelAt(image, 2, 2), row.bezel);
        EXPECT_COLOR_EQ(pixelAt(image, 20, 15), row.glyph);
    }
}

TEST(CVLNSButtonCell, RoutineWinsOverImagesAndImagesDrawWithoutOne)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        Fixture f;
        // A zero image size makes the glyph follow the button's own image, here 10 × 10 and
        // centred at (15, 10).
        f.button.setImageSize({0, 0});
        f.button.setImage(solid({10, 10}, Qt::blue, ratio));
        f.button.setDefaultBezelDrawFunction(&bezel<&kDefaultBezel>);
        // Only 4 × 4, so the cyan found near both corners further down shows that the bezel image
        // was stretched over the button.
        f.button.uiButtonCell()->defaultBezelImage = solid({4, 4}, Qt::cyan, ratio);
        // Bezel: the image first (inside the insets), then the routine over the whole frame.
        f.button.setDefaultImageDrawFunction(&glyph<&kDefaultGlyph>);
        QImage image = arttest::ownPixels(&f.button, ratio);
        EXPECT_COLOR_EQ(pixelAt(image, 20, 15), kDefaultGlyph);
        EXPECT_COLOR_EQ(pixelAt(image, 2, 2), kDefaultBezel);

        // Without routines the images draw: the bezel image stretched into the
        // frame less the insets, the glyph image centred, disabled at 0.75 and 0.5.
        f.button.setDefaultImageDrawFunction(nullptr);
        f.button.setDefaultBezelDrawFunction(nullptr);
        // Only the top and left insets are set. The bezel image then covers x from 2 to 40 and y
        // from 2 to 30, so (1, 5) and (5, 1) stay empty while (38, 28) is painted.
        f.button.setTopInset(2.0);
        f.button.setLeftInset(2.0);
        f.button.setEnabled(false);
        image = arttest::ownPixels(&f.button, ratio);
        EXPECT_EQ(pixelAt(image, 1, 5).alpha(), 0) << "left inset";
        EXPECT_EQ(pixelAt(image, 5, 1).alpha(), 0) << "top inset";
        EXPECT_COLOR_NEAR(pixelAt(image, 3, 3), withAlpha(Qt::cyan, 0.75), 2);
        EXPECT_COLOR_NEAR(pixelAt(image, 38, 28), withAlpha(Qt::cyan, 0.75), 2);
        // the glyph image, inset by 2 from its 10 × 10 frame at (15, 10)
        EXPECT_COLOR_NEAR(pixelAt(image, 20, 15), over(Qt::blue, 0.5, Qt::cyan, 0.75), 3);
        // The two insets move the start of the glyph's frame from (15, 10) to (17, 12), so (16,
        // 11) shows the bezel image alone.
        EXPECT_COLOR_NEAR(pixelAt(image, 16, 11), withAlpha(Qt::cyan, 0.75), 2);

        // Pressed: the alternate image replaces the ordinary one.
        f.button.setEnabled(true);
        f.button.setAlternateImage(solid({10, 10}, Qt::magenta, ratio));
        f.button.setDown(true);
        image = arttest::ownPixels(&f.button, ratio);
        // The exact comparison holds because the button is enabled again; at the disabled opacity
        // the magenta would mix with the cyan behind it.
        EXPECT_COLOR_EQ(pixelAt(image, 20, 15), QColor(Qt::magenta));
    }
}

TEST(CVLNSButtonCell, NothingToDrawDrawsNothing)
{
    Fixture f;
    // Switched on so that an empty picture says something: without a bezel, image or routine even
    // a requested triangle is left out.
    f.button.uiButtonCell()->showDropMenuTriangle = true;
    const QImage image = arttest::ownPixels(&f.button, 1.0);
    EXPECT_TRUE(arttest::paintedBounds(image).isEmpty()) << "no bezel, no image, no routine: not even the triangle";
}

// A press selects the enabled colour, and so does on or mixed together with onState. Without that
// flag on and mixed keep the default colour. A disabled button drawn as highlighted keeps it too,
// so the highlighted look and the highlighted colour are separate choices.
TEST(CVLNSButtonCell, GlyphColourRule)
{
    struct Row {
        const char *name;
        int state;
        bool pressed, enabled, onState, disabledAsHighlighted;
        bool selected; // enabled colour, else default colour
    };
    const Row rows[] = {
        {"off", NSControlStateValueOff, false, true, false, false, false},
        {"off pressed", NSControlStateValueOff, true, true, false, false, true},
        {"on without on bezel", NSControlStateValueOn, false, true, false, false, false},
        {"on with on bezel", NSControlStateValueOn, false, true, true, false, true},
        {"mixed with on bezel", NSControlStateValueMixed, false, true, true, false, true},
        {"mixed without", NSControlStateValueMixed, false, true, false, false, false},
        {"disabled as highlighted keeps the default colour", NSControlStateValueOff, false, false, false, true, false},
    };
    const QColor normal(60, 60, 60), selected(10, 90, 250);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // Without a border or a bezel nothing lies behind the glyph, so its colour can be compared
        // exactly.
        f.button.setBordered(false);
        f.button.setDefaultImageDrawFunction(&inkGlyph);
        f.button.setDefaultImageColor(normal);
        f.button.setEnabledImageColor(selected);
        f.button.setState(row.state);
        f.button.setDown(row.pressed);
        f.button.setEnabled(row.enabled);
        f.button.setEnableDrawingOfBezelOnState(row.onState);
        f.button.setDrawDisabledAsHighlighted(row.disabledAsHighlighted);
        EXPECT_COLOR_EQ(pixelAt(arttest::ownPixels(&f.button, 2.0), 20, 15), row.selected ? selected : normal);
    }
}

// The frame is built in two steps. The image size is centred in the view, or in the image's frame
// if there is an image; a zero size takes that frame as it is. Then the insets, in the order top,
// left, bottom, right, cut it down. For 20 × 16 at (10, 7) with insets 1, 2, 3, 4: x = 10 + 2 =
// 12, y = 7 + 1 = 8, width 20 - 2 - 4 = 14, height 16 - 1 - 3 = 12.
TEST(CVLNSButtonCell, GlyphFrameFromImageSizeAndInsets)
{
    struct Row {
        const char *name;
        QSizeF imageSize;
        QSize image; // of the button; empty: none
        CVLEdgeInsets insets;
        QRectF expected;
    };
    const Row rows[] = {
        {"no image: the size centred in the view", {20, 16}, {}, {}, {10, 7, 20, 16}},
        {"no image, insets", {20, 16}, {}, {1, 2, 3, 4}, {12, 8, 14, 12}},
        {"zero size fills the image frame", {0, 0}, {10, 10}, {}, {15, 10, 10, 10}},
        {"zero size, insets", {0, 0}, {10, 10}, {1, 2, 3, 4}, {17, 11, 4, 6}},
        {"size centred in the image frame", {20, 16}, {10, 10}, {}, {10, 7, 20, 16}},
        {"top inset only", {20, 16}, {}, {1, 0, 0, 0}, {10, 8, 20, 15}},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 at ratio %2").arg(QLatin1String(row.name)).arg(ratio).toStdString());
            Fixture f;
            f.button.setBordered(false);
            f.button.setImageSize(row.imageSize);
            // The image is transparent: it takes its place in the layout but leaves no ink, so the
            // painted bounds are those of the routine's fill alone.
            if (!row.image.isEmpty())
                f.button.setImage(solid(row.image, Qt::transparent, ratio));
            f.button.setDefaultImageDrawFunction(&inkGlyph);
            f.button.setDefaultImageColor(Qt::black);
            f.button.setTopInset(row.insets.top);
            f.button.setLeftInset(row.insets.left);
            f.button.setBottomInset(row.insets.bottom);
            f.button.setRightInset(row.insets.right);
            EXPECT_EQ(arttest::paintedBounds(arttest::ownPixels(&f.button, ratio)), row.expected);
        }
    }
}

TEST(CVLNSButtonCell, InsetsAreNumbersAndAbsentCountsAsZero)
{
    CVLNSButton button;
    button.setTopInset(1.5);
    // Insets arrive as variants, and an integer is as good as a double.
    button.setRightInset(QVariant(qint64(3)));
    EXPECT_EQ(button.uiButtonCell()->imageEdgeInsets, (CVLEdgeInsets{1.5, 0, 0, 3}));
    // An invalid variant means "not set": topInset() reads back as invalid, the cell counts it as
    // 0, and the right inset of 3 is left alone.
    button.setTopInset(QVariant());
    EXPECT_EQ(button.uiButtonCell()->imageEdgeInsets, (CVLEdgeInsets{0, 0, 0, 3}));
    EXPECT_FALSE(button.topInset().isValid());

    // The flag follows the same rule as the insets: the number 1 reads as true and an absent value
    // as false.
    button.setDrawDisabledAsHighlighted(QVariant(1));
    EXPECT_TRUE(button.uiButtonCell()->drawDisabledAsHighlighted);
    button.setDrawDisabledAsHighlighted(QVariant());
    EXPECT_FALSE(button.uiButtonCell()->drawDisabledAsHighlighted);
    EXPECT_EQ(button.uiButtonCell()->imageScaling(), NSImageScaleNone);
    EXPECT_TRUE(button.isBordered());
}

// How many pixels come near `colour`.
int inkNear(const QImage &image, const QColor &colour)
{
    // A tolerance of 20 also counts pixels that are slightly blended at the edges of letters.
    // Colours compared this way must lie further apart than that, as the two text colours below
    // do.
    return arttest::countPixels(image, [&](const QColor &c) { return pftest::colorsClose(c, colour, 20); });
}

TEST(CVLNSButtonCell, TitleColourAndPlace)
{
    QPalette palette;
    const QColor normal(220, 20, 30), dimmed(20, 40, 220);
    // Active and inactive share one colour, so the result does not depend on whether the button's
    // window is the active one.
    palette.setColor(QPalette::Active, QPalette::ButtonText, normal);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, normal);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    struct Row {
        const char *name;
        bool enabled, disabledAsHighlighted;
        QColor ink;
    };
    const Row rows[] = {
        {"enabled", true, false, normal},
        {"disabled", false, false, dimmed},
        {"disabled as highlighted", false, true, normal},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CVLNSButton button;
        button.setPalette(palette);
        button.setText(QStringLiteral("MM"));
        button.resize(60, 30);
        button.setEnabled(row.enabled);
        button.setDrawDisabledAsHighlighted(row.disabledAsHighlighted);
        const QImage image = arttest::ownPixels(&button, 2.0);
        EXPECT_GT(inkNear(image, row.ink), 10);
        // The other colour must be missing altogether, which shows that the title is drawn once
        // and in a single colour.
        EXPECT_EQ(inkNear(image, row.ink == normal ? dimmed : normal), 0);
    }

    // Three points above where the same text would sit centred.
    CVLNSButton button;
    button.setText(QStringLiteral("MM"));
    button.resize(60, 30);
    const QRectF drawn = arttest::paintedBounds(arttest::ownPixels(&button, 2.0));
    // Qt draws the same text with the same font, centred in the same rectangle, and only the
    // painted bounds are compared. The test thus holds for whatever font is in use. At ratio 2 a
    // pixel is half a point, so the shift of 3 points is 6 pixels.
    QImage reference = pftest::canvas({60, 30}, 2.0);
    {
        QPainter p(&reference);
        p.setFont(button.font());
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 60, 30), Qt::AlignCenter, QStringLiteral("MM"));
    }
    const QRectF centred = arttest::paintedBounds(reference);
    // Without any ink in the reference the two position checks below would compare nothing.
    ASSERT_FALSE(centred.isEmpty());
    EXPECT_DOUBLE_EQ(drawn.top(), centred.top() - 3);
    EXPECT_DOUBLE_EQ(drawn.left(), centred.left());
}

TEST(CVLNSButtonCell, FocusRingShape)
{
    struct Row {
        const char *name;
        bool circular;
        double radius;
        bool cornerFilled, nearCornerFilled;
    };
    // The corner point (0.5, 0.5) and one 2 points in along the diagonal.
    const Row rows[] = {
        {"rectangle", false, 0, true, true},
        {"rounded 4", false, 4, false, true},
        {"oval", true, 4, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CVLNSButtonCell cell;
        cell.useCircularFocusRing = row.circular;
        cell.focusRingCornerRadius = row.radius;
        const QImage mask = arttest::paint(
            {20, 20}, 2.0, [&](QPainter &p) { cell.drawFocusRingMaskWithFrame(p, QRectF(0, 0, 20, 20), nullptr); });
        // With radius 4 the corner's arc has its centre at (4, 4). Point (0.5, 0.5) is about 4.95
        // away, so outside; (2.5, 2.5) is about 2.1 away, so inside. The oval has radius 10 around
        // (10, 10), and (2.5, 2.5) is about 10.6 away, so it stays clear. The oval row also has
        // radius 4, which shows that the circular flag wins.
        EXPECT_EQ(pixelAt(mask, 0, 0).alpha() == 255, row.cornerFilled);
        EXPECT_EQ(pixelAt(mask, 2, 2).alpha() == 255, row.nearCornerFilled);
        EXPECT_EQ(pixelAt(mask, 10, 10).alpha(), 255);
    }

    // The button draws the ring's outline in the accent colour while it has the focus.
    QWidget window;
    auto *button = new CVLNSButton(&window);
    // Takes the focus first, so that the button under test can be drawn without it, and the click
    // below has a focus that must stay where it is.
    auto *other = new CVLNSButton(&window);
    button->setGeometry(0, 0, 40, 30);
    other->setGeometry(50, 0, 40, 30);
    button->setFocusRingCornerRadius(4);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pftest::spinUntil([&] { return other->hasFocus(); }));
    const QColor accent = pf::ui::Appearance::accentColor();
    EXPECT_EQ(pixelAt(arttest::ownPixels(button, 1.0), 20, 1).alpha(), 0) << "no ring without the focus";
    // A click does not take the focus.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(other->hasFocus());
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pftest::spinUntil([&] { return button->hasFocus(); }));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage focused = arttest::ownPixels(button, ratio);
        // No bezel or image is set, so the ring is the only paint: the middle of the top and left
        // edges must show it, the centre and the outermost corner must not.
        EXPECT_COLOR_NEAR(pixelAt(focused, 20, 1), accent, 10);
        EXPECT_COLOR_NEAR(pixelAt(focused, 1, 15), accent, 10);
        EXPECT_EQ(pixelAt(focused, 20, 15).alpha(), 0) << "an outline, not a fill";
        EXPECT_EQ(pixelAt(focused, 0, 0).alpha(), 0) << "rounded corners";
    }
}

// Lighter than any mix of the dark triangle and the bezels here: some white shows.
bool light(const QColor &c)
{
    // The red default bezel has a lightness of (200 + 0) / 2 = 100, below 140, so the bezel alone
    // does not count as light.
    return c.alpha() > 200 && c.lightness() > 140;
}
// The lower bound shuts out black. The upper bound of 110 keeps a gap to the 140 of light(), so no
// pixel can count as both.
bool darkGrey(const QColor &c)
{
    return c.alpha() > 200 && c.lightness() < 110 && c.lightness() > 60;
}

TEST(CVLNSButtonCell, BorderlessDrawsNoBezelButTheTriangle)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        Fixture f;
        f.button.uiButtonCell()->configureAsBorderless();
        // Only the highlighted slot is filled: the first picture has no bezel to draw, while the
        // pressed one below has.
        f.button.setHighlightedBezelDrawFunction(&bezel<&kHighlightedBezel>);
        f.button.uiButtonCell()->showDropMenuTriangle = true;
        QImage image = arttest::ownPixels(&f.button, ratio);
        EXPECT_EQ(pixelAt(image, 2, 2).alpha(), 0);
        EXPECT_EQ(pixelAt(image, 20, 15).alpha(), 0);
        // The light triangle and the dark one a point above it, in the corner.
        const QRectF corner(34, 25, 6, 5);
        EXPECT_GT(arttest::countPixels(image, light, corner), 0);
        EXPECT_GT(arttest::countPixels(image, darkGrey, corner), 0);
        // Shows that nothing is painted elsewhere. The rectangle is the corner above with one more
        // point at the left and top, as room for soft edges; its right and bottom sides are those
        // of the 40 × 30 button.
        EXPECT_TRUE(QRectF(33, 24, 7, 6).contains(arttest::paintedBounds(image)));
        // A state with a bezel of its own still has it.
        f.button.setDown(true);
        image = arttest::ownPixels(&f.button, ratio);
        EXPECT_COLOR_EQ(pixelAt(image, 2, 2), kHighlightedBezel);
    }
}

TEST(CVLNSButton, HoverTriangleFollowsTheMouse)
{
    QWidget window;
    window.resize(120, 60);
    auto *button = new CVLNSButton(&window);
    button->setGeometry(10, 10, 40, 30);
    button->setDefaultBezelDrawFunction(&bezel<&kDefaultBezel>);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const CVLNSButtonCell *cell = button->uiButtonCell();
    // These are window coordinates. The button covers x from 10 to 50 and y from 10 to 40, so the
    // first point is over it and the second beside it.
    const QPoint inside(30, 25), outside(90, 50);

    QTest::mouseMove(&window, outside);
    QTest::mouseMove(&window, inside);
    EXPECT_FALSE(cell->showDropMenuTriangle) << "not tracked yet";

    // The mouse leaves before tracking is switched on, so the next move inside is a real entry and
    // not a mouse that was already there.
    QTest::mouseMove(&window, outside);
    button->setShowDropMenuOnHover(true);
    const CVLTrackingArea *area = button->mouseHoverTrackingArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->options, 0x21u);
    // The rectangle is in the button's own coordinates, so it starts at (0, 0) and not at the
    // button's place in the window.
    EXPECT_EQ(area->rect, QRectF(0, 0, 40, 30));
    button->setShowDropMenuOnHover(true);
    EXPECT_EQ(button->mouseHoverTrackingArea(), area) << "one tracking area";

    QTest::mouseMove(&window, inside);
    EXPECT_TRUE(cell->showDropMenuTriangle);
    EXPECT_GT(arttest::countPixels(arttest::ownPixels(button, 2.0), light, QRectF(34, 25, 6, 5)), 0);
    QTest::mouseMove(&window, outside);
    EXPECT_FALSE(cell->showDropMenuTriangle);
    EXPECT_EQ(arttest::countPixels(arttest::ownPixels(button, 2.0), light, QRectF(34, 25, 6, 5)), 0);

    QTest::mouseMove(&window, inside);
    // The triangle has to be showing for the next step to mean anything: switching the option off
    // must hide it without waiting for the mouse to leave.
    ASSERT_TRUE(cell->showDropMenuTriangle);
    button->setShowDropMenuOnHover(false);
    EXPECT_FALSE(cell->showDropMenuTriangle) << "hidden at once, the mouse still inside";
    EXPECT_EQ(button->mouseHoverTrackingArea(), nullptr);
}

TEST(CVLNSButton, ClicksToggleAndMixedIsSetByCode)
{
    CVLNSButton button;
    button.resize(30, 20);
    button.setCheckable(true);
    QList<int> heard;
    // Hears changes made by code as well as by clicks. The list checked below reads: click to on,
    // mixed set by code, click to on, click to off.
    QObject::connect(&button, &CVLNSButton::stateChanged, [&](int s) { heard << s; });
    button.click();
    EXPECT_EQ(button.state(), NSControlStateValueOn);
    button.setState(NSControlStateValueMixed);
    // A mixed button does not count as checked, so isChecked() cannot tell mixed from off; state()
    // can.
    EXPECT_FALSE(button.isChecked());
    button.click();
    EXPECT_EQ(button.state(), NSControlStateValueOn) << "a click turns a mixed button on";
    button.click();
    EXPECT_EQ(button.state(), NSControlStateValueOff);
    EXPECT_EQ(heard, (QList<int>{1, -1, 1, 0}));

    // A button that does not toggle keeps the state code gives it.
    CVLNSButton momentary;
    // setCheckable is not called here. The state can still be set by code, and a click then leaves
    // it alone.
    momentary.setState(NSControlStateValueOn);
    momentary.click();
    EXPECT_EQ(momentary.state(), NSControlStateValueOn);
}

TEST(CVLNSButton, AccessibleAsAButtonWithItsTitleAndState)
{
    CVLNSButton button;
    // In Qt an ampersand in a button's text marks its shortcut letter; the accessible name must
    // come without it.
    button.setText(QStringLiteral("&Loop"));
    button.setCheckable(true);
    // Fetched once and read again after each change, so the checks show that it reports the
    // button's present state and not the state it had when it was fetched.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Loop"));
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);
    button.setState(NSControlStateValueOn);
    EXPECT_TRUE(a->state().checked);
    button.setState(NSControlStateValueMixed);
    EXPECT_FALSE(a->state().checked);
    EXPECT_TRUE(a->state().checkStateMixed);
    // A name set explicitly takes precedence over the title.
    button.setAccessibleName(QStringLiteral("Loop mode"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Loop mode"));
    ASSERT_NE(a->actionInterface(), nullptr);
    // The accessible toggle behaves like a click: the button is mixed at this point and goes to
    // on, not to off.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(button.state(), NSControlStateValueOn);
}

TEST(CVLNSButton, NamedImagesResolveForTheDevice)
{
    CVLNSButton button;
    button.resize(30, 20);
    button.setOnImageName(QStringLiteral("label_loop"));
    EXPECT_EQ(button.onImageName(), QStringLiteral("label_loop"));
    // The image is there as soon as the name is set, before any drawing. Drawing at ratio 2 must
    // then leave the cell with an image made for that ratio.
    ASSERT_FALSE(button.uiButtonCell()->onImage.isNull());
    (void)arttest::ownPixels(&button, 2.0); // drawn at ratio 2: the image it loads is the check
    EXPECT_EQ(button.uiButtonCell()->onImage.devicePixelRatio(), 2.0);
    button.setOnImageName(QStringLiteral("no such image"));
    // An unknown name clears the image, so the picture of the earlier name does not linger.
    EXPECT_TRUE(button.uiButtonCell()->onImage.isNull());
}

} // namespace

} // namespace nsbuttontest
} // namespace
