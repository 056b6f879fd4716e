// The scrollable view base: what it publishes of the wheel events it gets and
// of the scrolls it is asked for, and that scrolling is left to the scroll area.
#include "CVLMacScrollableView.h"

#include "GuiSupport.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {
namespace cvlmacscrollableviewtest {

QWheelEvent wheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
}

TEST(ScrollableView, PublishesEveryWheelEventAndLeavesItToTheArea)
{
    QScrollArea area;
    auto *view = new CVLMacScrollableView;
    view->resize(2000, 50);
    area.setWidget(view);
    area.resize(300, 80);
    area.show();
    const auto recorder = pftest::AnnouncementRecorder::watch(view->object(), {"scrollingEvent"});

    const struct {
        QPoint pixels, angle;
        Qt::ScrollPhase phase;
        bool momentum;
    } events[] = {
        {{-12, 0}, {-120, 0}, Qt::ScrollBegin, false},  {{-12, 0}, {-120, 0}, Qt::ScrollUpdate, false},
        {{-12, 0}, {-120, 0}, Qt::ScrollUpdate, false}, // the same again is heard again
        {{-4, 0}, {-40, 0}, Qt::ScrollMomentum, true},  {{0, 0}, {-120, 0}, Qt::NoScrollPhase, false},
    };
    int heard = 0;
    for (const auto &e : events) {
        QWheelEvent event = wheel(e.pixels, e.angle, e.phase);
        QApplication::sendEvent(view, &event);
        // Left to the scroll area above, which a window system's event reaches next.
        EXPECT_FALSE(event.isAccepted());
        ++heard;
        EXPECT_EQ(recorder->count("scrollingEvent"), heard);
        const CVLScrollingEvent seen = view->scrollingEvent();
        EXPECT_EQ(seen.pixelDelta, QPointF(e.pixels));
        EXPECT_EQ(seen.angleDelta, QPointF(e.angle));
        EXPECT_EQ(seen.phase, int(e.phase));
        EXPECT_EQ(seen.momentum, e.momentum);
    }
}

TEST(ScrollableView, PublishesRequestedScrollsButNotTheOneRightAfterALayout)
{
    QScrollArea area;
    auto *view = new CVLMacScrollableView;
    area.setWidget(view);
    area.resize(300, 80);
    area.show();
    view->resize(2000, 50);
    QApplication::processEvents();
    const auto recorder = pftest::AnnouncementRecorder::watch(view->object(), {"newVisibleRect"});

    view->scrollRectToVisible(QRectF(900, 0, 100, 50)); // the scroll area settling after the resize
    EXPECT_EQ(recorder->count("newVisibleRect"), 0);
    EXPECT_GT(area.horizontalScrollBar()->value(), 0);

    view->scrollRectToVisible(QRectF(100, 0, 100, 50));
    EXPECT_EQ(recorder->count("newVisibleRect"), 1);
    EXPECT_EQ(view->newVisibleRect(), QRectF(100, 0, 100, 50));
    EXPECT_EQ(area.horizontalScrollBar()->value(), 100);
    view->scrollRectToVisible(QRectF(100, 0, 100, 50));
    EXPECT_EQ(recorder->count("newVisibleRect"), 2);
    EXPECT_TRUE(CVLMacScrollableView::isCompatibleWithResponsiveScrolling());
}

} // namespace cvlmacscrollableviewtest
} // namespace
