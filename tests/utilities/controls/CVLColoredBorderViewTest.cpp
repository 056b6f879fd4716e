/*
 * Drives a bubble view through fading in, staying, fading out and running a closure afterwards,
 * and checks the pixels that it and a vertically centred text field paint. The bubble tests share
 * a fixture in which the bubble starts hidden above a click-counting widget, and closures write
 * their names into one list, so that list shows which ran and in what order. Fades and closures
 * advance only while the event loop runs, so the tests spin it until a state is reached, or for a
 * fixed time where nothing should happen. The drawing tests render widgets straight into images,
 * mostly at pixel ratios 1 and 2, and sample single points.
 */
#include "CVLColoredBorderView.h"
#include "CVLVerticallyCenteredMultilineTextField.h"

#include "GuiSupport.h"
#include "GuiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Lets the event loop run for a while.
void spinFor(int ms)
{
    // A fixed wait serves checks that something does not happen, where there is no condition to
    // wait for.
    pftest::spinFor(std::chrono::milliseconds(ms));
}

// A window with a widget that counts clicks, and a hidden bubble over it.
class BubbleTest : public ::testing::Test {
public:
    void SetUp() override
    {
        window.resize(200, 120);
        below = new Counter(&window);
        below->setGeometry(0, 0, 200, 120);
        // Among siblings the one created later lies on top, so the bubble must be created after
        // the counter. Both belong to the window, which deletes them.
        bubble = new CVLColoredBorderView(&window);
        bubble->setGeometry(20, 20, 160, 80);
        window.show();
        // Showing the window shows its children as well, so the bubble is made transparent, and
        // thereby hidden, only after that.
        bubble->setAlpha(0);
    }
    // Both conditions are needed: showing() turns false as soon as the fade-out starts, while the
    // widget stays visible until it ends.
    bool hidden() const { return !bubble->isVisible() && !bubble->showing(); }

    struct Counter : QWidget {
        using QWidget::QWidget;
        int presses = 0;
        void mousePressEvent(QMouseEvent *) override { ++presses; }
    };
    QWidget window;
    Counter *below = nullptr;
    CVLColoredBorderView *bubble = nullptr;
    QStringList ran;
    // The closure holds its own copy of the name and appends it when run, so a closure run twice
    // would show up as two entries.
    CVLColoredBorderView::FadeBlock record(const QString &name)
    {
        return [this, name] { ran << name; };
    }
};

} // namespace

TEST_F(BubbleTest, FadesInStaysFadesOutAndThenRunsTheClosure)
{
    ASSERT_TRUE(hidden());
    // The clock starts before the bubble is shown, so the measured time can only be longer than
    // the bubble's own.
    QElapsedTimer clock;
    clock.start();
    bubble->showForDuration(0.3, record("done"));
    EXPECT_TRUE(bubble->showing());
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(bubble->willExecuteBlockAfterFading());
    const double remaining = bubble->durationRemaining();
    EXPECT_GT(remaining, 0.0);
    EXPECT_LE(remaining, 0.3);
    // Fades in ...
    ASSERT_TRUE(pftest::spinUntil([&] { return bubble->alpha() >= 1.0; }));
    EXPECT_TRUE(ran.isEmpty());
    // Seen over the window: the dark body in the middle of the bubble.
    const QColor background = pftest::pixelAt(pftest::render(&window, 1), 5, 5);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        EXPECT_LT(pftest::pixelAt(pftest::render(&window, ratio), 100, 60).lightness(), 80);
    }
    // ... stays, fades out, hides, and only then runs the closure.
    ASSERT_TRUE(pftest::spinUntil([&] { return !bubble->showing(); }));
    // The limit is 10 ms below the requested 0.3 s, as a timer may fire slightly early. The later
    // limit adds 190 ms for the fade-out, which shows that hiding is not immediate.
    EXPECT_GE(clock.elapsed(), 290);
    ASSERT_TRUE(pftest::spinUntil([&] { return hidden(); }));
    EXPECT_GE(clock.elapsed(), 290 + 190);
    EXPECT_DOUBLE_EQ(bubble->alpha(), 0.0);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        EXPECT_COLOR_NEAR(pftest::pixelAt(pftest::render(&window, ratio), 100, 60), background, 2) << "gone";
    }
    // The closure may come after the bubble is hidden, so it needs a wait of its own.
    ASSERT_TRUE(pftest::spinUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{"done"});
    // -1 stands for no pending fade.
    EXPECT_EQ(bubble->durationRemaining(), -1);
    EXPECT_FALSE(bubble->willExecuteBlockAfterFading());
}

TEST_F(BubbleTest, DurationZeroStaysAndCancelsAPendingFade)
{
    // The second call arrives while the first fade is pending and must cancel it together with its
    // closure. The 500 ms wait below is far longer than 0.1 s, so a surviving timer would be
    // noticed.
    bubble->showForDuration(0.1, record("first"));
    bubble->showForDuration(0, record("ignored"));
    EXPECT_FALSE(bubble->hasFadeTimer());
    EXPECT_FALSE(bubble->willExecuteBlockAfterFading()) << "a closure given with 0 is not kept";
    EXPECT_EQ(bubble->durationRemaining(), -1);
    spinFor(500);
    EXPECT_TRUE(bubble->showing());
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(ran.isEmpty());
    // Then faded by hand, at once.
    bubble->fadeViewAfterDuration(-1, record("now"));
    // A negative duration starts the fade-out within the call itself, so this holds before the
    // event loop has run. Hiding and the closure come later.
    EXPECT_FALSE(bubble->showing());
    ASSERT_TRUE(pftest::spinUntil([&] { return hidden() && !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{"now"});
}

TEST_F(BubbleTest, ClosuresAcrossShowsExtensionsAndClearing)
{
    struct Row {
        const char *name;
        // The fixture is passed in, so the steps in the table can reach the bubble and the
        // recorder without capturing anything.
        std::function<void(BubbleTest &)> act;
        QStringList expected;
        int atLeastMs; // the fade may not come sooner
    };
    // The minimum times are 10 ms under the duration that should count: 0.05 s gives 40, an
    // extension to 0.4 s gives 390, and 0.1 s gives 90.
    const std::vector<Row> rows = {
        {"only the last show's closure runs",
         [](BubbleTest &t) {
             t.bubble->showForDuration(0.05, t.record("first"));
             t.bubble->showForDuration(0.05, t.record("second"));
         },
         {"second"},
         40},
        {"extending keeps the closure and the new time",
         [](BubbleTest &t) {
             t.bubble->showForDuration(0.05, t.record("kept"));
             t.bubble->extendDuration(0.4);
             EXPECT_GT(t.bubble->durationRemaining(), 0.3);
             EXPECT_TRUE(t.bubble->willExecuteBlockAfterFading());
         },
         {"kept"},
         390},
        {"clearing drops the closure, not the fade",
         [](BubbleTest &t) {
             t.bubble->showForDuration(0.05, t.record("cleared"));
             t.bubble->clearFadeBlock();
             EXPECT_TRUE(t.bubble->hasFadeTimer());
         },
         {},
         40},
        {"fade after a duration",
         [](BubbleTest &t) {
             t.bubble->showForDuration(0);
             t.bubble->fadeViewAfterDuration(0.1, t.record("later"));
         },
         {"later"},
         90},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ran.clear();
        // The rows share one bubble, so a timer or a visible state left by the previous row has to
        // go before the clock starts.
        bubble->fadeTimerStop();
        bubble->setAlpha(0);
        QElapsedTimer clock;
        clock.start();
        row.act(*this);
        EXPECT_TRUE(pftest::spinUntil([&] { return hidden(); }));
        EXPECT_GE(clock.elapsed(), row.atLeastMs);
        // The closure runs after hiding, so it gets a moment here. The same wait gives a replaced
        // or cleared closure the chance to turn up wrongly.
        spinFor(50);
        EXPECT_EQ(ran, row.expected);
    }
}

TEST_F(BubbleTest, ShowingDuringTheFadeOutKeepsItAndDropsTheClosure)
{
    bubble->showForDuration(0.05, record("dropped"));
    // The flag drops at the start of the fade-out, which is the moment this test needs: no longer
    // showing, but still on screen.
    ASSERT_TRUE(pftest::spinUntil([&] { return !bubble->showing(); }));
    ASSERT_TRUE(bubble->isVisible()) << "caught in the middle of the fade";
    // Showing again must stop the running fade and bring the opacity back to 1. The wait that
    // follows outlasts a fade-out, so one left running would have hidden the bubble.
    bubble->showForDuration(0);
    spinFor(500);
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(bubble->showing());
    EXPECT_DOUBLE_EQ(bubble->alpha(), 1.0);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(BubbleTest, UnanimatedFadesHideAtOnce)
{
    // The second argument turns the animation off, so the results are checked straight after the
    // calls, without running the event loop.
    bubble->showForDuration(0, false);
    EXPECT_TRUE(bubble->isVisible());
    bubble->fadeViewAndExecuteBlock(record("flat"), false);
    EXPECT_TRUE(hidden());
    EXPECT_TRUE(ran.isEmpty()) << "the closure runs later, on the main queue";
    ASSERT_TRUE(pftest::spinUntil([&] { return !ran.isEmpty(); }));
    // Fading a hidden bubble just runs the closure.
    bubble->fadeViewAndExecuteBlock(record("hidden"));
    // The list still holds "flat", hence the wait for a second entry.
    ASSERT_TRUE(pftest::spinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (QStringList{"flat", "hidden"}));
}

TEST_F(BubbleTest, ClicksFadeOnlyWithTapToFadeAndNeverReachTheViewsBelow)
{
    bubble->showForDuration(0);
    ASSERT_TRUE(pftest::spinUntil([&] { return bubble->alpha() >= 1.0; }));
    // The position is in the bubble's coordinates, which is (60, 60) in the window and therefore
    // right above the counter.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, QPoint(40, 40));
    spinFor(300);
    EXPECT_TRUE(bubble->showing()) << "tap-to-fade off";
    EXPECT_EQ(below->presses, 0);

    bubble->setEnableTapToFade(true);
    QTest::mousePress(bubble, Qt::LeftButton, {}, QPoint(40, 40));
    // The press is remembered because only a release following it may start the fade.
    EXPECT_TRUE(bubble->mouseDownReceived());
    // Turning it off forgets the press, so the release does nothing.
    bubble->setEnableTapToFade(false);
    EXPECT_FALSE(bubble->mouseDownReceived());
    QTest::mouseRelease(bubble, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(bubble->showing());

    // With the option on for both press and release, the fade starts inside the click, so
    // showing() is false at once.
    bubble->setEnableTapToFade(true);
    QTest::mouseClick(bubble, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_FALSE(bubble->showing());
    EXPECT_TRUE(pftest::spinUntil([&] { return hidden(); }));
    // Three presses were sent in this test, with the option on and off, and none may arrive below.
    EXPECT_EQ(below->presses, 0);
}

TEST(ColoredBorderViewDrawing, BordersRadiiAndGradientByPixels)
{
    CVLColoredBorderView view;
    view.resize(120, 60);
    view.setBorderColor(Qt::red);
    const QColor black(0, 0, 0);
    const QColor red(255, 0, 0);
    // The body's colour at a height: the five greys spread evenly, alpha 0.8.
    const auto body = [](double grey) { return QColor::fromRgbF(float(grey), float(grey), float(grey), 0.8f); };
    EXPECT_EQ(view.cornerRadius(), 10.0);
    EXPECT_EQ(CVLColoredBorderView::defaultGradientColors(),
              (QList<QColor>{body(0.02), body(0.06), body(0.15), body(0.06), body(0.02)}));
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = pftest::render(&view, ratio);
        // Along the left edge at mid height: outer black, red, inner black, body.
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 0, 30), black, 8);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 1, 30), red, 8);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 2, 30), black, 8);
        // Five stops over 60 pixels lie 15 apart, so height 30 hits the middle stop, 0.15, and
        // height 15 the second one, 0.06.
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 60, 30), body(0.15), 3);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 60, 15), body(0.06), 3);
        // The same on the right and bottom edges.
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 119, 30), black, 8);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 118, 30), red, 8);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 60, 59), black, 8);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 60, 58), red, 8);
        // Rounded: the corner itself is empty, the straight edge starts past the radius.
        EXPECT_EQ(pftest::pixelAt(image, 0, 0).alpha(), 0);
        EXPECT_EQ(pftest::pixelAt(image, 1, 1).alpha(), 0);
        // At height 4 the outer circle, radius 10 about (10, 10), begins at x = 10 - sqrt(100 -
        // 36) = 2, so the edge pixel is almost empty. At height 11 the curve is over and the edge
        // is solid.
        EXPECT_LT(pftest::pixelAt(image, 0, 4).alpha(), 60);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 0, 11), black, 8);
        // The coloured ring turns at radius 9 round the same centre: at
        // height 3.5 it lies near x = 10.5 - sqrt(81 - 49) = 4.8.
        EXPECT_GT(pftest::pixelAt(image, 4.8, 3.5).red(), 120);
        EXPECT_LT(pftest::pixelAt(image, 1, 3.5).alpha(), 60);
    }

    view.setHideOuterBlackBorder(true);
    view.setHideInnerBlackBorder(true);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = pftest::render(&view, ratio);
        // The body's alpha of 0.8 is about 204 of 255, while the black line is opaque. A limit of
        // 230 separates the two.
        EXPECT_LT(pftest::pixelAt(image, 0, 30).alpha(), 230) << "no outer black";
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 1, 30), red, 8);
        EXPECT_COLOR_NEAR(pftest::pixelAt(image, 2, 30), body(0.15), 40) << "no inner black";
    }

    // The help preset: a yellow ring.
    view.setupAsHelpBubble();
    const QImage help = pftest::render(&view, 1);
    const QColor yellow = pftest::pixelAt(help, 1, 30);
    EXPECT_GT(yellow.red(), 230);
    EXPECT_GT(yellow.green(), 190);
    EXPECT_LT(yellow.blue(), 30);

    // With shadows the body gives room to the shadow, which darkens the margin.
    view.setEnableShadows(true);
    const QImage shadowed = pftest::render(&view, 1);
    // The ring was at x = 1 before. With shadows the whole frame moves in by the left margin, so
    // the same yellow is now found that much further right.
    EXPECT_COLOR_NEAR(pftest::pixelAt(shadowed, CVLColoredBorderView::kShadowMarginLeft + 1, 30), yellow, 8);
    EXPECT_GT(pftest::pixelAt(shadowed, 60, 59).alpha(), 0) << "the shadow shows below";
    EXPECT_EQ(pftest::pixelAt(shadowed, 0, 0).alpha(), 0);
}

TEST(VerticallyCenteredTextField, ShortTextSitsInTheMiddleAndLongTextIsCut)
{
    CVLVerticallyCenteredMultilineTextField label(QStringLiteral("Verse"));
    label.resize(200, 60);
    // Taken from the label's own font, so the expected sizes hold for whatever font the system
    // supplies.
    const qreal line = QFontMetricsF(label.font()).lineSpacing();
    const QRectF title = label.titleRectForBounds(label.rect());
    // The middle of a box 60 high is 30. The tolerance of about half a pixel allows for rounding.
    EXPECT_NEAR(title.center().y(), 30, 0.51);
    EXPECT_NEAR(title.height(), line, 0.01);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = pftest::render(&label, ratio);
        // The ink's rows: their middle is the box's middle.
        int top = -1, bottom = -1;
        // Each row is searched until its first dark pixel, sampled at pixel centres. The first row
        // with ink becomes the top and the last one the bottom.
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QColor c = pftest::pixelAt(image, x + 0.5, y + 0.5);
                if (c.alpha() > 0 && c.lightness() < 128) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        }
        ASSERT_GE(top, 0);
        // The tolerance is wide because the line box is centred, not the ink: "Verse" has no
        // descenders, so its ink does not fill the line evenly.
        EXPECT_NEAR((top + bottom) / 2.0, 30, 5);
        EXPECT_GT(top, 15);
    }

    // Taller than the box: drawn from the top, the last visible line elided.
    label.setText(QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen "
                                 "fourteen fifteen sixteen seventeen eighteen nineteen twenty"));
    // A width of 80 forces wrapping, and a height of 2.5 lines leaves room for two whole lines.
    // The text needs more than that, so its rectangle becomes the whole box and it starts at the
    // top.
    label.resize(80, int(line * 2.5));
    EXPECT_EQ(label.titleRectForBounds(label.rect()), QRectF(label.rect()));
    const QStringList lines = label.visibleLinesForBounds(label.rect());
    ASSERT_EQ(lines.size(), 2);
    // 0x2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("one")));
    const QImage cut = pftest::render(&label, 1);
    int lowest = -1;
    // Rows are visited from the top down, so the last assignment is the lowest row with ink. It
    // must fall between one and two line heights, inside the second line.
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x)
            if (pftest::pixelAt(cut, x + 0.5, y + 0.5).alpha() > 0 &&
                pftest::pixelAt(cut, x + 0.5, y + 0.5).lightness() < 128)
                lowest = y;
    EXPECT_LT(lowest, int(line * 2)) << "no third line is drawn";
    EXPECT_GT(lowest, int(line)) << "the second line is drawn";
}
