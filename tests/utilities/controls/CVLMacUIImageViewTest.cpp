/*
 * Checks which of its two images a view draws, where its focus ring goes and when it reports a
 * first draw. Drawing is tested by rendering the view to an image and reading single pixels;
 * positions are in points, so the same coordinates serve pixel ratios 1 and 2. Ring geometry is
 * also checked without drawing, through the bounds the view reports for each content mode.
 */
#include "CVLMacUIImageView.h"

#include "GuiTestSupport.h"
#include "NSImage_CVLEnhancements.h"
#include "TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The size is in points: an image made for 20 × 10 at ratio 2 still gives a view of 20 × 10, as
// the first test checks.
QImage solid(QSizeF points, QColor colour, qreal ratio = 1.0)
{
    return pftest::canvas(points, ratio, colour);
}

TEST(ImageView, SizedToItsImageAndShowingTheCurrentOne)
{
    const QImage red = solid(QSizeF(20, 10), Qt::red, 2.0);
    const QImage blue = solid(QSizeF(20, 10), Qt::blue, 2.0);
    CVLMacUIImageView view(red, blue);
    EXPECT_EQ(view.size(), QSize(20, 10));
    EXPECT_EQ(view.image(), red);
    EXPECT_EQ(view.highlightedImage(), blue);
    // cacheKey identifies the image data itself, so equal keys show that the very image passed in
    // is used and not a repainted copy with the same pixels.
    EXPECT_EQ(view.layerContents().cacheKey(), red.cacheKey());

    // The same value again leaves what is drawn alone; toggling swaps it.
    view.setHighlighted(false);
    EXPECT_EQ(view.layerContents().cacheKey(), red.cacheKey());
    view.setHighlighted(true);
    EXPECT_EQ(view.layerContents().cacheKey(), blue.cacheKey());
    view.setHighlighted(true);
    EXPECT_EQ(view.layerContents().cacheKey(), blue.cacheKey());
    view.setHighlighted(false);
    EXPECT_EQ(view.layerContents().cacheKey(), red.cacheKey());

    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        view.setHighlighted(false);
        EXPECT_COLOR_EQ(pftest::pixelAt(pftest::render(&view, ratio), 10, 5), QColor(Qt::red));
        view.setHighlighted(true);
        EXPECT_COLOR_EQ(pftest::pixelAt(pftest::render(&view, ratio), 10, 5), QColor(Qt::blue));
    }
}

// Modes 3 to 11 place the image at its own size; the rest, 12 and -1 included, give the whole
// view. Mode 6 is the middle of the right edge: x = 100 - 20 = 80, y = (60 - 10) / 2 = 25. The
// image is smaller than the view both ways, so the nine placements give nine different rectangles.
TEST(ImageView, FocusRingBoundsFollowThePlacement)
{
    CVLMacUIImageView view;
    view.resize(100, 60);
    view.setImage(solid(QSizeF(20, 10), Qt::black));
    struct Row {
        qint64 mode;
        QRectF expected;
    };
    const Row rows[] = {
        {0, QRectF(0, 0, 100, 60)},  {1, QRectF(0, 0, 100, 60)},  {2, QRectF(0, 0, 100, 60)},
        {3, QRectF(40, 25, 20, 10)}, {4, QRectF(40, 0, 20, 10)},  {5, QRectF(80, 0, 20, 10)},
        {6, QRectF(80, 25, 20, 10)}, {7, QRectF(80, 50, 20, 10)}, {8, QRectF(40, 50, 20, 10)},
        {9, QRectF(0, 50, 20, 10)},  {10, QRectF(0, 25, 20, 10)}, {11, QRectF(0, 0, 20, 10)},
        {12, QRectF(0, 0, 100, 60)}, {-1, QRectF(0, 0, 100, 60)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        view.setContentMode(row.mode);
        EXPECT_EQ(view.focusRingMaskBounds(), row.expected);
    }
}

TEST(ImageView, FocusRingOutlinesTheOpaquePixels)
{
    // A disc in a square image: the ring hugs the disc, not the square.
    QImage disc = pftest::canvas(QSizeF(40, 40), 2.0);
    {
        // The inner block destroys the painter, which ends the painting on disc, before the image
        // is handed to the view.
        QPainter p(&disc);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(10, 10, 20, 20));
    }
    CVLMacUIImageView view(disc);
    view.setCanBeFirstResponder(true);
    view.show();
    view.setFocus();
    // Focus arrives through the event loop after the window is shown; a picture taken earlier
    // could lack the ring.
    ASSERT_TRUE(pftest::spinUntil([&] { return view.hasFocus(); }));
    // A shown window paints its background first; the ring differs from it.
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = pftest::render(&view, ratio);
        const QColor background = pftest::pixelAt(image, 1, 1);
        EXPECT_GT(pftest::colorDistance(pftest::pixelAt(image, 20, 8), background), 40) << "just above the disc";
        // The disc has its centre at (20, 20) and radius 10. Point (9, 9) is about 15.6 from that
        // centre, so well clear of the disc, yet only about 1.4 from the corner of the square
        // around it. A ring drawn along the square would colour it.
        EXPECT_COLOR_EQ(pftest::pixelAt(image, 9, 9), background) << "the square's corner stays clear";
        EXPECT_COLOR_EQ(pftest::pixelAt(image, 20, 20), QColor(Qt::black)) << "the image stays on top";
    }
    view.clearFocus();
    ASSERT_TRUE(pftest::spinUntil([&] { return !view.hasFocus(); }));
    const QImage unfocused = pftest::render(&view, 1.0);
    EXPECT_COLOR_EQ(pftest::pixelAt(unfocused, 20, 8), pftest::pixelAt(unfocused, 1, 1)) << "no ring without focus";
}

// The flag is false before drawing, true after one render, and false again once the view leaves
// its parent.
TEST(ImageView, FirstDrawAfterEnteringATree)
{
    QWidget parent;
    parent.resize(10, 10);
    auto *view = new CVLMacUIImageView(solid(QSizeF(4, 4), Qt::green), &parent);
    EXPECT_FALSE(view->firstDraw());
    (void)pftest::render(&parent); // drawn once: the first draw is the check
    EXPECT_TRUE(view->firstDraw());
    view->setParent(nullptr);
    EXPECT_FALSE(view->firstDraw());
    // setParent(nullptr) took the view out of the parent's ownership, so the test has to delete
    // it.
    delete view;
}

} // namespace
