// The scope: where the window lies, what a press picks, the frequency texts,
// and what it paints (shading, outline, handles, cells) at ratio 1 and 2.
#include "MacStereoScope.h"
#include "StereoPanelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace stereoscopetest {

using stereopaneltest::pixelAt;
using stereopaneltest::render;

constexpr QSizeF kSize(310, 300);

MacStereoScopeGeometry geometry(float centre, float width, float low, float high)
{
    return MacStereoScopeGeometry::compute(centre, width, low, high, kSize);
}

TEST(StereoScopeGeometry, EdgesFollowPanAndLogFrequency)
{
    const auto full = geometry(0.5f, 0.4f, 20, 20000);
    EXPECT_FLOAT_EQ(full.yLow, 0.0f) << "20 Hz at the bottom";
    EXPECT_FLOAT_EQ(full.yHigh, 300.0f) << "20 kHz at the top";
    EXPECT_FLOAT_EQ(full.xLeft, 0.3f * 310);
    EXPECT_FLOAT_EQ(full.xRight, 0.7f * 310);
    EXPECT_FLOAT_EQ(full.xCentre, 155.0f);
    EXPECT_FLOAT_EQ(full.yCentre, 150.0f);
    EXPECT_NEAR(geometry(0.5f, 0.4f, 200, 2000).yLow, 100.0, 1e-3) << "a decade is a third of the height";
    EXPECT_LT(geometry(0.5f, 0.4f, 10, 20000).yLow, 0.0f) << "under 20 Hz lies below the bottom";

    // Stored values outside their ranges are drawn from held ones: nothing
    // takes the logarithm of a number that is not positive.
    struct Row {
        float centre, width, low, high;
        float xLeft, xRight, yLow, yHigh;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {0.5f, 0.4f, 0, -5, 93, 217, 0, 0},        // frequencies ≤ 0 at 20 Hz
        {0.5f, 3.0f, 20, 1e9f, 0, 310, 0, 300},    // width above 1 held at 1, high at 20 kHz
        {-2.0f, 0.4f, nan, inf, -62, 62, 0, 300},  // centre held at 0
        {nan, nan, 20, 20000, 93, 217, 0, 300},    // not numbers: the defaults
        {7.0f, 0.2f, 20, 20000, 279, 341, 0, 300}, // centre held at 1
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.centre << " " << r.width << " " << r.low << " " << r.high);
        const auto g = geometry(r.centre, r.width, r.low, r.high);
        EXPECT_NEAR(g.xLeft, r.xLeft, 1e-3);
        EXPECT_NEAR(g.xRight, r.xRight, 1e-3);
        EXPECT_NEAR(g.yLow, r.yLow, 1e-3);
        EXPECT_NEAR(g.yHigh, r.yHigh, 1e-3);
        for (float v : {g.xCentre, g.yCentre})
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(StereoScopeGeometry, FrequencyTexts)
{
    const std::pair<float, const char *> rows[] = {
        {99.9f, "99Hz"},   {443, "440Hz"}, {678, "670Hz"}, {1250, "1.2kHz"}, {20000, "20.0kHz"}, {100, "100Hz"},
        {499.9f, "495Hz"}, {500, "500Hz"}, {999, "990Hz"}, {1000, "1.0kHz"}, {0, "0Hz"},         {std::nanf(""), "0Hz"},
    };
    for (const auto &[hz, text] : rows)
        EXPECT_EQ(MacStereoScope::stringForFrequency(hz), QString::fromLatin1(text)) << hz;
}

TEST(StereoScopeGeometry, ContainsAndClosestHandle)
{
    // Window 93–217 across, 69.9–169.9 up (100 Hz to 1 kHz over 300 points).
    const auto g = geometry(0.5f, 0.4f, 100, 1000);
    EXPECT_TRUE(g.containsPoint({g.xLeft, g.yLow})) << "a corner is inside";
    EXPECT_TRUE(g.containsPoint({g.xRight, g.yHigh}));
    EXPECT_FALSE(g.containsPoint({g.xRight + 0.01, g.yCentre}));
    EXPECT_FALSE(g.containsPoint({g.xCentre, g.yLow - 0.01}));

    struct Row {
        QPointF at;
        int handle;
        const char *why;
    };
    const Row rows[] = {
        {{g.xLeft + 1, g.yCentre}, 1, "on the left edge"},
        {{g.xRight - 1, g.yCentre + 2}, 2, "on the right edge"},
        {{g.xCentre + 3, g.yLow}, 3, "on the low edge"},
        {{g.xCentre, g.yHigh + 5}, 4, "above the high edge"},
        {{g.xCentre + 10, g.yCentre}, 0, "near the diamond"},
        // Equally far (31 points) from the diamond and the left handle: the centre's weight wins.
        {{g.xLeft + 31, g.yCentre}, 0, "a tie with a pan handle goes to the centre"},
        // Equally far from the low and the high handle, and far from the rest.
        {{10, g.yCentre}, 1, "the left handle is nearest"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(g.closestHandleToPoint(r.at), r.handle) << r.why;

    // A window smaller than 96 points both ways: any press inside is the centre.
    const auto small = geometry(0.5f, 0.2f, 200, 400); // 62 × 30
    EXPECT_EQ(small.closestHandleToPoint({small.xLeft + 1, small.yLow + 1}), 0);
    EXPECT_EQ(small.closestHandleToPoint({small.xLeft - 2, small.yCentre}), 1) << "outside it, the nearest";
    const auto wide = geometry(0.5f, 0.6f, 200, 400); // 186 × 30
    EXPECT_EQ(wide.closestHandleToPoint({wide.xLeft + 1, wide.yCentre}), 1) << "small one way only";

    // Ties between the low and the high handle go to the low one (3).
    const auto flat = geometry(0.5f, 0.4f, 100, 1000);
    MacStereoScopeGeometry pair = flat;
    pair.xLeft = pair.xRight = -1000; // out of the way
    pair.xCentre = 155;
    pair.yCentre = 1000;
    EXPECT_EQ(pair.closestHandleToPoint({155, (flat.yLow + flat.yHigh) / 2}), 3);
}

struct Painted {
    MacStereoScope scope;
    Painted(bool mute, bool bypass)
    {
        scope.resize(kSize.toSize());
        scope.setPanCenter(0.5f);
        scope.setPanWidth(0.4f);
        scope.setLowFreq(100);
        scope.setHighFreq(1000);
        scope.setMute(mute);
        scope.setBypass(bypass);
    }
};

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Shading: the grey at alpha 0.5 over what lies below.
QColor shaded(const QColor &below)
{
    return QColor((below.red() + 51) / 2, (below.green() + 51) / 2, (below.blue() + 51) / 2);
}

TEST(StereoScopePainting, ShadingOutlineAndHandlesAtBothRatios)
{
    const double h = kSize.height();
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        Painted bare(true, true), muted(true, false), solo(false, false);
        const QImage plain = render(bare.scope, ratio);
        const QImage mutedImage = render(muted.scope, ratio);
        const QImage soloImage = render(solo.scope, ratio);
        const auto &g = muted.scope.geometry();
        // Inside the window, away from handles and lines; and outside it.
        const QPointF inside(g.xLeft + 20, g.yHigh - 20), outside(30, g.yHigh + 60);
        for (const auto &[at, muteShades] : {std::pair{inside, true}, std::pair{outside, false}}) {
            const QColor below = pixelAt(plain, at.x(), at.y(), h);
            EXPECT_TRUE(near(pixelAt(mutedImage, at.x(), at.y(), h), muteShades ? shaded(below) : below, 3))
                << "mute at " << at.x() << "," << at.y();
            EXPECT_TRUE(near(pixelAt(soloImage, at.x(), at.y(), h), muteShades ? below : shaded(below), 3))
                << "solo at " << at.x() << "," << at.y();
        }
        // The outline: 2 points in the handle colour along the edge.
        const QColor handle(194, 130, 31);
        for (const QImage *image : {&mutedImage, &soloImage})
            EXPECT_TRUE(near(pixelAt(*image, g.xLeft - 0.5, g.yCentre + 30, h), handle, 3));
        // The low handle's disc: its colour at half over the shaded window.
        const QPointF disc(g.xCentre + 6, g.yLow + 6);
        const QColor under = shaded(pixelAt(plain, disc.x(), disc.y(), h));
        const QColor expected((under.red() + 194) / 2, (under.green() + 130) / 2, (under.blue() + 31) / 2);
        EXPECT_TRUE(near(pixelAt(mutedImage, disc.x(), disc.y(), h), expected, 4));
        // Bypassed: only the background, the same as nothing at all to draw.
        EXPECT_TRUE(near(pixelAt(plain, inside.x(), inside.y(), h), pixelAt(plain, outside.x(), inside.y(), h), 3));
    }
}

TEST(StereoScopePainting, BypassDrawsNothingButStillHitTests)
{
    Painted bypassed(true, true);
    (void)render(bypassed.scope, 1); // the geometry of the last drawing
    const auto &g = bypassed.scope.geometry();
    EXPECT_TRUE(bypassed.scope.croppingWindowContainsPoint({g.xCentre, g.yCentre}));
    EXPECT_EQ(bypassed.scope.closestHandleToPoint({g.xLeft + 1, g.yCentre}), 1);
    // Nothing but the gradient: a row across the window's middle changes
    // only as little as the gradient does across it.
    const QImage image = render(bypassed.scope, 1);
    const int y = int(kSize.height() - g.yCentre);
    for (int x = 0; x < image.width(); ++x)
        ASSERT_TRUE(near(image.pixelColor(x, y), image.pixelColor(0, y), 2)) << "x " << x;
}

TEST(StereoScopePainting, CellsLieBandUpColumnAcross)
{
    MacStereoScope scope;
    scope.resize(kSize.toSize());
    scope.setBypass(true);
    // Band 0 at the bottom, column 0 on the left; band 30 at the top, column 30 on the right.
    EXPECT_EQ(scope.cellFrame(0, 0), QRectF(1, 1, 310.0 / 31 - 1, 300.0f / 31 - 1));
    const QRectF top = scope.cellFrame(30, 30);
    EXPECT_NEAR(top.right(), 310, 1e-3);
    EXPECT_NEAR(top.bottom(), 300, 1e-3);
    scope.cellColorsForUpdate()[0] = QColor(255, 0, 0);
    scope.cellColorsForUpdate()[30 * 31 + 30] = QColor(0, 0, 255);
    scope.cellColorsForUpdate()[5 * 31 + 20] = QColor(0, 255, 0, 0); // transparent: left out
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = render(scope, ratio);
        const QRectF c0 = scope.cellFrame(0, 0), c30 = scope.cellFrame(30, 30), c5 = scope.cellFrame(5, 20);
        EXPECT_EQ(pixelAt(image, c0.center().x(), c0.center().y(), 300), QColor(255, 0, 0)) << ratio;
        EXPECT_EQ(pixelAt(image, c30.center().x(), c30.center().y(), 300), QColor(0, 0, 255)) << ratio;
        EXPECT_NE(pixelAt(image, c5.center().x(), c5.center().y(), 300), QColor(0, 255, 0)) << ratio;
        // The one-point gap between cells stays the background.
        EXPECT_NE(pixelAt(image, c0.x() - 0.5, c0.center().y(), 300), QColor(255, 0, 0)) << ratio;
    }
}

} // namespace stereoscopetest
