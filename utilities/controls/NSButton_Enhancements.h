#pragma once

// Small additions to platform buttons: their text colour, and the drawn
// filter glyph of search fields.

#include <QColor>
#include <QImage>

class QAbstractButton;

namespace NSButton_Enhancements {
// The colour the button's title is drawn in (its palette's button text).
QColor textColor(const QAbstractButton *button);
// Draws the title in `color` in every state but disabled.
void setTextColor(QAbstractButton *button, const QColor &color);
} // namespace NSButton_Enhancements

namespace NSButtonCell_CVLEnhancements {
// The filter glyph: a 12-point circle in mid grey, its upper half filled,
// made for `ratio` pixels per point.
QImage filterSearchFieldImage(qreal ratio = 1.0);
// Gives the button the glyph as its icon (both ratios, so it stays crisp).
void configureWithFilterSearchFieldImage(QAbstractButton *button);
} // namespace NSButtonCell_CVLEnhancements
