/*
 * Paints the slider's handles and lines into off-screen images and reads the pixels back, at one
 * and at two device pixels per point. The drawing is looked up by type: a lookup gives a block
 * that takes the painter, optional extra data, a stroke width and a rectangle, and an unknown type
 * gives an empty one. Small helpers paint a handle or find its left edge. The tests then compare
 * alpha, brightness or whole images on both sides of the widths at which the drawing changes its
 * rules.
 */
#include "PractyxLineSliderDrawing.h"

#include "../artwork/ArtworkTestSupport.h"
#include "GuiTestSupport.h"
#include "NSColor_AppColors.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

namespace LSD = PractyxLineSliderDrawing;
using LSD::HandleType;

constexpr qreal kRatios[] = {1.0, 2.0};

// The block is called without a check, so the type has to be one that draws; 8 or -1 from the
// first test would not do. Leaving out the data means a handle without label text.
QImage handle(int type, QSizeF canvas, const QRectF &rect, double stroke, qreal ratio,
              const PractyxLineSliderExtraDrawingData *data = nullptr)
{
    return arttest::paint(canvas, ratio,
                          [&](QPainter &p) { LSD::handleDrawingBlockForType(type)(p, data, stroke, rect); });
}

// The leftmost painted point on a row, in points (device pixel / ratio).
qreal leftmostPainted(const QImage &image, qreal y)
{
    const qreal r = image.devicePixelRatio();
    // A point row becomes a device row here: y 16 is row 32 at ratio 2. The row has to lie inside
    // the image.
    const int row = int(y * r);
    // Partly covered pixels count as painted. A 0.5-point outline centred on x 10.5 runs from
    // 10.25 to 10.75; at ratio 1 it touches pixel 10, at ratio 2 pixel 20, and both come back as
    // 10.0.
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, row).alpha() > 0)
            return x / r;
    // No real column is negative, so an empty row can't pass for an outline at the left edge.
    return -1;
}

TEST(LineSliderDrawing, AnchorsAndTypesWithoutDrawing)
{
    const struct {
        int type;
        QPointF anchor;
        bool drawn;
    } rows[] = {
        {LSD::Playhead, {0.5, 0.4}, true},
        {LSD::LoopStart, {1, 1}, true},
        {LSD::LoopEnd, {0, 1}, true},
        {LSD::PositionMark, {0.5, 0}, true},
        {LSD::SkipMark, {0.5, 0}, true},
        {LSD::LoopMarkStart, {1, 0}, true},
        {LSD::LoopMarkEnd, {0, 0}, true},
        {LSD::StartPosition, {1, 0.5}, true},
        {8, {0, 0}, false},
        {-1, {0, 0}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(LSD::handlePositionForType(row.type), row.anchor);
        // Both lookups have to agree: a type either has a handle and a line or has neither. The
        // two unknown numbers also show that the anchor lookup falls back to the origin instead of
        // failing.
        EXPECT_EQ(bool(LSD::handleDrawingBlockForType(row.type)), row.drawn);
        EXPECT_EQ(bool(LSD::lineDrawingBlockForType(row.type)), row.drawn);
    }
}

TEST(LineSliderDrawing, LinesStandWhereEachTypeSays)
{
    // A line rectangle at x 100, 11 wide: centre 105.5, right edge 110.5 or
    // 111.5, left edge 99.5 or 100.5.
    const struct {
        int type;
        qreal x;
        QColor colour;
    } rows[] = {
        {LSD::Playhead, 105.5, NSColor_AppColors::playheadStrokeColor()},
        {LSD::LoopStart, 110.5, NSColor_AppColors::loopMarkLineHandleColor()},
        {LSD::LoopEnd, 99.5, NSColor_AppColors::loopMarkLineHandleColor()},
        {LSD::PositionMark, 105.5, NSColor_AppColors::audioMarkLineHandleColor()},
        {LSD::SkipMark, 105.5, NSColor_AppColors::skipMarkLineHandleColor()},
        {LSD::LoopMarkStart, 111.5, NSColor_AppColors::loopMarkLineHandleColor()},
        {LSD::LoopMarkEnd, 100.5, NSColor_AppColors::loopMarkLineHandleColor()},
        {LSD::StartPosition, 111.5, NSColor_AppColors::startPositionFillColor()},
    };
    for (const qreal ratio : kRatios)
        for (const auto &row : rows) {
            SCOPED_TRACE(QStringLiteral("type %1 at ratio %2").arg(row.type).arg(ratio).toStdString());
            const QImage image = arttest::paint({130, 30}, ratio, [&](QPainter &p) {
                // A stroke of 1 centred on a half point fills whole pixels at both ratios. For x
                // 105.5 it covers 105 to 106, which is pixel 105 at ratio 1 and pixels 210 and 211
                // at ratio 2, so the bounds can be compared exactly.
                LSD::lineDrawingBlockForType(row.type)(p, nullptr, 1, QRectF(100, 5, 11, 20));
            });
            // The rectangle ends at x 111, so a line at 110.5 is its last column and one at 111.5
            // stands just outside it. On the left, 100.5 is the first column inside and 99.5 the
            // one before it.
            EXPECT_EQ(arttest::paintedBounds(image), QRectF(row.x - 0.5, 5, 1, 20));
            EXPECT_COLOR_NEAR(arttest::at(image, row.x, 15), row.colour, 2);
        }
}

TEST(LineSliderDrawing, MarkHeadsAndStrokesFollowTheWidthThreshold)
{
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        // At 9 points: square corners and a half-point outline, whatever is given.
        const QImage narrow = handle(LSD::PositionMark, {40, 60}, QRectF(10, 10, 9, 40), 3, ratio);
        // One more point of width crosses the threshold, with the same stroke of 3. The outline
        // now runs from 9 to 12 around x 10.5, where the narrow mark kept to its half point.
        const QImage wide = handle(LSD::PositionMark, {40, 60}, QRectF(10, 10, 10, 40), 3, ratio);
        EXPECT_EQ(leftmostPainted(narrow, 16), 10.0) << "0.5-point outline at x 10.5";
        EXPECT_EQ(leftmostPainted(wide, 16), 9.0) << "the given 3-point outline at x 10.5";
        // The head's corner: covered when square, clear inside a radius of 2.
        const QImage narrowThin = handle(LSD::PositionMark, {40, 60}, QRectF(10, 10, 9, 40), 0.5, ratio);
        // The thin stroke keeps the outline itself from filling the corner pixel, so what differs
        // between the two images there is the corner's shape.
        const QImage wideThin = handle(LSD::PositionMark, {40, 60}, QRectF(10, 10, 10, 40), 0.5, ratio);
        const int square = arttest::at(narrowThin, 10.5, 10.5).alpha();
        const int round = arttest::at(wideThin, 10.5, 10.5).alpha();
        EXPECT_GT(square, 100);
        // Alpha ends at 255, so this also holds the rounded corner to 63 at most. A ratio is
        // compared because antialiasing may leave a little colour in the rounded corner.
        EXPECT_GT(square, 4 * round) << round;
    }
}

TEST(LineSliderDrawing, NarrowMarksKeepTheirLegsShort)
{
    // The usual shoulder lies three quarters down the height, counted from the floored top: for
    // top 3.6 and height 40 that is 3 + 30 = 33, not 33.6. A narrow mark moves it to 4 points
    // above the foot when the legs would be longer than that, so height 40 gives 39.5 − 4 = 35.5.
    const struct {
        QRectF rect;
        double shoulder;
    } rows[] = {
        {{0, 0, 9, 40}, 35.5},    // 39.5 − 30 > 4: 4 above the foot
        {{0, 0, 9, 12}, 9},       // 2.5 apart: stays
        {{0, 0, 10, 40}, 30},     // rounded heads keep the quarter rule
        {{0.7, 3.6, 10, 40}, 33}, // from the floored origin
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(row.rect.width()).arg(row.rect.height()).toStdString());
        EXPECT_DOUBLE_EQ(LSD::markShoulder(row.rect), row.shoulder);
    }
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        // Along the middle: solid body down to the shoulder, the notch below it.
        const QImage tall = handle(LSD::PositionMark, {9, 40}, QRectF(0, 0, 9, 40), 1, ratio);
        // Row 33 tells the two rules apart: with the shoulder at 30 it would already lie in the
        // notch, with 35.5 it is still body.
        EXPECT_GT(arttest::at(tall, 4.5, 33).alpha(), 200) << "30 < 33 < 35.5: still body";
        EXPECT_LT(arttest::at(tall, 4.5, 38).alpha(), 128) << "in the notch";
        const QImage loopStart = handle(LSD::LoopMarkStart, {9, 40}, QRectF(0, 0, 9, 40), 1, ratio);
        EXPECT_EQ(arttest::at(loopStart, 1.5, 38).alpha(), 0) << "one leg, on the right";
        EXPECT_GT(arttest::at(loopStart, 7.5, 38).alpha(), 0);
        const QImage loopEnd = handle(LSD::LoopMarkEnd, {9, 40}, QRectF(0, 0, 9, 40), 1, ratio);
        EXPECT_GT(arttest::at(loopEnd, 1.0, 38).alpha(), 0) << "one leg, on the left";
        EXPECT_EQ(arttest::at(loopEnd, 7.5, 38).alpha(), 0);
    }
}

TEST(LineSliderDrawing, StartPositionCornersAndSkipArrowStrokes)
{
    const auto cornerCoverage = [](const QImage &image) {
        return arttest::countPixels(
            image, [](const QColor &c) { return c.alpha() > 0; }, QRectF(0, 0, 3, 3));
    };
    // Light added inside the body, away from its outline: the arrow.
    const auto light = [](const QImage &image, QRectF region) {
        // Adds up red times alpha, so transparent pixels count for nothing and a brighter or wider
        // arrow counts for more. The sums are compared within one region and one ratio; across
        // ratios the number of pixels differs.
        const qreal r = image.devicePixelRatio();
        long sum = 0;
        for (int y = int(region.top() * r); y < int(region.bottom() * r); ++y)
            for (int x = int(region.left() * r); x < int(region.right() * r); ++x) {
                const QColor c = image.pixelColor(x, y);
                sum += long(c.red()) * c.alpha();
            }
        return sum;
    };
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        // Radius 1 below 20 points, 2 from 20: the wider corner leaves more clear.
        const int r1 = cornerCoverage(handle(LSD::StartPosition, {30, 20}, QRectF(0, 0, 19, 20), 1, ratio));
        const int r2 = cornerCoverage(handle(LSD::StartPosition, {30, 20}, QRectF(0, 0, 20, 20), 1, ratio));
        // The handles differ by one point in width, 19 against 20, and the 3 × 3 point square in
        // the corner is the same for both, so fewer painted pixels there means a larger radius.
        EXPECT_GT(r1, r2);

        // The arrow of an 11-point skip mark (size 9.9) is outlined at 0.25
        // whatever stroke is given; a 12-point one (10.8) takes the given width.
        const QRectF smallArrow(2, 13, 6.5, 6), largeArrow(2.5, 13, 6.5, 6);
        const QImage small1 = handle(LSD::SkipMark, {14, 30}, QRectF(0, 0, 11, 30), 1, ratio);
        const QImage small3 = handle(LSD::SkipMark, {14, 30}, QRectF(0, 0, 11, 30), 3, ratio);
        const QImage large1 = handle(LSD::SkipMark, {14, 30}, QRectF(0, 0, 12, 30), 1, ratio);
        const QImage large3 = handle(LSD::SkipMark, {14, 30}, QRectF(0, 0, 12, 30), 3, ratio);
        // A position mark in the same rectangle carries no arrow and serves as the baseline.
        const QImage noArrow = handle(LSD::PositionMark, {14, 30}, QRectF(0, 0, 11, 30), 1, ratio);
        EXPECT_GT(light(small1, smallArrow), light(noArrow, smallArrow)) << "the arrow is drawn";
        EXPECT_EQ(light(small1, smallArrow), light(small3, smallArrow));
        EXPECT_GT(light(large3, largeArrow), light(large1, largeArrow));

        // The arrow sits on the body wherever the handle is placed.
        const QImage top = handle(LSD::SkipMark, {14, 60}, QRectF(0, 0, 12, 30), 1, ratio);
        const QImage lower = handle(LSD::SkipMark, {14, 60}, QRectF(0, 20, 12, 30), 1, ratio);
        // The shift of 20 points is a whole number of pixels at both ratios, so antialiasing falls
        // alike and the two cut-outs must match pixel for pixel. An arrow placed from the canvas
        // instead of the rectangle would show up here.
        EXPECT_EQ(top.copy(QRect(0, 0, int(14 * ratio), int(30 * ratio))),
                  lower.copy(QRect(0, int(20 * ratio), int(14 * ratio), int(30 * ratio))));
    }
}

TEST(LineSliderDrawing, MarkLabelsOnlyWithText)
{
    const auto withText = PractyxLineSliderExtraDrawingData::lineSliderDrawingDataWithHandleText(
        QStringLiteral("7"), std::nullopt, QColor(Qt::black));
    const auto empty = PractyxLineSliderExtraDrawingData::lineSliderDrawingDataWithHandleText(QString());
    for (const qreal ratio : kRatios)
        for (const int type :
             {int(LSD::PositionMark), int(LSD::LoopMarkStart), int(LSD::LoopMarkEnd), int(LSD::SkipMark)}) {
            SCOPED_TRACE(QStringLiteral("type %1 at ratio %2").arg(type).arg(ratio).toStdString());
            const QRectF rect(0.5, 0.5, 16, 24);
            const QImage bare = handle(type, {20, 30}, rect, 1, ratio);
            // Data with an empty text has to draw exactly what no data at all draws.
            EXPECT_EQ(handle(type, {20, 30}, rect, 1, ratio, empty.get()), bare) << "no text, no label";
            const bool labelled = handle(type, {20, 30}, rect, 1, ratio, withText.get()) != bare;
            // The skip mark gets the same text as the others and has to ignore it, which leaves
            // its image equal to the bare one.
            EXPECT_EQ(labelled, type != LSD::SkipMark) << "the skip mark carries its arrow instead";
        }
    // The loop's A and B always carry their letters.
    const QImage a = handle(LSD::LoopStart, {20, 30}, QRectF(0, 0, 16, 24), 1, 2);
    const QImage b = handle(LSD::LoopEnd, {20, 30}, QRectF(0, 0, 16, 24), 1, 2);
    // The dark letter over the light tab.
    EXPECT_GT(arttest::countPixels(a, [](const QColor &c) { return c.alpha() > 200 && c.lightness() < 90; }), 0);
    EXPECT_NE(a, b);
}

} // namespace
