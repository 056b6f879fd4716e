/*
 * Wraps the label's text and paints it line by line, in place of QLabel's own painting. layoutText
 * does the wrapping and cutting, titleRectForBounds uses its total height to place the block, and
 * visibleLinesForBounds and paintEvent lay the text out again inside that rectangle, so both get
 * the same lines.
 */
#include "CVLVerticallyCenteredMultilineTextField.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

CVLVerticallyCenteredMultilineTextField::CVLVerticallyCenteredMultilineTextField(QWidget *parent)
    : CVLVerticallyCenteredMultilineTextField(QString(), parent)
{
}

CVLVerticallyCenteredMultilineTextField::CVLVerticallyCenteredMultilineTextField(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

CVLVerticallyCenteredMultilineTextField::Laid CVLVerticallyCenteredMultilineTextField::layoutText(qreal width,
                                                                                                  qreal maxHeight) const
{
    Laid laid;
    const QFontMetricsF metrics(font());
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Lines advance by the font's line spacing, the same step paintEvent uses; a different one
        // would make the measured height disagree with the drawing.
        const qreal bottom = y + metrics.lineSpacing();
        // A line is visible when it fits whole; the first always shows.
        if (bottom <= maxHeight || laid.lines.isEmpty())
            laid.lines << text().mid(line.textStart(), line.textLength());
        y = bottom;
        laid.height = y;
    }
    layout.endLayout();
    // With a spacing of 16 and a maxHeight of 40, three lines end at 16, 32 and 48: two are
    // visible, the total of 48 exceeds 40, and the second line is replaced by all the text from
    // its start, elided.
    if (laid.height > maxHeight && !laid.lines.isEmpty()) {
        // The rest of the text after the last visible line's start, elided into it.
        qsizetype start = 0;
        for (qsizetype i = 0; i + 1 < laid.lines.size(); ++i)
            start += laid.lines[i].size();
        const QString rest = text().mid(start).simplified();
        laid.lines.last() = metrics.elidedText(rest, Qt::ElideRight, width);
    }
    return laid;
}

QRectF CVLVerticallyCenteredMultilineTextField::titleRectForBounds(const QRectF &bounds) const
{
    const QRectF content = bounds.marginsRemoved(contentsMargins()).adjusted(margin(), margin(), -margin(), -margin());
    const Laid laid = layoutText(content.width(), content.height());
    if (laid.height >= content.height())
        return content;
    return QRectF(content.x(), content.y() + (content.height() - laid.height) / 2, content.width(), laid.height);
}

QStringList CVLVerticallyCenteredMultilineTextField::visibleLinesForBounds(const QRectF &bounds) const
{
    // When the text fits, the title's height is the exact sum of its lines, so the second layout
    // cuts nothing.
    const QRectF title = titleRectForBounds(bounds);
    return layoutText(title.width(), title.height()).lines;
}

void CVLVerticallyCenteredMultilineTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF title = titleRectForBounds(rect());
    const Laid laid = layoutText(title.width(), title.height());
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setClipRect(rect());
    qreal y = title.y();
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString &line : laid.lines) {
        // A wrapped line keeps the space it was broken at, which would push centred or
        // right-aligned text off its place.
        painter.drawText(QRectF(title.x(), y, title.width(), metrics.lineSpacing()), int(horizontal | Qt::AlignTop),
                         line.trimmed());
        y += metrics.lineSpacing();
    }
}
