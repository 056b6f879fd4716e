#include "CVLLightDarkView.h"

#include "PendingPalette.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

CVLLightDarkView::CVLLightDarkView(QWidget *parent) : QWidget(parent) {}

void CVLLightDarkView::setLightColor(const QColor &color)
{
    m_lightColor = color;
    update();
}

void CVLLightDarkView::setDarkColor(const QColor &color)
{
    m_darkColor = color;
    update();
}

QColor CVLLightDarkView::fillColor() const
{
    const QColor chosen = PendingPalette::isDark() ? m_darkColor : m_lightColor;
    return chosen.isValid() ? chosen : PendingPalette::controlBackgroundColor();
}

void CVLLightDarkView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), fillColor());
}

void CVLLightDarkView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
