#include "CVLToolTip.h"
#include "DispatchQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QObject>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace tooltiptest {

namespace {

// Lets the event loop run for a while.
void spinFor(int ms)
{
    pftest::spinFor(std::chrono::milliseconds(ms));
}

CVLToolTip &tip()
{
    return CVLToolTip::sharedToolTip();
}

bool tipShowing()
{
    return tip().window() && tip().window()->isVisible();
}

// Every test starts with no tip, the usual defaults and a quiet queue.
class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        CVLToolTip::setDefaultCloseTimeout(60);
        CVLToolTip::setDefaultCursorPosition(0);
        CVLToolTip::setDefaultCursorOffset({15, -15});
        tip().closeNowOnInstance();
        ASSERT_TRUE(pftest::spinUntil([] { return tip().window() == nullptr; }));
        // Closed windows fade, then go: none may outlive the test.
        ASSERT_TRUE(pftest::spinUntil([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QStringLiteral("practyxToolTip"))
                    return false;
            }
            return true;
        }));
    }
    // Shows on the instance at a screen point and waits until it ran.
    static void show(const QString &text, QPointF point, int anchor, QPointF offset, const QObject *sender)
    {
        tip().setString(text, point, anchor, offset, sender);
        spinFor(10);
    }
    QObject senderA, senderB;
};

QSizeF expectedSize(const QString &text)
{
    const QSizeF size = QFontMetricsF(QToolTip::font()).size(0, text);
    return {size.width() + 20, size.height() + 1};
}

} // namespace

TEST_F(ToolTipTest, ShowsFitTheTextAndUpdatesOnlyGrowTheWindow)
{
    const QString longText = QStringLiteral("Tempo 120.5 BPM, pitch +3");
    show(longText, {400, 300}, 0, {15, -15}, &senderA);
    ASSERT_TRUE(tipShowing());
    EXPECT_EQ(tip().windowContentSize(), expectedSize(longText));
    EXPECT_EQ(tip().window()->size(), expectedSize(longText).toSize());
    EXPECT_EQ(tip().textField()->text(), longText);
    EXPECT_EQ(CVLToolTip::sender(), &senderA);

    // A new show fits its own text, also when that is smaller.
    show(QStringLiteral("x"), {400, 300}, 0, {15, -15}, &senderA);
    EXPECT_EQ(tip().windowContentSize(), expectedSize(QStringLiteral("x")));

    // Updates from the sender: longer grows, shorter keeps.
    tip().updateWithString(longText, {400, 300}, &senderA);
    spinFor(10);
    EXPECT_EQ(tip().windowContentSize(), expectedSize(longText));
    tip().updateWithString(QStringLiteral("y"), {400, 300}, &senderA);
    spinFor(10);
    EXPECT_EQ(tip().windowContentSize(), expectedSize(longText));
    EXPECT_EQ(tip().textField()->text(), QStringLiteral("y"));
    EXPECT_EQ(tip().textSize(), QFontMetricsF(QToolTip::font()).size(0, QStringLiteral("y")));
}

TEST_F(ToolTipTest, UpdatesFromAnotherSenderOrWhileHiddenChangeNothing)
{
    show(QStringLiteral("mine"), {400, 300}, 4, {0, 0}, &senderA);
    ASSERT_TRUE(tipShowing());
    const QPoint where = tip().window()->pos();
    tip().updateWithString(QStringLiteral("theirs, and longer"), {100, 100}, &senderB);
    spinFor(10);
    EXPECT_EQ(tip().textField()->text(), QStringLiteral("mine"));
    EXPECT_EQ(tip().window()->pos(), where);

    // Hidden (the class close keeps the window and the sender): no update either.
    CVLToolTip::closeNow();
    spinFor(10);
    ASSERT_NE(tip().window(), nullptr);
    EXPECT_FALSE(tip().window()->isVisible());
    EXPECT_EQ(CVLToolTip::sender(), &senderA);
    tip().updateWithString(QStringLiteral("changed"), {100, 100}, &senderA);
    spinFor(10);
    EXPECT_EQ(tip().textField()->text(), QStringLiteral("mine"));
    EXPECT_FALSE(tip().window()->isVisible());

    // A new show reuses the kept window and fades it in again.
    QWidget *kept = tip().window();
    show(QStringLiteral("again"), {400, 300}, 4, {0, 0}, &senderB);
    EXPECT_EQ(tip().window(), kept);
    EXPECT_TRUE(tip().window()->isVisible());
    EXPECT_TRUE(pftest::spinUntil([&] { return kept->windowOpacity() > 0.85; }));
}

TEST_F(ToolTipTest, AnchorsPlaceTheTipAroundThePoint)
{
    const QString text = QStringLiteral("-12.0 dB");
    const QSizeF s = expectedSize(text);
    const double w = s.width(), h = s.height();
    const QPointF p(400, 300);
    struct Row {
        int anchor;
        QPointF offset;
        QPointF topLeft; // where the user sees the tip, y downwards
    };
    const std::vector<Row> rows = {
        {0, {15, -15}, {400 - w - 15, 300 - h - 15}}, // above left; its lower right corner 15 left and 15 up
        {1, {15, -15}, {400 - w / 2, 300 - h}},       // above, centred; no offset
        {2, {0, 0}, {400, 300 - h}},
        {2, {-5, 5}, {405, 300 - h + 5}},
        {3, {0, 0}, {400, 300 - h / 2}},
        {4, {0, 0}, {400, 300}},
        {4, {-10, 10}, {410, 310}},
        {5, {0, 0}, {400 - w / 2, 300}},
        {6, {5, 5}, {400 - w - 5, 305}},
        {7, {0, 0}, {400 - w, 300 - h / 2}},
        {8, {15, -15}, {-15, -15}}, // out of range: the offset's negation from the origin
        {-1, {-20, 30}, {20, 30}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "anchor " << row.anchor << " offset " << row.offset.x() << ","
                                        << row.offset.y());
        show(text, p, row.anchor, row.offset, &senderA);
        ASSERT_TRUE(tipShowing());
        EXPECT_EQ(tip().cursorPosition(), row.anchor);
        EXPECT_EQ(tip().originFromPointInScreen(p), row.topLeft);
        EXPECT_EQ(tip().window()->pos(), row.topLeft.toPoint());
    }

    // Shows without their own anchor take the defaults.
    CVLToolTip::setDefaultCursorPosition(4);
    CVLToolTip::setDefaultCursorOffset({-3, 3});
    tip().setString(text, p, &senderA);
    spinFor(10);
    EXPECT_EQ(tip().window()->pos(), QPoint(403, 303));
}

TEST_F(ToolTipTest, TheKeepPositionValueKeepsTheWindowButChangesTextAndSize)
{
    show(QStringLiteral("a"), {400, 300}, 4, {0, 0}, &senderA);
    ASSERT_TRUE(tipShowing());
    for (QPointF keep : {QPointF(CVLToolTip::kKeepPosition, 50), QPointF(50, CVLToolTip::kKeepPosition)}) {
        show(QStringLiteral("a longer text"), keep, 4, {0, 0}, &senderA);
        EXPECT_EQ(tip().window()->pos(), QPoint(400, 300));
        EXPECT_EQ(tip().windowContentSize(), expectedSize(QStringLiteral("a longer text")));
        EXPECT_EQ(tip().textField()->text(), QStringLiteral("a longer text"));
    }
    // Moving follows the point while the tip is up.
    tip().moveForCursorScreenPosition({200, 100});
    spinFor(10);
    EXPECT_EQ(tip().window()->pos(), QPoint(200, 100));
}

TEST_F(ToolTipTest, ClosingNowOrAfterADelayFadesTheTipAway)
{
    show(QStringLiteral("now"), {400, 300}, 0, {15, -15}, &senderA);
    QPointer<QWidget> first = tip().window();
    ASSERT_TRUE(first);
    CVLToolTip::closeAfterDelay(0);
    ASSERT_TRUE(pftest::spinUntil([] { return tip().window() == nullptr; }));
    EXPECT_EQ(CVLToolTip::sender(), nullptr);
    // The old window fades, then goes.
    EXPECT_TRUE(pftest::spinUntil([&] { return first.isNull() || !first->isVisible(); }));

    show(QStringLiteral("later"), {400, 300}, 0, {15, -15}, &senderA);
    QPointer<QWidget> second = tip().window();
    ASSERT_TRUE(second);
    QElapsedTimer clock;
    clock.start();
    CVLToolTip::closeAfterDelay(0.3);
    spinFor(10);
    EXPECT_TRUE(tip().hasCloseTimer());
    EXPECT_DOUBLE_EQ(tip().closeTimeout(), 0.3);
    ASSERT_TRUE(pftest::spinUntil([] { return tip().window() == nullptr; }));
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_TRUE(pftest::spinUntil([&] { return second.isNull() || !second->isVisible(); }));
}

TEST_F(ToolTipTest, DefaultTimeoutsOfZeroOrLessBecomeSixtySeconds)
{
    for (double given : {0.0, -1.0, 2.5}) {
        SCOPED_TRACE(given);
        CVLToolTip::setDefaultCloseTimeout(given);
        EXPECT_DOUBLE_EQ(tip().defaultCloseTimeout(), given > 0 ? given : 60.0);
        // It applies to the next new window.
        show(QStringLiteral("t"), {400, 300}, 0, {15, -15}, &senderA);
        EXPECT_DOUBLE_EQ(tip().closeTimeout(), given > 0 ? given : 60.0);
        tip().closeNowOnInstance();
        ASSERT_TRUE(pftest::spinUntil([] { return tip().window() == nullptr; }));
    }
}

TEST_F(ToolTipTest, RequestsTakeEffectInTheOrderTheyWereAskedFor)
{
    // A show asked for after a close keeps the tip up.
    show(QStringLiteral("first"), {400, 300}, 0, {15, -15}, &senderA);
    tip().closeNowOnInstance();
    tip().setString(QStringLiteral("second"), {400, 300}, 0, {15, -15}, &senderA);
    spinFor(50);
    ASSERT_TRUE(tipShowing());
    EXPECT_EQ(tip().textField()->text(), QStringLiteral("second"));

    // A show still queued when a close is asked for must not outlive the close.
    tip().setString(QStringLiteral("third"), {400, 300}, 0, {15, -15}, &senderA);
    tip().closeNowOnInstance();
    ASSERT_TRUE(pftest::spinUntil([] { return tip().window() == nullptr; }));
    spinFor(50);
    EXPECT_EQ(tip().window(), nullptr);
}

TEST_F(ToolTipTest, ManyThreadsShowingUpdatingAndClosingLeaveNoClosedTipShowing)
{
    constexpr int kThreads = 8;
    std::atomic<int> running{kThreads};
    std::vector<std::unique_ptr<QObject>> senders;
    for (int i = 0; i < kThreads; ++i)
        senders.push_back(std::make_unique<QObject>());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(unsigned(t) * 7919u);
            const QObject *sender = senders[size_t(t)].get();
            for (int i = 0; i < 300; ++i) {
                const QString text = QString::number(i * (t + 1));
                const QPointF point(100 + random() % 400, 100 + random() % 300);
                switch (random() % 7) {
                case 0:
                case 1:
                    tip().setString(text, point, int(random() % 9), {5, 5}, sender);
                    break;
                case 2:
                case 3:
                    tip().updateWithString(text, point, sender);
                    break;
                case 4:
                    tip().moveForCursorScreenPosition(point);
                    break;
                case 5:
                    CVLToolTip::closeAfterDelay(random() % 2 ? 0.0 : 0.01);
                    break;
                default:
                    CVLToolTip::closeNow();
                    break;
                }
                (void)CVLToolTip::sender(); // read for races only: any answer is fine
            }
            // Every thread ends with a close.
            tip().closeNowOnInstance();
            --running;
        });
    }
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto &thread : threads)
        thread.join();
    // Every call the threads made waits on the main queue by now, thousands
    // of them on a slow machine: a marker queued behind them (twice, since a
    // show queues its close timer behind itself) tells when all have run. A
    // tip still up then is one that a close did not take down.
    std::atomic<bool> drained{false};
    pf::DispatchQueue::main()->async([&] { pf::DispatchQueue::main()->async([&] { drained = true; }); });
    ASSERT_TRUE(pftest::spinUntil([&] { return drained.load(); }));
    EXPECT_EQ(tip().window(), nullptr);
    spinFor(400);
    EXPECT_EQ(tip().window(), nullptr);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("practyxToolTip")) {
            EXPECT_FALSE(widget->isVisible() && widget->windowOpacity() > 0.5) << "a closed tip still shows";
        }
    }
}

TEST(ToolTipContextHelp, PointsSitNextToTheView)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto *view = new QWidget(&window);
    view->setGeometry(20, 30, 80, 40);
    view->setToolTip(QStringLiteral("Loop"));
    window.show();
    const QPoint corner = view->mapToGlobal(QPoint(0, 0));
    const QString text = QStringLiteral("\u2196 Loop");
    const double textWidth = QFontMetricsF(QToolTip::font()).horizontalAdvance(text);
    EXPECT_EQ(NSHelpManager_CVLEnhancements::contextHelpPointForToolTip(view, text),
              QPoint(corner.x() + int(std::floor(80 - 5 + textWidth * 0.5)), corner.y() + 40 - 7));
    EXPECT_EQ(NSHelpManager_CVLEnhancements::contextHelpPointForString(view), QPoint(corner.x(), corner.y() + 40));
    NSHelpManager_CVLEnhancements::cvlShowToolTipAsContextHelpForView(view);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), text);
    QToolTip::hideText();
}

TEST_F(ToolTipTest, ColoursReachTheShownTipAndNoneMeansTheToolTipPalette)
{
    show(QStringLiteral("c"), {400, 300}, 0, {15, -15}, &senderA);
    ASSERT_TRUE(tipShowing());
    CVLToolTip::setBackgroundColor(Qt::darkBlue);
    CVLToolTip::setOutlineColor(Qt::red);
    CVLToolTip::setTextColor(Qt::yellow);
    spinFor(10);
    EXPECT_EQ(tip().window()->palette().color(QPalette::Window), QColor(Qt::darkBlue));
    EXPECT_EQ(tip().textField()->outlineColor(), QColor(Qt::red));
    EXPECT_EQ(tip().textField()->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    CVLToolTip::setBackgroundColor(QColor());
    CVLToolTip::setOutlineColor(QColor());
    CVLToolTip::setTextColor(QColor());
    spinFor(10);
    EXPECT_EQ(tip().backgroundColor(), QToolTip::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(tip().textColor(), QToolTip::palette().color(QPalette::ToolTipText));
    EXPECT_EQ(tip().window()->palette().color(QPalette::Window), QToolTip::palette().color(QPalette::ToolTipBase));
}

TEST_F(ToolTipTest, EventsAndViewsGiveThePoint)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto *view = new QWidget(&window);
    view->setGeometry(20, 30, 80, 40);
    window.show();
    const QPointF onScreen = QPointF(view->mapToGlobal(QPoint(10, 5)));
    EXPECT_EQ(CVLToolTip::cursorScreenPositionFromPoint({10, 5}, view), onScreen);
    EXPECT_EQ(CVLToolTip::cursorScreenPositionFromPoint({10, 5}, nullptr), QPointF(0, 0));
    const QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), onScreen, Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    EXPECT_EQ(CVLToolTip::cursorScreenPositionFromEvent(&press), onScreen);
    // No event: the tip stays where it is.
    EXPECT_EQ(CVLToolTip::cursorScreenPositionFromEvent(nullptr),
              QPointF(CVLToolTip::kKeepPosition, CVLToolTip::kKeepPosition));

    // The view's form places the tip at the view's point.
    CVLToolTip::setString(QStringLiteral("v"), QPointF(10, 5), view, 4, QPointF(0, 0), &senderA);
    spinFor(10);
    ASSERT_TRUE(tipShowing());
    EXPECT_EQ(tip().window()->pos(), onScreen.toPoint());
    // The sender's own update through the event form.
    const QMouseEvent drag(QEvent::MouseMove, QPointF(30, 5), onScreen + QPointF(20, 0), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
    CVLToolTip::updateWithString(QStringLiteral("w"), &drag, &senderA);
    spinFor(10);
    EXPECT_EQ(tip().textField()->text(), QStringLiteral("w"));
    EXPECT_EQ(tip().window()->pos(), (onScreen + QPointF(20, 0)).toPoint());
}

} // namespace tooltiptest
} // namespace
