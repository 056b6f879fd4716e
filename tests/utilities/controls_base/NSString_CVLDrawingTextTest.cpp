/*
 * Measures, fits and draws text, then compares the results with sizes worked out from the font
 * while the test runs, so few expectations are tied to one font's pixel dimensions. The measuring
 * tests pin down cvlSizeWithFont first; the fitting and dragging tests then take their expected
 * sizes from it. The two tests that render text look at pixels and run at ratios 1 and 2, because
 * points and pixels agree only at ratio 1.
 */
#include "NSString_CVLDrawingText.h"

#include "CVLDraggableTextFieldCell.h"
#include "GuiTestSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace NSString_CVLDrawing;

namespace {

QFont dejaVu(qreal points)
{
    QFont font = pftest::fixedFont();
    font.setPointSizeF(points);
    return font;
}

// Exact comparison is enough here: whole numbers of this size are held in a qreal without error,
// so a size rounded up passes and a raw 15.2 fails.
bool whole(qreal v)
{
    return v == std::floor(v);
}

// The columns and rows holding ink (pixels darker than the background).
QRect inkBounds(const QImage &image)
{
    // A default QRect is null and uniting it with a pixel gives just that pixel, so an image
    // without ink returns an invalid rectangle, which the caller has to check before using the
    // edges.
    QRect bounds;
    // The background must be opaque and light, since a transparent pixel has grey value 0 and
    // would count as ink. Antialiased rims lighter than mid grey are left out, so the bounds can
    // be slightly smaller than the drawn shape.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(TextMeasure, WholePointsAndTheDefaultFont)
{
    const QString texts[] = {QStringLiteral("A"), QStringLiteral("Tempo 120 BPM"),
                             QStringLiteral("A longer text that surely wraps onto more than one line here"),
                             QStringLiteral("two\nlines")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // No font at all has to give the same size as passing the default measuring font, which is
        // 12 points.
        const QSizeF withoutFont = cvlSizeWithFont(text, std::nullopt);
        EXPECT_EQ(withoutFont, cvlSizeWithFont(text, defaultMeasuringFont()));
        EXPECT_NEAR(defaultMeasuringFont().pointSizeF(), 12.0, 1e-9);
        // A fractional point size, a narrow box and wrapping by character make raw extents that
        // are unlikely to be whole, so the rounding has to come from the measuring itself.
        for (const QSizeF size :
             {withoutFont, cvlSizeWithFont(text, dejaVu(9.3), QSizeF(77, 500)),
              cvlSizeWithFont(text, dejaVu(13), QSizeF(50, 30), LineBreakMode::ByCharWrapping, Qt::AlignCenter)}) {
            EXPECT_TRUE(whole(size.width()) && whole(size.height())) << size.width() << " x " << size.height();
            EXPECT_GT(size.width(), 0);
            EXPECT_GT(size.height(), 0);
        }
    }
    // Empty text measures zero in both directions; it does not keep the height of one line.
    EXPECT_EQ(cvlSizeWithFont(QString(), dejaVu(12)), QSizeF(0, 0));
}

TEST(TextMeasure, WrapsToTheWidthAndKeepsTheLinesThatFit)
{
    const QFont font = dejaVu(12);
    const qreal line = QFontMetricsF(font).lineSpacing();
    const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    const QSizeF single = cvlSizeWithFont(text, font);
    EXPECT_EQ(single.height(), std::ceil(line)) << "unconstrained: one line";

    struct Row {
        const char *name;
        QSizeF box;
        LineBreakMode mode;
        int lines; // 0: more than one, as the width decides
    };
    // Only whole lines count, so 2.5 line heights hold two, yet the first line stays even when
    // half of it fits. The last two rows have height to spare, which shows that the mode, not the
    // box, holds them to one line.
    const Row rows[] = {
        {"word wrap within 120", QSizeF(120, 4096), LineBreakMode::ByWordWrapping, 0},
        {"room for two lines and a half", QSizeF(120, 2.5 * line), LineBreakMode::ByWordWrapping, 2},
        {"room for less than one line keeps one", QSizeF(120, line / 2), LineBreakMode::ByWordWrapping, 1},
        {"truncating tail stays on one line", QSizeF(120, 4096), LineBreakMode::ByTruncatingTail, 1},
        {"clipping stays on one line", QSizeF(120, 4096), LineBreakMode::ByClipping, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QSizeF size = cvlSizeWithFont(text, font, row.box, row.mode, Qt::AlignLeft);
        EXPECT_LE(size.width(), 120);
        if (row.lines == 0) {
            EXPECT_GT(size.height(), 2 * line);
        } else {
            // Rounding is done once on the total, not per line: two lines of 14.3 would give 29,
            // not 30.
            EXPECT_EQ(size.height(), std::ceil(row.lines * line));
        }
    }
    EXPECT_EQ(cvlSizeWithFont(text, font, QSizeF(120, 4096)),
              cvlSizeWithFont(text, font, QSizeF(120, 4096), LineBreakMode::ByWordWrapping, Qt::AlignRight))
        << "alignment does not change the size";
}

TEST(FontFitting, ScaleAndFontSize)
{
    struct ScaleRow {
        QSizeF content, box;
        float padding, expected;
    };
    // The padding comes off each side of the box once, and the smaller ratio wins. For 40 by 10 in
    // 22 by 100 with padding 2, the width gives 20 / 40 = 0.5 and the height 98 / 10 = 9.8, so the
    // scale is 0.5.
    const ScaleRow scales[] = {
        {{10, 20}, {30, 30}, 10, 1.0f}, {{10, 10}, {30, 50}, 0, 3.0f},         {{40, 10}, {22, 100}, 2, 0.5f},
        {{10, 10}, {12, 12}, 2, 1.0f},  {{3, 7}, {10, 10}, 0.5f, 9.5f / 7.0f},
    };
    for (const ScaleRow &row : scales)
        EXPECT_FLOAT_EQ(scaleToAspectFit(row.content, row.box, row.padding), row.expected);

    // The 31 points must not influence the result: the expected sizes below all follow from the
    // text measured at 12.
    const QFont font = dejaVu(31);
    const QString text = QStringLiteral("Loop");
    QFont at12 = font;
    at12.setPointSizeF(12);
    const QSizeF t = cvlSizeWithFont(text, at12);
    struct Row {
        const char *name;
        QString text;
        QSizeF box;
        qreal points;
    };
    // With a margin of 2 taken off the box, the rest is compared with the size at 12 points: one
    // and a half times the width gives 18, twice the height gives 24. A 1 by 1 box leaves less
    // than nothing and ends at the lower limit of 1.
    const Row rows[] = {
        {"two points larger than the text", text, QSizeF(t.width() + 2, t.height() + 2), 12},
        {"half the text plus the margin", text, QSizeF(t.width() / 2 + 2, t.height() / 2 + 2), 6},
        {"height decides", text, QSizeF(1000, t.height() * 2 + 2), 24},
        {"width decides", text, QSizeF(t.width() * 1.5 + 2, 1000), 18},
        {"a box no text fits gets the smallest size", text, QSizeF(1, 1), 1},
        {"an empty text keeps twelve", QString(), QSizeF(50, 50), 12},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QFont fitted = fontSizedForAreaSize(row.text, row.box, font);
        EXPECT_NEAR(fitted.pointSizeF(), row.points, 1e-3);
        EXPECT_EQ(fitted.family(), font.family());
    }
}

TEST(TextInBox, VerticalCentringRule)
{
    struct Row {
        QRectF rect;
        qreal textHeight, top;
    };
    // The text height is rounded up, half the spare height is rounded down, and one point is
    // added. In the first row 15.2 becomes 16 and the top is 10 + 12 + 1 = 23. The top of the box
    // itself is not rounded, so 0.5 leads to 1.5.
    const Row rows[] = {
        {{0, 10, 100, 40}, 15.2, 10 + 12 + 1},  // (40 − 16) / 2 = 12
        {{0, 10, 100, 41}, 16.0, 10 + 12 + 1},  // 12.5 rounds down
        {{0, 10, 100, 10}, 16.0, 10 - 3 + 1},   // a text taller than its box
        {{0, 0.5, 100, 20}, 20.0, 0.5 + 0 + 1}, // no room: one point past the top
        {{0, 0, 100, 21}, 18.0, 0 + 1 + 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rect.height());
        EXPECT_DOUBLE_EQ(centeredTextTop(row.rect, row.textHeight), row.top);
    }
}

TEST(TextInBox, DrawsFittedAndCentredAtEitherRatio)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image = pftest::canvas(QSizeF(120, 60), ratio, Qt::white);
        {
            // The painter lives in its own block so that it has finished before the pixels are
            // read.
            QPainter p(&image);
            drawInRect(QStringLiteral("HOH"), p, QRectF(10, 10, 100, 40), dejaVu(8), Qt::black);
        }
        const QRect ink = inkBounds(image);
        ASSERT_TRUE(ink.isValid());
        // QRect::right() is the last inked column itself, so one is added to reach the outer edge.
        // At ratio 2, columns 20 to 219 become 10 to 110 points.
        const qreal left = ink.left() / ratio, right = (ink.right() + 1) / ratio;
        const qreal top = ink.top() / ratio, bottom = (ink.bottom() + 1) / ratio;
        EXPECT_NEAR((left + right) / 2, 60, 1.5) << "centred across";
        EXPECT_GT(right - left, 50) << "the font grew to the box";
        EXPECT_GE(top, 10);
        EXPECT_LE(bottom, 50);
        // The tolerance is wider than across because a line also reserves room below the baseline,
        // which these capitals leave empty.
        EXPECT_NEAR((top + bottom) / 2, 30, 4) << "about centred down";
    }
}

TEST(TextTabs, AlignmentToTabType)
{
    using NSTextTab_CVLEnhancements::cvlTabWithAlignment;
    EXPECT_EQ(cvlTabWithAlignment(Qt::AlignLeft, 40), QTextOption::Tab(40, QTextOption::LeftTab));
    EXPECT_EQ(cvlTabWithAlignment(Qt::AlignRight, 80.5), QTextOption::Tab(80.5, QTextOption::RightTab));
    EXPECT_EQ(cvlTabWithAlignment(Qt::AlignHCenter, 10), QTextOption::Tab(10, QTextOption::CenterTab));
}

TEST(DraggableTextCell, DragsItsOwnTextInBlackWithoutShadow)
{
    CVLDraggableTextFieldCell cell;
    cell.setStringValue(QStringLiteral("Shown"));
    cell.setFont(dejaVu(11));
    // The order matters: both rounds use the same cell, and a replacement text stays set once
    // given, so the plain text has to come first.
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced);
        if (replaced)
            cell.setTextToUseDuringDragging(QStringLiteral("Dragged text, longer"));
        const QString text = replaced ? QStringLiteral("Dragged text, longer") : QStringLiteral("Shown");
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            const auto components = cell.draggingImageComponentsWithFrame(QRectF(30, 40, 200, 20), ratio);
            ASSERT_EQ(components.size(), 1u);
            const CVLDraggingImageComponent &c = components.front();
            EXPECT_EQ(c.key, QStringLiteral("The Text"));
            const QSizeF size = cvlSizeWithFont(text, dejaVu(11));
            // The component keeps the origin of the given frame but takes the size of the text,
            // not the 200 by 20 of the cell.
            EXPECT_EQ(c.frame, QRectF(QPointF(30, 40), size));
            EXPECT_EQ(c.contents.deviceIndependentSize(), size);
            // Ink is pure black (no shadow colours), on transparency.
            int black = 0, other = 0;
            for (int y = 0; y < c.contents.height(); ++y)
                for (int x = 0; x < c.contents.width(); ++x) {
                    // Antialiased edges are partly transparent, but pixelColor returns the colour
                    // without the alpha multiplied in, so they still read as pure black. Fully
                    // transparent pixels carry no useful colour and are skipped.
                    const QColor px = c.contents.pixelColor(x, y);
                    if (px.alpha() == 0)
                        continue;
                    (px.red() == 0 && px.green() == 0 && px.blue() == 0 ? black : other)++;
                }
            EXPECT_GT(black, 10);
            EXPECT_EQ(other, 0);
        }
    }
}

} // namespace
