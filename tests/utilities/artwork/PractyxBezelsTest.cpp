/*
 * Draws bezel routines into small images and compares single points with the expected greys and
 * accent colour. The helper bezel() renders a routine in a frame, and expectProbes() reads the
 * points back in canvas coordinates, so one list of probes serves both pixel ratios. A PaintScope
 * fixes appearance and accent before anything is drawn. Details half a point wide are probed at
 * ratio 2 only, where they fill whole device pixels.
 */
#include "PractyxBezels.h"
#include "ArtworkTestSupport.h"
#include "PractyxArtwork.h"

#include <gtest/gtest.h>

using namespace arttest;
using pf::ui::AppearanceKind;

namespace {

const QColor kAccent(10, 120, 230);

// The default canvas is larger than the frames used with it, so that points just outside a bezel
// can be probed as well.
QImage bezel(BezelDrawFunction routine, QRectF frame, qreal ratio, QSizeF canvas = {48, 32})
{
    return paint(canvas, ratio, [&](QPainter &p) { routine(p, frame); });
}

bool close(const QColor &seen, const QColor &expected, int tolerance = 3)
{
    return pftest::colorsClose(seen, expected, tolerance);
}

struct Probe {
    QPointF point;
    QColor colour; // invalid: transparent
};

// Transparent points are judged by an alpha of exactly 0, the others by close() with its tolerance
// of 3. The trace names the point, since a whole list of probes runs through the same two checks.
void expectProbes(const QImage &image, std::initializer_list<Probe> probes)
{
    for (const Probe &probe : probes) {
        SCOPED_TRACE(QStringLiteral("at %1,%2").arg(probe.point.x()).arg(probe.point.y()).toStdString());
        const QColor seen = at(image, probe.point.x(), probe.point.y());
        if (!probe.colour.isValid())
            EXPECT_EQ(seen.alpha(), 0) << pftest::colorText(seen).toStdString();
        else
            EXPECT_TRUE(close(seen, probe.colour))
                << pftest::colorText(seen).toStdString() << " wanted " << pftest::colorText(probe.colour).toStdString();
    }
}

TEST(Bezels, SquareAndRoundedInBothAppearances)
{
    // Grey levels from 0 to 1 for one appearance: 0.98 is about 250 of 255. The first two belong
    // to the border's gradient, the others to the face at rest and pressed.
    struct Look {
        AppearanceKind kind;
        qreal top, below, fill, pressedFill;
    };
    for (const Look &look :
         {Look{AppearanceKind::Light, 0.8, 0.62, 0.98, 0.61}, Look{AppearanceKind::Dark, 0.376, 0.2, 0.24, 0.12}}) {
        // The accent is given along with the appearance, so the on bezels can be compared with
        // kAccent whatever the system's own accent is.
        pf::ui::Appearance::PaintScope scope(look.kind, kAccent);
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 at ratio %2").arg(int(look.kind)).arg(ratio).toStdString());
            const QImage square = bezel(&drawSquareBezel, {0, 0, 20, 20}, ratio);
            expectProbes(square, {{{10, 10}, grey(look.fill)}, {{20.2, 10}, {}}, {{10, 20.2}, {}}});
            const QImage pressed = bezel(&drawSquareHighlightedBezel, {0, 0, 20, 20}, ratio);
            expectProbes(pressed, {{{10, 10}, grey(look.pressedFill)}});
            const QImage on = bezel(&drawSquareOnBezel, {0, 0, 20, 20}, ratio);
            // The on state recolours the border and leaves the face as it is: one point in from
            // the edge is accent, the centre still has the normal fill.
            expectProbes(on,
                         {{{1, 10}, kAccent}, {{19, 10}, kAccent}, {{10, 1}, kAccent}, {{10, 10}, grey(look.fill)}});
            const QImage rounded = bezel(&drawRoundedBezel, {0, 0, 40, 20}, ratio);
            expectProbes(rounded, {{{20, 10}, grey(look.fill)}, {{0.1, 0.1}, {}}, {{39.9, 19.9}, {}}});
            if (ratio == 2) {
                // The half-point ring: the gradient's first colour at the top
                // edge, its second below 17 % of the height.
                expectProbes(
                    square,
                    {{{0.1, 10}, grey(look.below)}, {{19.9, 10}, grey(look.below)}, {{10, 19.9}, grey(look.below)}});
                // The wide tolerance allows for the gradient, which is already moving within the
                // top pixel row. In the light look 0.8 × 255 is 204, so 184 to 224 passes, while
                // the second colour, 0.62 or about 158, does not.
                const QColor top = at(square, 10, 0.1);
                EXPECT_LE(std::abs(top.red() - int(std::round(look.top * 255))), 20)
                    << pftest::colorText(top).toStdString();
            }
        }
    }
}

TEST(Bezels, OnStateRoundedSidesPullTheFlatSideIn)
{
    pf::ui::Appearance::PaintScope scope(AppearanceKind::Light, kAccent);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // Outer (0, 0, 39, 20) radius 5, inner (2, 2, 35, 16) radius 4.
        const QImage left = bezel(&drawRoundedLeftOnBezel, {0, 0, 40, 20}, ratio);
        // The outer shape ends at 39 and the inner one at 2 + 35 = 37. So 38 is in the ring, 39.3
        // is clear and 36.5 is face. The last two probes tell the corners apart: the left one is
        // rounded away, the right one is square and filled.
        expectProbes(left, {{{1, 10}, kAccent},
                            {{38, 10}, kAccent},
                            {{39.3, 10}, {}},
                            {{20, 1}, kAccent},
                            {{20, 10}, grey(0.98)},
                            {{36.5, 10}, grey(0.98)},
                            {{0.2, 0.2}, {}},
                            {{38.5, 0.3}, kAccent}});
        // Outer (1, 0, 39, 20), inner (3, 2, 35, 16).
        const QImage right = bezel(&drawRoundedRightOnBezel, {0, 0, 40, 20}, ratio);
        // Mirrored: the outer shape starts at 1 and the inner one at 3, so 0.6 is clear, 2 is ring
        // and 3.5 is face. Here the right corner is the rounded one.
        expectProbes(right, {{{0.6, 10}, {}},
                             {{2, 10}, kAccent},
                             {{39, 10}, kAccent},
                             {{3.5, 10}, grey(0.98)},
                             {{39.8, 0.2}, {}},
                             {{1.3, 0.3}, kAccent}});
        // The mixed state has a routine of its own on this side, which must match the on bezel
        // pixel for pixel.
        EXPECT_EQ(bezel(&drawRoundedRightMixedBezel, {0, 0, 40, 20}, ratio), right);
    }
}

TEST(Bezels, PairsThatDrawTheSame)
{
    for (AppearanceKind kind : {AppearanceKind::Light, AppearanceKind::Dark}) {
        pf::ui::Appearance::PaintScope scope(kind, kAccent);
        const std::pair<BezelDrawFunction, BezelDrawFunction> pairs[] = {
            {&drawRoundSmallBezel, &drawRoundLargeBezel},
            {&drawRoundSmallHighlightedBezel, &drawRoundLargeHighlightedBezel},
            {&drawRoundSmallOnBezel, &drawRoundLargeOnBezel},
            {&drawRoundedRightMixedBezel, &drawRoundedRightOnBezel},
        };
        for (const auto &[a, b] : pairs) {
            SCOPED_TRACE(int(&a - &pairs[0].first));
            // The frame is off the origin and wider than high, so two routines that agree only for
            // a square at 0, 0 would differ here.
            EXPECT_EQ(bezel(a, {3, 2, 30, 24}, 2), bezel(b, {3, 2, 30, 24}, 2));
        }
    }
}

TEST(Bezels, StepperTrianglesKeepTheirOffsets)
{
    pf::ui::Appearance::PaintScope scope(AppearanceKind::Light, kAccent);
    const QColor normal(96, 96, 96);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // Far larger than the 12 × 11 frame used further down. The triangle keeps its distance
        // from the top left corner and is not centred: for the upper half the probe is 6 across
        // and 5.5 down, at 10, 8.5.
        const QRectF big(4, 3, 40, 26);
        expectProbes(bezel(&drawStepperIncBezel, big, ratio),
                     {{{4 + 6, 3 + 5.5}, normal}, {{4 + 6, 3 + 9}, grey(0.98)}});
        // Pressing turns the triangle to the accent colour and the face to the pressed grey.
        expectProbes(bezel(&drawStepperIncHighlightedBezel, big, ratio),
                     {{{4 + 6, 3 + 5.5}, kAccent}, {{4 + 20, 3 + 13}, grey(0.61)}});
        expectProbes(bezel(&drawStepperDecBezel, big, ratio),
                     {{{4 + 6, 3 + 4.2}, normal}, {{4 + 6, 3 + 1.5}, grey(0.98)}});
        expectProbes(bezel(&drawStepperDecHighlightedBezel, big, ratio), {{{4 + 6, 3 + 4.2}, kAccent}});
        // The upper half rounds only its top right corner (whole device
        // pixels of the half-point ring exist at ratio 2 only).
        if (ratio == 2)
            expectProbes(bezel(&drawStepperIncBezel, {0, 0, 12, 11}, ratio),
                         {{{11.9, 0.1}, {}}, {{0.1, 0.1}, grey(0.52)}});
    }
}

TEST(Bezels, DarkStepperBorderSortsItsStops)
{
    // In a frame 12 wide, x = 11.9 is near location 0 and still has the first grey. At x = 0.1 the
    // location is about 0.99, past 0.8, where the second grey has been reached.
    pf::ui::Appearance::PaintScope scope(AppearanceKind::Dark, kAccent);
    // Location 0 on the right: 0.423 up to 0.17, then towards 0.376 at 0.8 and beyond.
    expectProbes(bezel(&drawStepperIncBezel, {0, 0, 12, 11}, 2), {{{0.1, 8}, grey(0.376)}, {{11.9, 8}, grey(0.423)}});
}

TEST(Bezels, LeaveThePainterAsTheyFoundIt)
{
    for (const PractyxArtwork::BezelInfo &info : PractyxArtwork::bezels()) {
        SCOPED_TRACE(info.name);
        QImage image = pftest::canvas({40, 30}, 1);
        // Declared after the image so that it is destroyed first: a painter has to end before its
        // device goes away.
        QPainter p(&image);
        // Colours set beforehand that each routine has to put back, or whatever the caller paints
        // next would come out in the bezel's colours.
        p.setBrush(Qt::green);
        p.setPen(Qt::red);
        info.routine(p, {2, 2, 30, 20});
        EXPECT_EQ(p.brush().color(), QColor(Qt::green));
        EXPECT_EQ(p.pen().color(), QColor(Qt::red));
    }
}

} // namespace
