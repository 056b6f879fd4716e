/*
 * Fills primary and secondary boxes in paintEvent before QFrame draws; setBoxType gives just the
 * separator a visible frame, a sunken line.
 */
#include "CVLNSBox.h"

#include <QPainter>
#include <QPainterPath>

CVLNSBox::CVLNSBox(QWidget *parent) : QFrame(parent)
{
    setBoxType(BoxType::Primary);
}

void CVLNSBox::setBoxType(BoxType type)
{
    m_boxType = type;
    setFrameShape(type == BoxType::Separator ? QFrame::HLine : QFrame::NoFrame);
    setFrameShadow(type == BoxType::Separator ? QFrame::Sunken : QFrame::Plain);
    update();
}

void CVLNSBox::setCustomBackgroundColor(const QColor &color)
{
    m_customBackgroundColor = color;
    update();
}

QRectF CVLNSBox::fillRect() const
{
    // Margins are 3 left and right, 4 above and 2 below: a 100 by 50 box fills x 3 to 97, y 4 to
    // 48.
    return QRectF(3, 4, width() - 6, height() - 6);
}

void CVLNSBox::paintEvent(QPaintEvent *event)
{
    if (m_boxType == BoxType::Primary || m_boxType == BoxType::Secondary) {
        // Until a fill stores this default, an unset colour reads back as invalid.
        if (!m_customBackgroundColor.isValid())
            m_customBackgroundColor = QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(fillRect(), kCornerRadius, kCornerRadius);
        painter.fillPath(path, m_customBackgroundColor);
    }
    QFrame::paintEvent(event);
}
