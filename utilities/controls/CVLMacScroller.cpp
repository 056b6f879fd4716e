/*
 * Scroll bars that skip repaints which would leave the knob where it is, and that report dragging
 * and height through a shared observable object, plus a scroll area that installs two of them. The
 * knob rectangle last drawn is the state behind the skipping: painting and value changes store it,
 * while resizes and other slider changes clear it. The scroll area hands its style to both bars,
 * which derive their height from it.
 */
#include "CVLMacScroller.h"

#include "NSColor_AppColors.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

// Without a widget the application's style decides; without a style the answer is Legacy.
CVLScrollerStyle preferredScrollerStyle(const QWidget *widget)
{
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return style && style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, widget) ? CVLScrollerStyle::Overlay
                                                                                      : CVLScrollerStyle::Legacy;
}

const pf::KeyTable &CVLMacScrollerProperties::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("userIsScrolling", &CVLMacScrollerProperties::userIsScrolling,
                                               &CVLMacScrollerProperties::setUserIsScrolling)
                                          .add("scrollerHeight", &CVLMacScrollerProperties::scrollerHeight,
                                               &CVLMacScrollerProperties::setScrollerHeight);
    return table;
}

CVLMacScroller::CVLMacScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent), m_object(std::make_shared<CVLMacScrollerProperties>())
{
}

void CVLMacScroller::setScrollerStyle(CVLScrollerStyle style)
{
    // The height is asked of the Qt style on each call, so repeating the same style picks up a
    // changed extent. With an extent of 15, Legacy announces 15, a second Legacy nothing, and
    // Overlay 0.
    m_style = style;
    const double height = style == CVLScrollerStyle::Legacy
                              ? double(this->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this))
                              : 0.0;
    if (height != m_object->scrollerHeight())
        m_object->setScrollerHeight(height);
}

QRect CVLMacScroller::knobSlotRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
}

QRect CVLMacScroller::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void CVLMacScroller::sliderChange(SliderChange change)
{
    if (change == SliderValueChange) {
        const QRect knob = knobRect();
        // With 10000 values over 200 pixels of travel, one pixel is 50 values: going from 1000 to
        // 1010 keeps the knob at pixel 20 and returns here. A null rectangle means unknown and
        // always goes on to the base class.
        if (!m_knobRect.isNull() && knob == m_knobRect)
            return;
        m_knobRect = knob;
    } else {
        // A new range, step or orientation can alter the knob's size as well, so the stored
        // rectangle no longer counts.
        m_knobRect = QRect();
    }
    QScrollBar::sliderChange(change);
}

void CVLMacScroller::resizeEvent(QResizeEvent *event)
{
    m_knobRect = QRect();
    QScrollBar::resizeEvent(event);
}

void CVLMacScroller::paintEvent(QPaintEvent *event)
{
    // Stored at each paint, so later value changes are compared with what is on screen.
    m_knobRect = knobRect();
    QScrollBar::paintEvent(event);
    const QRect slot = knobSlotRect();
    QPainter painter(this);
    painter.setPen(QPen(NSColor_AppColors::practyxMacToolbarLineColor(), 0.5));
    // Half a point along the top edge: centred a quarter point down, so all of
    // it lies inside the scroller.
    painter.drawLine(QPointF(slot.x(), 0.25), QPointF(slot.x() + slot.width(), 0.25));
}

void CVLMacScroller::mousePressEvent(QMouseEvent *event)
{
    // Raised before the base class handles the press and lowered after it handles the release, so
    // value changes made by either call are seen as the user's.
    m_object->setUserIsScrolling(true);
    QScrollBar::mousePressEvent(event);
}

void CVLMacScroller::mouseReleaseEvent(QMouseEvent *event)
{
    QScrollBar::mouseReleaseEvent(event);
    m_object->setUserIsScrolling(false);
}

CVLMacScrollView::CVLMacScrollView(QWidget *parent) : QScrollArea(parent), m_style(preferredScrollerStyle(this))
{
    // The area takes ownership of the new bars. They must be in place before the two getters are
    // used, since the casts there give null for a plain QScrollBar.
    setHorizontalScrollBar(new CVLMacScroller(Qt::Horizontal));
    setVerticalScrollBar(new CVLMacScroller(Qt::Vertical));
    horizontalScroller()->setScrollerStyle(m_style);
    verticalScroller()->setScrollerStyle(m_style);
}

CVLMacScroller *CVLMacScrollView::horizontalScroller() const
{
    return qobject_cast<CVLMacScroller *>(horizontalScrollBar());
}

CVLMacScroller *CVLMacScrollView::verticalScroller() const
{
    return qobject_cast<CVLMacScroller *>(verticalScrollBar());
}

void CVLMacScrollView::setScrollerStyle(CVLScrollerStyle style)
{
    // The preference is asked afresh, not taken from m_style, so a change of Qt style can be
    // followed by calling this again.
    if (style != preferredScrollerStyle(this))
        return;
    m_style = style;
    if (auto *h = horizontalScroller())
        h->setScrollerStyle(style);
    if (auto *v = verticalScroller())
        v->setScrollerStyle(style);
}
