// The side bar: its four layouts and the offsets of its panes, a repeated
// value that changes nothing, where the keyboard goes, and the width it needs.
#include "DozUduzoAndMarksSideBarViewController.h"
#include "MacMarksTableViewController.h"

#include "CVLLayoutConstraint.h"
#include "DispatchQueue.h"
#include "PlaybackControllerFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

namespace {
namespace sidebartest {

using playbacktest::ControllerFixture;
using Side = DozUduzoAndMarksSideBarViewController;

// The up-next pane as the window makes it, with a list that takes the keyboard.
struct UpNextStub : pf::ui::ViewController {
    // The list is a child of the pane's view and is deleted with it; the QPointer then reads null
    // instead of dangling.
    QPointer<QListView> list;
    bool summaryShown = false;
    void loadView() override
    {
        auto *view = new QWidget;
        list = new QListView(view);
        setView(view);
    }
};

// Puts the side bar in a real window next to a line edit that plays the main area, so that widths
// and keyboard focus can be read from live widgets.
struct SideBar : ::testing::Test {
    ControllerFixture f;
    std::shared_ptr<UpNextStub> upNext = std::make_shared<UpNextStub>();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPointer<QLineEdit> modeView;
    std::shared_ptr<Side> side = std::make_shared<Side>(f.controller);

    SideBar()
    {
        // The factory is set before view() is first asked for below. Its lambdas capture the
        // fixture, so they hold only as long as the fixture lives.
        side->setUpNextQueueFactory([this] {
            return Side::UpNextPane{upNext, [this](bool show) { upNext->summaryShown = show; },
                                    [this]() -> QAbstractItemView * { return upNext->list; }};
        });
        auto *row = new QHBoxLayout(window.get());
        row->addWidget(side->view());
        modeView = new QLineEdit(window.get());
        row->addWidget(modeView, 1);
        side->setModalViewProvider([this]() -> QWidget * { return modeView; });
        window->resize(900, 400);
        window->show();
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
    }
    ~SideBar() override
    {
        // The row layout made the side bar's view a child of the window, so this deletes the view
        // while its controller still exists.
        window.reset();
        side.reset();
        // Each round queues a block on the main queue and waits for it, which gives work queued
        // during an earlier round a turn as well. The block writes to a local, so the wait has to
        // come before the end of the scope.
        for (int round = 0; round < 4; ++round) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
};

TEST_F(SideBar, FourLayoutsPlaceThePanesAndSizeTheStrip)
{
    EXPECT_TRUE(upNext->summaryShown) << "the queue shows its playlist summary";
    // A shown pane takes its width plus 1. The marks start at 0, or at u + 1 when the queue is
    // shown, and a hidden marks pane is moved left of that place by its own width m: with the
    // queue alone that gives u + 1 - m.
    constexpr double u = Side::kUpNextPaneWidth, m = Side::kMarksPaneWidth;
    const struct {
        bool upNext, marks;
        double upNextLeading, marksLeading, width;
    } cases[] = {
        {false, false, -1 - u, -m, 0},     {true, false, 0, u + 1 - m, u + 1}, {false, true, -1 - u, 0, m + 1},
        {true, true, 0, u + 1, u + m + 2}, {false, true, -1 - u, 0, m + 1}, // hiding the queue moves the marks to the
                                                                            // edge
    };
    // The cases share one side bar, so each starts from the layout the one before it left; their
    // order is part of the test.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.upNext << c.marks);
        side->setUpNextVisible(c.upNext, false);
        side->setMarksVisible(c.marks, false);
        EXPECT_EQ(side->upNextContainerViewLeadingConstraint()->constant(), c.upNextLeading);
        EXPECT_EQ(side->marksContainerViewLeadingConstraint()->constant(), c.marksLeading);
        EXPECT_EQ(side->outerContainerViewWidthConstraint()->constant(), c.width);
        EXPECT_EQ(side->requiredWidth(), c.width);
        EXPECT_EQ(side->isSomethingVisible(), c.upNext || c.marks);
        EXPECT_EQ(side->upNextContainerView()->isVisible(), c.upNext);
        EXPECT_EQ(side->marksContainerView()->isVisible(), c.marks);
        // The constraint constants are right at once, but the widget takes its new width only when
        // the layout events have run.
        QCoreApplication::processEvents();
        EXPECT_EQ(side->view()->width(), int(c.width));
        if (c.marks) {
            EXPECT_EQ(side->marksContainerView()->x(), int(c.marksLeading));
        }
    }
}

TEST_F(SideBar, TheKeyboardGoesToAShownPaneAndBackToTheMainArea)
{
    // QWidget::focusWidget() answers the child that last asked for focus in this window, even if
    // the window itself is not active.
    const auto focus = [&] { return window->focusWidget(); };
    side->setMarksVisible(true, false);
    EXPECT_EQ(focus(), side->marksTableViewController()->marksTableView());
    side->setUpNextVisible(true, false);
    EXPECT_EQ(focus(), upNext->list.data());
    // Hiding the marks sends the keyboard to the main area although the queue is still shown.
    side->setMarksVisible(false, false);
    EXPECT_EQ(focus(), modeView.data());

    // The same value again: no layout, no focus change.
    upNext->list->setFocus();
    const double width = side->requiredWidth();
    side->setUpNextVisible(true, true);
    side->setMarksVisible(false, true);
    EXPECT_EQ(focus(), upNext->list.data());
    EXPECT_EQ(side->requiredWidth(), width);
}

TEST_F(SideBar, ASlideEndsWhereTheLayoutSays)
{
    side->setMarksVisible(true, true);
    EXPECT_EQ(side->requiredWidth(), Side::kMarksPaneWidth + 1) << "known before the slide ends";
    EXPECT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        return side->view()->width() == int(Side::kMarksPaneWidth + 1);
    }));
}

} // namespace sidebartest
} // namespace
