#include "Gallery.h"

#include <QLabel>
#include <QPainter>

namespace gallery {

PaintedBox::PaintedBox(QSize size, Paint paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint))
{
    setFixedSize(size);
}

void PaintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_paint(painter, QRectF(rect()));
}

QWidget *caption(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(8);
    label->setFont(font);
    return label;
}

} // namespace gallery
