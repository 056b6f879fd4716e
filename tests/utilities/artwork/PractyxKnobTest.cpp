/*
 * Draws the parts of the knob, which are the base, the indicator and the two overlays, and probes
 * them around the dial's centre at 25, 25. Distances from that centre decide what a point should
 * show: the dark band lies between 13 and 14, the bevel beyond it up to 16. Further tests turn the
 * painter, enlarge the frame and lay the indicator over the base, because the parts share one
 * painter and are drawn on top of each other.
 */
#include "PractyxKnob.h"
#include "ArtworkTestSupport.h"

#include <gtest/gtest.h>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace knobtest {

using namespace arttest;

namespace {

const QColor kDarkGray = grey(1.0 / 3);
const QColor kOverlay(109, 109, 109);
// Far apart, so that a probe shows which of the indicator's two colour arguments painted it: blue
// goes to the rim, red to the pointer.
const QColor kKnobRed(220, 20, 20), kKnobBlue(20, 40, 220);

bool close(const QColor &a, const QColor &b, int tolerance = 3)
{
    return pftest::colorsClose(a, b, tolerance);
}

// Mostly covered in the colour: pixels on a circle's edge keep a sliver uncovered.
bool mostly(const QColor &seen, const QColor &c)
{
    // Looser than close(): alpha may fall to 200 and each channel may be off by 8.
    return seen.alpha() >= 200 && std::abs(seen.red() - c.red()) <= 8 && std::abs(seen.green() - c.green()) <= 8 &&
           std::abs(seen.blue() - c.blue()) <= 8;
}

QImage knob(QSizeF canvas, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    return paint(canvas, ratio, draw);
}

TEST(Knob, DialAndItsDarkBand)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage base = knob({50, 50}, ratio, [](QPainter &p) { drawKnobBase(p, {0, 0, 50, 50}); });
        // The dark band between radius 13 and 14, all round.
        for (QPointF point :
             {QPointF(25, 25 + 13.5), QPointF(25, 25 - 13.5), QPointF(25 + 13.5, 25), QPointF(25 - 13.5, 25)})
            EXPECT_TRUE(mostly(at(base, point.x(), point.y()), kDarkGray))
                << point.x() << "," << point.y() << pftest::colorText(at(base, point.x(), point.y())).toStdString();
        // The disc: lighter at the top than at the bottom; the bevel the other way round.
        EXPECT_GT(at(base, 25, 14).red(), at(base, 25, 36).red());
        EXPECT_LT(at(base, 25, 9.5).red(), at(base, 25, 40.5).red());
        EXPECT_GT(at(base, 25, 9.5).alpha(), 0);
        // This is 16.5 from the centre, just past the rim.
        EXPECT_EQ(at(base, 25, 8.5).alpha(), 0) << "outer radius 16";
        EXPECT_EQ(at(base, 2, 2).alpha(), 0);
    }
}

TEST(Knob, PointerBandBeforeAndAfterARotation)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage up = knob({50, 50}, ratio, [](QPainter &p) {
            drawKnobIndicator(p, kKnobBlue, kKnobRed, {0, 0, 50, 50});
        });
        EXPECT_TRUE(close(at(up, 25, 15), kKnobRed));
        EXPECT_TRUE(close(at(up, 24, 15), kKnobRed));
        if (ratio == 2) { // the outline is half a point wide
            EXPECT_TRUE(mostly(at(up, 23.6, 15), kDarkGray)) << pftest::colorText(at(up, 23.6, 15)).toStdString();
            EXPECT_TRUE(mostly(at(up, 25, 21.2), kDarkGray)) << "the outer pointer's rounded end";
        }
        EXPECT_EQ(at(up, 25, 22.5).alpha(), 0);
        // The pointer is narrow: 2.5 to the left of its axis nothing is painted.
        EXPECT_EQ(at(up, 22.5, 15).alpha(), 0);
        EXPECT_TRUE(mostly(at(up, 25, 9.5), kKnobBlue)) << pftest::colorText(at(up, 25, 9.5)).toStdString();
        EXPECT_TRUE(mostly(at(up, 40.5, 25), kKnobBlue));

        const QImage down = knob({50, 50}, ratio, [](QPainter &p) {
            // Turns about the dial's centre, so the point 25, 15 comes to lie at 25, 35 and the
            // gap at 22.5 at 27.5.
            p.translate(25, 25);
            p.rotate(180);
            p.translate(-25, -25);
            drawKnobIndicator(p, kKnobBlue, kKnobRed, {0, 0, 50, 50});
        });
        EXPECT_TRUE(close(at(down, 25, 35), kKnobRed));
        // The old place is empty, so the routine draws within the painter's transform and does not
        // replace it.
        EXPECT_EQ(at(down, 25, 15).alpha(), 0);
        EXPECT_EQ(at(down, 25, 27.5).alpha(), 0);
    }
}

TEST(Knob, LargerFrameKeepsTheDialWhileTheSpeakersScale)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage small = knob({100, 100}, ratio, [](QPainter &p) {
            drawKnobBase(p, {0, 0, 50, 50});
            drawKnobOverlayType1(p, {0, 0, 50, 50});
        });
        const QImage large = knob({100, 100}, ratio, [](QPainter &p) {
            drawKnobBase(p, {0, 0, 100, 100});
            drawKnobOverlayType1(p, {0, 0, 100, 100});
        });
        // The dial reaches 25 + 16 = 41 to the right whatever the frame. The crop stops at 33 down
        // to stay clear of the small frame's speakers, which begin at 0.8 × 50 = 40.
        EXPECT_EQ(small.copy(0, 0, int(41 * ratio), int(33 * ratio)),
                  large.copy(0, 0, int(41 * ratio), int(33 * ratio)))
            << "the dial moved";
        // Speaker boxes from 0.68w to 0.74w and 0.8h to 0.88h; the left one mirrored.
        EXPECT_TRUE(close(at(small, 35.5, 42), kOverlay));
        // The same relative spot as in the small frame: 35.5 / 50 and 71 / 100 are both 0.71, and
        // 42 / 50 and 84 / 100 both 0.84.
        EXPECT_TRUE(close(at(large, 71, 84), kOverlay));
        EXPECT_TRUE(close(at(large, 28.5, 84), kOverlay));
        // The small frame's speaker spot stays empty here, so the speakers did move with the
        // frame.
        EXPECT_EQ(at(large, 35.5, 42).alpha(), 0);

        const QImage gain = knob({100, 100}, ratio, [](QPainter &p) { drawKnobOverlayType2(p, {0, 0, 100, 100}); });
        EXPECT_TRUE(close(at(gain, 71, 84), kOverlay));
        EXPECT_EQ(at(gain, 28.5, 84).alpha(), 0) << "one speaker only";
        // The sound waves stay at (42, 42): radius 3 and 6 on the right side.
        EXPECT_GT(at(gain, 45, 41.5).alpha() + at(gain, 44.6, 41.5).alpha(), 100);
        EXPECT_GT(at(gain, 48, 41.5).alpha() + at(gain, 47.6, 41.5).alpha(), 100);
        // At 3.5 to the left of the waves' centre there is nothing: the arcs are open on that
        // side.
        EXPECT_EQ(at(gain, 38.5, 42).alpha(), 0);
    }
}

TEST(Knob, TransparentRimLeavesTheBevel)
{
    const QImage base = knob({50, 50}, 2, [](QPainter &p) { drawKnobBase(p, {0, 0, 50, 50}); });
    // The indicator is drawn second and its rim covers the bevel. A fully transparent rim must
    // change nothing there, so the points are compared exactly, without a tolerance.
    const QImage withIndicator = knob({50, 50}, 2, [](QPainter &p) {
        drawKnobBase(p, {0, 0, 50, 50});
        drawKnobIndicator(p, Qt::transparent, kKnobRed, {0, 0, 50, 50});
    });
    for (QPointF point : {QPointF(25, 40.5), QPointF(40.5, 25), QPointF(25, 9.5)})
        EXPECT_EQ(at(withIndicator, point.x(), point.y()), at(base, point.x(), point.y()))
            << point.x() << "," << point.y() << pftest::colorText(at(base, point.x(), point.y())).toStdString();
}

} // namespace

} // namespace knobtest
} // namespace
