/*
 * Exercises animated views and the free functions that stack, pin, resize and swap subviews.
 * Animation blocks and completions run either before the call returns or later from the event
 * loop, so tests let them set local flags and spin until the flags change. Because the callbacks
 * capture those locals by reference, a test must wait for the completion before it returns. Where
 * nothing may happen, settle spins for a fixed time instead.
 */
#include "CVLMacUIView.h"
#include "NSView_CVLEnhancements.h"

#include "AnimationContext.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace NSView_CVLEnhancements;
using pf::ui::AnimationTiming;

namespace {

// The predicate is never true, so the event loop runs until the time limit and the result is
// dropped. Use it to show that something does not happen.
void settle(int ms)
{
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(ms));
}

} // namespace

// Bit 0x10000 gives ease in and 0x20000 ease out; with both set, 0x30000, ease in wins. The last
// row has every bit set except these two and still gives the default, so the other bits do not
// choose a timing.
TEST(CVLMacUIView, OptionBitsChooseTheTiming)
{
    struct Row {
        quint32 options;
        AnimationTiming timing;
    };
    const Row rows[] = {
        {0, AnimationTiming::Default},          {2, AnimationTiming::Default},       {4, AnimationTiming::Default},
        {0x10002, AnimationTiming::EaseIn},     {0x20002, AnimationTiming::EaseOut}, {0x30000, AnimationTiming::EaseIn},
        {0xfffcffff, AnimationTiming::Default},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::number(row.options, 16).toStdString());
        EXPECT_EQ(CVLMacUIView::timingForOptions(row.options), row.timing);
    }
}

TEST(CVLMacUIView, ADelayRunsNothingEarlyThenCompletesWithYes)
{
    CVLMacUIView view;
    view.resize(10, 10);
    bool ran = false;
    // An optional keeps "not called yet" apart from "called with false"; a plain bool could not.
    std::optional<bool> completed;
    QElapsedTimer clock;
    clock.start();
    qint64 ranAt = -1;
    CVLMacUIView::animateWithDuration(
        0.1, 0.5, 0,
        [&] {
            ran = true;
            ranAt = clock.elapsed();
            // The second argument asks for an animated change, so the alpha arrives at 0.25 over
            // time and is checked only after the completion.
            view.setAlpha(0.25, true);
        },
        [&](bool finished) { completed = finished; });
    // 400 ms stops 100 short of the 0.5 s delay, which leaves some room on a slow machine. ranAt
    // then checks the full 500 ms against a clock started before the call.
    settle(400);
    EXPECT_FALSE(ran);
    EXPECT_DOUBLE_EQ(view.alpha(), 1.0);
    ASSERT_TRUE(pftest::spinUntil([&] { return completed.has_value(); }));
    EXPECT_GE(ranAt, 500);
    EXPECT_TRUE(*completed);
    EXPECT_DOUBLE_EQ(view.alpha(), 0.25);
}

TEST(CVLMacUIView, NoDelayOrANegativeOneRunsAtOnce)
{
    // A negative delay counts as none. Both flags are read straight after the call, without
    // spinning, so the block and the completion must run inside it.
    for (double delay : {0.0, -1.0}) {
        SCOPED_TRACE(delay);
        bool ran = false, completed = false;
        CVLMacUIView::animateWithDuration(
            0.2, delay, 0, [&] { ran = true; }, [&](bool) { completed = true; });
        EXPECT_TRUE(ran);
        EXPECT_TRUE(completed) << "nothing animated: the completion comes at once";
    }
}

TEST(CVLMacUIView, AlphaChangesAtOnceOrThroughAnAnimation)
{
    CVLMacUIView view;
    view.setAlpha(0.4);
    EXPECT_DOUBLE_EQ(view.alpha(), 0.4) << "animateAlphaChanges is off by default";

    view.setAnimateAlphaChanges(true);
    bool completed = false;
    // setAlpha without a second argument animates here because setAnimateAlphaChanges is on.
    // alpha() reports the value in effect now, not the target: 0.4 right after the call, 0.9 once
    // completed.
    CVLMacUIView::animateWithDuration(
        0.15, [&] { view.setAlpha(0.9); }, [&](bool) { completed = true; });
    EXPECT_DOUBLE_EQ(view.alpha(), 0.4) << "not yet";
    ASSERT_TRUE(pftest::spinUntil([&] { return completed; }));
    EXPECT_DOUBLE_EQ(view.alpha(), 0.9);

    // An immediate change stops a running animation where it is.
    view.setAlpha(0.1, true);
    view.setAlpha(1.0, false);
    // If the animation towards 0.1 were still running, it would pull the alpha away from 1.0
    // during this wait.
    settle(350);
    EXPECT_DOUBLE_EQ(view.alpha(), 1.0);
}

// The centre is the position plus half the size: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45. setCenter
// keeps the size, so centre (0, 0) puts the corner at (-50, -25). setFrameFromCenter sets size and
// place together: 100 - 20 / 2 = 90 and 100 - 40 / 2 = 80.
TEST(CVLMacUIView, CentreAndFrameFromCentre)
{
    CVLMacUIView view;
    view.setGeometry(10, 20, 100, 50);
    EXPECT_EQ(view.center(), QPointF(60, 45));
    view.setCenter(QPointF(0, 0));
    EXPECT_EQ(view.geometry(), QRect(-50, -25, 100, 50));
    view.setFrameFromCenter(QPointF(100, 100), QSizeF(20, 40));
    EXPECT_EQ(view.geometry(), QRect(90, 80, 20, 40));
}

TEST(CVLMacUIView, OpaqueOnlyWithAnOpaqueBackgroundAtFullAlpha)
{
    CVLMacUIView view;
    EXPECT_FALSE(view.isOpaque()) << "no background";
    view.setBackgroundColor(QColor(10, 20, 30));
    EXPECT_TRUE(view.isOpaque());
    view.setAlpha(0.5, false);
    EXPECT_FALSE(view.isOpaque());
    // Full alpha is restored first, so that only the translucent colour, 200 of 255, can make the
    // view non-opaque in the last check.
    view.setAlpha(1.0, false);
    view.setBackgroundColor(QColor(10, 20, 30, 200));
    EXPECT_FALSE(view.isOpaque());
}

TEST(CALayerContentMode, NumbersMapToPlacementsAndReadBackAsSet)
{
    using G = CALayer_CVLEnhancements::ContentsGravity;
    struct Row {
        qint64 mode;
        G gravity;
    };
    const Row rows[] = {
        {0, G::Resize},      {1, G::ResizeAspect}, {2, G::ResizeAspectFill}, {3, G::Center},  {4, G::Top},
        {7, G::BottomRight}, {10, G::Left},        {11, G::TopLeft},         {12, G::Resize}, {-1, G::Resize}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        EXPECT_EQ(CALayer_CVLEnhancements::gravityForContentMode(row.mode), row.gravity);
        CVLMacUIView view;
        view.setContentMode(row.mode);
        // The view has to keep the number it was given. Modes 0, 12 and -1 all map to Resize, so
        // the number could not be worked out again from the gravity.
        EXPECT_EQ(view.contentMode(), row.mode);
        EXPECT_EQ(CALayer_CVLEnhancements::contentMode(&view), row.mode);
    }
    // Placement of a 10 x 10 image in 100 x 50 bounds.
    const QRectF bounds(0, 0, 100, 50);
    // Centred: x = (100 - 10) / 2 = 45, y = (50 - 10) / 2 = 20. Bottom right: x = 100 - 10 = 90, y
    // = 50 - 10 = 40.
    EXPECT_EQ(CALayer_CVLEnhancements::placeContents({10, 10}, bounds, G::Center), QRectF(45, 20, 10, 10));
    EXPECT_EQ(CALayer_CVLEnhancements::placeContents({10, 10}, bounds, G::BottomRight), QRectF(90, 40, 10, 10));
    // The scale is the smaller of 100 / 10 and 50 / 10, so 5. The image becomes 50 × 50 and is
    // centred across the width: x = (100 - 50) / 2 = 25.
    EXPECT_EQ(CALayer_CVLEnhancements::placeContents({10, 10}, bounds, G::ResizeAspect), QRectF(25, 0, 50, 50));
}

namespace {

// Five subviews named 0 to 4, back to front.
struct Stack {
    // Owns the five views as their Qt parent, so they are deleted with it and the array below
    // holds plain pointers.
    QWidget parent;
    QWidget *views[5];
    Stack()
    {
        // Qt puts a new child above its siblings, so the order of creation is the order from back
        // to front.
        for (int i = 0; i < 5; ++i) {
            views[i] = new QWidget(&parent);
            views[i]->setObjectName(QString::number(i));
        }
    }
    // Joins the names from back to front, so a fresh stack reads 01234 and a test can compare the
    // whole order in one string.
    QString order() const
    {
        QString s;
        for (QWidget *w : subviews(&parent))
            s += w->objectName();
        return s;
    }
};

} // namespace

// Taking view 2 out of 01234 leaves 0134, and putting it at the back gives 20134: the others keep
// their order. Moving the view that is already at the requested end must change nothing.
TEST(NSViewEnhancements, ZOrderMovesOneViewAndKeepsTheOthersInOrder)
{
    struct Row {
        const char *name;
        bool front;
        int index; // -1: a view of another parent
        QString expected;
    };
    const Row rows[] = {
        {"front: the last stays", true, 4, "01234"},
        {"front: the first goes last", true, 0, "12340"},
        {"front: another parent's view joins in front", true, -1, "01234x"},
        {"back: the first stays", false, 0, "01234"},
        {"back: the third of five goes first", false, 2, "20134"},
        {"back: another parent's view joins at the back", false, -1, "x01234"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Stack stack;
        QWidget other;
        // Starts as a child of another widget. The move has to give it the new parent, which from
        // then on deletes it.
        auto *stranger = new QWidget(&other);
        stranger->setObjectName("x");
        QWidget *moved = row.index < 0 ? stranger : stack.views[row.index];
        if (row.front)
            bringSubviewToFront(&stack.parent, moved);
        else
            sendSubviewToBack(&stack.parent, moved);
        EXPECT_EQ(stack.order(), row.expected);
        EXPECT_EQ(moved->parentWidget(), &stack.parent);
    }
}

TEST(NSViewEnhancements, PinnedSubviewsFillAtAnySizeAndPinnedLeftKeepsItsWidth)
{
    QWidget parent;
    parent.resize(200, 100);
    // Both views are made without a parent; the add functions turn them into children of parent,
    // which then owns them.
    auto *filling = new QWidget;
    auto *left = new QWidget;
    left->resize(30, 10);
    addAutoLayoutSubview(&parent, filling);
    addAutoLayoutSubviewPinnedToLeft(&parent, left);
    EXPECT_EQ(subviews(&parent).last(), left) << "added above the others";
    parent.show();
    // The 1 × 1 size is narrower than the pinned view's 30 points: the filling view shrinks with
    // the parent, while the pinned one follows only the height and stays 30 wide.
    for (QSize size : {QSize(200, 100), QSize(37, 513), QSize(1, 1), QSize(640, 20)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        parent.resize(size);
        EXPECT_EQ(filling->geometry(), QRect(QPoint(0, 0), size));
        EXPECT_EQ(left->geometry(), QRect(0, 0, 30, size.height()));
    }
    // Added while the parent is already shown and 640 × 20 large, so the view must get its
    // geometry without a further resize of the parent.
    auto *below = new QWidget;
    addAutoLayoutSubview(&parent, below, Ordering::Below);
    EXPECT_EQ(subviews(&parent).first(), below);
    EXPECT_EQ(below->geometry(), parent.rect());
}

TEST(NSViewEnhancements, AnimatedConstantsEndAtTheNearestFloat)
{
    QWidget parent;
    parent.resize(300, 300);
    auto *view = new QWidget(&parent);
    view->setGeometry(0, 0, 50, 40);
    auto *height = animateViewToHeight(view, 123.4, nullptr);
    ASSERT_NE(height, nullptr);
    ASSERT_TRUE(pftest::spinUntil([&] { return !pf::ui::AnimationContext::isAnimating(height, "constant"); }));
    // A float cannot hold 123.4 exactly. The constant ends at the nearest float, widened to
    // double, which differs from the double 123.4; this line and the next pin down both sides. The
    // widget itself has whole points, so its height is 123.
    EXPECT_EQ(height->constant(), double(123.4f));
    EXPECT_NE(height->constant(), 123.4);
    EXPECT_EQ(view->height(), 123);

    // The next change replaces the constraint it is given.
    auto *taller = animateViewToHeight(view, 200, height);
    ASSERT_TRUE(pftest::spinUntil([&] { return !pf::ui::AnimationContext::isAnimating(taller, "constant"); }));
    // Had the earlier constraint stayed, the view would carry two heights, 123.4 and 200, and this
    // count would be 2.
    EXPECT_EQ(CVLLayout::constraintsOn(view).size(), 1);
    EXPECT_EQ(view->height(), 200);

    auto *distance = animateViewBottomSuperViewDistance(view, 10.7, nullptr);
    ASSERT_TRUE(pftest::spinUntil([&] { return !pf::ui::AnimationContext::isAnimating(distance, "constant"); }));
    EXPECT_EQ(distance->constant(), double(10.7f));
    // QRect::bottom() is y + height - 1, hence the + 1. The distance 10.7 rounds to 11, so the
    // lower edge lies at 300 - 11 = 289.
    EXPECT_EQ(view->geometry().bottom() + 1, 300 - 11);
}

TEST(NSViewEnhancements, TransitionsEndWithTheNewViewShownBeforeTheCompletion)
{
    using Type = TransitionType;
    for (Type type : {Type::Fade, Type::Push, Type::MoveIn}) {
        SCOPED_TRACE(int(type));
        CVLMacUIView container;
        container.resize(100, 60);
        auto *from = new CVLMacUIView(&container);
        auto *to = new CVLMacUIView(&container);
        from->setGeometry(container.rect());
        to->setGeometry(container.rect());
        to->hide();
        container.show();
        bool completed = false, fromHidden = false, toVisible = false;
        QPoint toPos;
        // The completion copies what it sees into locals, so the checks below judge the state at
        // that moment and not whatever came after it.
        transitionWithType(type, from, to, TransitionDirection::FromLeft, 0.1, [&] {
            completed = true;
            fromHidden = from->isHidden();
            toVisible = !to->isHidden();
            toPos = to->pos();
        });
        EXPECT_FALSE(completed) << "layered views animate";
        ASSERT_TRUE(pftest::spinUntil([&] { return completed; }));
        EXPECT_TRUE(fromHidden);
        EXPECT_TRUE(toVisible);
        EXPECT_EQ(toPos, QPoint(0, 0));
        EXPECT_DOUBLE_EQ(to->alpha(), 1.0);
        EXPECT_EQ(from->pos(), QPoint(0, 0)) << "the hidden view is back in its place";
    }
}

// A quicker switch can take the incoming view away while it still slides
// in: the end of the slide must not show it again, least of all as a window.
TEST(NSViewEnhancements, AViewALaterSwitchTookAwayStaysAwayWhenTheTransitionEnds)
{
    for (bool detach : {false, true}) {
        SCOPED_TRACE(detach ? "taken off its parent" : "hidden");
        CVLMacUIView container;
        container.resize(100, 60);
        auto *from = new CVLMacUIView(&container);
        // One round takes this view off its parent, which then no longer deletes it, so the test
        // owns it. Declared after container, it is destroyed first, and a deleted child leaves its
        // parent's list, so the other round does not delete it twice.
        std::unique_ptr<CVLMacUIView> to(new CVLMacUIView(&container));
        from->setGeometry(container.rect());
        to->setGeometry(container.rect());
        to->hide();
        container.show();
        bool completed = false;
        transitionWithType(TransitionType::Push, from, to.get(), TransitionDirection::FromRight, 0.1,
                           [&] { completed = true; });
        // The slide must still be running here; otherwise the hide below would come after its end
        // and prove nothing.
        ASSERT_FALSE(completed);
        to->hide();
        if (detach)
            to->setParent(nullptr);
        ASSERT_TRUE(pftest::spinUntil([&] { return completed; }));
        EXPECT_TRUE(to->isHidden());
        // A widget without a parent that is shown becomes a window of its own, so the detached
        // round needs this check as much as the hidden one.
        EXPECT_FALSE(to->isVisible());
        EXPECT_TRUE(from->isHidden());
    }
}

// Plain widgets have nothing to animate: in spite of the 0.3 duration the switch and the
// completion happen inside the call. The container is never shown, so the test asks isHidden(),
// which tells whether a view itself was hidden; isVisible() would be false for both.
TEST(NSViewEnhancements, TransitionsWithoutLayersSwitchAndCompleteAtOnce)
{
    QWidget container;
    auto *from = new QWidget(&container);
    auto *to = new QWidget(&container);
    to->hide();
    bool completed = false;
    transitionWithType(TransitionType::Push, from, to, TransitionDirection::FromRight, 0.3, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_TRUE(from->isHidden());
    EXPECT_FALSE(to->isHidden());
}

// A translation is a difference between two points, so where the views sit must not matter.
// Converted as a point, (5, -3) would go from a to the parent as (15, 7) and on to b as (-185,
// -43).
TEST(NSViewEnhancements, TranslationsConvertBetweenViewsIgnoringTheirOrigins)
{
    QWidget parent;
    auto *a = new QWidget(&parent);
    auto *b = new QWidget(&parent);
    a->move(10, 10);
    b->move(200, 50);
    EXPECT_EQ(convertTranslationFromView(a, QPointF(5, -3), b), QPointF(5, -3));
    EXPECT_EQ(convertTranslationToView(a, QPointF(7, 2), b), QPointF(7, 2));
}
