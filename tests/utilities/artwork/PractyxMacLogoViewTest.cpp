/*
 * Renders the logo view into an image and samples single points, given in the view's own
 * coordinates, against ranges of colour. The ranges leave room for smoothed edges, while the
 * second test compares whole images for equality, across view sizes and across the light and dark
 * looks.
 */
#include "PractyxMacLogoView.h"
#include "ArtworkTestSupport.h"

#include <gtest/gtest.h>

using namespace arttest;

namespace {

QImage logo(QSize size, qreal ratio)
{
    PractyxMacLogoView view;
    view.resize(size);
    // Without the window background, so that what the view leaves stays transparent.
    QImage image = pftest::canvas(size, ratio);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(Logo, ColoursAtItsLayers)
{
    for (qreal ratio : {2.0, 4.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = logo({361, 78}, ratio);
        const QColor rim = at(image, 34.234, 71.8);
        // The expected colour is built from the sample's own red, so this checks only that the
        // three channels agree within 1; the brightness is bounded separately below.
        EXPECT_TRUE(pftest::colorsClose(rim, QColor(rim.red(), rim.red(), rim.red()), 1)) << "a grey rim";
        EXPECT_GE(rim.red(), 200);
        EXPECT_LE(rim.red(), 240);
        EXPECT_GE(at(image, 66.8, 71.8).red(), 200) << "the square corner";

        const QColor top = at(image, 34.234, 7.64), bottom = at(image, 34.234, 69.8);
        EXPECT_GE(top.red(), 245) << pftest::colorText(top).toStdString();
        EXPECT_GE(top.green(), 170) << "bright at the top";
        EXPECT_LE(bottom.red(), 200) << pftest::colorText(bottom).toStdString();
        EXPECT_LE(bottom.green(), 90) << "dark at the lower edge";

        const qreal pi = 3.14159265358979323846;
        // Degrees run counterclockwise from the right, and the sine is subtracted because y grows
        // downwards: 90 degrees gives (34.234, 11.742), straight above the centre.
        auto tickPoint = [pi](qreal degrees) {
            return QPointF(34.234 + 27 * std::cos(degrees * pi / 180), 38.742 - 27 * std::sin(degrees * pi / 180));
        };
        // Half a point is two pixels at ratio 4 but only one at ratio 2, too thin for a sample
        // free of its neighbours.
        if (ratio == 4) { // ticks are half a point wide
            const QPointF blue = tickPoint(166), red = tickPoint(14), silver = tickPoint(90);
            EXPECT_TRUE(pftest::colorsClose(at(image, blue.x(), blue.y()), QColor::fromRgbF(0.475f, 0.698f, 1.0f), 30))
                << pftest::colorText(at(image, blue.x(), blue.y())).toStdString();
            EXPECT_TRUE(pftest::colorsClose(at(image, red.x(), red.y()), QColor::fromRgbF(0.843f, 0.255f, 0.255f), 30))
                << pftest::colorText(at(image, red.x(), red.y())).toStdString();
            // Silver at 0.745 over the orange face: far bluer than the face beside it.
            EXPECT_GE(at(image, silver.x(), silver.y()).blue() - at(image, silver.x() + 0.9, silver.y()).blue(), 90)
                << pftest::colorText(at(image, silver.x(), silver.y())).toStdString();
        }
        EXPECT_GT(at(image, 200, 40).alpha() + at(image, 330, 40).alpha(), 0) << "no wordmark";
        // Holds only because the view is rendered without its window background, which would fill
        // this point too.
        EXPECT_EQ(at(image, 70.5, 2).alpha(), 0);
    }
}

TEST(Logo, ClippedInASmallViewAndTheSameWhenDark)
{
    const QImage whole = logo({361, 78}, 2);
    const QImage badge = logo({69, 73}, 2);
    EXPECT_EQ(badge.size(), QSize(138, 146));
    // A view smaller than the logo must cut it off, not scale it: 69 by 73 points at ratio 2 are
    // the first 138 by 146 pixels of the whole.
    EXPECT_EQ(badge, whole.copy(0, 0, 138, 146));
    pftest::useFixedLook(pf::ui::AppearanceKind::Dark);
    const QImage dark = logo({361, 78}, 2);
    // The look belongs to no single view, so it is put back for the tests that follow.
    pftest::useFixedLook(pf::ui::AppearanceKind::Light);
    EXPECT_EQ(dark, whole);
}

} // namespace
