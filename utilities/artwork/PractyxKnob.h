#pragma once

// The knob: dial, overlay pictures for pan and gain knobs, and the pointer
// with its rim, for the 50 × 50 point knob cell. The dial and pointer sit at
// fixed offsets (centre at the frame's origin plus 25, 25); the loudspeakers
// scale with the frame. The pointer points up; the caller rotates the painter
// about the centre to the value. Each leaves the painter's state as it found it.

#include <QColor>
#include <QRectF>

class QPainter;

void drawKnobBase(QPainter &painter, const QRectF &frame);
void drawKnobOverlayType1(QPainter &painter, const QRectF &frame);
void drawKnobOverlayType2(QPainter &painter, const QRectF &frame);
void drawKnobIndicator(QPainter &painter, const QColor &rimColour, const QColor &pointerColour, const QRectF &frame);
