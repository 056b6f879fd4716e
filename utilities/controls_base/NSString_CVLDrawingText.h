#pragma once

// Measuring and drawing texts in boxes: the drawing side of
// NSString_CVLDrawing (whose texts and text helpers live in core). Sizes are
// in points; the receiver is the first argument.

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QTextOption>

#include <optional>

class QPainter;
class QRectF;

namespace NSString_CVLDrawing {

// How lines break (values as the platform numbers them).
enum class LineBreakMode {
    ByWordWrapping = 0,
    ByCharWrapping = 1,
    ByClipping = 2,
    ByTruncatingHead = 3,
    ByTruncatingMiddle = 5,
    ByTruncatingTail = 4,
};

// The font measures fall back to: the system font at 12 points.
QFont defaultMeasuringFont();

// Draws the text at a point (its first line's top left) in the font and
// colour; answers the text's size in them.
QSizeF drawAtPoint(const QString &self, QPainter &painter, QPointF point, const QFont &font, const QColor &color);

// The size the text takes within `size`: wrapped to its width as the mode
// says, lines counted with their leading, and only the lines that fit its
// height (the last one shortened rather than dropped, always at least one).
// Width and height are rounded up to whole points.
QSizeF cvlSizeWithFont(const QString &self, const std::optional<QFont> &font, const QSizeF &size,
                       LineBreakMode lineBreakMode, Qt::Alignment alignment);
// Word wrapping, natural alignment.
QSizeF cvlSizeWithFont(const QString &self, const std::optional<QFont> &font, const QSizeF &size);
// Within 4096 × 4096.
QSizeF cvlSizeWithFont(const QString &self, const std::optional<QFont> &font);

// The factor that fits content of `size` into `box` less `padding`, in single
// precision: the smaller of the width and height factors.
float scaleToAspectFit(const QSizeF &size, const QSizeF &box, float padding);

// `font` resized so that the text, measured at 12 points, fits `area` with a
// 2-point margin (12 × the fitting factor). An empty text keeps 12 points; a
// box too small for any text gives the smallest size a font can have.
QFont fontSizedForAreaSize(const QString &self, const QSizeF &area, const QFont &font);

// Draws the text centred and wrapped at any character inside `rect`, fitting
// the font to the box when asked and, when asked, moving the box down to
// ⌊(box height − text height) / 2⌋ + 1 so the text sits centred.
void drawInRect(const QString &self, QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color,
                bool autoSizeFont, bool centerVertically);
// The same with both.
void drawInRect(const QString &self, QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color);

// The y the text box moves to when centred vertically (the rule above).
qreal centeredTextTop(const QRectF &rect, qreal textHeight);

} // namespace NSString_CVLDrawing

namespace NSTextTab_CVLEnhancements {
// A tab stop with that alignment at that location.
QTextOption::Tab cvlTabWithAlignment(Qt::Alignment alignment, qreal location);
} // namespace NSTextTab_CVLEnhancements
