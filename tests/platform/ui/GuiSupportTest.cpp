// The GUI test helpers themselves: a wrong pixel mapping or a silent recorder
// would let every drawing test pass for the wrong reason.
#include "GuiTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// White is painted over the whole widget first, so no pixel depends on the style's background. The
// red square covers 10 to 19 on both axes; 20 is already outside.
class Square : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(10, 10, 10, 10), Qt::red);
    }
};

TEST(GuiSupport, PixelsAtLogicalPointsAtEitherRatio)
{
    Square square;
    square.resize(40, 30);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = pftest::render(&square, ratio);
        EXPECT_EQ(image.size(), QSize(int(40 * ratio), int(30 * ratio)));
        struct Row {
            int x, y;
            QColor expected;
        };
        // The points sit on both sides of the square's edges, so a mapping that is off by one
        // pixel fails. At ratio 2 the image is 80 by 60, yet the same logical points must give the
        // same colours.
        const Row rows[] = {{10, 10, Qt::red},   {19, 19, Qt::red},   {9, 10, Qt::white},
                            {20, 19, Qt::white}, {10, 20, Qt::white}, {39, 29, Qt::white}};
        for (const Row &row : rows) {
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(row.x).arg(row.y).toStdString());
            EXPECT_COLOR_EQ(pftest::pixelAt(image, row.x, row.y), row.expected);
        }
        // The last column is 39, so x = 40 lies just outside and yields an invalid colour.
        EXPECT_FALSE(pftest::pixelAt(image, 40, 0).isValid());
    }
}

TEST(GuiSupport, ColourDistanceCountsEveryComponentAndAlpha)
{
    EXPECT_EQ(pftest::colorDistance(QColor(10, 20, 30), QColor(12, 20, 30)), 2);
    EXPECT_EQ(pftest::colorDistance(QColor(10, 20, 30, 255), QColor(10, 20, 30, 250)), 5);
    // Three components differ by 1 each and still pass a tolerance of 1, so differences are not
    // summed.
    EXPECT_TRUE(pftest::colorsClose(QColor(10, 20, 30), QColor(11, 21, 29), 1));
    // An invalid colour is close to nothing, even at 255, the largest difference a component can
    // have.
    EXPECT_FALSE(pftest::colorsClose(QColor(10, 20, 30), QColor(), 255));
}

TEST(GuiSupport, RendersWithTheFixedFont)
{
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Sans"));
    // QFontInfo tells which font was really matched, while the check above sees only the family
    // asked for.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"))
        << "fonts-dejavu-core is missing: text measures would differ between machines";
}

TEST(GuiSupport, AccessibilityRecorderHearsNameChanges)
{
    QLabel label;
    label.show();
    // Must exist before setText, or the name change would go unheard.
    pftest::AccessibilityRecorder recorder;
    if (!QAccessible::isActive())
        GTEST_SKIP() << "Qt's accessibility is not active on this platform, so no events are sent";
    label.setText(QStringLiteral("Tempo"));
    EXPECT_GE(recorder.count(QAccessible::NameChanged, &label), 1);
    ASSERT_FALSE(recorder.events().empty());
    EXPECT_EQ(recorder.events().back().text, QStringLiteral("Tempo"));
}

} // namespace
