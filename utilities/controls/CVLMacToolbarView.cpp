#include "CVLMacToolbarView.h"

#include "NSColor_AppColors.h"

#include <QPainter>

CVLMacToolbarView::CVLMacToolbarView(QWidget *parent) : CVLMacGradientView(parent)
{
    appearanceChanged();
}

void CVLMacToolbarView::appearanceChanged()
{
    CVLMacGradientView::appearanceChanged();
    setBackgroundColor(NSColor_AppColors::practyxSubToolbarBackgroundColor());
}

void CVLMacToolbarView::paintEvent(QPaintEvent *event)
{
    {
        // The fill is the colour of the appearance being painted, which is
        // the reported one except where one window paints both (the control
        // gallery).
        QPainter painter(this);
        painter.fillRect(rect(), NSColor_AppColors::practyxSubToolbarBackgroundColor());
    }
    CVLMacGradientView::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(NSColor_AppColors::practyxMacToolbarLineColor(), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}
