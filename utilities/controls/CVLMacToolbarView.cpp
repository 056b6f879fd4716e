#include "CVLMacToolbarView.h"

#include "PendingPalette.h"

#include <QPainter>

CVLMacToolbarView::CVLMacToolbarView(QWidget *parent) : CVLMacGradientView(parent) { appearanceChanged(); }

void CVLMacToolbarView::appearanceChanged()
{
    CVLMacGradientView::appearanceChanged();
    setBackgroundColor(PendingPalette::practyxSubToolbarBackgroundColor());
}

void CVLMacToolbarView::paintEvent(QPaintEvent *event)
{
    CVLMacGradientView::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(PendingPalette::practyxMacToolbarLineColor(), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}
