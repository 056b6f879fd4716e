// The waveform's geometry model: display values from peaks, the scale and
// its fitting, offsets of the loop edges and of the centre time, and whom it
// tells about each change.
#include "WaveFormScrollViewHelper.h"

#include "Log.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {
namespace waveformscrollviewhelpertest {

class RecordingDelegate : public CVLWaveFormScrollViewHelperDelegateProtocol {
public:
    // One word is appended for each call in the order received, so a test can compare the whole
    // sequence of notifications, not merely whether one came.
    QStringList calls;
    // The width drawingWidth() answers. Tests change it to play a resize; the helper hears nothing
    // of that until it next asks for the width.
    double width = 650;
    // Stays at -1 until the first updateCenterOffset call.
    double lastCenterOffset = -1;

    void refreshDataSourceForAllViews(bool) override { calls << "dataSource"; }
    void refreshDisplayForAllViews(bool) override { calls << "display"; }
    void refreshLoopOffsetsForAllViews(bool) override { calls << "loopOffsets"; }
    void refreshAudioMarks() override { calls << "marks"; }
    void refreshForDurationUpdate() override { calls << "duration"; }
    void refreshForWaveFormDataUpdate() override { calls << "waveFormData"; }
    void updateFitDataToBounds(bool) override { calls << "fit"; }
    void updateForSecondsPerPointChange(double) override { calls << "scale"; }
    void updateForDrawingOffsetChange() override { calls << "drawingOffset"; }
    void updateCenterOffset(double offset, bool) override
    {
        calls << "center";
        lastCenterOffset = offset;
    }
    double drawingWidth() override { return width; }
};

// The bytes are copied out of the vector, since this QByteArray constructor makes a deep copy, so
// a temporary list may be passed. Each peak takes two bytes in the machine's own byte order.
QByteArray peaks(const std::vector<quint16> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * 2));
}

// Turns the published bytes back into numbers. The count comes from the helper's out parameter,
// not from the byte length, so a wrong count would show up in the tests that compare values.
std::vector<quint16> displayValues(const WaveFormScrollViewHelper &helper)
{
    quint64 count = 0;
    const QByteArray data = helper.dataForWaveFormDisplay(&count);
    std::vector<quint16> values(count);
    // With no display data both pointers may be null, and memcpy must not be given null pointers
    // even for zero bytes.
    if (count)
        std::memcpy(values.data(), data.constData(), count * 2);
    return values;
}

// Stands behind an array that claims more bytes than it has.
const char kHugeBacking[8] = {};

class WaveFormGeometry : public ::testing::Test {
protected:
    WaveFormGeometry()
    {
        helper = std::make_shared<WaveFormScrollViewHelper>();
        helper->setDelegate(&delegate);
    }
    // Declared before the helper on purpose: members are destroyed in reverse order, so the
    // delegate, which the helper is given as a plain pointer, is still there while the helper
    // goes.
    RecordingDelegate delegate;
    std::shared_ptr<WaveFormScrollViewHelper> helper;
};

// Separates three outcomes: data refused (null array, y scale untouched), data accepted but
// holding no whole peak (empty array, not null), and real values. The y scale is 65535 / largest ×
// 0.9. A largest of 0 counts as 1, which gives 58981.5 instead of a division by zero.
TEST_F(WaveFormGeometry, DisplayDataFromPeaksOfEveryShape)
{
    const struct {
        const char *name;
        QByteArray data;
        double scale;
        bool present; // a (possibly empty) array is published
        quint64 count;
        double yScale; // 0: unchanged from the initial 0
    } cases[] = {
        {"no bytes", QByteArray(""), 0.009, false, 0, 0},
        {"scale below the finest", peaks({1, 2, 3}), 0.00009, false, 0, 0},
        {"one odd byte", QByteArray("\x01", 1), 0.009, true, 0, 58981.5},
        {"all zero", peaks(std::vector<quint16>(10, 0)), 0.009, true, 10, 58981.5},
        {"a full-scale peak", peaks({3, 65535, 7}), 0.009, true, 3, 0.9},
        {"all full scale", peaks(std::vector<quint16>(5, 0xFFFF)), 0.009, true, 5, 0.9},
        // Refused by its length alone: the bytes are never read.
        {"beyond 0x7FFFFFFF bytes", QByteArray::fromRawData(kHugeBacking, qsizetype(0x80000000)), 0.009, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto h = std::make_shared<WaveFormScrollViewHelper>();
        // The scale goes in before the peaks, so the display values are worked out at the row's
        // scale and leave no trace of an earlier one.
        h->setSecondsPerPoint(c.scale);
        h->setWaveFormData(c.data);
        // A number no row expects, so a call that left the count unwritten would fail in the rows
        // with no data too.
        quint64 count = 99;
        const QByteArray values = h->dataForWaveFormDisplay(&count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(h->numSamplesForDisplay(), c.count);
        // isNull and not isEmpty: one odd byte holds no complete peak, yet it publishes an empty
        // array that differs from having none.
        EXPECT_EQ(!values.isNull(), c.present);
        EXPECT_DOUBLE_EQ(h->yScaleValue(), c.yScale);
    }
}

TEST_F(WaveFormGeometry, AllZeroPeaksGiveZeroValues)
{
    helper->setWaveFormData(peaks(std::vector<quint16>(50, 0)));
    for (quint16 v : displayValues(*helper))
        EXPECT_EQ(v, 0);
}

// 1000 peaks over 998 values give a step of about 1.002 peaks. Value i starts at peak floor(i ×
// 1.002) and takes in the next one as well, because offset 1 is still below the step. Value 996
// starts at 997.996 and so reads peaks 997 and 998.
TEST_F(WaveFormGeometry, EachDisplayValueIsTheLoudestPeakItCovers)
{
    std::vector<quint16> p(1000);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = quint16(i + 1); // distinct and rising: a value names the last peak it read
    p[997] = 60000;            // a loud one between quiet neighbours
    // The helper still has its initial scale here. The expected 998 values follow from 0.009 s a
    // point, which is 396.9 frames against 396 frames a peak.
    helper->setWaveFormData(peaks(p));
    const auto values = displayValues(*helper);
    ASSERT_EQ(values.size(), 998u); // ceil(396000 / 396.9)
    EXPECT_EQ(values[996], std::max(p[997], p[998]));
    EXPECT_EQ(values[997], std::max(p[998], p[999]));
    EXPECT_EQ(values[0], std::max(p[0], p[1]));
    // Neighbours share a peak, so the loud one shows in both.
    EXPECT_EQ(values[996], 60000);
    EXPECT_EQ(values[995], std::max(p[996], p[997]));
    // The quotient is formed in float and then widened, as the expected value must carry the same
    // rounding: 65535 / 60000 × 0.9 is about 0.983.
    EXPECT_DOUBLE_EQ(helper->yScaleValue(), double(65535.0f / 60000.0f) * 0.9);
}

// 1000 peaks become ceil(396000 / 39690) = 10 values, so the step is exactly 100. Value 1 covers
// peaks 100 to 199 and finds the 900 at 150; value 9 covers 900 to 999 and finds the 700 in the
// last peak; value 5 sees nothing but ones.
TEST_F(WaveFormGeometry, CoarseScaleTakesTheMaximumOfEachRun)
{
    // 0.9 s a point: about 100 peaks per display value.
    std::vector<quint16> p(1000, 1);
    p[150] = 900;
    p[999] = 700;
    helper->setSecondsPerPoint(0.9);
    helper->setWaveFormData(peaks(p));
    const auto values = displayValues(*helper);
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values[1], 900);
    EXPECT_EQ(values[9], 700);
    EXPECT_EQ(values[5], 1);
}

TEST_F(WaveFormGeometry, DecimationAgreesWithTheStepByStepRule)
{
    // The run shortcut must read exactly the peaks the per-step rule reads,
    // at scales that round both ways.
    std::vector<quint16> p(66818);
    // Multiplying and keeping 16 middle bits scatters the values, so reading one peak too many or
    // too few is likely to change a maximum. A rising series would hide a wrong start.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = quint16((i * 2654435761u) >> 16);
    // The counts give steps of about 41.8, 67, 1.002, 9545 and 0.54 peaks. In the last case there
    // are more values than peaks, so neighbouring values repeat a peak.
    for (const quint32 count : {1600u, 998u, 66657u, 7u, 123457u}) {
        SCOPED_TRACE(count);
        std::vector<quint16> fast(count);
        quint16 largest = 0;
        waveFormDisplayValues(p.data(), p.size(), fast.data(), count, largest);
        // The step is rounded to float before it is widened. Computing it in double would move
        // some run boundaries by one peak, and the comparison below is exact.
        const double h = double(float(p.size()) / float(count));
        quint16 expectedLargest = 0;
        for (quint32 i = 0; i < count; ++i) {
            quint16 v = 0;
            for (double u = 0; u == 0 || u < h; u += 1) {
                // The position is rounded to float again before the floor. At tens of thousands of
                // peaks this can lift a position just under a whole number onto it, so the order
                // of these conversions is part of the rule.
                const quint64 k = quint64(std::floor(float(i * h + u)));
                // A run near the end may reach past the last peak; such positions add nothing to
                // the maximum.
                if (k < p.size())
                    v = std::max(v, p[k]);
            }
            ASSERT_EQ(fast[i], v) << "value " << i;
            expectedLargest = std::max(expectedLargest, v);
        }
        EXPECT_EQ(largest, expectedLargest);
    }
}

TEST_F(WaveFormGeometry, LoudestPeakIsFoundWhereverItLiesInARun)
{
    // Runs of several lengths around whole groups of eight, the loud peak at
    // every place, among neighbours that would win if the top bit were read
    // as a sign.
    for (const quint32 run : {1u, 7u, 8u, 9u, 17u, 42u}) {
        // 0x8000 against 0x7FFF is the hard pair: read as signed numbers they are -32768 and
        // 32767, and the quiet one would win. A loud 1 among zeros checks the smallest possible
        // difference.
        for (const quint16 loud : {quint16(0xFFFF), quint16(0x8000), quint16(1)}) {
            const quint16 quiet = loud == 1 ? 0 : 0x7FFF;
            for (quint32 at = 0; at < run; ++at) {
                SCOPED_TRACE(testing::Message() << "run " << run << ", loud " << loud << " at " << at);
                // Three runs with the loud peak in the middle one. The outer two must come out
                // quiet, so a run that reads one peak too far at either end is caught when the
                // loud peak lies at its border.
                std::vector<quint16> p(size_t(run) * 3, quiet);
                p[size_t(run) + at] = loud;
                std::vector<quint16> values(3);
                quint16 largest = 0;
                waveFormDisplayValues(p.data(), p.size(), values.data(), 3, largest);
                EXPECT_EQ(values, (std::vector<quint16>{quiet, loud, quiet}));
                EXPECT_EQ(largest, loud);
            }
        }
    }
}

TEST_F(WaveFormGeometry, NonFiniteScaleIsStoredAsZeroAndEmptiesEverything)
{
    helper->setWaveFormData(peaks({1, 2, 3, 4}));
    helper->setLoopStartTime(1);
    helper->setLoopEndTime(2);
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // A good scale comes first, so the bad one really has something to replace. Without this
        // the second round would start from the 0 left by the first.
        helper->setSecondsPerPoint(0.5);
        helper->setSecondsPerPoint(bad);
        EXPECT_EQ(helper->secondsPerPoint(), 0);
        EXPECT_EQ(helper->numSamplesForDisplay(), 0u);
        EXPECT_EQ(helper->loopStartOffset(), 0);
        // With no usable scale the loop end falls back to the right edge, though an end time of 2
        // s is set.
        EXPECT_EQ(helper->loopEndOffset(), helper->maxOffset());
        EXPECT_EQ(helper->centerOffsetForTime(10), 0);
    }
}

// An end time of -1 means the loop is open. Its offset then comes from the drawing width less both
// margins and not from a time, which is why changing the scale leaves it at 600. A real end of 30
// s at 0.5 s a point lies at 60.
TEST_F(WaveFormGeometry, OpenLoopEndLiesAtTheRightEdge)
{
    helper->setFitDataDrawingOffset(25);
    helper->setLoopEndTime(-1);
    EXPECT_EQ(helper->loopEndOffset(), 600); // 650 − 2 × 25
    helper->setSecondsPerPoint(0.5);
    EXPECT_EQ(helper->loopEndOffset(), 600);
    helper->setLoopEndTime(30);
    EXPECT_EQ(helper->loopEndOffset(), 60);
    helper->setLoopStartTime(5);
    EXPECT_EQ(helper->loopStartOffset(), 10);
}

TEST_F(WaveFormGeometry, UnchangedValuesNotifyNobodyButTheCentreAlwaysDoes)
{
    const QByteArray data = peaks({1, 2});
    helper->setWaveFormData(data);
    helper->setDuration(3);
    helper->setLoopStartTime(1);
    helper->setLoopEndTime(2);
    helper->setLoopEnabled(true);
    // The same list is passed twice, holding the same mark object, so the second call brings no
    // new content.
    const WaveFormScrollViewHelper::MarkList marks{std::make_shared<pf::Object>()};
    helper->setAudioMarkTimeArray(marks);
    // The set-up calls above notified the delegate themselves; what is recorded from here on
    // belongs to the repeats.
    delegate.calls.clear();

    helper->setWaveFormData(data);
    helper->setSecondsPerPoint(helper->secondsPerPoint());
    helper->setDuration(3);
    helper->setLoopStartTime(1);
    helper->setLoopEndTime(2);
    helper->setLoopEnabled(true);
    helper->setAudioMarkTimeArray(marks);
    EXPECT_TRUE(delegate.calls.isEmpty()) << delegate.calls.join(",").toStdString();

    // The same centre time twice gives two notifications. A view that was scrolled away can thus
    // be brought back by setting the time it already has.
    helper->setCenterTime(4);
    helper->setCenterTime(4);
    EXPECT_EQ(delegate.calls, QStringList({"center", "center"}));
}

// The lists are compared in order. New peaks report waveFormData before dataSource, and a new
// duration moves the centre before it reports itself.
TEST_F(WaveFormGeometry, EachChangeReachesTheDelegateItConcerns)
{
    const struct {
        const char *name;
        std::function<void(WaveFormScrollViewHelper &)> change;
        QStringList calls;
    } cases[] = {
        {"peaks", [](auto &h) { h.setWaveFormData(peaks({5})); }, {"waveFormData", "dataSource"}},
        {"scale", [](auto &h) { h.setSecondsPerPoint(0.02); }, {"scale"}},
        {"duration", [](auto &h) { h.setDuration(9); }, {"center", "duration"}},
        {"fit", [](auto &h) { h.setFitDataToBounds(false); }, {"fit"}},
        {"drawing offset", [](auto &h) { h.setFitDataDrawingOffset(0); }, {"drawingOffset", "dataSource"}},
        {"loop start", [](auto &h) { h.setLoopStartTime(1); }, {"loopOffsets"}},
        {"loop end", [](auto &h) { h.setLoopEndTime(1); }, {"loopOffsets"}},
        {"loop on", [](auto &h) { h.setLoopEnabled(true); }, {"display"}},
        {"marks", [](auto &h) { h.setAudioMarkTimeArray({std::make_shared<pf::Object>()}); }, {"marks"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair for each row, so no row depends on values set by another. The delegate is
        // declared first and therefore outlives the helper.
        RecordingDelegate d;
        WaveFormScrollViewHelper h;
        h.setDelegate(&d);
        c.change(h);
        EXPECT_EQ(d.calls, c.calls);
    }
}

// Null peaks replace the raw data but leave the display values as they were, and the delegate is
// told as for any other change. Code that wants an empty waveform can't rely on passing null here.
TEST_F(WaveFormGeometry, NullPeaksKeepThePreviousDisplayData)
{
    helper->setWaveFormData(peaks({10, 20, 30, 40}));
    const auto before = displayValues(*helper);
    ASSERT_FALSE(before.empty());
    delegate.calls.clear();
    helper->setWaveFormData(QByteArray());
    EXPECT_EQ(displayValues(*helper), before);
    EXPECT_TRUE(helper->waveFormData().isNull());
    EXPECT_EQ(delegate.calls, QStringList({"waveFormData", "dataSource"}));
}

// Without a time source the pull answers 0 and changes nothing, not even the stored centre time.
// With one, the time is stored, divided by the scale (12 / 0.5 = 24) and passed on to the
// delegate.
TEST_F(WaveFormGeometry, PullCenterOffset)
{
    helper->setCenterTime(7);
    delegate.calls.clear();
    EXPECT_EQ(helper->pullCenterOffset(), 0);
    EXPECT_EQ(helper->centerTime(), 7);
    EXPECT_TRUE(delegate.calls.isEmpty());

    helper->setSecondsPerPoint(0.5);
    helper->setCurrentTimeBlock([] { return 12.0; });
    EXPECT_EQ(helper->pullCenterOffset(), 24);
    EXPECT_EQ(helper->centerTime(), 12);
    EXPECT_EQ(delegate.lastCenterOffset, 24);
}

// In fit mode the scale is duration / (width − 2 × margin), here 300 / 600 = 0.5. The 33409 peaks
// then give 600 display values, one for each point between the margins.
TEST_F(WaveFormGeometry, FittingSpreadsTheSongOverTheWidth)
{
    helper->setWaveFormData(peaks(std::vector<quint16>(33409, 100))); // 300 s of peaks
    helper->setFitDataToBounds(true);
    helper->setFitDataDrawingOffset(25);
    helper->setDuration(300);
    // 650 points less two margins of 25.
    EXPECT_DOUBLE_EQ(helper->secondsPerPoint(), 0.5);
    EXPECT_EQ(helper->numSamplesForDisplay(), 600u);
    // Time 10 s: 20 points from display value 0, which sits after the margin.
    EXPECT_EQ(helper->fitDataDrawingOffset() + helper->centerOffsetForTime(10), 45);
    // The scale already suits the width, so nothing is recalculated and the answer is false.
    EXPECT_FALSE(helper->recalculateSecondsPerPointIfNecessary());

    // A new width refits at the next draw.
    delegate.width = 350;
    // Cleared so that the refit can be shown to send the one scale notification: 300 / (350 − 50)
    // = 1.0.
    delegate.calls.clear();
    EXPECT_TRUE(helper->recalculateSecondsPerPointIfNecessary());
    EXPECT_DOUBLE_EQ(helper->secondsPerPoint(), 1.0);
    EXPECT_EQ(helper->numSamplesForDisplay(), 300u);
    EXPECT_EQ(delegate.calls, QStringList({"scale"}));
    EXPECT_FALSE(helper->recalculateSecondsPerPointIfNecessary());

    // The zoomed view keeps its scale whatever the width.
    helper->setFitDataToBounds(false);
    delegate.width = 900;
    EXPECT_FALSE(helper->recalculateSecondsPerPointIfNecessary());
    EXPECT_DOUBLE_EQ(helper->secondsPerPoint(), 1.0);
}

TEST_F(WaveFormGeometry, NarrowViewsHaveNoDisplayData)
{
    helper->setWaveFormData(peaks(std::vector<quint16>(1000, 100)));
    helper->setFitDataToBounds(true);
    helper->setFitDataDrawingOffset(25);
    helper->setDuration(8);
    ASSERT_GT(helper->numSamplesForDisplay(), 0u);
    // 50 leaves no points between the margins, 40 a negative number and 0 no view at all. 51 comes
    // last and leaves a single point, which shows that the helper recovers from the empty state.
    for (double width : {50.0, 40.0, 0.0, 51.0}) {
        SCOPED_TRACE(width);
        delegate.width = width;
        (void)helper->recalculateSecondsPerPointIfNecessary(); // the refit shows in the sample count
        if (width <= 50)
            EXPECT_EQ(helper->numSamplesForDisplay(), 0u);
        else
            EXPECT_GT(helper->numSamplesForDisplay(), 0u);
        // A width of nothing is not refitted at every draw.
        EXPECT_FALSE(helper->recalculateSecondsPerPointIfNecessary());
    }
}

TEST_F(WaveFormGeometry, DurationsThatAreNotFiniteFitToNothing)
{
    helper->setWaveFormData(peaks(std::vector<quint16>(1000, 100)));
    helper->setFitDataToBounds(true);
    helper->setDuration(10);
    ASSERT_GT(helper->numSamplesForDisplay(), 0u);
    for (double duration : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(duration);
        // Setting the duration refits at once, without waiting for a draw, so the scale can be
        // checked straight away.
        helper->setDuration(duration);
        EXPECT_EQ(helper->secondsPerPoint(), 0);
        EXPECT_EQ(helper->numSamplesForDisplay(), 0u);
        EXPECT_EQ(helper->centerOffsetForTime(5), 0);
    }
    // A finite duration brings the values back: the peaks were kept while there was no scale to
    // show them at.
    helper->setDuration(10);
    EXPECT_GT(helper->numSamplesForDisplay(), 0u);
}

TEST_F(WaveFormGeometry, DisplayDataBeyondTheLimitTakeTheFailurePath)
{
    QStringList lines;
    // The sink holds a reference to the local list, so it has to be taken out before the test
    // ends.
    pf::setLogSink([&](const QString &line) { lines << line; });
    helper->setWaveFormData(peaks(std::vector<quint16>(1000, 9)));
    helper->setSecondsPerPoint(0.0001); // the finest scale: 90 values a peak, well within the limit
    EXPECT_EQ(helper->numSamplesForDisplay(), 89796u);
    // Peaks that would need more display values than an array may hold.
    const QByteArray huge(qsizetype(40) * 1024 * 1024,
                          '\0'); // 20 million peaks, 2 billion values at 0.0001 s
    // 20971520 peaks at about 90 values each make some 1.88 billion values, or 3.8 billion bytes
    // at two bytes a value. The earlier 89796 values must not survive the failure.
    helper->setWaveFormData(huge);
    // Removed before the checks, because a failing ASSERT below would leave the test at once with
    // the sink still pointing at its list.
    pf::setLogSink({});
    EXPECT_EQ(helper->numSamplesForDisplay(), 0u);
    EXPECT_TRUE(helper->optimizedAudioDataForDisplay().isNull());
    ASSERT_FALSE(lines.isEmpty());
    // The scale is logged with three decimals, so 0.0001 reads as 0.000. 41943040 is the length in
    // bytes, not the number of peaks.
    EXPECT_TRUE(lines.last().contains("seconds per point: 0.000,  data length: 41943040,  optimized data length:"))
        << lines.last().toStdString();
}

} // namespace waveformscrollviewhelpertest
} // namespace
