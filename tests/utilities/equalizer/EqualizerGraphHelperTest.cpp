// The graph's mappings, its marks and labels, the response curve's points and
// the pictures it renders.
#include "CVLEqualizerGraphHelper.h"
#include "EqualizerControllerFixture.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace graphhelpertest {

using eqtest::Band;
using eqtest::Fixture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A paint device that keeps the texts drawn on it and where their baselines start.
class TextRecorder : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF at;
    };
    QList<Text> texts;

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // QPainter asks the device for these values. The size equals the rectangle the label test
    // draws, and at 72 dots per inch a font point is one device unit.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 900;
        case PdmHeight:
            return 500;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio multiplied by its own fixed scale, so the scale itself stands
            // for a ratio of 1.
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // With all features claimed, QPainter has no reason to replace unsupported operations by
        // other drawing calls. The owner pointer stays valid because the engine is a member of its
        // owner.
        explicit Engine(TextRecorder *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        // Texts are appended in drawing order, which the label test compares as well. The other
        // drawing calls are empty, so lines and curves leave no trace.
        void drawTextItem(const QPointF &p, const QTextItem &item) override { m_owner->texts << Text{item.text(), p}; }
        Type type() const override { return User; }

    private:
        TextRecorder *m_owner;
    };
    // Mutable because paintEngine() is const and still has to hand out a pointer through which the
    // engine can be changed.
    mutable Engine m_engine{this};
};

// The order of the members matters. The controller is made by the fixture, so the fixture comes
// first. The helper gets only a raw pointer to the controller, so it is declared last and
// destroyed first.
struct Graph {
    Fixture fixture;
    std::shared_ptr<EqualizerController> controller = fixture.controller();
    CVLEqualizerGraphHelper helper;

    Graph(CVLRange hz, CVLRange db, QSizeF size, QMarginsF insets)
    {
        // The tests choose the ranges on the controller, because the helper reads them from its
        // data source and has no setter for them here.
        controller->setFrequencyRange(hz);
        controller->setGainRange(db);
        helper.setGraphSize(size);
        helper.setGraphEdgeInsets(insets);
        helper.setDataSource(controller.get());
    }
};

TEST(EqualizerGraphHelper, MarkedGainsSitAtTheirFractionsOfTheInnerHeight)
{
    // Inner area 400 × 300 below a top inset of 20.
    Graph g({20, 22040}, {-96, 24}, {460, 350}, QMarginsF(10, 20, 50, 30));
    EXPECT_EQ(g.helper.graphSizeMinusInsets(), QSizeF(400, 300));
    EXPECT_DOUBLE_EQ(g.helper.gainDivisor(), 24);
    // Gains are shown as the signed square root of gain over divisor: 24 / 24 gives 1, and -96 /
    // 24 = -4 gives -2. The display range therefore spans 3 units.
    EXPECT_EQ(g.helper.displayGainRange(), (CVLRange{-2, 1}));
    const struct {
        double gain, fraction;
    } cases[] = {{24, 0},      {12, 0.0976},   {3, 0.2155},   {0, 1.0 / 3}, {-3, 0.4512},
                 {-12, 0.569}, {-24, 2.0 / 3}, {-48, 0.8047}, {-96, 1}};
    for (const auto &c : cases) {
        // For 12 dB the root of 0.5 is 0.7071, and (1 - 0.7071) / 3 = 0.0976 of the height below
        // the top. For -12 dB it is (1 + 0.7071) / 3 = 0.569. The scale is thus stretched around 0
        // dB.
        const double y = g.helper.pointForGain(c.gain);
        EXPECT_NEAR((y - 20) / 300, c.fraction, 1e-4) << c.gain << " dB";
        EXPECT_NEAR(g.helper.gainForPoint(y), c.gain, 1e-9) << c.gain << " dB back";
    }
}

TEST(EqualizerGraphHelper, FrequencyAxisAndTheReplacementsOfNonFiniteResults)
{
    Graph g({20, 22040}, {-96, 24}, {460, 350}, QMarginsF(10, 20, 50, 30));
    // The left inset, inner width, top inset and inner height of the graph above: 460 - 10 - 50 =
    // 400 and 350 - 20 - 30 = 300.
    const double L = 10, W = 400, T = 20, H = 300;
    const struct {
        const char *what;
        double got, expected;
    } cases[] = {
        {"fmin on the left inset", g.helper.pointForFrequency(20), L},
        {"fmax on the right edge of the inner area", g.helper.pointForFrequency(22040), L + W},
        {"not a number gives the left inset", g.helper.pointForFrequency(kNaN), L},
        {"0 Hz (minus infinity) gives the right edge", g.helper.pointForFrequency(0), L + W},
        {"infinity gives the right edge", g.helper.pointForFrequency(kInf), L + W},
        {"the left inset gives fmin", g.helper.frequencyForPoint(L), 20},
        {"the right edge gives fmax", g.helper.frequencyForPoint(L + W), 22040},
        {"gain not a number gives the top inset", g.helper.pointForGain(kNaN), T},
        {"infinite gain gives the bottom", g.helper.pointForGain(kInf), T + H},
        {"gain of a point not a number is 0", g.helper.gainForPoint(kNaN), 0},
        {"resonance 5 is a third of the height", g.helper.lengthForResonance(5), H / 3},
        {"resonance 0.05 has no length", g.helper.lengthForResonance(0.05), 0},
        {"a third of the height is resonance 5", g.helper.resonanceForLength(H / 3), 5},
    };
    // A result that is not a number fails here too, since no comparison with it holds, so these
    // rows also prove that the replacements are finite.
    for (const auto &c : cases)
        EXPECT_NEAR(c.got, c.expected, 1e-6) << c.what;

    // Below fmin nothing is clamped, either way.
    EXPECT_LT(g.helper.pointForFrequency(10), L);
    // This point is at -10, left of the whole graph. It has to give a frequency under 20 Hz but
    // still above zero.
    EXPECT_LT(g.helper.frequencyForPoint(L - 20), 20);
    EXPECT_GT(g.helper.frequencyForPoint(L - 20), 0);

    // No inner width or height: fmin, and finite answers everywhere.
    g.helper.setGraphSize({40, 40});
    // The insets take 60 of the width and 50 of the height, more than the 40 there are. Both
    // results stop at 0 and do not go negative.
    EXPECT_EQ(g.helper.graphSizeMinusInsets(), QSizeF(0, 0));
    EXPECT_DOUBLE_EQ(g.helper.frequencyForPoint(123), 20);
    EXPECT_DOUBLE_EQ(g.helper.gainForPoint(25), 0);
    // With an inner size of 0 the mappings could divide by zero, so gains on both sides of 0 dB
    // are tried.
    for (double v : {g.helper.pointForFrequency(440), g.helper.pointForGain(-3), g.helper.pointForGain(3)})
        EXPECT_TRUE(std::isfinite(v));

    // Without a data source the ranges are empty: the mappings still answer finite values.
    CVLEqualizerGraphHelper bare;
    bare.setGraphSize({100, 100});
    bare.setDataSource(nullptr);
    for (double v :
         {bare.pointForFrequency(440), bare.frequencyForPoint(50), bare.pointForGain(3), bare.gainForPoint(50)})
        EXPECT_TRUE(std::isfinite(v));
}

// Counts the redraw requests, so that a test can tell a setter that changed something from one
// that did not.
class Redraws : public CVLEqualizerGraphDelegate {
public:
    int count = 0;
    void equalizerGraphSetNeedsDisplay() override { ++count; }
    void equalizerGraphDoubleTapAtPoint(QPointF) override {}
};

TEST(EqualizerGraphHelper, SettersRestoreDefaultsAndAskForARedrawOnlyOnAChange)
{
    CVLEqualizerGraphHelper helper;
    Redraws redraws;
    helper.setDelegate(&redraws);
    EXPECT_EQ(helper.graphTextColor(), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.75f));
    EXPECT_EQ(helper.graphLineColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.5f));
    EXPECT_EQ(helper.graphFrequencyResponseColor(), QColor(Qt::white));
    EXPECT_EQ(helper.graphTextFont().pointSizeF(), 12);
    EXPECT_EQ(helper.graphNumberOfMarkedGains(), 10u);
    EXPECT_EQ(helper.graphIndexOfDbText(), 3u);
    EXPECT_EQ(helper.graphNumberOfMarkedFrequencies(), 11u);
    EXPECT_EQ(helper.graphIndexOfHzText(), 1u);

    helper.setGraphLineColor(Qt::red);
    helper.setGraphLineColor(Qt::red);
    // The second call sets the colour already in use and asks for nothing.
    EXPECT_EQ(redraws.count, 1);
    // An invalid colour stands for the default. Going back to it is a change and counts as a
    // redraw.
    helper.setGraphLineColor(QColor());
    EXPECT_EQ(helper.graphLineColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.5f));
    // The text colour's nil default is fainter than its first one.
    helper.setGraphTextColor(QColor());
    EXPECT_EQ(helper.graphTextColor(), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.5f));
    // One request for red, one for the line colour's default and one for the text colour's.
    EXPECT_EQ(redraws.count, 3);

    static const double mine[] = {6, 0, -6};
    helper.setGraphMarkedGains(mine, 3, 1);
    // This compares addresses. The helper keeps the pointer it was given and does not copy the
    // values, so the array has to outlive its use there, hence the static.
    EXPECT_EQ(helper.graphMarkedGains(), mine);
    EXPECT_EQ(helper.graphIndexOfDbText(), 1u);
    // A count of 0 brings back the built-in table together with its own unit index, and the index
    // 2 passed along is ignored.
    helper.setGraphMarkedGains(mine, 0, 2);
    EXPECT_EQ(helper.graphNumberOfMarkedGains(), 10u);
    EXPECT_EQ(helper.graphIndexOfDbText(), 3u);
    EXPECT_EQ(redraws.count, 5);

    // Size and insets: an equal value does nothing; the flag decides the redraw.
    helper.setGraphSize({100, 50}, false);
    // The same size once more, now with the redraw flag at its default. Since the value is equal,
    // nothing is requested, and the silent change before is not made up for.
    helper.setGraphSize({100, 50});
    EXPECT_EQ(redraws.count, 5);
    helper.setGraphEdgeInsets(QMarginsF(60, 10, 60, 10));
    EXPECT_EQ(redraws.count, 6);
    // The width is 100 - 60 - 60, which stops at 0, and the height is 50 - 10 - 10 = 30.
    EXPECT_EQ(helper.graphSizeMinusInsets(), QSizeF(0, 30)); // never negative
}

TEST(EqualizerGraphHelper, LabelsOnlyForTheMarksInsideTheRanges)
{
    const struct {
        CVLRange hz, db;
        QStringList top, left;
    } cases[] = {
        {{20, 22040},
         {-96, 24},
         {"20", "27.5Hz", "55", "110", "220", "440", "880", "1760", "3520", "7040", "14080"},
         {"24", "12", "3", "-3", "-12", "-24", "-48", "-96", "0dB"}},
        {{30, 10000},
         {-24, 24},
         {"55", "110", "220", "440", "880", "1760", "3520", "7040"},
         {"24", "12", "3", "-3", "-12", "-24", "0dB"}},
    };
    // In the second row 20, 27.5 and 14080 lie outside 30 to 10000 Hz. The unit belongs to the
    // mark 27.5 and vanishes with it instead of passing to the next label. In both rows the 0 dB
    // label comes last, whatever its place in the table.
    for (const auto &c : cases) {
        Graph g(c.hz, c.db, {900, 500}, QMarginsF(20, 16, 20, 4));
        TextRecorder recorder;
        {
            // The inner scope ends the painter before the texts are read.
            QPainter painter(&recorder);
            g.helper.drawRect(painter, QRectF(0, 0, 900, 500));
        }
        QStringList top, left;
        for (const auto &t : recorder.texts) {
            // Gain labels start at the left edge. The first frequency label cannot start before
            // the left inset of 20 plus 2, so 2.5 separates the two kinds.
            if (t.at.x() > 2.5) {
                top << t.text;
                // Each frequency label starts 2 points right of its line.
                const double hz = QString(t.text).remove(QStringLiteral("Hz")).toDouble();
                EXPECT_NEAR(t.at.x(), g.helper.pointForFrequency(hz) + 2, 0.02) << t.text.toStdString();
            } else {
                left << t.text;
            }
        }
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(left, c.left);
    }

    // Labels of marks of one's own: the unit goes to the chosen index; 0 dB
    // carries it only when that mark is 0.
    Graph g({20, 22040}, {-96, 24}, {900, 500}, {});
    // Static because the helper keeps the pointers to these tables.
    static const double gains[] = {6, -6};
    static const double freqs[] = {100, 1000};
    g.helper.setGraphMarkedGains(gains, 2, 1);
    g.helper.setGraphMarkedFrequencies(freqs, 2, 0);
    TextRecorder recorder;
    {
        QPainter painter(&recorder);
        g.helper.drawRect(painter, QRectF(0, 0, 900, 500));
    }
    QStringList all;
    for (const auto &t : recorder.texts)
        all << t.text;
    // Index 0 puts the unit on 100 and index 1 puts it on -6. The zero line is labelled although 0
    // is not among the marks, but without a unit.
    EXPECT_EQ(all, QStringList({"100Hz", "1000", "6", "-6dB", "0"}));
}

// The bins the curve is drawn through, read back as x positions.
QList<double> curveXs(CVLEqualizerGraphHelper &helper, const std::vector<AudioUnitFrequencyResponseBin> &bins)
{
    QList<double> xs;
    // Bounded by the number of points and not by the size of the list, which has one more bin as
    // its end mark.
    for (size_t i = 0; i < helper.numberOfFrequencies(); ++i)
        xs << helper.pointForFrequency(bins[i].mFrequency);
    return xs;
}

// There is one point for every 4 units of inner width, rounded down and capped at 1023. Width 400
// gives 100 points spaced 4 apart, so the last is at 400 - 4 = 396. Width 4096 would give 1024 and
// is held at 1023, which with the end mark fills 1024 bins.
TEST(EqualizerGraphHelper, CurvePointsFollowTheInnerWidth)
{
    const struct {
        double innerWidth;
        size_t points;
        double lastX; // relative to the left inset
    } cases[] = {
        {400, 100, 396}, {3.9, 0, 0}, {4, 1, 0}, {4096, 1023, 4096 - 4096.0 / 1023}, {6000, 1023, 6000 - 6000.0 / 1023},
    };
    for (const auto &c : cases) {
        // The insets of 10 and 20 use up the added 30, so the inner width is exactly the one in
        // the table.
        Graph g({20, 22040}, {-96, 24}, {c.innerWidth + 30, 200}, QMarginsF(10, 0, 20, 0));
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // The bins are worked out while drawing, so this call has to come before they are read.
        // The point count follows the graph size, not the much smaller image or rectangle.
        g.helper.drawRect(painter, QRectF(0, 0, 32, 32));
        EXPECT_EQ(g.helper.numberOfFrequencies(), c.points) << c.innerWidth;
        const auto &bins = g.helper.responseBins();
        if (c.points == 0)
            continue;
        ASSERT_EQ(bins.size(), c.points + 1);
        EXPECT_LT(bins[c.points].mFrequency, 0) << "the list ends with a negative frequency";
        const QList<double> xs = curveXs(g.helper, bins);
        EXPECT_NEAR(xs.first(), 10, 1e-6);
        // Mapping the bin frequencies back to positions shows that the points are evenly spaced on
        // the axis, not in hertz.
        EXPECT_NEAR(xs.last(), 10 + c.lastX, 1e-6) << c.innerWidth;
    }
}

// Where the curve row alternates between drawn and empty pixels: a dashed line.
int dashBreaks(const QImage &image, int row, int from, int to)
{
    int breaks = 0;
    // A pixel counts as drawn when it is more than about half opaque, so the faint edges of a
    // smoothed line are not taken for dashes.
    bool was = qAlpha(image.pixel(from, row)) > 128;
    for (int x = from + 1; x < to; ++x) {
        const bool is = qAlpha(image.pixel(x, row)) > 128;
        // Adds one at each change, so a dash that begins and ends inside the span counts twice and
        // an unbroken line gives 0.
        breaks += is != was;
        was = is;
    }
    return breaks;
}

TEST(EqualizerGraphHelper, TheCurveIsDashedWhileBypassedExceptInPictures)
{
    for (bool bypassed : {false, true})
        for (bool controls : {false, true}) {
            // No bands: the response is 0 dB, drawn on the row of the 0 dB line.
            Graph g({20, 22040}, {-96, 24}, {400, 300}, {});
            // An equalizer without bands has to be bound all the same, because the bypass flag is
            // stored in it and comes back to the controller from there.
            g.controller->setEqualizerData(g.fixture.equalizer({}));
            eqtest::settle();
            g.controller->setEqualizerBypassed(bypassed);
            eqtest::settle();
            ASSERT_EQ(g.controller->equalizerBypassed(), bypassed);
            // Lines and labels are made transparent, since the 0 dB line shares its row with the
            // curve and would fill the gaps between the dashes.
            g.helper.setGraphLineColor(Qt::transparent);
            g.helper.setGraphUnityGainLineColor(Qt::transparent);
            g.helper.setGraphTextColor(Qt::transparent);
            QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            g.helper.drawEqualizerGraphRect(painter, QRectF(0, 0, 400, 300), true, controls);
            painter.end();
            // A third of the height for this gain range: 300 / 3 = 100.
            const int row = int(g.helper.pointForGain(0));
            // The span keeps clear of both ends of the curve, whose last point is at 396.
            const int breaks = dashBreaks(image, row, 10, 380);
            if (bypassed && !controls)
                EXPECT_GT(breaks, 20) << "dashed";
            else
                EXPECT_EQ(breaks, 0) << "solid, bypassed " << bypassed << " controls " << controls;
        }
}

TEST(EqualizerGraphHelper, PicturesShowAHandlePerBandAtItsFrequencyAndGain)
{
    Fixture fixture;
    const auto controller = fixture.controller();
    // The two bands are far apart in both frequency and gain, so that their handles do not overlap
    // and the changed pixels can be assigned to one band.
    controller->setEqualizerData(fixture.equalizer({{0, 200, 9}, {0, 4000, -12}}));
    ASSERT_EQ(controller->equalizerFilters().size(), 2);
    const QList<QColor> colors = CVLEqualizerGraphHelper::presetGradientColors();
    const QImage picture = CVLEqualizerGraphHelper::graphImageWithSize({320, 240}, controller.get(), colors);
    ASSERT_EQ(picture.size(), QSize(320, 240));

    // The same graph without handles.
    CVLEqualizerGraphHelper plain;
    // Size, colours and curve width have to equal those of the picture, otherwise pixels away from
    // the handles would differ as well.
    plain.setGraphSize({320, 240});
    plain.setDataSource(controller.get());
    plain.setGradientColors(colors);
    plain.setGraphFrequencyResponseWidth(6);
    QImage bare(320, 240, QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::transparent);
    QPainter painter(&bare);
    plain.drawEqualizerGraphRect(painter, QRectF(0, 0, 320, 240), false, false);
    painter.end();

    QList<QPointF> centres;
    // The expected centres come from the plain helper, whose mapping is the same because it has
    // the same size and data source.
    for (const auto &band : controller->equalizerFilters())
        centres << QPointF(plain.pointForFrequency(band->frequency()), plain.pointForGain(band->gain()));
    QList<int> changedNear(centres.size(), 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (picture.pixel(x, y) == bare.pixel(x, y))
                continue;
            bool near = false;
            // A pixel is near when its middle, hence the 0.5, lies within 13 units of a centre in
            // both directions, that is in a square and not a circle.
            for (qsizetype i = 0; i < centres.size(); ++i)
                if (std::abs(x + 0.5 - centres[i].x()) <= 13 && std::abs(y + 0.5 - centres[i].y()) <= 13) {
                    near = true;
                    ++changedNear[i];
                }
            EXPECT_TRUE(near) << "a pixel away from every handle changed at " << x << ", " << y;
        }
    for (int n : changedNear)
        EXPECT_GT(n, 100);
}

TEST(EqualizerGraphHelper, DegenerateGraphsPaintNothingNonFinite)
{
    Fixture fixture;
    const auto controller = fixture.controller();
    // Two bands sit in opposite corners of the ranges, the lowest frequency with the highest gain
    // and the reverse.
    controller->setEqualizerData(fixture.equalizer({{0, 20, 24}, {0, 22040, -96}, {11, 440, 0}}));
    // No area at all, a width far beyond the cap on curve points, and a width below the 4 units
    // that one point needs.
    for (QSizeF size : {QSizeF(0, 0), QSizeF(10000, 300), QSizeF(3, 3)}) {
        CVLEqualizerGraphHelper helper;
        helper.setGraphSize(size);
        helper.setDataSource(controller.get());
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        helper.drawEqualizerGraphRect(painter, QRectF(0, 0, 64, 64), true, false);
        // Both flags are swapped for a second pass, so the same helper is also drawn again with
        // the results of the first pass in place.
        helper.drawEqualizerGraphRect(painter, QRectF(0, 0, 64, 64), false, true);
        painter.end();
        for (const auto &bin : helper.responseBins())
            EXPECT_FALSE(std::isnan(bin.mFrequency));
        EXPECT_LE(helper.numberOfFrequencies(), CVLEqualizerGraphHelper::kMaximumCurvePoints);
    }
}

} // namespace graphhelpertest
} // namespace
