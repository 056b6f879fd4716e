/*
 * Supplies the pieces that pages are put together from: boxes painted by a closure, small
 * captions, and cells and rows that arrange them. Captions, cells and rows are made without a
 * parent, and the layout that takes one in gives it its owner. A failed set-up step also ends
 * here, in a fatal message.
 */
#include "Gallery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace gallery {

PaintedBox::PaintedBox(QSize size, Paint paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint))
{
    setFixedSize(size);
}

void PaintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The closure gets the box in its own coordinates, starting at 0,0.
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

void setUpFailed(const char *step, const QString &why)
{
    // qFatal does not come back, as the noreturn declaration demands.
    qFatal("A gallery page could not be set up: %s %s", step, qPrintable(why));
}

QWidget *cell(const QString &text, QWidget *widget)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(caption(text));
    layout->addWidget(widget);
    // Takes up spare height, so the caption stays close above its widget beside taller cells.
    layout->addStretch(1);
    return box;
}

QWidget *row(std::initializer_list<QWidget *> cells)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *c : cells)
        layout->addWidget(c);
    layout->addStretch(1);
    return widget;
}

} // namespace gallery
