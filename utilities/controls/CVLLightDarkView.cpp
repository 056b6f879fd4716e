/*
 * Paints itself in one of two colours, picked by the appearance in effect at each paint, so a
 * change of colour or appearance only has to ask for a repaint.
 */
#include "CVLLightDarkView.h"

#include "Appearance.h"
#include "PaletteValues.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

CVLLightDarkView::CVLLightDarkView(QWidget *parent) : QWidget(parent)
{
    pf::ui::Appearance::observe(this, [this] { update(); });
}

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
    const bool dark = pf::ui::Appearance::isDark();
    const QColor chosen = dark ? m_darkColor : m_lightColor;
    return chosen.isValid() ? chosen : PaletteValues::color(PaletteValues::Named::ControlBackground, dark);
}

void CVLLightDarkView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Filling only the exposed part is enough, because the fill is one flat colour.
    painter.fillRect(event->rect(), fillColor());
}
