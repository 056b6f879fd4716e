// The drawing helpers: texts fitted and centred in boxes, measured texts,
// tangent arcs and nonzero fills.
#include "CVLPath.h"
#include "Gallery.h"
#include "NSColor_AppColors.h"
#include "NSString_CVLDrawingText.h"

#include <QGridLayout>
#include <QPainter>

namespace gallery {
namespace {

using namespace NSColor_AppColors;

// The text is captured by value, because painting happens long after this call returns.
QWidget *fittedText(const QString &text, QSize box)
{
    return new PaintedBox(box, [text](QPainter &p, const QRectF &r) {
        p.fillRect(r, practyxSubToolbarBackgroundColor());
        p.setPen(practyxGridColor().darker(130));
        // The half-unit inset puts the one-unit outline on pixel centres, so it stays crisp and
        // inside the box: for a width of 60 it runs from 0.5 to 59.5.
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        NSString_CVLDrawing::drawInRect(text, p, r, p.font(), scrollSliderNumberColor());
    });
}

QWidget *measuredText()
{
    return new PaintedBox(QSize(180, 64), [](QPainter &p, const QRectF &r) {
        const QString text = QStringLiteral("A text measured within 170 points, wrapped by words, its box outlined");
        QFont font = p.font();
        font.setPointSizeF(9);
        // The limit is 170 wide and the box's height of 64. The size that comes back is used both
        // for the outline and for the text.
        const QSizeF size = NSString_CVLDrawing::cvlSizeWithFont(text, font, QSizeF(170, r.height()));
        p.setPen(QPen(practyxControlAccentColor(), 1));
        p.drawRect(QRectF(r.topLeft() + QPointF(0.5, 0.5), size));
        // Has to be the font that was measured, or the lines would wrap differently and leave the
        // outline.
        p.setFont(font);
        p.setPen(scrollSliderNumberColor());
        p.drawText(QRectF(r.topLeft(), size), Qt::TextWordWrap, text);
    });
}

// A triangle and a tab with corners rounded by tangent arcs.
QWidget *arcs()
{
    return new PaintedBox(QSize(180, 64), [](QPainter &p, const QRectF &) {
        QPainterPath triangle = CVLPath::windingPath();
        // Starts in the middle of the base, between x 30 and 80, so each of the three corners is
        // reached along a straight edge and can be rounded. A start on a corner would leave that
        // one sharp.
        triangle.moveTo(55, 58);
        // The first point is the corner to round, the second gives the direction in which the path
        // leaves it, and 8 is the radius.
        CVLPath::addArcToPoint(triangle, QPointF(30, 58), QPointF(55, 6), 8);
        CVLPath::addArcToPoint(triangle, QPointF(55, 6), QPointF(80, 58), 8);
        CVLPath::addArcToPoint(triangle, QPointF(80, 58), QPointF(30, 58), 8);
        triangle.closeSubpath();
        p.fillPath(triangle, loopMarkFillColor());
        p.strokePath(triangle, QPen(loopMarkStrokeColor(), 1.5));

        QPainterPath tab = CVLPath::windingPath();
        tab.moveTo(95, 58);
        CVLPath::addArcToPoint(tab, QPointF(95, 8), QPointF(170, 8), 10);
        CVLPath::addArcToPoint(tab, QPointF(170, 8), QPointF(170, 58), 10);
        // The second arc ends at (170, 18), 10 below its corner, so a line is needed down to the
        // base. The two lower corners stay square.
        tab.lineTo(170, 58);
        tab.closeSubpath();
        p.fillPath(tab, audioMarkFillColor());
        p.strokePath(tab, QPen(audioMarkStrokeColor(), 1.5));
    });
}

// Two overlapping squares in one path: filled through their overlap.
QWidget *winding()
{
    // The squares span 6 to 40 and 24 to 58 and share the area from 24 to 40. Both run the same
    // way round, so the winding count there is 2 and it is filled; Qt's default odd-even rule
    // would leave a hole.
    return new PaintedBox(QSize(64, 64), [](QPainter &p, const QRectF &) {
        QPainterPath path = CVLPath::windingPath();
        path.addRect(6, 6, 34, 34);
        path.addRect(24, 24, 34, 34);
        p.fillPath(path, playheadStrokeColor());
    });
}

} // namespace

// The same word is shown in a box of 60 by 20 and in one of 130 by 40, so the effect of the box on
// the text can be compared.
QWidget *drawingPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(fittedText(QStringLiteral("Practice"), QSize(60, 20)), 0, 0);
    grid->addWidget(fittedText(QStringLiteral("Practice"), QSize(130, 40)), 0, 1);
    grid->addWidget(fittedText(QStringLiteral("Loop once"), QSize(200, 30)), 0, 2);
    grid->addWidget(caption(QStringLiteral("texts fitted to their boxes and centred")), 1, 0, 1, 3);
    grid->addWidget(measuredText(), 2, 0, 1, 2);
    grid->addWidget(arcs(), 2, 2);
    grid->addWidget(winding(), 2, 3);
    grid->addWidget(caption(QStringLiteral("measured text, tangent arcs, nonzero fill")), 3, 0, 1, 3);
    // Column 4 is empty and takes the spare width, so the samples are not spread apart.
    grid->setColumnStretch(4, 1);
    return page;
}

} // namespace gallery
