/*
 * Runs the routines of the glyph list and checks layout, colour and cut-outs by looking at pixels.
 * GlyphInfo tells each routine's box, whether it follows the frame's size and whether it is
 * stroked, and the layout test chooses its expectations from that. The other tests probe points of
 * particular glyphs at fixed places. Drawing goes through a painter on a canvas with room around
 * the glyph, so paint outside the box is noticed.
 */
#include "PractyxGlyphs.h"
#include "ArtworkTestSupport.h"
#include "NSColor_AppColors.h"

#include <gtest/gtest.h>

using namespace arttest;
using PractyxArtwork::GlyphInfo;
using PractyxArtwork::GlyphLayout;

namespace {

// Large enough for the biggest frames drawn from kOrigin: the one of 45 × 37 ends at 62.25, 50.5.
const QSizeF kCanvas(70, 56);
// Deliberately between device pixels: 17.25 is still 34.5 at ratio 2. A routine that rounds its
// origin or assumes 0, 0 is thus noticed.
const QPointF kOrigin(17.25, 13.5);
const QColor kBlue(20, 60, 220);

QImage glyph(const GlyphInfo &g, QRectF frame, qreal ratio, const QColor &colour = kBlue)
{
    return paint(kCanvas, ratio, [&](QPainter &p) { g.routine(p, colour, frame); });
}

// Mostly covered in the colour: strokes along curves leave a little of a
// pixel's corner uncovered.
bool covered(const QImage &image, qreal x, qreal y, const QColor &c)
{
    // Alpha and colour are judged apart, so a pixel passes with a fifth of its area bare as long
    // as the paint on it has the right colour.
    const QColor seen = at(image, x, y);
    return seen.alpha() >= 200 && std::abs(seen.red() - c.red()) <= 6 && std::abs(seen.green() - c.green()) <= 6 &&
           std::abs(seen.blue() - c.blue()) <= 6;
}

// Tells the glyph that ignores the passed colour, for tests that expect the colour to come
// through.
bool isFixedColour(const GlyphInfo &g)
{
    return g.routine == &drawLabelDeleteGlyph;
}

TEST(Glyphs, EveryRoutineKeepsItsLayoutAtBothRatios)
{
    for (const GlyphInfo &g : PractyxArtwork::glyphs()) {
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 at ratio %2").arg(QLatin1String(g.name)).arg(ratio).toStdString());
            const QRectF frame(kOrigin, g.box);
            const QImage base = glyph(g, frame, ratio);
            const QRectF painted = paintedBounds(base);
            // Stops the test here, as the comparisons below mean nothing for an empty rectangle.
            ASSERT_FALSE(painted.isEmpty()) << "draws nothing";
            // Antialiasing may touch one device pixel beyond the box: 1.1 points are allowed at
            // ratio 1 and 0.6 at ratio 2.
            const qreal slack = 0.1 + 1 / ratio;
            EXPECT_TRUE(frame.adjusted(-slack, -slack, slack, slack).contains(painted))
                << "painted " << painted.x() - kOrigin.x() << "," << painted.y() - kOrigin.y() << " " << painted.width()
                << "×" << painted.height() << " outside its box";

            // These glyphs take only the origin from the frame. Empty or oversized frames must
            // give the same picture down to the pixel.
            if (g.layout == GlyphLayout::FixedBox) {
                EXPECT_EQ(glyph(g, QRectF(kOrigin, QSizeF(0, 0)), ratio), base) << "a zero frame changes it";
                EXPECT_EQ(glyph(g, QRectF(kOrigin, QSizeF(45, 37)), ratio), base) << "the frame's size moves it";
                // A move by whole points keeps the position within the pixel grid, so the
                // antialiasing is the same and exact comparison is possible.
                const QImage moved = glyph(g, frame.translated(3, 2), ratio);
                // At ratio 2 the glyph moves by 6 × 4 pixels. The moved picture without its first
                // 6 columns and 4 rows must equal the base without its last 6 and 4.
                EXPECT_EQ(moved.copy(int(3 * ratio), int(2 * ratio), base.width() - int(3 * ratio),
                                     base.height() - int(2 * ratio)),
                          base.copy(0, 0, base.width() - int(3 * ratio), base.height() - int(2 * ratio)))
                    << "does not move with the origin";
            } else {
                // The other layout follows the frame. Only the width is doubled, so that a routine
                // scaling both directions by one factor fails the height check below.
                const QRectF wide =
                    paintedBounds(glyph(g, QRectF(kOrigin, QSizeF(g.box.width() * 2, g.box.height())), ratio));
                // The pen stays one point wide while the path under it stretches: a stroked glyph
                // 17 points wide becomes (17 - 1) × 2 + 1 = 33, a filled one of 16 becomes 32.
                EXPECT_NEAR(wide.width(), (painted.width() - (g.stroked ? 1 : 0)) * 2 + (g.stroked ? 1 : 0),
                            1.5 + 2 / ratio);
                EXPECT_NEAR(wide.height(), painted.height(), 2 / ratio);
                // The margin on the left stretches too: 2 points in the normal frame become 4.
                EXPECT_NEAR(wide.left() - kOrigin.x(), (painted.left() - kOrigin.x()) * 2, 1 + 1 / ratio);
                // Stroked glyphs are left out because a pen can still leave marks along a path
                // shrunk to a point.
                if (!g.stroked) {
                    EXPECT_TRUE(paintedBounds(glyph(g, QRectF(kOrigin, QSizeF(0, 0)), ratio)).isEmpty())
                        << "a zero frame shows something";
                }
            }
        }
    }
}

TEST(Glyphs, FixedColoursWhateverColourIsPassed)
{
    const ImageDrawFunction fixed[] = {&drawLabelDeleteGlyph};
    for (ImageDrawFunction routine : fixed) {
        // The result is dereferenced at once, so a routine added to the list above must be known
        // to glyphInfo().
        const GlyphInfo &g = *PractyxArtwork::glyphInfo(routine);
        SCOPED_TRACE(g.name);
        const QRectF frame(kOrigin, g.box);
        // Two very different colours must give the same picture, which shows that nothing of the
        // argument gets through.
        EXPECT_EQ(glyph(g, frame, 2, Qt::green), glyph(g, frame, 2, Qt::magenta));
    }
    // The delete disc is dark red with a white X; the toggles' on discs too,
    // while their marks take the given colour.
    const QRectF frame(QPointF(0, 0), QSizeF(20, 16));
    const QImage del = paint({20, 16}, 2, [&](QPainter &p) { drawLabelDeleteGlyph(p, Qt::green, frame); });
    EXPECT_TRUE(pftest::colorsClose(at(del, 5.2, 8), PractyxArtwork::darkRedColor(), 3))
        << pftest::colorText(at(del, 5.2, 8)).toStdString();
    // The two strokes of the X cross in the middle of the 20 × 16 frame.
    EXPECT_TRUE(pftest::colorsClose(at(del, 10, 8), Qt::white, 3)) << pftest::colorText(at(del, 10, 8)).toStdString();
    for (ImageDrawFunction on : {&drawLabelToggleAddDeleteMarkOnGlyph, &drawLabelToggleAddDeleteLoopMarkOnGlyph}) {
        const QImage img = paint({20, 16}, 2, [&](QPainter &p) { on(p, Qt::green, frame); });
        EXPECT_TRUE(pftest::colorsClose(at(img, 1, 1), Qt::green, 3)) << "the mark";
        // The X of these glyphs crosses further right, at 14.4, 9.6, and this point lies 4.2 to
        // its left on the disc.
        EXPECT_TRUE(pftest::colorsClose(at(img, 10.2, 9.6), PractyxArtwork::darkRedColor(), 3)) << "the disc";
        EXPECT_TRUE(pftest::colorsClose(at(img, 14.4, 9.6), Qt::white, 3)) << "the X";
    }
}

// An invalid QColor asks the routine to leave the painter's brush and pen alone. The caller then
// chooses the colour, and the picture must equal the one made by passing that colour.
TEST(Glyphs, AnInvalidColourPaintsWithThePaintersBrushAndPen)
{
    for (const GlyphInfo &g : PractyxArtwork::glyphs()) {
        if (isFixedColour(g))
            continue;
        SCOPED_TRACE(g.name);
        const QRectF frame(kOrigin, g.box);
        const QImage given = glyph(g, frame, 2, Qt::darkGreen);
        const QImage inherited = paint(kCanvas, 2, [&](QPainter &p) {
            // Both are set because filled parts take the brush and stroked parts the pen.
            p.setBrush(QColor(Qt::darkGreen));
            p.setPen(QPen(QColor(Qt::darkGreen)));
            g.routine(p, QColor(), frame);
        });
        EXPECT_EQ(given, inherited);
    }
}

TEST(Glyphs, DrawingNotesByPixel)
{
    const QColor c(200, 30, 30);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // The empty circle's stroke covers 2 to 18 across and 0 to 16 down.
        const QImage none =
            paint({24, 20}, ratio, [&](QPainter &p) { drawLabelNoneGlyph(p, c, QRectF(0, 0, 20, 16)); });
        // Probes 0.2 inside and 0.2 outside an edge fall into neighbouring device pixels at both
        // ratios, which pins the edge to the pixel. At ratio 2, 2.2 is in the pixel from 2 to 2.5
        // and 1.8 in the one from 1.5 to 2.
        EXPECT_TRUE(covered(none, 2.2, 8, c));
        EXPECT_TRUE(covered(none, 17.8, 8, c));
        EXPECT_TRUE(covered(none, 10, 0.2, c));
        EXPECT_TRUE(covered(none, 10, 15.8, c));
        EXPECT_EQ(at(none, 1.8, 8).alpha(), 0);
        EXPECT_EQ(at(none, 10, 16.2).alpha(), 0);
        EXPECT_EQ(at(none, 10, 8).alpha(), 0);

        // The filter glyph: its ring in 0…12, its upper half filled.
        const QImage filter =
            paint({24, 20}, ratio, [&](QPainter &p) { drawLabelFilterGlyph(p, c, QRectF(0, 0, 20, 16)); });
        EXPECT_TRUE(covered(filter, 0.2, 6, c));
        EXPECT_TRUE(covered(filter, 11.8, 6, c));
        EXPECT_TRUE(pftest::colorsClose(at(filter, 6, 3), c, 3)) << "upper half filled";
        EXPECT_EQ(at(filter, 6, 9).alpha(), 0) << "lower half empty";
        EXPECT_TRUE(covered(filter, 6, 11.8, c));
        // The ring ends at 12 although the frame is 20 wide: the glyph sits at the left.
        EXPECT_EQ(at(filter, 12.2, 6).alpha(), 0);

        // The window outline in the icon bezel colour with the shadow one
        // point below it, and the band in the given colour.
        const QImage window =
            paint({24, 20}, ratio, [&](QPainter &p) { drawBottomModeGlyph(p, c, QRectF(0, 0, 20, 16)); });
        const QColor bezel = NSColor_AppColors::practyxIconBezelColor();
        EXPECT_TRUE(pftest::colorsClose(at(window, 2.5, 5), bezel, 3))
            << pftest::colorText(at(window, 2.5, 5)).toStdString();
        EXPECT_TRUE(pftest::colorsClose(at(window, 10, 0.5), bezel, 3));
        // The shadow is white at half opacity, hence the second argument. It shows in the row
        // after each edge: the top edge is hit at 0.5 and its shadow at 1.5.
        EXPECT_TRUE(pftest::colorsClose(at(window, 10, 15.5), grey(1, 0.5), 3)) << "the shadow under the bottom edge";
        EXPECT_TRUE(pftest::colorsClose(at(window, 10, 1.5), grey(1, 0.5), 3)) << "the shadow under the top edge";
        EXPECT_EQ(at(window, 10, 5).alpha(), 0) << "no shadow inside";
        EXPECT_TRUE(pftest::colorsClose(at(window, 10, 12), c, 3)) << "the band";
        EXPECT_EQ(at(window, 18.5, 5).alpha(), 0);
    }
}

// A cut-out must be bare canvas and not an area painted in some background colour, so the hole is
// tested for an alpha of 0.
TEST(Glyphs, CutOutsShowTheBackground)
{
    struct Row {
        const char *what;
        ImageDrawFunction routine;
        QSizeF frame;
        QPointF hole;  // inside a cut-out
        QPointF solid; // on the shape around it
    };
    const Row rows[] = {
        {"letter A's counter", &drawLabelAGlyph, {20, 16}, {10, 8.5}, {10, 1}},
        {"letter B's upper counter", &drawLabelBGlyph, {20, 16}, {9.4, 4.1}, {5, 4}},
        {"letter B's lower counter", &drawLabelBGlyph, {20, 16}, {10, 11.3}, {5, 11}},
        {"plus in the add disc", &drawLabelAddGlyph, {20, 16}, {10, 8}, {4, 8}},
        {"the outlined replay triangle", &drawLabelReplayGlyph, {20, 16}, {12, 8}, {16.5, 8}},
        {"the outlined skip triangle", &drawLabelSkipGlyph, {20, 16}, {8, 8}, {3.5, 8}},
        {"note of the toggled mark", &drawLabelToggleMarksGlyph, {20, 16}, {9.2, 9.6}, {6, 1}},
        {"play triangle of play next", &drawPlayNextGlyph, {16, 16}, {9, 8}, {8, 2}},
        {"wheel ring of the player", &drawLabelIPodGlyph, {20, 16}, {10, 9}, {6.2, 8.2}},
        {"window of the player", &drawLabelIPodGlyph, {20, 16}, {10, 4}, {10, 7.5}},
        {"pentagon of transcribe replay", &drawLabelTranscribeReplayGlyph, {20, 16}, {11, 8}, {16, 8}},
    };
    for (const Row &row : rows)
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 at ratio %2").arg(QLatin1String(row.what)).arg(ratio).toStdString());
            const QImage img =
                paint({24, 20}, ratio, [&](QPainter &p) { row.routine(p, Qt::black, QRectF(QPointF(), row.frame)); });
            // Both alphas are exact, so a new row needs points well away from antialiased edges at
            // both ratios.
            EXPECT_EQ(at(img, row.hole.x(), row.hole.y()).alpha(), 0);
            EXPECT_EQ(at(img, row.solid.x(), row.solid.y()).alpha(), 255);
        }
}

} // namespace
