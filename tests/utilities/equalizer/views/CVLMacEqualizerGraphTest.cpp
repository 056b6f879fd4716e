// The graph view paints the grid, its labels, the 0 dB line and the curve at
// the widget's pixel ratio.
#include "CVLMacEqualizerGraph.h"
#include "EqualizerControllerFixture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
namespace graphviewtest {

bool bright(const QImage &image, QPointF point, qreal ratio)
{
    const QColor c = image.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
    return c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

TEST(CVLMacEqualizerGraph, PaintsGridLabelsAndCurveAtRatioOneAndTwo)
{
    eqtest::Fixture fixture;
    const auto controller = fixture.controller();
    controller->setFrequencyRange({20, 22040});
    controller->setGainRange({-96, 24});
    controller->setEqualizerData(fixture.equalizer({{0, 1000, 12}}));
    eqtest::settle();
    for (qreal ratio : {1.0, 2.0}) {
        CVLMacEqualizerGraph graph;
        graph.resize(480, 300);
        graph.helper().setDataSource(controller.get());
        QImage image(QSize(480, 300) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        graph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const CVLEqualizerGraphHelper &h = graph.helper();
        EXPECT_EQ(h.graphSize(), QSizeF(480, 300));

        // The curve's peak is at the band's frequency and gain.
        EXPECT_TRUE(bright(image, {h.pointForFrequency(1000), h.pointForGain(12)}, ratio)) << ratio;
        // Far from the band the curve lies on the 0 dB line.
        EXPECT_TRUE(bright(image, {h.pointForFrequency(40), h.pointForGain(0)}, ratio)) << ratio;
        // A grid line at 440 Hz well below the curve: grey, not black, not white.
        const QColor line = image.pixelColor(int(h.pointForFrequency(440) * ratio), int(h.pointForGain(-60) * ratio));
        EXPECT_GT(line.red(), 40) << ratio;
        EXPECT_LT(line.red(), 200) << ratio;
        // The label of 440 Hz right of its line along the top edge.
        int lit = 0;
        for (int y = 0; y < int(12 * ratio); ++y)
            for (int x = int((h.pointForFrequency(440) + 2) * ratio); x < int((h.pointForFrequency(440) + 20) * ratio);
                 ++x)
                lit += image.pixelColor(x, y).red() > 60;
        EXPECT_GT(lit, 10 * ratio * ratio) << ratio;
        // Nothing between grid lines and curve: black stays black.
        const QColor empty = image.pixelColor(int(h.pointForFrequency(700) * ratio), int(h.pointForGain(-80) * ratio));
        EXPECT_EQ(empty, QColor(Qt::black)) << ratio;
    }
}

} // namespace graphviewtest
} // namespace
