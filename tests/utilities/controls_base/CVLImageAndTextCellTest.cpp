/*
 * Checks how a cell divides its bounds between an icon, a title and a subtitle, and what it paints
 * there. The geometry tests compare rectangles with numbers worked out by hand or derived from the
 * font's height. The drawing tests paint into an image, at one and two pixels per point, and look
 * at single pixels. They ask the cell's own rectangle methods where the text and the dragged icon
 * should be, so they rely on the layout that the geometry tests establish.
 */
#include "CVLImageAndTextCell.h"

#include "GuiSupport.h"
#include "GuiTestSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QImage solid(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

struct Geometry {
    const char *name;
    QSize icon; // empty: none
    QString subtitle;
    QRectF bounds;
    double xOffset;
    QRectF image;          // expected; the bounds when there is no icon
    double titleX;         // expected title x
    double titleRowHeight; // the height the title is centred in
};

TEST(CVLImageAndTextCell, LaysOutIconAndTitle)
{
    const QFont font = pftest::fixedFont();
    const double textHeight = QFontMetricsF(font).height();
    // The icon is inset by 3 points and the title follows 4 points after it: 3 + 13 + 4 = 20, or 3
    // + 16 + 4 = 23. In 17 points the icon shrinks to 13, leaving 2 above and below. In 21 points
    // the leftover 5 halves to 2.5, so y becomes 3. With a subtitle the icon is centred in the
    // 20-point title row, hence y 2.
    const Geometry rows[] = {
        {"no icon", {}, {}, {0, 0, 200, 17}, 0, {0, 0, 200, 17}, 0, 17},
        {"16-point icon in 17 points is 13", {16, 16}, {}, {0, 0, 200, 17}, 0, {3, 2, 13, 13}, 20, 17},
        {"16-point icon in 40 points keeps 16", {16, 16}, {}, {0, 0, 200, 40}, 0, {3, 12, 16, 16}, 23, 40},
        {"away from the origin", {16, 16}, {}, {10, 100, 200, 40}, 0, {13, 112, 16, 16}, 33, 40},
        {"odd leftover rounds up", {16, 16}, {}, {0, 0, 200, 21}, 0, {3, 3, 16, 16}, 23, 21},
        {"x offset", {}, {}, {0, 0, 200, 17}, 5, {0, 0, 200, 17}, 5, 17},
        {"subtitle limits the title row to 20", {}, "Artist", {0, 0, 200, 36}, 0, {0, 0, 200, 36}, 0, 20},
        {"subtitle with icon", {16, 16}, "Artist", {0, 0, 200, 36}, 0, {3, 2, 16, 16}, 23, 20},
        {"subtitle in a short row", {}, "Artist", {0, 0, 200, 15}, 0, {0, 0, 200, 15}, 0, 15},
    };
    for (const Geometry &row : rows) {
        SCOPED_TRACE(row.name);
        CVLImageAndTextCell cell;
        cell.setFont(font);
        cell.setStringValue("Title");
        cell.setSubtitle(row.subtitle);
        cell.setTextOriginXOffset(row.xOffset);
        if (!row.icon.isEmpty())
            cell.setCvlImage(solid(row.icon, Qt::red));
        EXPECT_EQ(cell.imageRectForBounds(row.bounds), row.image);
        const QRectF title = cell.titleRectForBounds(row.bounds);
        // For example, text 14 high in a 17-point row gives floor(1.5) = 1, so the title starts at
        // y - 1 and is 15 high. If the text is taller than the row, pad turns negative and the
        // title becomes taller than the row.
        const double pad = std::floor((row.titleRowHeight - textHeight) / 2);
        EXPECT_DOUBLE_EQ(title.x(), row.titleX);
        EXPECT_DOUBLE_EQ(title.y(), row.bounds.y() + pad - 2);
        EXPECT_DOUBLE_EQ(title.height(), row.titleRowHeight - 2 * pad);
        // The offset moves the title without narrowing it: with 5 in 200 points, x is 5 and the
        // right edge 205.
        EXPECT_DOUBLE_EQ(title.right(), row.bounds.right() + row.xOffset);
        if (!row.subtitle.isEmpty()) {
            const QRectF sub = CVLImageAndTextCell::subtitleRectForTitleRect(title);
            // The subtitle overlaps the title's last 2 points. Its x grows by as much as its width
            // shrinks, so both end at the same right edge.
            EXPECT_EQ(sub, QRectF(title.x() + 2, title.bottom() - 2, title.width() - 2, 13));
        }
    }
}

TEST(CVLImageAndTextCell, FitsImagesKeepingTheirShape)
{
    struct Row {
        const char *name;
        QSizeF image;
        QRectF expected;
    };
    // A 32 by 16 image is halved to 16 by 8, and the 8 points left over are split into 4 above and
    // 4 below.
    const Row rows[] = {
        {"wide", {32, 16}, {0, 4, 16, 8}},
        {"tall", {16, 32}, {4, 0, 8, 16}},
        {"square", {40, 40}, {0, 0, 16, 16}},
        {"odd loss rounds down", {16, 10}, {0, 3, 16, 10}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CVLImageAndTextCell::aspectFitImageFrame(row.image, {0, 0, 16, 16}), row.expected);
    }
}

TEST(CVLImageAndTextCell, TextGroupRowsAndSize)
{
    CVLImageAndTextCell cell;
    cell.setFont(pftest::fixedFont());
    cell.setStringValue(QString());
    EXPECT_EQ(cell.stringValue(), "");
    // Qt treats a null string as equal to "", so this separate check is needed to show that null
    // was turned into an empty text.
    EXPECT_FALSE(cell.stringValue().isNull());
    // Empty text gives no group row, text without an icon gives one, and adding the icon takes it
    // away again.
    EXPECT_FALSE(cell.isGroupCell());
    cell.setStringValue("Playlists");
    EXPECT_TRUE(cell.isGroupCell());
    const QSizeF plain = cell.cellSize();
    cell.setCvlImage(solid({16, 16}, Qt::red));
    EXPECT_FALSE(cell.isGroupCell());
    // The 7 points are the 3 before the icon and the 4 between icon and title, as in the layout
    // above.
    EXPECT_DOUBLE_EQ(cell.cellSize().width(), plain.width() + 16 + 7);
    EXPECT_DOUBLE_EQ(cell.subtitleFont().pointSizeF(), pftest::fixedFont().pointSizeF() - 3);
}

TEST(CVLImageAndTextCell, DrawsIconTitleAndSubtitle)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CVLImageAndTextCell cell;
        cell.setFont(pftest::fixedFont());
        cell.setStringValue("MMMMMMMM");
        cell.setSubtitle("MMMMMMMM");
        cell.setTextColor(Qt::black);
        cell.setCvlImage(solid({32, 16}, Qt::red)); // drawn 16 by 8 in the 16-point icon square
        QImage image = pftest::canvas({200, 36}, ratio, Qt::white);
        {
            // The scope ends the painter, and with it the painting, before the pixels are read.
            QPainter painter(&image);
            cell.drawWithFrame(painter, {0, 0, 200, 36});
        }
        // Icon: the 16-point square starts at (3, 2); the fitted image covers y 6..14.
        EXPECT_COLOR_EQ(pftest::pixelAt(image, 11, 10), QColor(Qt::red));
        // Inside the icon square but above the fitted image, so it must stay background; the next
        // point lies left of the 3-point inset.
        EXPECT_COLOR_EQ(pftest::pixelAt(image, 11, 4), QColor(Qt::white));
        EXPECT_COLOR_EQ(pftest::pixelAt(image, 1, 10), QColor(Qt::white));
        // Some ink in the title row and in the subtitle line, none to the right of them.
        const auto inkIn = [&](const QRectF &rect) {
            // Half-point steps match the pixel size at ratio 2, so thin strokes are not stepped
            // over there.
            for (double y = rect.top() + 0.5; y < rect.bottom(); y += 0.5)
                for (double x = rect.left() + 0.5; x < rect.right(); x += 0.5)
                    if (pftest::pixelAt(image, x, y).lightness() < 128)
                        return true;
            return false;
        };
        const QRectF title = cell.titleRectForBounds({0, 0, 200, 36});
        EXPECT_TRUE(inkIn(QRectF(title.x(), title.y(), 80, title.height())));
        EXPECT_TRUE(inkIn(CVLImageAndTextCell::subtitleRectForTitleRect(title).adjusted(0, 0, -100, 0)));
        EXPECT_FALSE(inkIn(QRectF(150, 0, 50, 36)));
    }
}

TEST(CVLImageAndTextCell, DragImageIsIconAndBlackText)
{
    CVLImageAndTextCell cell;
    cell.setFont(pftest::fixedFont());
    cell.setStringValue("MMMM");
    // White text and the highlight would both show up as light pixels if the drag image took over
    // the cell's own look.
    cell.setTextColor(Qt::white);
    cell.setHighlighted(true);
    cell.setCvlImage(solid({16, 16}, Qt::blue));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto components = cell.draggingImageComponentsWithFrame({40, 40, 300, 20}, ratio);
        ASSERT_EQ(components.size(), 1u);
        EXPECT_EQ(components[0].key, "The Text");
        // The frame passed in starts at (40, 40) and is 300 wide, but the component starts at the
        // origin and has the cell's natural size.
        EXPECT_EQ(components[0].frame, QRectF(QPointF(0, 0), cell.cellSize()));
        const QImage &image = components[0].contents;
        EXPECT_EQ(image.size(), (cell.cellSize() * ratio).toSize());
        const QRectF icon = cell.imageRectForBounds(components[0].frame);
        EXPECT_COLOR_EQ(pftest::pixelAt(image, icon.center()), QColor(Qt::blue));
        int dark = 0;
        int light = 0;
        // The loop runs over device pixels, so the icon's right edge is scaled by the ratio; 2
        // more pixels keep its edge out of the count.
        for (int y = 0; y < image.height(); ++y)
            for (int x = int(icon.right() * ratio) + 2; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only nearly opaque pixels count, which leaves out the transparent background and
                // the faint edges of the letters. Of those, anything with a lightness of 60 or
                // more is counted as light.
                if (c.alpha() > 200)
                    (c.lightness() < 60 ? dark : light) += 1;
            }
        EXPECT_GT(dark, 0);
        EXPECT_EQ(light, 0);
    }
}

} // namespace
