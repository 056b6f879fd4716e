#include "CVLColoredNSView.h"

#include "NSColor_AppColors.h"

#include "Appearance.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

const pf::KeyTable &CVLColoredNSViewProperties::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("backgroundColor", &CVLColoredNSViewProperties::backgroundColor,
                                               &CVLColoredNSViewProperties::setBackgroundColor);
    return table;
}

QColor CVLColoredNSViewProperties::backgroundColor() const
{
    if (!m_backgroundColor.isValid())
        m_backgroundColor = QColor(Qt::transparent);
    return m_backgroundColor;
}

void CVLColoredNSViewProperties::setBackgroundColor(const QColor &color)
{
    // Equal colours are no change; none and a colour differ.
    if (color == m_backgroundColor && color.isValid() == m_backgroundColor.isValid())
        return;
    willChangeValueForKey("backgroundColor");
    m_backgroundColor = color;
    didChangeValueForKey("backgroundColor");
    if (m_view)
        m_view->update();
}

bool CVLColoredNSViewProperties::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == QLatin1String("backgroundColor"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLColoredNSView::CVLColoredNSView(QWidget *parent)
    : QWidget(parent), m_object(std::make_shared<CVLColoredNSViewProperties>())
{
    m_object->m_view = this;
}

CVLColoredNSView::~CVLColoredNSView()
{
    m_object->m_view = nullptr;
}

void CVLColoredNSView::paintEvent(QPaintEvent *event)
{
    const QColor color = backgroundColor();
    if (color.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), color);
}

CVLBlackDividerLineView::CVLBlackDividerLineView(QWidget *parent) : CVLColoredNSView(parent)
{
    setupCVLBlackDivierLineView();
    // The line colour is the appearance's, as the toolbar line colour changes with it.
    pf::ui::Appearance::observe(this, [this] { setupCVLBlackDivierLineView(); });
}

void CVLBlackDividerLineView::paintEvent(QPaintEvent *event)
{
    // The line colour of the appearance being painted, which is the reported
    // one except where one window paints both (the control gallery).
    QPainter painter(this);
    painter.fillRect(event->rect(), NSColor_AppColors::practyxMacToolbarLineColor());
}

void CVLBlackDividerLineView::setupCVLBlackDivierLineView()
{
    setBackgroundColor(NSColor_AppColors::practyxMacToolbarLineColor());
}
