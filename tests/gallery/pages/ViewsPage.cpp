// Views, boxes, toolbars, the split view, scrollers, the slider and the text
// classes, each in its states.
#include "CVLColoredNSView.h"
#include "CVLLightDarkView.h"
#include "CVLMacScroller.h"
#include "CVLMacSlider.h"
#include "CVLMacToolbarView.h"
#include "CVLMacUIView.h"
#include "CVLNSBox.h"
#include "CVLSplitView.h"
#include "CVLWindows.h"
#include "Gallery.h"
#include "NSColor_AppColors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace gallery {
namespace {

using namespace NSColor_AppColors;

// Hands back the same pointer with its own type, so a caller can create a widget, fix its size and
// still reach the setters of its class. The fixed size keeps the layouts on this page from
// stretching a sample.
template <class W> W *sized(W *widget, int width, int height)
{
    widget->setFixedSize(width, height);
    return widget;
}

QWidget *toolbar()
{
    auto *bar = sized(new CVLMacToolbarView, 200, 28);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(new QLabel(QStringLiteral("Toolbar")));
    // The stretch takes the width the label does not need, which holds the label at the left edge.
    layout->addStretch(1);
    return bar;
}

// The first two samples share one colour and differ only in alpha, so any difference seen between
// them comes from the alpha.
QWidget *uiViews()
{
    auto *plain = sized(new CVLMacUIView, 48, 32);
    plain->setBackgroundColor(segueColor());
    auto *half = sized(new CVLMacUIView, 48, 32);
    half->setBackgroundColor(segueColor());
    half->setAlpha(0.5, false);
    auto *gradient = sized(new CVLMacGradientView, 48, 32);
    gradient->setGradientWithColors(practyxPlaybackGradientColors());
    return row({cell(QStringLiteral("background"), plain), cell(QStringLiteral("alpha 0.5"), half),
                cell(QStringLiteral("gradient"), gradient)});
}

QWidget *colouredViews()
{
    auto *coloured = sized(new CVLColoredNSView, 48, 32);
    coloured->setBackgroundColor(audioMarkFillColor());
    // Given no colour on purpose, like the last sample of this row: both show what their class
    // draws before a colour is set.
    auto *clear = sized(new CVLColoredNSView, 48, 32);
    // The 1-point line, centred in a cell as tall as its neighbours.
    auto *line = new QWidget;
    // The holder takes the 48 by 32 size of the other samples, while the line inside stays 1 high
    // with about 15 free above and below it.
    line->setFixedSize(48, 32);
    auto *lineLayout = new QVBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->addWidget(sized(new CVLBlackDividerLineView, 48, 1), 0, Qt::AlignVCenter);
    auto *lightDark = sized(new CVLLightDarkView, 48, 32);
    lightDark->setLightColor(QColor(0xf2, 0xd8, 0x9c));
    lightDark->setDarkColor(QColor(0x3a, 0x2c, 0x10));
    auto *fallback = sized(new CVLLightDarkView, 48, 32);
    return row({cell(QStringLiteral("coloured"), coloured), cell(QStringLiteral("no colour"), clear),
                cell(QStringLiteral("divider line"), line), cell(QStringLiteral("light/dark"), lightDark),
                cell(QStringLiteral("no colours"), fallback)});
}

// The first box keeps the type and colour it is constructed with. The second changes both, the
// third only its type.
QWidget *boxes()
{
    auto *primary = sized(new CVLNSBox, 90, 50);
    auto *secondary = sized(new CVLNSBox, 90, 50);
    secondary->setBoxType(CVLNSBox::BoxType::Secondary);
    secondary->setCustomBackgroundColor(segueLightColor());
    auto *separator = sized(new CVLNSBox, 90, 50);
    separator->setBoxType(CVLNSBox::BoxType::Separator);
    return row({cell(QStringLiteral("primary, default colour"), primary),
                cell(QStringLiteral("secondary, own colour"), secondary),
                cell(QStringLiteral("separator"), separator)});
}

QWidget *pane(const QString &text)
{
    auto *widget = new QLabel(text);
    widget->setAlignment(Qt::AlignCenter);
    return widget;
}

// Makes a two-pane split view with the splitter asked to go to the given position. The page uses
// 70, which is above the minimum of 50, and 0, which is below it and captioned as collapsed.
CVLSplitView *split(int position)
{
    auto *view = sized(new CVLSplitView, 150, 50);
    view->addWidget(pane(QStringLiteral("first")));
    view->addWidget(pane(QStringLiteral("second")));
    // The minimum and its enforcement come before the position, so the position is requested with
    // the rule already in force.
    view->setMinSplitterPosition(50);
    view->setEnforceMinSplitterPosition(true);
    view->setSplitterPosition(position);
    return view;
}

QWidget *splits()
{
    return row(
        {cell(QStringLiteral("split view, open"), split(70)), cell(QStringLiteral("split view, collapsed"), split(0))});
}

QWidget *scrolling()
{
    auto *scroll = sized(new CVLMacScrollView, 150, 70);
    auto *content = new CVLLightDarkView;
    // Larger than the 150 by 70 scroll view in both directions, so there is at least 150 to scroll
    // across and 130 down.
    content->setFixedSize(300, 200);
    content->setLightColor(QColor(0xe8, 0xee, 0xf4));
    content->setDarkColor(QColor(0x1c, 0x24, 0x2c));
    scroll->setWidget(content);
    // Shown whatever the content's size when first painted.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *sliders = new QWidget;
    auto *column = new QVBoxLayout(sliders);
    column->setContentsMargins(0, 0, 0, 0);
    auto *slider = new CVLMacSlider;
    slider->setRange(0, 100);
    // At 30 of 0 to 100 this slider stands three tenths along and the disabled one, at 70, seven
    // tenths, so the pair differs in position as well as in state.
    slider->setValue(30);
    slider->setFixedWidth(140);
    auto *disabled = new CVLMacSlider;
    disabled->setRange(0, 100);
    disabled->setValue(70);
    disabled->setEnabled(false);
    disabled->setFixedWidth(140);
    column->addWidget(slider);
    column->addWidget(disabled);
    return row({cell(QStringLiteral("scroll view"), scroll), cell(QStringLiteral("slider, disabled slider"), sliders)});
}

QWidget *texts()
{
    auto *field = new PractyxTextField;
    field->setText(QStringLiteral("Text field"));
    field->setFixedWidth(110);
    auto *disabled = new PractyxTextField;
    disabled->setText(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    disabled->setFixedWidth(110);
    // A plain holder stacks both fields, so that the enabled and the disabled state share one cell
    // and one caption.
    auto *fields = new QWidget;
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(field);
    column->addWidget(disabled);
    auto *view = sized(new PractyxTextView, 150, 56);
    view->setPlainText(QStringLiteral("Text view:\nCtrl+Return moves on"));
    return row({cell(QStringLiteral("text fields"), fields), cell(QStringLiteral("text view"), view)});
}

} // namespace

// Every part arrives without a parent, and adding it to the layout makes it a child of the page,
// so deleting the page deletes them all. The page itself has no parent yet: the caller has to
// place it.
QWidget *viewsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Only the toolbar is wrapped here, because its function returns the bare view; the others
    // return rows whose cells already have captions.
    layout->addWidget(cell(QStringLiteral("toolbar view"), toolbar()));
    layout->addWidget(uiViews());
    layout->addWidget(colouredViews());
    layout->addWidget(boxes());
    layout->addWidget(splits());
    layout->addWidget(scrolling());
    layout->addWidget(texts());
    return page;
}

} // namespace gallery
