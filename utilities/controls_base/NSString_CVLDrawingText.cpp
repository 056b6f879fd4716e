/*
 * Measures text by laying it out line by line and draws it through QPainter. The size functions
 * all lead to one layout loop, which also supplies the height used for vertical centring. Drawing
 * in a box runs in a fixed order: fit the font, measure with that font, move the box, then draw,
 * because the height depends on the font chosen. Painter state is saved and restored around each
 * drawing.
 */
#include "NSString_CVLDrawingText.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace NSString_CVLDrawing {
namespace {

constexpr qreal kMeasureLimit = 4096;
constexpr qreal kFittingPointSize = 12;
// Taken once from the whole width and once from the whole height, not from every edge.
constexpr qreal kFittingMargin = 2;
constexpr qreal kSmallestPointSize = 1;

QTextOption::WrapMode wrapFor(LineBreakMode mode)
{
    switch (mode) {
    case LineBreakMode::ByWordWrapping:
        // Breaks inside a word only when the word alone is too long for the line.
        return QTextOption::WrapAtWordBoundaryOrAnywhere;
    case LineBreakMode::ByCharWrapping:
        return QTextOption::WrapAnywhere;
    // Clipping and the truncating modes do not wrap, so only line breaks in the text start new
    // lines.
    default:
        return QTextOption::NoWrap;
    }
}

struct Measure {
    qreal width = 0;
    qreal height = 0;
};

// Lays the text out in lines of at most `size.width()`; with `limitHeight`
// stops before the first line that would pass the height (keeping one).
Measure measure(const QString &text, const QFont &font, const QSizeF &size, QTextOption::WrapMode wrap,
                bool withLeading, bool limitHeight)
{
    Measure m;
    if (text.isEmpty())
        return m;
    QString laid = text;
    // QTextLayout does not break at a newline character; the line separator makes it do so.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // A width of zero or less counts as no limit given.
    const qreal maxWidth = size.width() > 0 ? size.width() : kMeasureLimit;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Has to be set before the height is read, because it changes that height.
        line.setLeadingIncluded(withLeading);
        line.setLineWidth(maxWidth);
        const qreal lineHeight = line.height();
        if (limitHeight && m.height > 0 && m.height + lineHeight > size.height())
            break;
        m.height += lineHeight;
        m.width = std::max(m.width, std::min(line.naturalTextWidth(), maxWidth));
    }
    layout.endLayout();
    return m;
}

} // namespace

QFont defaultMeasuringFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    return font;
}

QSizeF drawAtPoint(const QString &self, QPainter &painter, QPointF point, const QFont &font, const QColor &color)
{
    const QSizeF size = cvlSizeWithFont(self, font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // The point is the top left of the text, not its baseline. The large box keeps the text from
    // being confined to a small area.
    painter.drawText(QRectF(point, QSizeF(kMeasureLimit, kMeasureLimit)), Qt::AlignLeft | Qt::AlignTop, self);
    painter.restore();
    return size;
}

QSizeF cvlSizeWithFont(const QString &self, const std::optional<QFont> &font, const QSizeF &size,
                       LineBreakMode lineBreakMode, Qt::Alignment)
{
    // Alignment moves lines inside the box but does not change its size.
    const Measure m = measure(self, font.value_or(defaultMeasuringFont()), size, wrapFor(lineBreakMode), true, true);
    // 30.2 × 14.5 becomes 31 × 15.
    return {std::ceil(m.width), std::ceil(m.height)};
}

QSizeF cvlSizeWithFont(const QString &self, const std::optional<QFont> &font, const QSizeF &size)
{
    return cvlSizeWithFont(self, font, size, LineBreakMode::ByWordWrapping, Qt::AlignLeft);
}

QSizeF cvlSizeWithFont(const QString &self, const std::optional<QFont> &font)
{
    return cvlSizeWithFont(self, font, QSizeF(kMeasureLimit, kMeasureLimit));
}

// `size` must not have a zero side, as both are divisors. Content of 100 × 20 in a box of 202 × 32
// with padding 2 gives 2.0 and 1.5, so 1.5 is returned.
float scaleToAspectFit(const QSizeF &size, const QSizeF &box, float padding)
{
    const float byWidth = (float(box.width()) - padding) / float(size.width());
    const float byHeight = (float(box.height()) - padding) / float(size.height());
    return std::min(byWidth, byHeight);
}

QFont fontSizedForAreaSize(const QString &self, const QSizeF &area, const QFont &font)
{
    QFont fitted = font;
    fitted.setPointSizeF(kFittingPointSize);
    const QSizeF text = cvlSizeWithFont(self, fitted);
    // Guards the divisions in scaleToAspectFit; an empty text ends here.
    if (text.width() <= 0 || text.height() <= 0)
        return fitted;
    const float scale = scaleToAspectFit(text, area, float(kFittingMargin));
    const qreal points = kFittingPointSize * qreal(scale);
    // A factor of 1.5 gives 18 points. A box narrower than the margin makes the factor negative,
    // and the smallest size is used instead.
    fitted.setPointSizeF(std::isfinite(points) && points >= kSmallestPointSize ? points : kSmallestPointSize);
    return fitted;
}

// With y = 10, height 40 and text 17.3 high, the text counts as 18, the offset is 11 and the
// result 22. Text taller than the box gives a negative offset and so can start above it.
qreal centeredTextTop(const QRectF &rect, qreal textHeight)
{
    const float offset = std::floor(float(rect.height() - std::ceil(textHeight)) * 0.5f);
    return rect.y() + qreal(offset) + 1;
}

void drawInRect(const QString &self, QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color,
                bool autoSizeFont, bool centerVertically)
{
    const QFont used = autoSizeFont ? fontSizedForAreaSize(self, rect.size(), font) : font;
    QRectF box = rect;
    if (centerVertically) {
        // Wraps at any character like the drawing below, and counts all lines, even those beyond
        // the box, without leading.
        const Measure m = measure(self, used, rect.size(), QTextOption::WrapAnywhere, false, false);
        // Moves the box without shrinking it, so its bottom shifts by the same amount.
        box.moveTop(centeredTextTop(rect, m.height));
    }
    painter.save();
    painter.setFont(used);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, self);
    painter.restore();
}

void drawInRect(const QString &self, QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color)
{
    drawInRect(self, painter, rect, font, color, true, true);
}

} // namespace NSString_CVLDrawing

namespace NSTextTab_CVLEnhancements {

QTextOption::Tab cvlTabWithAlignment(Qt::Alignment alignment, qreal location)
{
    QTextOption::TabType type = QTextOption::LeftTab;
    // Right is tested first and wins if both flags are set; any other alignment gives a left tab.
    if (alignment & Qt::AlignRight)
        type = QTextOption::RightTab;
    else if (alignment & Qt::AlignHCenter)
        type = QTextOption::CenterTab;
    return QTextOption::Tab(location, type);
}

} // namespace NSTextTab_CVLEnhancements
