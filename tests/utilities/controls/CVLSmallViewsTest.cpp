/*
 * Small view classes are checked here by drawing them into images and sampling single pixels, and
 * by counting the change announcements that their objects send. Colours are tested at ratios 1 and
 * 2, because a line or an edge can land on different device pixels at each. DarkLook switches the
 * application to the dark look for a scope, so the views under it must follow a change of
 * appearance while they exist. The scroller and slider tests send real mouse events, so they show
 * their widget and wait for its window first.
 */
#include "CVLColoredNSView.h"
#include "CVLLightDarkView.h"
#include "CVLMacScroller.h"
#include "CVLMacSlider.h"
#include "CVLMacToolbarView.h"
#include "CVLNSBox.h"
#include "CVLResponderVCView.h"
#include "NSColor_AppColors.h"
#include "PaletteValues.h"

#include "GuiSupport.h"

#include "TestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

using pftest::colorsClose;
using pftest::pixelAt;
using pftest::render;

namespace {

// Only what the widget itself draws (pftest::render lays the window
// background under it), for checks of where a view leaves things clear.
QImage renderOwnPixels(QWidget *widget, qreal ratio)
{
    // The image is sized in device pixels, and the ratio set below makes the painter work in
    // points: a 20 by 10 view at ratio 2 gives 40 by 20 pixels.
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, so a spot the widget does not
    // paint keeps the alpha of 0 from the fill.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Gives a std::string, which gtest can stream into a failure message.
std::string colorText(const QColor &color)
{
    return pftest::colorText(color).toStdString();
}

// The fixed dark look while it lives.
struct DarkLook {
    // The destructor goes to the light look, not to the one that was in force before. Scopes must
    // therefore not be nested, and code outside them counts on the light look.
    DarkLook() { pftest::useFixedLook(pf::ui::AppearanceKind::Dark); }
    ~DarkLook() { pftest::useFixedLook(pf::ui::AppearanceKind::Light); }
};

} // namespace

TEST(CVLColoredNSView, FillsWithItsColourAndAnnouncesOnlyRealChanges)
{
    CVLColoredNSView view;
    view.resize(20, 10);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::transparent)) << "clear until set";
    EXPECT_EQ(pixelAt(renderOwnPixels(&view, 1), 5, 5).alpha(), 0);

    // The watch starts after the checks of the initial state, so the counts below cover only the
    // calls made from here on.
    auto recorder = pftest::AnnouncementRecorder::watch(view.object(), {"backgroundColor"});
    view.setBackgroundColor(QColor(200, 10, 10));
    view.setBackgroundColor(QColor(200, 10, 10));
    EXPECT_EQ(recorder->count("backgroundColor"), 1) << "the same colour twice is one change";
    ASSERT_OK(view.object()->setValueForKey("backgroundColor", QColor(10, 200, 10)));
    EXPECT_EQ(recorder->count("backgroundColor"), 2) << "key-value coding announces once too";
    // An invalid QColor stands for no colour. It differs from the green set just before, so the
    // count goes from 2 to 3.
    view.setBackgroundColor(QColor());
    EXPECT_EQ(recorder->count("backgroundColor"), 3) << "none after a colour is a change";
    recorder.reset();

    view.setBackgroundColor(QColor(0, 0, 255));
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = render(&view, ratio);
        EXPECT_EQ(image.size(), QSize(20, 10) * ratio);
        // Both ends of the 20 by 10 view and its centre: (19, 9) is the last whole point, so a
        // fill that stops short at the right or bottom edge would fail.
        for (QPointF p : {QPointF(0, 0), QPointF(19, 9), QPointF(10, 5)})
            EXPECT_TRUE(colorsClose(pixelAt(image, p.x(), p.y()), QColor(0, 0, 255)))
                << colorText(pixelAt(image, p.x(), p.y()));
    }
}

TEST(CVLBlackDividerLineView, TakesTheToolbarLineColourOfTheAppearance)
{
    CVLBlackDividerLineView line;
    EXPECT_EQ(line.backgroundColor(), NSColor_AppColors::practyxMacToolbarLineColor());
    // Kept as a value, so that the dark colour read below has something to differ from.
    const QColor light = line.backgroundColor();
    {
        // The line was created under the light look, so a colour fetched once at construction
        // would fail here.
        DarkLook dark;
        EXPECT_EQ(line.backgroundColor(), NSColor_AppColors::practyxMacToolbarLineColor());
        EXPECT_NE(line.backgroundColor(), light);
    }
}

TEST(CVLLightDarkView, FillsWithTheColourOfTheAppearanceOrTheControlBackground)
{
    CVLLightDarkView view;
    view.resize(10, 10);
    view.setLightColor(QColor(250, 240, 230));
    view.setDarkColor(QColor(5, 6, 7));
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        EXPECT_TRUE(colorsClose(pixelAt(render(&view, ratio), 5, 5), QColor(250, 240, 230)));
        // Declared after the light check and destroyed at the end of the pass, so the pass at
        // ratio 2 starts in the light look again.
        DarkLook dark;
        EXPECT_TRUE(colorsClose(pixelAt(render(&view, ratio), 5, 5), QColor(5, 6, 7)));
        // An invalid colour means unset. The view must then fall back to the control background of
        // the palette and not keep the old dark colour.
        view.setDarkColor(QColor());
        const QColor control = PaletteValues::color(PaletteValues::Named::ControlBackground, true);
        EXPECT_TRUE(colorsClose(pixelAt(render(&view, ratio), 5, 5), control)) << "control background";
        // Put back for the next ratio, whose first dark check expects this colour again.
        view.setDarkColor(QColor(5, 6, 7));
    }
}

TEST(CVLMacToolbarView, LinesAlongTopAndBottomOverTheSubToolbarBackground)
{
    CVLMacToolbarView toolbar;
    toolbar.resize(60, 24);
    EXPECT_TRUE(toolbar.isOpaque());
    for (bool dark : {false, true}) {
        // The optional stays empty in the light pass. In the dark pass it holds the look until the
        // end of the loop body, past all the renders.
        std::optional<DarkLook> look;
        if (dark)
            look.emplace();
        // Both colours are read after the look is in place, since they differ by appearance. The
        // same toolbar object serves both passes, so it has to take the new fill itself.
        const QColor line = NSColor_AppColors::practyxMacToolbarLineColor();
        const QColor fill = NSColor_AppColors::practyxSubToolbarBackgroundColor();
        EXPECT_EQ(toolbar.backgroundColor(), fill) << "taken anew on the appearance report";
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE((dark ? "dark at " : "light at ") + std::to_string(ratio));
            const QImage image = render(&toolbar, ratio);
            // The two ends and the middle of the 60 point width. Row 23 is the last of the 24, so
            // each line must lie inside the view and run its full length.
            for (qreal x : {0.0, 30.0, 59.0}) {
                EXPECT_TRUE(colorsClose(pixelAt(image, x, 0), line))
                    << "top " << x << " " << colorText(pixelAt(image, x, 0));
                EXPECT_TRUE(colorsClose(pixelAt(image, x, 23), line))
                    << "bottom " << x << " " << colorText(pixelAt(image, x, 23));
                EXPECT_TRUE(colorsClose(pixelAt(image, x, 12), fill))
                    << "middle " << x << " " << colorText(pixelAt(image, x, 12));
            }
        }
    }
}

TEST(CVLNSBox, PrimaryAndSecondaryBoxesFillAnInsetRoundedRectangle)
{
    // Whether the custom background colour may show for each box type.
    struct Row {
        CVLNSBox::BoxType type;
        bool fills;
    };
    for (const Row &row : {Row{CVLNSBox::BoxType::Primary, true}, Row{CVLNSBox::BoxType::Secondary, true},
                           Row{CVLNSBox::BoxType::Separator, false}, Row{CVLNSBox::BoxType::Custom, false}}) {
        SCOPED_TRACE(int(row.type));
        CVLNSBox box;
        box.setBoxType(row.type);
        box.resize(100, 50);
        box.setCustomBackgroundColor(QColor(0, 128, 0));
        // For the 100 by 50 box the insets are 3 at the left and right (3 + 94 + 3), 4 at the top
        // and 2 at the bottom (4 + 44 + 2). The rectangle is the same for the types that do not
        // fill.
        EXPECT_EQ(box.fillRect(), QRectF(3, 4, 94, 44));
        for (qreal ratio : {1.0, 2.0}) {
            const QImage image = renderOwnPixels(&box, ratio);
            const QColor inside = pixelAt(image, 50, 25);
            // Compared with the flag instead of expected true, so for Separator and Custom the
            // centre must not show the green.
            EXPECT_EQ(colorsClose(inside, QColor(0, 128, 0)), row.fills) << colorText(inside);
            EXPECT_EQ(pixelAt(image, 1, 1).alpha(), 0) << "outside the inset";
            // A square corner would show the full green of 128 at the first point of the fill
            // rectangle. Rounding leaves less than 100 there.
            EXPECT_LT(pixelAt(image, 3, 4).green(), 100) << "the corner is rounded off";
        }
    }
    CVLNSBox plain;
    plain.resize(40, 40);
    (void)render(&plain, 1); // drawn once: the stored default is the check
    EXPECT_EQ(plain.customBackgroundColor(), QColor::fromRgbF(0.95f, 0.95f, 0.95f)) << "the default is stored";
}

TEST(CVLResponderVCView, KeepsItsControllerWithoutChangingTheChain)
{
    EXPECT_FALSE(CVLResponderVCView::needsToAddToResponderChain());
    CVLResponderVCView view;
    auto controller = std::make_shared<pf::ui::ViewController>();
    view.setViewController(controller);
    EXPECT_EQ(view.viewController(), controller);
    // Handing the controller to the view must not link the two as responders.
    EXPECT_EQ(controller->nextResponder(), nullptr);
    // Drops the test's own reference. Had the view kept a shared one, the controller would live on
    // and the getter would still return it.
    controller.reset();
    EXPECT_EQ(view.viewController(), nullptr) << "held weakly";
}

TEST(CVLMacScroller, HeightFollowsTheStyleAndIsAnnouncedOnlyWhenItChanges)
{
    CVLMacScroller scroller(Qt::Horizontal);
    auto recorder = pftest::AnnouncementRecorder::watch(scroller.object(), {"scrollerHeight"});
    // The expected height comes from the style in use, so the test holds whatever scroll bar width
    // that style has.
    const double legacy = scroller.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &scroller);
    ASSERT_GT(legacy, 0);
    scroller.setScrollerStyle(CVLScrollerStyle::Legacy);
    EXPECT_EQ(scroller.scrollerHeight(), legacy);
    scroller.setScrollerStyle(CVLScrollerStyle::Legacy);
    scroller.setScrollerStyle(CVLScrollerStyle::Overlay);
    EXPECT_EQ(scroller.scrollerHeight(), 0);
    scroller.setScrollerStyle(CVLScrollerStyle::Overlay);
    scroller.setScrollerStyle(CVLScrollerStyle::Legacy);
    EXPECT_EQ(scroller.scrollerHeight(), legacy);
    // Of the five calls, the repeated Legacy and the repeated Overlay say nothing. The first
    // Legacy, the first Overlay and the last Legacy count, which also means that the height before
    // the first call was not the legacy one.
    EXPECT_EQ(recorder->count("scrollerHeight"), 3);
}

TEST(CVLMacScroller, KnowsWhileTheUserDragsAndDrawsALineAboveTheSlot)
{
    CVLMacScroller scroller(Qt::Horizontal);
    scroller.setRange(0, 100);
    scroller.resize(200, 16);
    scroller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroller));
    bool scrollingDuringPress = false;
    // Samples the state from inside the signal: a listener to sliderPressed must already see
    // userIsScrolling() as true.
    QObject::connect(&scroller, &QScrollBar::sliderPressed, [&] { scrollingDuringPress = scroller.userIsScrolling(); });
    // QScrollBar's own initStyleOption is protected, so the option is filled by hand. Its range
    // and value must match the scroller, or the style would report the knob in another place.
    QStyleOptionSlider option;
    option.initFrom(&scroller);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = scroller.pageStep();
    option.sliderPosition = 0;
    option.sliderValue = 0;
    const QPoint knob =
        scroller.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &scroller).center();
    // The press has to hit the knob, because one in the groove pages the scroll bar and does not
    // start a drag.
    QTest::mousePress(&scroller, Qt::LeftButton, {}, knob);
    EXPECT_TRUE(scroller.userIsScrolling());
    QTest::mouseRelease(&scroller, Qt::LeftButton, {}, knob);
    EXPECT_TRUE(scrollingDuringPress);
    EXPECT_FALSE(scroller.userIsScrolling());

    const QRect slot = scroller.knobSlotRect();
    ASSERT_GT(slot.width(), 0);
    // The half-point line is the top device pixel row at ratio 2, all along the slot.
    const QImage image = render(&scroller, 2);
    const QColor line = NSColor_AppColors::practyxMacToolbarLineColor();
    for (int x : {slot.left() + 1, slot.center().x(), slot.right() - 1}) {
        // Read straight from device pixels: point x is column 2 * x at ratio 2, and row 0 is the
        // upper half of the first point.
        const QColor top = image.pixelColor(2 * x, 0);
        EXPECT_TRUE(colorsClose(top, line)) << x << ": " << colorText(top) << " vs " << colorText(line);
    }
}

TEST(CVLMacScrollView, IgnoresScrollerStylesOtherThanThePreferredOne)
{
    CVLMacScrollView view;
    const CVLScrollerStyle preferred = preferredScrollerStyle(&view);
    // Picks whichever style is not preferred on the running system, so the test works under either
    // setting.
    const CVLScrollerStyle other =
        preferred == CVLScrollerStyle::Legacy ? CVLScrollerStyle::Overlay : CVLScrollerStyle::Legacy;
    EXPECT_EQ(view.scrollerStyle(), preferred);
    view.setScrollerStyle(other);
    EXPECT_EQ(view.scrollerStyle(), preferred);
    EXPECT_EQ(view.horizontalScroller()->scrollerStyle(), preferred);
    ASSERT_NE(view.verticalScroller(), nullptr);
}

TEST(CVLMacSlider, SendsItsActionAtThePressBeforeAnyMove)
{
    CVLMacSlider slider;
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.resize(200, 24);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    QList<int> valuesSeen;
    QObject::connect(&slider, &CVLMacSlider::actionSent, [&] { valuesSeen.append(slider.value()); });
    // Press on the handle: the action comes at once, with the value unchanged.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_EQ(valuesSeen, QList<int>{50});
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(100, 12));

    // Through the chain: the responder that handles the action hears it.
    struct Target : pf::ui::Responder {
        Target()
        {
            setActionHandler("tempoChanged:", [this](const QVariant &) { ++heard; });
        }
        int heard = 0;
    } target;
    slider.setAction("tempoChanged:", &target);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 12));
    // Counted before the release, so only the press can have caused it.
    EXPECT_EQ(target.heard, 1);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(100, 12));
}
