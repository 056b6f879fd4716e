// The waveform overlay: where it places handles, which one a press takes,
// what drags write, what right clicks report, how mark cells follow the mark
// list, what it asks to redraw, and the whole road of presses, drags and
// clicks through Qt's events over a drawing view, bound to a stand-in
// controller with stored marks.
#include "MacWaveformControl.h"

#include "CVLAudioMark.h"
#include "CVLTimeIntervalFormatter.h"
#include "CVLToolTip.h"
#include "DispatchQueue.h"
#include "GuiSupport.h"
#include "MacAudioMarkLineSliderCell.h"
#include "MacScrollableWaveformView.h"
#include "NotificationCenter.h"
#include "Responder.h"
#include "StoreRecordFixture.h"
#include "TestSupport.h"
#include "WaveformStandIns.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace macwaveformcontroltest {

using waveformstandins::ControllerStandIn;
using waveformstandins::MarkStandIn;
namespace LSD = PractyxLineSliderDrawing;

void drainMainQueue()
{
    bool done = false;
    pf::DispatchQueue::main()->async([&] { done = true; });
    ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
}

class RecordingControl : public MacWaveformControl {
public:
    using MacWaveformControl::MacWaveformControl;
    std::vector<QRectF> invalidated;

protected:
    void setNeedsDisplayInRect(const QRectF &rect) override
    {
        invalidated.push_back(rect);
        MacWaveformControl::setNeedsDisplayInRect(rect);
    }
};

class RecordingDelegate : public MacWaveformControlDelegate {
public:
    QStringList reports;
    std::vector<pf::ObjectRef> marks;
    std::vector<double> times;
    int dragStarts = 0, drags = 0;

    void macWaveformControlUserDidStartLeftDragWithEvent(QMouseEvent *) override { ++dragStarts; }
    void macWaveformControlUserDidLeftDragWithEvent(QMouseEvent *) override { ++drags; }
    void macWaveformControlUserDidRightClickOnLoopPositionAatLocation(QPointF) override { reports << "A"; }
    void macWaveformControlUserDidRightClickOnLoopPositionBatLocation(QPointF) override { reports << "B"; }
    void macWaveformControlUserDidRightClickOnMark(const pf::ObjectRef &mark, double time, QPointF) override
    {
        reports << "mark";
        marks.push_back(mark);
        times.push_back(time);
    }
    void macWaveformControlUserDidRightClickOnBackgroundAtLocation(QPointF, double time) override
    {
        reports << "background";
        times.push_back(time);
    }
};

// A 600 × 100 control over a song of 110 s with margins of 25: 5 points a
// second, time t at x = floor(5t + 25).
class Overlay : public ::testing::Test {
protected:
    Overlay()
    {
        controller = ControllerStandIn::withDuration(110);
        controller->loopPositionA = 10;
        controller->loopPositionB = 50;
        controller->mediaItemCurrentPosition = 20;
        control = std::make_unique<RecordingControl>(controller);
        control->resize(600, 100);
        control->setDrawingOffset({25, 0});
        control->setDelegate(&delegate);
        control->show();
    }
    ~Overlay() override
    {
        control.reset();
        CVLToolTip::closeNow();
    }

    QPoint at(double x, double y) const { return QPointF(x, y).toPoint(); }
    // As a window system delivers one: press, release, double click, release.
    void doubleClick(QPoint point)
    {
        QTest::mousePress(control.get(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(control.get(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(control.get(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(control.get(), Qt::LeftButton, {}, point);
    }
    void setMarks(const QList<pf::ObjectRef> &marks)
    {
        controller->setMarks(marks);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ControllerStandIn> controller;
    RecordingDelegate delegate;
    std::unique_ptr<RecordingControl> control;
};

TEST_F(Overlay, TimeAndXConvertBothWays)
{
    const struct {
        double contentOffset, value, x;
    } cases[] = {{0, 0, 25}, {0, 20, 125}, {0, 110, 575}, {0, 20.19, 125}, {10, 20, 115}, {10, 0, 15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.contentOffset << " value " << c.value);
        control->setContentOffset({c.contentOffset, 0});
        EXPECT_EQ(control->xForValue(c.value), c.x);
        EXPECT_NEAR(control->valueForX(control->xForValue(c.value)), c.value, 0.2);
    }
    control->setContentOffset({0, 0});
    EXPECT_DOUBLE_EQ(control->valueForX(300), 55);
    EXPECT_EQ(control->widthWithDrawingOffset(), 550);
}

TEST_F(Overlay, HandlesSitByTheirAnchorsAboveAnyHorizontalScroller)
{
    const struct {
        const char *name;
        std::shared_ptr<MacLineSliderCell> cell;
        QRectF frame;          // without a scroller
        QRectF frameScrolling; // with the scroller (20 points) shown
    } cases[] = {
        // playhead 11 × 14 at (0.5, 0.4), at 20 s: x 125 − 6
        {"playhead", control->playheadSlider(), {119, 35, 11, 14}, {119, 27, 11, 14}},
        // loop A 14 × 20 at (1, 1), at 10 s: x 75 − 14
        {"loop A", control->loopASlider(), {61, 80, 14, 20}, {61, 60, 14, 20}},
        // loop B at (0, 1), at 50 s
        {"loop B", control->loopBSlider(), {275, 80, 14, 20}, {275, 60, 14, 20}},
        // repeat point 12 × 14 at (1, 0.5), at 0 s
        {"repeat point", control->repeatPointCell(), {13, 43, 12, 14}, {13, 33, 12, 14}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control->frameForCell(*c.cell), c.frame);
        EXPECT_EQ(c.cell->handleRect(), c.frame);
        EXPECT_EQ(control->lineFrameForCell(*c.cell), QRectF(c.frame.x(), 0, c.frame.width(), 100));
    }
    QScrollArea area;
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    control->hide();
    control->setParent(&area);
    area.setWidget(control.get());
    area.resize(300, 160);
    area.show();
    control->resize(600, 100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control->frameForCell(*c.cell), c.frameScrolling);
    }
    (void)area.takeWidget(); // the area would delete the control: the test owns it
    control->setParent(nullptr);
}

TEST_F(Overlay, APressTakesTheFirstHandleInListOrder)
{
    // The repeat point shown at 20 s overlaps the playhead.
    controller->mediaItemPrevStartPosition = 20;
    EXPECT_OK(controller->setValueForKey("mediaItemPrevStartPosition", 20.0));
    control->setShowRepeatPointHandle(true);
    const auto m1 = MarkStandIn::make(2, 40, "1"), m2 = MarkStandIn::make(2, 40, "2");
    setMarks({m1, m2});
    ASSERT_TRUE(control->repeatPointCell()->handleRect().intersects(control->playheadSlider()->handleRect()));

    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(122, 45));
    EXPECT_EQ(control->trackingCell(), control->playheadSlider());
    EXPECT_TRUE(control->playheadSlider()->isHighlighted());
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(122, 45));
    EXPECT_FALSE(control->trackingCell());
    EXPECT_FALSE(control->playheadSlider()->isHighlighted());

    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(224, 10));
    ASSERT_TRUE(control->trackingCell());
    EXPECT_EQ(control->trackingCell()->representedObject(), m1);
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(224, 10));

    // A right click reports every handle there: the playhead and the repeat
    // point report nothing, so the background is reported.
    QTest::mouseClick(control.get(), Qt::RightButton, {}, at(122, 45));
    EXPECT_EQ(delegate.reports, QStringList({"background"}));
    EXPECT_NEAR(delegate.times.back(), (122 - 25) / 5.0, 1e-9);
    delegate.reports.clear();
    QTest::mouseClick(control.get(), Qt::RightButton, {}, at(224, 10));
    EXPECT_EQ(delegate.reports, QStringList({"mark", "mark"}));
    EXPECT_EQ(delegate.marks[0], m1);
    EXPECT_EQ(delegate.marks[1], m2);
}

TEST_F(Overlay, RightClicksReportByHandleType)
{
    const auto loopMark = MarkStandIn::make(1, 60, "L", 70);
    const auto skip = MarkStandIn::make(3, 90, QString());
    setMarks({loopMark, skip});
    ASSERT_EQ(control->audioMarkCellsArray().size(), 3);
    const struct {
        const char *name;
        QPoint point;
        QString report;
        double time;
    } cases[] = {
        {"loop A", at(70, 90), "A", -1},
        {"loop B", at(280, 90), "B", -1},
        {"loop mark start", at(320, 5), "mark", 60}, // handle x 316..325 left of its line at 325
        {"loop mark end", at(377, 5), "mark", 70},   // right of its line at 375
        {"skip mark", at(475, 5), "mark", 90},
        {"background", at(500, 60), "background", 95},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reports.clear();
        delegate.times.clear();
        // Control-click is a right click.
        QTest::mouseClick(control.get(), Qt::LeftButton, Qt::ControlModifier, c.point);
        ASSERT_EQ(delegate.reports, QStringList({c.report}));
        if (c.time >= 0) {
            EXPECT_DOUBLE_EQ(delegate.times.back(), c.time);
        }
    }
    // Without a delegate nothing happens.
    control->setDelegate(nullptr);
    QTest::mouseClick(control.get(), Qt::RightButton, {}, at(500, 60));
}

TEST_F(Overlay, DraggingLoopABeyondBStopsAtB)
{
    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(70, 90));
    ASSERT_EQ(control->trackingCell(), control->loopASlider());
    QTest::mouseMove(control.get(), at(450, 90));
    drainMainQueue();
    EXPECT_EQ(controller->loopPositionA, 50);
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(450, 90));
    EXPECT_FALSE(control->trackingCell());
}

TEST_F(Overlay, ALoopCommandEndsTheDragOfTheLoopEdgeItMoves)
{
    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(70, 90));
    ASSERT_EQ(control->trackingCell(), control->loopASlider());
    // Another object's will-change notification is not ours to heed.
    const auto stranger = std::make_shared<pf::Object>();
    pf::NotificationCenter::defaultCenter().post("kAPCWillChangeProperties", stranger.get(),
                                                 {{"loopPositionA", QVariant()}});
    EXPECT_EQ(control->trackingCell(), control->loopASlider());
    // B about to change leaves a drag of A alone.
    pf::NotificationCenter::defaultCenter().post("kAPCWillChangeProperties", controller.get(),
                                                 {{"loopPositionB", QVariant()}});
    EXPECT_EQ(control->trackingCell(), control->loopASlider());
    pf::NotificationCenter::defaultCenter().post("kAPCWillChangeProperties", controller.get(),
                                                 {{"loopPositionA", QVariant()}, {"loopPositionB", QVariant()}});
    EXPECT_FALSE(control->trackingCell());
    EXPECT_TRUE(control->abortMouseTracking());
    const int writes = controller->writes;
    QTest::mouseMove(control.get(), at(150, 90));
    drainMainQueue();
    EXPECT_EQ(controller->writes, writes);
    EXPECT_EQ(controller->loopPositionA, 10);
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(150, 90));
    EXPECT_FALSE(control->abortMouseTracking());
}

TEST_F(Overlay, DoubleClicksMoveThePlayheadAndSnapToMarkLines)
{
    setMarks({MarkStandIn::make(2, 80, "1")}); // line at x 425
    const struct {
        const char *name;
        QPoint point;
        double expected;
    } cases[] = {
        {"empty waveform", at(300, 70), 55},
        {"beside a mark's line", at(431, 70), 80}, // its line rectangle 420…429, widened by 2
        {"just beyond", at(433, 70), 81.6},
        {"on a mark's handle", at(425, 10), 80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_OK(controller->setValueForKey("mediaItemCurrentPosition", 0.0));
        doubleClick(c.point);
        drainMainQueue();
        EXPECT_NEAR(controller->mediaItemCurrentPosition, c.expected, 1e-4);
    }
}

TEST_F(Overlay, LoopMarksAddTwoCellsAndTheirDeletionRemovesBothAndRedrawsAll)
{
    const auto position = MarkStandIn::make(2, 30, "1");
    const auto loop = MarkStandIn::make(1, 60, "2", 70);
    setMarks({position});
    EXPECT_EQ(control->allCellsArray().size(), 5);
    setMarks({position, loop});
    ASSERT_EQ(control->audioMarkCellsArray().size(), 3);
    EXPECT_EQ(control->allCellsArray().size(), 7);
    EXPECT_EQ(control->audioMarkCellsArray()[1]->handleType(), LSD::LoopMarkStart);
    EXPECT_EQ(control->audioMarkCellsArray()[2]->handleType(), LSD::LoopMarkEnd);
    EXPECT_TRUE(control->audioMarkCellsArray()[2]->loopMarkB());
    // The loop mark's start is bounded by its end, and the end by its start.
    EXPECT_EQ(control->audioMarkCellsArray()[1]->maxValue(), 70);
    EXPECT_EQ(control->audioMarkCellsArray()[2]->minValue(), 60);
    EXPECT_EQ(control->audioMarkCellsArray()[2]->currentValue(), 70);

    control->invalidated.clear();
    setMarks({position});
    EXPECT_EQ(control->audioMarkCellsArray().size(), 1);
    EXPECT_EQ(control->allCellsArray().size(), 5);
    ASSERT_FALSE(control->invalidated.empty());
    EXPECT_EQ(control->invalidated.back(), QRectF(0, 0, 600, 100));
    // Cells of a mark gone no longer follow it.
    EXPECT_OK(loop->setValueForKey("time", 65.0));
}

TEST_F(Overlay, RedrawsAreWidenedBeyondTheHandles)
{
    control->invalidated.clear();
    EXPECT_OK(controller->setValueForKey("mediaItemCurrentPosition", 30.0));
    // From x 119 to 169, 11 wide: the union 119…180, then 2 more on the left and 4 in width.
    ASSERT_FALSE(control->invalidated.empty());
    EXPECT_EQ(control->invalidated.back(), QRectF(117, 0, 65, 100));
    // A forced re-placing of an unmoved cell redraws its old rectangle.
    control->invalidated.clear();
    control->setShowPlayhead(false);
    ASSERT_EQ(control->invalidated.size(), 1u);
    EXPECT_EQ(control->invalidated.back(), QRectF(167, 0, 15, 100));
}

TEST_F(Overlay, RepaintingWhatAMoveInvalidatedMatchesAFullRepaint)
{
    // What a backing store does after a move: only the invalidated area is
    // cleared and painted again. The playhead's old place must come out clean
    // and its new one whole, next to a mark, at both ratios.
    const struct {
        double from, to;
    } moves[] = {{20, 21}, {21, 20.9}, {20, 60}, {60, 36.2}, {36.2, 36.4}};
    setMarks({MarkStandIn::make(2, 37, QStringLiteral("1"))});
    for (const qreal ratio : {1.0, 2.0}) {
        for (const auto &move : moves) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", " << move.from << " to " << move.to);
            ASSERT_TRUE(controller->setValueForKey("mediaItemCurrentPosition", move.from).ok());
            QImage partial = pftest::canvas(control->size(), ratio);
            {
                QPainter painter(&partial);
                control->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            control->invalidated.clear();
            ASSERT_TRUE(controller->setValueForKey("mediaItemCurrentPosition", move.to).ok());
            QRegion region;
            for (const QRectF &rect : control->invalidated)
                region += rect.toAlignedRect();
            // A move too small to show invalidates nothing and leaves the
            // picture as it was (an empty region would mean all to render()).
            if (!region.isEmpty()) {
                QPainter painter(&partial);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect &rect : region)
                    painter.fillRect(rect, Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                // render() places the region's bounding box at the offset given.
                control->render(&painter, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
            }
            QImage full = pftest::canvas(control->size(), ratio);
            {
                QPainter painter(&full);
                control->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            EXPECT_TRUE(partial == full);
        }
    }
}

TEST_F(Overlay, ASongWithoutDurationShowsAndGrabsNothing)
{
    EXPECT_OK(controller->setValueForKey("mediaItemDuration", 0.0));
    setMarks({MarkStandIn::make(2, 10, "1")});
    for (const auto &cell : control->allCellsArray())
        EXPECT_FALSE(std::isfinite(cell->handleRect().x()));
    const QImage image = pftest::render(control.get(), 2);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(25, 40));
    EXPECT_FALSE(control->trackingCell());
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(25, 40));
}

TEST_F(Overlay, BadMarkTimesAndDragsCrashNothing)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    setMarks({MarkStandIn::make(2, nan, "1"), MarkStandIn::make(2, -5, "2"), MarkStandIn::make(2, 500, "3"),
              MarkStandIn::make(1, 100, "4", nan)});
    EXPECT_EQ(control->audioMarkCellsArray().size(), 5);
    const QImage image = pftest::render(control.get(), 1);
    EXPECT_EQ(image.size(), QSize(600, 100));
    // A drag of the playhead to far outside stays within the data.
    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(122, 40));
    QTest::mouseMove(control.get(), at(5000, 40));
    drainMainQueue();
    EXPECT_LE(controller->mediaItemCurrentPosition, 110);
    QTest::mouseMove(control.get(), at(-5000, 40));
    drainMainQueue();
    EXPECT_GE(controller->mediaItemCurrentPosition, 0);
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(-5000, 40));
}

TEST_F(Overlay, TheValueTipShowsTheDraggedTime)
{
    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(280, 90)); // loop B at 50 s
    ASSERT_EQ(control->trackingCell(), control->loopBSlider());
    QCoreApplication::processEvents();
    EXPECT_EQ(CVLToolTip::sender(), control.get());
    const auto expected = CVLTimeIntervalFormatter::marksAndPlayback();
    ASSERT_TRUE(pftest::spinUntil([&] {
        const auto *field = CVLToolTip::sharedToolTip().textField();
        return field && field->text() == expected->stringForTimeInterval(50);
    }));
    QTest::mouseMove(control.get(), at(330, 90));
    drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->loopPositionB, 60);
    ASSERT_TRUE(pftest::spinUntil(
        [&] { return CVLToolTip::sharedToolTip().textField()->text() == expected->stringForTimeInterval(60); }));
    EXPECT_EQ(control->valueTipText(65.5), expected->stringForTimeInterval(65.5));
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(330, 90));
}

TEST_F(Overlay, BackgroundDragsWithTheRPlayheadHiddenGoToTheDelegate)
{
    control->setShowPlayhead(false);
    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(400, 60));
    EXPECT_EQ(delegate.dragStarts, 1);
    QTest::mouseMove(control.get(), at(420, 60));
    EXPECT_EQ(delegate.drags, 1);
    EXPECT_TRUE(control->userIsScrubbing());
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(420, 60));
    EXPECT_FALSE(control->userIsScrubbing());
    EXPECT_EQ(controller->mediaItemCurrentPosition, 20);
}

class ActionTaker : public QWidget, public pf::ui::Responder {
public:
    QStringList actions;
    ActionTaker()
    {
        for (const char *name : {"playOrPause:", "moveLeft:", "moveRight:"})
            setActionHandler(QString::fromLatin1(name),
                             [this, name](const QVariant &) { actions << QString::fromLatin1(name); });
    }
};

TEST_F(Overlay, KeysGoUpTheResponderChain)
{
    ActionTaker window;
    control->hide();
    control->setParent(&window);
    window.resize(600, 100);
    window.show();
    control->show();
    EXPECT_EQ(control->focusPolicy(), Qt::TabFocus);
    control->setFocus();
    QTest::keyClick(control.get(), Qt::Key_Space);
    QTest::keyClick(control.get(), Qt::Key_Left);
    QTest::keyClick(control.get(), Qt::Key_Right);
    EXPECT_EQ(window.actions, QStringList({"playOrPause:", "moveLeft:", "moveRight:"}));
    EXPECT_FALSE(control->accessibleName().isEmpty());
    control->setParent(nullptr);
}

// The whole road with stored marks: press, drag and release a mark over a
// drawing view; the mark's stored time follows; the other clicks report it.
TEST_F(Overlay, StoredMarksAreDraggedAndReportedThroughQtEvents)
{
    recordtest::Store store;
    auto verse = store.insert<CVLAudioMark>();
    verse->setType(CVLAudioMarkTypePosition);
    verse->setTimeAsInterval(40);
    EXPECT_OK(verse->setValueForKey("shortLabel", QStringLiteral("V")));
    auto loop = store.insert<CVLAudioMark>();
    loop->setType(CVLAudioMarkTypeLoop);
    loop->setTimeAsInterval(70);
    loop->setLoopTimeAsInterval(80);

    QWidget window;
    window.resize(600, 100);
    MacScrollableWaveformView drawing(&window);
    drawing.resize(600, 100);
    control->hide();
    control->setParent(&window);
    control->raise();
    window.show();
    control->show();
    setMarks({verse, loop});
    ASSERT_EQ(control->audioMarkCellsArray().size(), 3);
    const auto verseCell = control->audioMarkCellsArray()[0];
    EXPECT_EQ(verseCell->extraDrawingData()->handleText, "V");
    EXPECT_EQ(verseCell->handleRect(), QRectF(220, 0, 9, 24)); // 40 s at x 225

    QTest::mousePress(control.get(), Qt::LeftButton, {}, at(226, 10));
    ASSERT_EQ(control->trackingCell(), verseCell);
    // The press was 1.5 points right of the handle's anchor (224.5, the line at 225),
    // and the drag keeps that distance: 25 points on lands on x 249.5, 44.9 s.
    QTest::mouseMove(control.get(), at(251, 10));
    drainMainQueue();
    EXPECT_NEAR(verse->timeAsInterval(), 44.9, 1e-4);
    EXPECT_EQ(verseCell->handleRect().x(), 244);
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(251, 10));

    // The loop mark's end cannot pass its start.
    const auto endCell = control->audioMarkCellsArray()[2];
    QTest::mousePress(control.get(), Qt::LeftButton, {}, endCell->handleRect().center().toPoint());
    ASSERT_EQ(control->trackingCell(), endCell);
    QTest::mouseMove(control.get(), at(100, 10));
    drainMainQueue();
    EXPECT_NEAR(loop->loopTimeAsInterval(), 70, 1e-4);
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, at(100, 10));

    QTest::mouseClick(control.get(), Qt::RightButton, {}, at(249, 10));
    QTest::mouseClick(control.get(), Qt::LeftButton, Qt::ControlModifier, at(249, 10));
    EXPECT_EQ(delegate.reports, QStringList({"mark", "mark"}));
    EXPECT_EQ(delegate.marks[0], verse);
    EXPECT_NEAR(delegate.times[0], 44.9, 1e-4);

    // A double click beside the verse's line brings the playhead to it.
    doubleClick(at(251, 60));
    drainMainQueue();
    EXPECT_NEAR(controller->mediaItemCurrentPosition, 44.9, 1e-4);

    // A new short label redraws the handle; deleting the mark removes its cell.
    EXPECT_OK(verse->setValueForKey("shortLabel", QStringLiteral("Intro")));
    EXPECT_EQ(verseCell->extraDrawingData()->handleText, "Intro");
    setMarks({loop});
    EXPECT_EQ(control->audioMarkCellsArray().size(), 2);
    control->setParent(nullptr);
}

} // namespace macwaveformcontroltest
} // namespace
