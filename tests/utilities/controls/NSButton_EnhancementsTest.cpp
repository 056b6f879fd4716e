/*
 * Checks button title colouring and the filter glyph by their reported values and by the pixels
 * they produce. Colours are compared with a tolerance, because antialiased edges blend with what
 * lies behind them. The glyph must pass the same probes at both pixel ratios.
 */
#include "NSButton_Enhancements.h"

#include "GuiTestSupport.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(ButtonTextColor, SetColourIsWhatTheTitleIsDrawnIn)
{
    QPushButton button(QStringLiteral("MM"));
    // Until a colour is set, the getter reports the light palette's button text colour.
    EXPECT_EQ(NSButton_Enhancements::textColor(&button),
              pftest::fixedPalette(pf::ui::AppearanceKind::Light).color(QPalette::ButtonText));
    NSButton_Enhancements::setTextColor(&button, QColor(220, 20, 30));
    EXPECT_EQ(NSButton_Enhancements::textColor(&button), QColor(220, 20, 30));

    // The title's ink is the colour (the darkest-red pixel of the rendering).
    button.setFlat(true);
    const QImage image = pftest::render(&button, 2.0);
    int reddish = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reddish += pftest::colorsClose(image.pixelColor(x, y), QColor(220, 20, 30), 8);
    // A low threshold instead of an exact count, since the number of solid pixels depends on the
    // font and its antialiasing.
    EXPECT_GT(reddish, 10);
}

TEST(FilterGlyph, GreyRingWithItsUpperHalfFilled)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage glyph = NSButtonCell_CVLEnhancements::filterSearchFieldImage(ratio);
        EXPECT_EQ(glyph.deviceIndependentSize(), QSizeF(12, 12));
        // At ratio 2.0 the image holds 24 by 24 pixels but still measures 12 by 12 in layout
        // units.
        EXPECT_EQ(glyph.size(), QSize(int(12 * ratio), int(12 * ratio)));
        const QColor grey = QColor::fromRgbF(0.5, 0.5, 0.5);
        EXPECT_COLOR_NEAR(pftest::pixelAt(glyph, 6, 3), grey, 2) << "upper half filled";
        EXPECT_COLOR_NEAR(pftest::pixelAt(glyph, 3, 4), grey, 2);
        EXPECT_EQ(pftest::pixelAt(glyph, 6, 8).alpha(), 0) << "lower half open";
        EXPECT_GT(pftest::pixelAt(glyph, 6, 11).alpha(), 100) << "the ring closes below";
        EXPECT_EQ(pftest::pixelAt(glyph, 0, 0).alpha(), 0) << "outside the ring";
    }
    QPushButton button;
    NSButtonCell_CVLEnhancements::configureWithFilterSearchFieldImage(&button);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.iconSize(), QSize(12, 12));
}

} // namespace
