/*
 * A two-pane split view is driven through direct moves, animated moves and user drags, and its
 * pane width, constraints and pending snap are checked on the way. Split builds a shown view with
 * the divider at 200 and a minimum of 150. Moves in code take effect at once or run as an
 * animation carried by a constraint, while a drag that ends below the minimum is corrected later
 * by a snap. Tests that start an animation or a snap must therefore wait for settled() before they
 * read the final width.
 */
#include "CVLSplitView.h"

#include "TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A shown split view of 400 points with two plain panes, minimum 150.
struct Split {
    CVLSplitView view;
    QWidget *first = new QWidget;
    QWidget *second = new QWidget;
    // The view is shown before the divider is placed, so the position applies to a laid out
    // splitter. EXPECT is used because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit Split(bool enforce = true)
    {
        view.addWidget(first);
        view.addWidget(second);
        view.resize(400, 100);
        view.setMinSplitterPosition(150);
        view.setEnforceMinSplitterPosition(enforce);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setSplitterPosition(200);
    }
    // A hidden pane counts as width 0, so closed and open states can be compared as one number.
    int width() const { return first->isHidden() ? 0 : view.sizes().first(); }
    // Both conditions are needed: while a snap is pending no constraint need exist yet, and while
    // a move runs the constraint is still there.
    bool settled() const { return !view.splitterResizeConstraint() && !view.isSnapPending(); }
    // Drags the divider as a user does: one step at a time, each resize heard.
    void dragTo(int position)
    {
        // The total is read from the splitter, since the panes share the 400 points with the one
        // point divider: 399 is left, so dragging to 120 gives 120 and 279.
        QList<int> sizes = view.sizes();
        const int total = sizes[0] + sizes[1];
        view.setSizes({position, total - position});
    }
};

} // namespace

TEST(CVLSplitView, MovingWithoutAnimationPlacesOrHidesTheFirstPane)
{
    Split s;
    EXPECT_EQ(s.width(), 200);
    EXPECT_FALSE(s.first->isHidden());
    s.view.setSplitterPosition(0);
    EXPECT_TRUE(s.first->isHidden());
    EXPECT_EQ(s.view.dividerPosition(), 0);
    EXPECT_EQ(s.view.splitterMinSizeConstraint()->constant(), 0) << "a collapsed pane may stay collapsed";

    // A delegate that hides the divider pushes it out of sight.
    s.view.setSplitterPosition(180);
    s.view.shouldHideDividerAtIndex = [](int index) { return index == 0; };
    s.view.setSplitterPosition(0);
    // One point left of the view's edge, where a divider one point thick is out of view. Without
    // the delegate the closed position was 0.
    EXPECT_EQ(s.view.dividerPosition(), -1);
    EXPECT_TRUE(s.first->isHidden());

    // Opening again restores the minimum.
    s.view.setSplitterPosition(170);
    EXPECT_FALSE(s.first->isHidden());
    EXPECT_EQ(s.width(), 170);
    // Closing had lowered this constant to 0, so opening must raise it again or the pane would
    // lose its minimum.
    EXPECT_EQ(s.view.splitterMinSizeConstraint()->constant(), 150);
}

TEST(CVLSplitView, AMoveToTheCurrentWidthTouchesNeitherCounterNorAnimation)
{
    Split s;
    // The counter is compared with its own earlier value, because placing the divider in Split may
    // already have advanced it.
    const int before = s.view.splitterResizeInstance();
    s.view.setSplitterPosition(200, true);
    EXPECT_EQ(s.view.splitterResizeInstance(), before);
    EXPECT_EQ(s.view.splitterResizeConstraint(), nullptr);
    EXPECT_EQ(s.width(), 200);
}

TEST(CVLSplitView, AnAnimatedMoveRunsThenSettles)
{
    Split s;
    s.view.setSplitterPosition(300, true);
    ASSERT_NE(s.view.splitterResizeConstraint(), nullptr) << "the move is carried by a width constraint";
    // Read straight after the call: the pane starts at 200 and must not have jumped to the target.
    EXPECT_LT(s.width(), 300);
    ASSERT_TRUE(pftest::spinUntil([&] { return s.settled(); }));
    EXPECT_EQ(s.width(), 300);
    EXPECT_EQ(s.view.dividerPosition(), 300);

    // Animated closing hides the pane at the end.
    s.view.setSplitterPosition(0, true);
    // Hiding the pane at the start would make it vanish at once, with nothing left to animate.
    EXPECT_FALSE(s.first->isHidden()) << "still visible while it closes";
    ASSERT_TRUE(pftest::spinUntil([&] { return s.settled(); }));
    EXPECT_TRUE(s.first->isHidden());
}

TEST(CVLSplitView, OnlyTheNewestAnimatedMoveSettlesTheState)
{
    Split s;
    s.view.setSplitterPosition(350, true);
    CVLLayoutConstraint *carrier = s.view.splitterResizeConstraint();
    s.view.setSplitterPosition(160, true);
    EXPECT_EQ(s.view.splitterResizeConstraint(), carrier) << "the running move's constraint is reused";
    ASSERT_TRUE(pftest::spinUntil([&] { return s.settled(); }));
    // The condition is never true, so this simply runs the event loop for 300 ms more. A late
    // completion of the first move would show up as a width other than 160.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(s.width(), 160);

    // A move without animation during an animation settles at once; the
    // running animation's completion then changes nothing.
    s.view.setSplitterPosition(300, true);
    // Called while the move to 300 is running. It must drop the constraint itself, as the check
    // right after it leaves no time for events.
    s.view.setSplitterPosition(180);
    EXPECT_EQ(s.view.splitterResizeConstraint(), nullptr);
    EXPECT_EQ(s.width(), 180);
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_EQ(s.width(), 180);
}

TEST(CVLSplitView, AUserDragBelowTheMinimumSnapsByItsLastDirection)
{
    struct Row {
        const char *name;
        std::vector<int> steps;
        int expected; // 0: closed
    };
    const Row rows[] = {
        {"growing, one point short", {100, 120, 149}, 150},
        {"shrinking below the minimum", {180, 140, 120}, 0},
        {"a drag that ends above the minimum stays", {140, 170}, 170},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Split s;
        // Only the last step's direction matters. In the first row the pane shrinks from 200 to
        // 100, but 120 to 149 grows, so it opens to 150. In the second, 140 to 120 shrinks, so it
        // closes.
        for (int step : row.steps)
            s.dragTo(step);
        const bool belowMinimum = row.steps.back() < 150;
        // 149 and 120 are below 150 and leave a snap waiting, while 170 does not.
        EXPECT_EQ(s.view.isSnapPending(), belowMinimum);
        // Nothing moves until the drag has had 0.1 s to settle.
        EXPECT_EQ(s.width(), row.steps.back());
        ASSERT_TRUE(pftest::spinUntil([&] { return s.settled(); }));
        EXPECT_EQ(s.width(), row.expected);
        EXPECT_EQ(s.first->isHidden(), row.expected == 0);
    }
}

TEST(CVLSplitView, EnforcementAddsAndRemovesTheMinimumConstraint)
{
    Split s(false);
    EXPECT_EQ(s.view.splitterMinSizeConstraint(), nullptr);
    s.view.setEnforceMinSplitterPosition(true);
    CVLLayoutConstraint *first = s.view.splitterMinSizeConstraint();
    ASSERT_NE(first, nullptr);
    // The 150 was set in Split while enforcement was off, so the view has to remember it until the
    // constraint is made.
    EXPECT_EQ(first->constant(), 150);
    EXPECT_EQ(first->relation(), CVLLayoutConstraint::Relation::GreaterThanOrEqual);
    s.view.setEnforceMinSplitterPosition(false);
    EXPECT_EQ(s.view.splitterMinSizeConstraint(), nullptr);
    s.view.setEnforceMinSplitterPosition(true);
    EXPECT_NE(s.view.splitterMinSizeConstraint(), nullptr);

    // Growing the view leaves the first pane's width alone.
    s.view.resize(600, 100);
    // All 200 added points go to the second pane.
    EXPECT_EQ(s.width(), 200);
}

TEST(CVLSplitView, TheDividerIsOnePointInTheLineColour)
{
    Split s;
    EXPECT_EQ(s.view.dividerThickness(), 1);
    EXPECT_EQ(s.view.handleWidth(), 1);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image(s.view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        s.view.render(&image);
        // Top, middle and bottom of the divider column right after the first pane.
        for (int y : {0, 50, 99}) {
            // The first pane covers columns 0 to 199, so the divider is column 200, which is
            // device pixel 400 at ratio 2. Row 99 is the last of the view's 100.
            const QColor seen = image.pixelColor(QPoint(int(200 * ratio), int(y * ratio)));
            EXPECT_EQ(seen.rgb(), s.view.dividerColor().rgb()) << "y " << y;
        }
    }
}

TEST(CVLSplitView, DraggingTheDividerWithTheMouseSnapsWhenReleasedBelowTheMinimum)
{
    struct Row {
        const char *name;
        std::vector<int> path; // divider x positions in the split view, after the press at 200
        int expected;
    };
    const Row rows[] = {
        {"dragged narrower, closes", {180, 150, 120}, 0},
        {"dragged back wider, opens to the minimum", {60, 100, 140}, 150},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Split s;
        // QSplitter numbers a handle by the pane that follows it, and handle 0 stays hidden. The
        // one between the two panes is therefore 1.
        QSplitterHandle *handle = s.view.handle(1);
        ASSERT_TRUE(handle->isVisible());
        // The grip: the middle of the handle (Qt widens a thin handle for the mouse).
        const QPoint grip = handle->mapTo(&s.view, handle->rect().center());
        // Turns a divider position into a point inside the handle: 180 is the grip moved 20 to the
        // left. The mapping is done anew at each call, because the handle itself moves during the
        // drag.
        const auto at = [&](int x) { return handle->mapFrom(&s.view, grip + QPoint(x - 200, 0)); };
        QTest::mousePress(handle, Qt::LeftButton, {}, at(200));
        for (int x : row.path)
            QTest::mouseMove(handle, at(x));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at(row.path.back()));
        // Within Qt's widened grab margin of the thin handle.
        EXPECT_NEAR(s.width(), row.path.back(), 2) << "the drag itself may go below the minimum";
        // The release alone must not correct the width. The second row ends at 140 after growing
        // from 100, so its snap opens to 150, while 150 to 120 closes the first.
        EXPECT_TRUE(s.view.isSnapPending());
        ASSERT_TRUE(pftest::spinUntil([&] { return s.settled(); }));
        EXPECT_EQ(s.width(), row.expected);
    }
}
