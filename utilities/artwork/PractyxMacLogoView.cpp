#include "PractyxMacLogoView.h"

#include "PractyxGlyphs.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

const QPointF kCentre(34.234, 38.742);

QColor rgb(qreal r, qreal g, qreal b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1);
}

QLinearGradient silver(QPointF from, QPointF to)
{
    QLinearGradient g(from, to);
    g.setColorAt(0, rgb(0.796, 0.796, 0.796));
    g.setColorAt(1, rgb(0.933, 0.933, 0.933));
    return g;
}

template <typename Gradient> void orangeStops(Gradient &g)
{
    g.setColorAt(0, rgb(1.0, 0.792, 0.094));
    g.setColorAt(0.555, rgb(0.894, 0.373, 0.071));
    g.setColorAt(1, rgb(0.663, 0.22, 0.0));
}

// A layer: its path as the clip, the clip filled with the brush.
void paintLayer(QPainter &p, const QPainterPath &path, const QBrush &brush)
{
    p.save();
    p.setClipPath(path, Qt::IntersectClip);
    p.fillRect(path.boundingRect().adjusted(-1, -1, 1, 1), brush);
    p.restore();
}

// Tick i of the 51, from the blue end: every fifth is long.
QPainterPath tick(int i)
{
    const qreal degrees = 166.0 - i * (152.0 / 50);
    const qreal a = degrees * std::numbers::pi / 180;
    const QPointF along(std::cos(a), -std::sin(a));
    const QPointF across(-along.y(), along.x());
    const bool longTick = i % 5 == 0;
    const qreal inner = longTick ? 24.0 : 28.2, outer = longTick ? 30.3 : 30.2;
    const qreal half = 0.25;
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    p.moveTo(kCentre + along * inner + across * half);
    p.lineTo(kCentre + along * outer + across * half);
    p.lineTo(kCentre + along * outer - across * half);
    p.lineTo(kCentre + along * inner - across * half);
    p.closeSubpath();
    return p;
}

QPainterPath ticks(int from, int to)
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    for (int i = from; i <= to; ++i)
        p.addPath(tick(i));
    return p;
}

// The note: head at the lower left, a stem rising past the face's top, a flag
// sweeping to the right.
QPainterPath note()
{
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    QPainterPath head;
    head.addEllipse(QPointF(0, 0), 8.6, 6.6);
    p.addPath(QTransform().translate(32.0, 61.6).rotate(-24).map(head));
    p.addRect(QRectF(37.6, 11.8, 3.2, 50.5));
    QPainterPath flag;
    flag.moveTo(37.6, 11.8);
    flag.lineTo(40.8, 11.8);
    flag.cubicTo(41.6, 24.0, 60.4, 30.0, 56.0, 52.0);
    flag.cubicTo(57.6, 38.0, 48.0, 31.0, 40.8, 30.0);
    flag.lineTo(37.6, 30.0);
    flag.closeSubpath();
    p.addPath(flag);
    return p;
}

// The name in rounded lower-case letters: the font's outlines thickened by a
// round pen, placed on `box`.
QPainterPath wordmark(qreal penWidth, const QRectF &box)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("practyx"));
    QPainterPathStroker stroker;
    stroker.setWidth(penWidth * 100 / 78);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath rounded = stroker.createStroke(text);
    rounded.setFillRule(Qt::WindingFill);
    rounded.addPath(text);
    const QRectF b = rounded.boundingRect();
    return QTransform(box.width() / b.width(), 0, 0, box.height() / b.height(),
                      box.x() - b.x() * box.width() / b.width(), box.y() - b.y() * box.height() / b.height())
        .map(rounded);
}

} // namespace

PractyxMacLogoView::PractyxMacLogoView(QWidget *parent) : CVLMacUIView(parent) {}

void PractyxMacLogoView::paintEvent(QPaintEvent *event)
{
    CVLMacUIView::paintEvent(event); // the base's own drawing (its background, when one is set)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    iDrawRect(painter);
}

void PractyxMacLogoView::iDrawRect(QPainter &p)
{
    // 1: the rim.
    paintLayer(p, PractyxArtwork::badgePath(kCentre, 34.234), silver({34.234, 66.862}, {24.453, 5.731}));
    // 2: the face, a radial gradient in a space of its own.
    QRadialGradient face(QPointF(137.445, 494.203), 35.899);
    orangeStops(face);
    QBrush faceBrush(face);
    faceBrush.setTransform(QTransform(1.377, 1.443, -1.154, 1.101, 415.514, -735.576));
    paintLayer(p, PractyxArtwork::badgePath(kCentre, 31.789), faceBrush);
    // 3–5: the scale, blue end, silver middle at reduced opacity, red end.
    p.fillPath(ticks(0, 5), rgb(0.475, 0.698, 1.0));
    p.save();
    p.setOpacity(0.745); // ticks never overlap, so one opacity per fill equals a group's
    paintLayer(p, ticks(6, 44), silver({47.683, 68.085}, {28.121, 6.953}));
    p.restore();
    p.fillPath(ticks(45, 50), rgb(0.843, 0.255, 0.255));
    // 6: the note.
    paintLayer(p, note(), silver({37.902, 65.64}, {33.795, 12.826}));
    // 7–8: the wordmark, its silver rim showing round the orange letters.
    paintLayer(p, wordmark(4.0, QRectF(73.8, 0.0, 286.9, 77.5)), silver({0, 77.8}, {0, -0.9}));
    QLinearGradient letters(QPointF(0, 0.4), QPointF(0, 77.9));
    orangeStops(letters);
    paintLayer(p, wordmark(1.2, QRectF(75.3, 1.4, 284.2, 74.7)), letters);
}
