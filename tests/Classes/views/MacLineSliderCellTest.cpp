// The line-slider cell: its value through bindings and drags, clamping, what
// it announces and sends, how its type picks its anchor and line, and the
// mark cell's type, label and observation of its mark.
#include "MacLineSliderCell.h"
#include "MacAudioMarkLineSliderCell.h"

#include "DispatchQueue.h"
#include "GuiSupport.h"
#include "NSColor_AppColors.h"
#include "TestSupport.h"
#include "WaveformStandIns.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace maclineslidercelltest {

using waveformstandins::ControllerStandIn;
using waveformstandins::MarkStandIn;
namespace LSD = PractyxLineSliderDrawing;

// NaN never compares equal to itself, so the tests below use it to tell a plain comparison from
// one that counts two NaNs as the same value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lets the main queue run what a bound write queued.
void drainMainQueue()
{
    // The block writes to this local by reference, so the helper has to keep spinning until it has
    // run. Being queued after a bound write, it shows on an in-order queue that the write is
    // through. A timeout ends only this helper: the calling test carries on.
    bool done = false;
    pf::DispatchQueue::main()->async([&] { done = true; });
    ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
}

TEST(LineSliderCell, AnEqualValueNeitherAnnouncesNorSends)
{
    auto cell = std::make_shared<MacLineSliderCell>();
    int sent = 0;
    cell->setAction([&](MacLineSliderCell &) { ++sent; });
    // Watching starts before the first value is set, so that the change to 3 is counted too.
    const auto recorder = pftest::AnnouncementRecorder::watch(cell, {"currentValue"});
    cell->setCurrentValue(3);
    cell->setCurrentValue(3);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(recorder->count("currentValue"), 1);
    // Going from 3 to NaN is a change and raises both counts to 2. The repeat must not: a bare !=
    // would find NaN different from NaN and make it 3.
    cell->setCurrentValue(kNaN);
    cell->setCurrentValue(kNaN);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(recorder->count("currentValue"), 2);
}

TEST(LineSliderCell, MovesClampIntoTheRange)
{
    // The last two rows turn the range round, where std::clamp has no defined result. With 20 to
    // 10, asking 5 is below the minimum and gives 20, while 25 is not below 20 but is above 10 and
    // gives 10.
    const struct {
        double min, max, asked, expected;
    } cases[] = {
        {10, 20, 5, 10},  {10, 20, 25, 20},
        {10, 20, 15, 15}, {20, 10, 5, 20}, // minimum above maximum: below the minimum gives the minimum
        {20, 10, 25, 10},                  // … and above the maximum the maximum
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " asked " << c.asked);
        // A new cell for each row keeps the range and value of one case from affecting the next.
        auto cell = std::make_shared<MacLineSliderCell>();
        cell->setMinValue(c.min);
        cell->setMaxValue(c.max);
        cell->moveToValue(c.asked);
        EXPECT_EQ(cell->currentValue(), c.expected);
    }
}

TEST(LineSliderCell, ABoundCellMovesOnlyWhenTheModelReportsBack)
{
    auto model = ControllerStandIn::withDuration(100);
    // Set directly on the member before binding, so the cell can learn the 4 only by reading the
    // model when it is bound.
    model->mediaItemCurrentPosition = 4;
    auto cell = std::make_shared<MacLineSliderCell>();
    ASSERT_TRUE(cell->bind(MacLineSliderCell::Keys::currentValue, model, "mediaItemCurrentPosition"));
    ASSERT_TRUE(cell->bind(MacLineSliderCell::Keys::maxValue, model, "playbackEndTime"));
    EXPECT_EQ(cell->currentValue(), 4); // the bound value arrives at once
    EXPECT_EQ(cell->maxValue(), 100);

    // While bound, a move is a request to the model. The cell keeps 4 until the write has run and
    // the model has announced its new value.
    cell->moveToValue(12.3);
    EXPECT_EQ(cell->currentValue(), 4); // the write waits on the model's queue
    drainMainQueue();
    // 12.3 has no exact float form: through single precision it comes back as about 12.30000019,
    // so comparing with the double 12.3 would fail.
    EXPECT_EQ(model->mediaItemCurrentPosition, double(12.3f)); // written in single precision
    EXPECT_EQ(cell->currentValue(), double(12.3f));

    // The model now turns the write down. Since the cell never took 50 for itself, it still shows
    // the model's value and has nothing to roll back.
    model->refusePosition = true;
    cell->moveToValue(50);
    drainMainQueue();
    EXPECT_EQ(model->mediaItemCurrentPosition, double(12.3f));
    EXPECT_EQ(cell->currentValue(), double(12.3f));

    // The model's own changes move it; so does a nil value (to 0).
    EXPECT_OK(model->setValueForKey("playbackEndTime", 80.0));
    EXPECT_EQ(cell->maxValue(), 80);
    EXPECT_TRUE(cell->infoForBinding(MacLineSliderCell::Keys::currentValue).has_value());
    // The name "value" is not among the exposed bindings, so bind answers false and no binding
    // info exists for it.
    EXPECT_FALSE(cell->infoForBinding("value").has_value());
    EXPECT_FALSE(cell->bind("value", model, "playbackEndTime"));
    EXPECT_EQ(cell->exposedBindings(), QStringList({"currentValue", "minValue", "maxValue"}));
    cell->unbindAll();
    cell->moveToValue(7); // unbound: at once
    EXPECT_EQ(cell->currentValue(), 7);
}

TEST(LineSliderCell, TypesPickAnchorAndLine)
{
    // An anchor is the point of the handle that sits on the line, as fractions of its width and
    // height from the top left. With {1, 1} the bottom right corner is on the line and the handle
    // lies to its left; {0, 1} puts it to the right.
    const struct {
        int type;
        QPointF anchor;
    } cases[] = {
        {LSD::Playhead, {0.5, 0.4}},   {LSD::LoopStart, {1, 1}},       {LSD::LoopEnd, {0, 1}},
        {LSD::PositionMark, {0.5, 0}}, {LSD::SkipMark, {0.5, 0}},      {LSD::LoopMarkStart, {1, 0}},
        {LSD::LoopMarkEnd, {0, 0}},    {LSD::StartPosition, {1, 0.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto cell = std::make_shared<MacLineSliderCell>();
        cell->setHandleType(c.type);
        EXPECT_EQ(cell->handlePosition(), c.anchor);
        // The line alone (no handle over it), drawn where the drawing routines put it.
        const QRectF line(10, 0, 12, 30);
        // Lays the line out: the drawing is the check.
        (void)cell->setHandleRectAndLineRect(QRectF(10, 40, 12, 10), line);
        // The handle starts at y 40 and the line spans 0 to 30, so samples at y 15 meet the line
        // alone.
        QImage image = pftest::canvas(QSizeF(40, 60), 2);
        QPainter painter(&image);
        cell->drawSlider(painter);
        painter.end();
        // The expected place comes from the drawing routines themselves, so this checks that the
        // cell hands on its type and rectangle. The empty samples 3 points to either side limit
        // how thick the line may be.
        const double x = LSD::lineXForType(c.type, line);
        EXPECT_GT(pftest::pixelAt(image, x, 15).alpha(), 0) << "line at " << x;
        EXPECT_EQ(pftest::pixelAt(image, x + 3, 15).alpha(), 0);
        EXPECT_EQ(pftest::pixelAt(image, x - 3, 15).alpha(), 0);
    }
}

TEST(LineSliderCell, RectanglesThatAreNotFiniteDrawNothing)
{
    // Both infinities are tried besides NaN because a test for NaN alone would let them through.
    for (const double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        auto cell = std::make_shared<MacLineSliderCell>();
        cell->setHandleType(LSD::Playhead);
        // A rectangle that is not finite: the drawing is the check.
        (void)cell->setHandleRectAndLineRect(QRectF(bad, 0, 11, 14), QRectF(bad, 0, 11, 40));
        QImage image = pftest::canvas(QSizeF(40, 40), 1);
        QPainter painter(&image);
        cell->drawSlider(painter);
        painter.end();
        for (int x = 0; x < 40; x += 2)
            for (int y = 0; y < 40; y += 2)
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
    }
}

TEST(LineSliderCell, PlacingAnswersTheDirtyAreaOnlyOnAChange)
{
    auto cell = std::make_shared<MacLineSliderCell>();
    const QRectF handle(5, 2, 10, 8), line(5, 0, 10, 50);
    // The first placing answers the union of handle and line: the handle's y 2 to 10 lies within
    // the line's 0 to 50.
    EXPECT_EQ(cell->setHandleRectAndLineRect(handle, line), QRectF(5, 0, 10, 50));
    EXPECT_TRUE(cell->setHandleRectAndLineRect(handle, line).isNull());
    // The area covers the old place and the new one, so that the old handle is erased: x 5 to 15
    // joined with 8 to 18 gives 5 to 18, a width of 13.
    EXPECT_EQ(cell->setHandleRectAndLineRect(handle.translated(3, 0), line), QRectF(5, 0, 13, 50));
    // Not finite twice is no change either.
    // The first of the two: only the repeat must answer no change.
    (void)cell->setHandleRectAndLineRect(QRectF(kNaN, 0, 1, 1), line);
    // A plain comparison would see NaN as changed each time and ask for a redraw on every placing.
    EXPECT_TRUE(cell->setHandleRectAndLineRect(QRectF(kNaN, 0, 1, 1), line).isNull());
}

class RedrawCounter : public MacLineSliderCellProtocol {
public:
    int redraws = 0;
    void macLineSliderCellNeedsRedraw(MacLineSliderCell *) override { ++redraws; }
};

TEST(MarkHandleCell, FollowsTheMarksTypeAndLabel)
{
    // Type 1 has two ends, and the flag picks which one the cell stands for. The unlisted type 7
    // falls back to a position mark.
    const struct {
        qint64 markType;
        bool loopMarkB;
        int handleType;
    } cases[] = {
        {1, false, LSD::LoopMarkStart}, {1, true, LSD::LoopMarkEnd},
        {2, false, LSD::PositionMark},  {3, false, LSD::SkipMark},
        {7, false, LSD::PositionMark},  {0, false, -1}, // an undefined mark reports no change of type: no handle
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.markType << (c.loopMarkB ? " B" : ""));
        auto mark = MarkStandIn::make(c.markType, 5, "V");
        auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
        // The end is chosen before the mark is set, so the handle type worked out from the mark
        // already takes it into account.
        cell->setLoopMarkB(c.loopMarkB);
        cell->setAudioMark(mark);
        EXPECT_EQ(cell->representedObject(), mark);
        EXPECT_EQ(cell->handleType(), c.handleType);
    }

    auto mark = MarkStandIn::make(2, 5, "V");
    auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
    RedrawCounter counter;
    cell->setDelegate(&counter);
    cell->setAudioMark(mark);
    EXPECT_EQ(cell->handleType(), LSD::PositionMark);
    EXPECT_OK(mark->setValueForKey("audioMarkType", 1));
    EXPECT_EQ(cell->handleType(), LSD::LoopMarkStart);
    // Setting the mark and changing its type may already have asked for redraws, so only the
    // difference from here on is checked.
    const int before = counter.redraws;
    EXPECT_OK(mark->setValueForKey("audioMarkType", 1));
    EXPECT_EQ(counter.redraws, before);

    // Cleared first, so that finding it true below proves the label change raised it.
    cell->setShortLabelNeedsUpdate(false);
    EXPECT_OK(mark->setValueForKey("audioMarkShortLabel", QStringLiteral("Chorus")));
    EXPECT_EQ(cell->extraDrawingData()->handleText, "Chorus");
    EXPECT_TRUE(cell->shortLabelNeedsUpdate());
    EXPECT_EQ(counter.redraws, before + 1);

    // Nil stops both observations.
    cell->setAudioMark(nullptr);
    EXPECT_FALSE(cell->audioMark());
    EXPECT_OK(mark->setValueForKey("audioMarkType", 3));
    EXPECT_OK(mark->setValueForKey("audioMarkShortLabel", QStringLiteral("Bridge")));
    // Letting go of the mark freezes the cell instead of resetting it: type 3 would have made it a
    // skip mark, yet it keeps the last type and text it saw.
    EXPECT_EQ(cell->handleType(), LSD::LoopMarkStart);
    EXPECT_EQ(cell->extraDrawingData()->handleText, "Chorus");
}

TEST(MarkHandleCell, LabelSizeFollowsTheHandleWidth)
{
    // The two widths close in on the switch from the small to the large label: 9 is still small,
    // 9.5 is already large.
    const struct {
        double width;
        double points;
        QColor colour;
        double verticalOffset;
    } cases[] = {
        {9, 9, NSColor_AppColors::audioMarkSmallFontColor(), -2},
        {9.5, 20, NSColor_AppColors::audioMarkLargeFontColor(), -4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
        cell->setHandleSize({c.width, 24});
        cell->setAudioMark(MarkStandIn::make(2, 1, "12"));
        const auto data = cell->extraDrawingData();
        // Stops the test here when data or font is missing, as the lines below dereference both.
        ASSERT_TRUE(data && data->handleFont);
        EXPECT_EQ(data->handleFont->pointSizeF(), c.points);
        EXPECT_EQ(data->handleFontColor, c.colour);
        EXPECT_EQ(data->verticalOffset, c.verticalOffset);
        EXPECT_EQ(data->horizontalOffset, 0);
    }
}

TEST(MarkHandleCell, ASkipMarkCarriesNoText)
{
    auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
    cell->setAudioMark(MarkStandIn::make(3, 1, QString()));
    // The drawing data must exist even for a null label; only its text is empty.
    ASSERT_TRUE(cell->extraDrawingData());
    EXPECT_TRUE(cell->extraDrawingData()->handleText.isEmpty());
    EXPECT_EQ(cell->handleType(), LSD::SkipMark);
}

} // namespace maclineslidercelltest
} // namespace
