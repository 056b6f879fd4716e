// What the waveform view draws, read back by pixels at ratio 1 and 2: the
// heights of the lines, the tick of quiet columns, the loop's colouring and
// the strip a moved loop edge redraws.
#include "MacScrollableWaveformView.h"

#include "GuiSupport.h"
#include "NSColor_AppColors.h"
#include "WaveFormScrollViewHelper.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {
namespace macscrollablewaveformviewtest {

const QColor kOutside(0, 0, 255);
const QColor kInside(255, 0, 0);

class StubSources : public CVLScrollableWaveFormDataSource, public CVLScrollableWaveFormDynamicDataSource {
public:
    std::vector<quint16> values;
    bool hasData = true;
    quint64 countOverride = ~quint64(0);
    double yScale = 1;
    double offset = 0;
    qint64 type = 0;
    bool loop = false;
    double loopStart = 0, loopEnd = 0;

    QByteArray dataForWaveFormDisplay(quint64 *numSamples, QWidget *) override
    {
        *numSamples = countOverride != ~quint64(0) ? countOverride : values.size();
        if (!hasData)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * 2));
    }
    double maxDataValueForYScale(QWidget *) override { return yScale; }
    double drawingOffset(QWidget *) override { return offset; }
    qint64 scrollableWaveformDrawingType() override { return type; }
    bool loopEnabled(QWidget *) override { return loop; }
    double loopStartOffset(QWidget *) override { return loopStart; }
    double loopEndOffset(QWidget *) override { return loopEnd; }
    std::optional<double> scrollOffset(QWidget *) override { return 0.0; }
};

class WaveformDrawing : public ::testing::Test {
protected:
    WaveformDrawing()
    {
        view.helper().setDataSource(&sources);
        view.helper().setDynamicDataSource(&sources);
    }
    // Draws the dirty rectangle (the whole view by default) into a fresh image.
    QImage draw(qreal ratio, QRectF dirty = {})
    {
        QImage image = pftest::canvas(view.size(), ratio);
        QPainter painter(&image);
        view.helper().drawLineWaveForm(&view, dirty.isNull() ? QRectF(view.rect()) : dirty, painter, kOutside, kInside);
        return image;
    }
    // The painted rows of a column of points: first and last.
    static std::pair<int, int> paintedRows(const QImage &image, int x)
    {
        const qreal ratio = image.devicePixelRatio();
        const int px = int(x * ratio);
        int first = -1, last = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(px, y).alpha() == 0)
                continue;
            if (first < 0)
                first = y;
            last = y;
        }
        return {first, last};
    }
    static bool painted(const QImage &image, double x, double y) { return pftest::pixelAt(image, x, y).alpha() > 0; }

    StubSources sources;
    MacScrollableWaveformView view;
};

TEST_F(WaveformDrawing, LoudestValueReachesNinetyPercentOfTheFreeHeight)
{
    // Display value i is drawn at x − 0.5, so it fills the pixel column left of x.
    sources.values = {0, 1000, 2000, 1000};
    sources.yScale = 65535.0 / 2000 * 0.9;
    for (const qint64 type : {0, 1}) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " ratio " << ratio);
            sources.type = type;
            view.resize(20, 110);
            view.refreshFromDataSource();
            const QImage image = draw(ratio);
            const auto [top, bottom] = paintedRows(image, 1); // x 2 draws value 2 into column 1
            const double height = (bottom - top + 1) / ratio;
            if (type == 0) {
                EXPECT_NEAR(height, 0.9 * (110 - 10), 1.5);
                EXPECT_NEAR((top + bottom + 1) / 2.0 / ratio, 55, 1);
            } else {
                EXPECT_NEAR(height, 0.9 * 110, 1.5);
                EXPECT_EQ(bottom + 1, int(110 * ratio)); // bars stand on the bottom edge
            }
            // Half of it for half the value.
            const auto [top1, bottom1] = paintedRows(image, 0);
            EXPECT_NEAR((bottom1 - top1 + 1) / ratio, height / 2, 1.5);
        }
    }
}

TEST_F(WaveformDrawing, QuietColumnsDrawATickAtTheMiddle)
{
    sources.values = std::vector<quint16>(10, 0);
    view.resize(10, 40);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = draw(ratio);
        const auto [top, bottom] = paintedRows(image, 4);
        EXPECT_EQ(top / ratio, 20);
        EXPECT_LE(bottom - top + 1, int(ratio));
        EXPECT_FALSE(painted(image, 4.5, 10));
    }
}

TEST_F(WaveformDrawing, NothingAtAllWithoutDisplayValues)
{
    view.resize(20, 40);
    const struct {
        const char *name;
        bool hasData;
        quint64 count;
    } cases[] = {{"count 0", true, 0}, {"no copy", false, 5}};
    sources.values = {10, 10, 10, 10, 10};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sources.hasData = c.hasData;
        sources.countOverride = c.count;
        view.refreshFromDataSource();
        const QImage image = draw(2);
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(paintedRows(image, x).first, -1) << "x " << x;
    }
}

TEST_F(WaveformDrawing, LoopColoursFollowTheOffsetsWithTheBoundaryColumnInThePreviousColour)
{
    // Column x holds index x (no drawing offset), drawn into pixel column x − 1.
    sources.values = std::vector<quint16>(260, 65535);
    sources.loop = true;
    sources.loopStart = 100.0;
    sources.loopEnd = 200.4;
    view.resize(260, 20);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = draw(ratio);
        const auto colourOfIndex = [&](int i) { return pftest::pixelAt(image, i - 1 + 0.5, 10); };
        EXPECT_TRUE(pftest::colorsClose(colourOfIndex(98), kOutside));
        // 99 is inside, yet closes the outside run.
        EXPECT_TRUE(pftest::colorsClose(colourOfIndex(99), kOutside));
        EXPECT_TRUE(pftest::colorsClose(colourOfIndex(100), kInside));
        EXPECT_TRUE(pftest::colorsClose(colourOfIndex(198), kInside));
        // 199 is outside and closes the inside run.
        EXPECT_TRUE(pftest::colorsClose(colourOfIndex(199), kInside));
        EXPECT_TRUE(pftest::colorsClose(colourOfIndex(200), kOutside));
    }
    sources.loop = false;
    const QImage off = draw(1);
    for (int i : {99, 150, 199})
        EXPECT_TRUE(pftest::colorsClose(pftest::pixelAt(off, i - 1 + 0.5, 10), kOutside)) << i;
}

TEST_F(WaveformDrawing, AMovedLoopEdgeRedrawsOnlyItsStrip)
{
    sources.values = std::vector<quint16>(300, 100);
    sources.offset = 30;
    sources.loop = true;
    sources.loopStart = 120;
    sources.loopEnd = 250;
    view.resize(400, 80);
    (void)draw(1); // the helper learns the offsets and the drawing offset
    // The helper learns the loop offsets: the next refresh is the check.
    (void)view.helper().rectForRefreshLoopOffsets(&view);

    sources.loopStart = 100;
    EXPECT_EQ(view.helper().rectForRefreshLoopOffsets(&view), QRectF(98 + 30, 0, 22, 80));
    sources.loopEnd = 260;
    EXPECT_EQ(view.helper().rectForRefreshLoopOffsets(&view), QRectF(248 + 30, 0, 12, 80));
    // Nothing moved: everything.
    EXPECT_EQ(view.helper().rectForRefreshLoopOffsets(&view), QRectF(30, 0, 400, 80));
    sources.loop = false;
    sources.loopStart = 10;
    EXPECT_TRUE(view.helper().rectForRefreshLoopOffsets(&view).isNull());
}

TEST_F(WaveformDrawing, DirtyRectanglesDrawOnlyTheirColumnsAndSkipIndicesBeforeTheData)
{
    sources.values = std::vector<quint16>(50, 65535);
    sources.offset = 20;
    view.resize(100, 30);
    view.refreshFromDataSource();
    // From x 0: indices are negative until x 20.
    QImage image = draw(2, QRectF(0, 0, 40, 30));
    EXPECT_FALSE(painted(image, 10.5, 15));
    EXPECT_FALSE(painted(image, 18.5, 15));
    EXPECT_TRUE(painted(image, 19.5, 15)); // index 0 at x 20
    EXPECT_TRUE(painted(image, 38.5, 15));
    EXPECT_FALSE(painted(image, 45.5, 15)); // beyond the dirty rectangle (and its one extra column)
    // Past the data: index 50 onwards draws nothing.
    image = draw(1);
    EXPECT_TRUE(painted(image, 68.5, 15));
    EXPECT_FALSE(painted(image, 70.5, 15));
}

TEST_F(WaveformDrawing, BadCopiesAndRectanglesStayInsideTheView)
{
    // A count beyond the bytes, a non-finite dirty rectangle, an odd scale.
    sources.values = {65535, 65535, 65535};
    sources.countOverride = 1000;
    sources.yScale = 1e9;
    view.resize(30, 20);
    view.refreshFromDataSource();
    QImage image = draw(1);
    EXPECT_TRUE(painted(image, 1.5, 10));
    EXPECT_FALSE(painted(image, 5.5, 10));
    image = draw(1, QRectF(std::numeric_limits<double>::quiet_NaN(), 0, 10, 10));
    EXPECT_FALSE(painted(image, 1.5, 10));
}

TEST_F(WaveformDrawing, TheViewRefitsItsModelBeforeDrawing)
{
    class Delegate : public CVLWaveFormScrollViewHelperDelegateProtocol {
    public:
        double width = 100;
        void refreshDataSourceForAllViews(bool) override {}
        void refreshDisplayForAllViews(bool) override {}
        void refreshLoopOffsetsForAllViews(bool) override {}
        void refreshAudioMarks() override {}
        void refreshForDurationUpdate() override {}
        void refreshForWaveFormDataUpdate() override {}
        void updateFitDataToBounds(bool) override {}
        void updateForSecondsPerPointChange(double) override {}
        void updateForDrawingOffsetChange() override {}
        void updateCenterOffset(double, bool) override {}
        double drawingWidth() override { return width; }
    } delegate;
    auto model = std::make_shared<WaveFormScrollViewHelper>();
    model->setDelegate(&delegate);
    model->setFitDataToBounds(true);
    model->setDuration(10);
    view.setWaveFormScrollViewHelper(model);
    EXPECT_DOUBLE_EQ(model->secondsPerPoint(), 0.1);
    delegate.width = 200;
    view.resize(200, 20);
    (void)pftest::render(&view); // drawn for the refit the drawing makes
    EXPECT_DOUBLE_EQ(model->secondsPerPoint(), 0.05);
}

TEST_F(WaveformDrawing, DefaultColoursComeFromThePalette)
{
    EXPECT_EQ(view.waveFormStrokeColor(), NSColor_AppColors::waveFormStrokeColor());
    EXPECT_EQ(view.loopStrokeColor(), NSColor_AppColors::loopStrokeColor());
    view.setLoopStrokeColor(kInside);
    EXPECT_EQ(view.loopStrokeColor(), kInside);
}

} // namespace macscrollablewaveformviewtest
} // namespace
