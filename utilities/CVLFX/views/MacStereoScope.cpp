/*
 * Paints the scope from its stored values and turns mouse events into delegate calls. The setters
 * store a value and nothing more; the next paint derives the geometry from the stored values and
 * the view's size, then draws each layer from it. Hit tests read that same geometry, so after a
 * setter or a resize they lag until a paint or a call of computeDimensions(). Drawing and hit
 * testing work y up, and each crossing to widget coordinates is made once: by the painter's
 * transform, by fromWidget(), or by hand for labels and cells.
 */
#include "MacStereoScope.h"

#include "NSColor_AppColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

using Geometry = MacStereoScopeGeometry;

// The finite test comes first because std::clamp lets a NaN through, and a NaN edge would spoil
// the geometry derived from it. An infinity also takes the fallback, not the nearer limit.
float heldPan(float value, float fallback)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

// Only what a logarithm can take: a positive finite number no higher than the top.
float heldHz(float hz)
{
    // NaN needs its own test, since every ordered comparison with it is false. Zero, the view's
    // initial low frequency, becomes 20 Hz and so lands at y = 0.
    if (std::isnan(hz) || hz <= 0.0f)
        return Geometry::kLowestHz;
    return std::min(hz, Geometry::kHighestHz);
}

QColor shadingColor()
{
    return NSColor_AppColors::cvlColorWithRed(0.2, 0.2, 0.2, 0.5);
}

QColor handleColor(double alpha)
{
    return NSColor_AppColors::cvlColorWithRed(0.76, 0.51, 0.12, alpha);
}

QColor gridColor()
{
    return NSColor_AppColors::cvlColorWithRed(0.9, 0.9, 0.9, 0.5);
}

} // namespace

MacStereoScopeDelegate::~MacStereoScopeDelegate() = default;

// ---- geometry ----

MacStereoScopeGeometry MacStereoScopeGeometry::compute(float panCenter, float panWidth, float lowFreq, float highFreq,
                                                       QSizeF size)
{
    Geometry g;
    const double w = std::max(0.0, size.width()), h = std::max(0.0, size.height());
    const double centre = heldPan(panCenter, 0.5f), halfWidth = heldPan(panWidth, 0.4f) * 0.5;
    g.width = float(w);
    g.height = float(h);
    // Centre 0.5 and width 0.4 in a view 310 wide give 93 and 217. The edges themselves are not
    // clamped: centre 0 with the same width puts xLeft at -62, outside the view.
    g.xLeft = float((centre - halfWidth) * w);
    g.xRight = float((halfWidth + centre) * w);
    // Three decades fill the height: 20 Hz at 0, 20 kHz at the top.
    g.yLow = float(std::log10(double(heldHz(lowFreq)) / 20.0) * h / 3.0);
    // 2000 Hz is two decades above 20 Hz, so it lies at two thirds of the height.
    g.yHigh = float(std::log10(double(heldHz(highFreq)) / 20.0) * h / 3.0);
    g.xCentre = float((double(g.xLeft) + double(g.xRight)) * 0.5);
    // The middle of the height is the geometric mean of the frequencies: between 200 Hz and 20 kHz
    // it stands at 2 kHz.
    g.yCentre = float((double(g.yLow) + double(g.yHigh)) * 0.5);
    return g;
}

// Number 0 has no case of its own; it and any number outside 1–4 give the centre.
QPointF MacStereoScopeGeometry::handle(int number) const
{
    switch (number) {
    case 1:
        return {xLeft, yCentre};
    case 2:
        return {xRight, yCentre};
    case 3:
        return {xCentre, yLow};
    case 4:
        return {xCentre, yHigh};
    default:
        return {xCentre, yCentre};
    }
}

bool MacStereoScopeGeometry::containsPoint(QPointF point) const
{
    return point.x() >= xLeft && point.x() <= xRight && point.y() >= yLow && point.y() <= yHigh;
}

int MacStereoScopeGeometry::closestHandleToPoint(QPointF point) const
{
    // This is 96 units. Below that both ways the edge handles lie less than 48 from the centre, so
    // a press inside moves the window as a whole.
    const float small = kHandleRadius * 8.0f;
    if (yHigh - yLow < small && xRight - xLeft < small && containsPoint(point))
        return 0;
    int best = 0;
    float bestDistance = 0;
    for (int number = 0; number < 5; ++number) {
        const QPointF at = handle(number);
        const float dx = float(point.x()) - float(at.x()), dy = float(point.y()) - float(at.y());
        // Squared distances suffice for comparing, so the 0.7 weighs the square. On a straight
        // line from the centre to an edge handle, the centre therefore wins for about the first 54
        // % of the way.
        float distance = dx * dx + dy * dy;
        if (number == 0)
            distance = float(double(distance) * 0.7); // the centre is favoured
        if (number == 0 || distance < bestDistance) {
            best = number;
            bestDistance = distance;
        }
    }
    return best;
}

// ---- the view ----

MacStereoScope::MacStereoScope(QWidget *parent) : CVLMacUIView(parent)
{
    setObjectName(QStringLiteral("stereoScope"));
    // Qt then skips erasing the view before a paint, which relies on drawBackground() covering all
    // of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // A default QColor is invalid but reports full alpha, so drawCells() would paint it black;
    // alpha 0 marks a cell as empty.
    m_cells.fill(QColor(0, 0, 0, 0));
    computeDimensions();
}

MacStereoScope::~MacStereoScope() = default;

QString MacStereoScope::stringForFrequency(float hz)
{
    // Clamped first: the integer part of any float must fit.
    const int f = std::isfinite(hz) ? int(std::clamp(hz, -1.0e9f, 1.0e9f)) : 0;
    // Negative values end here too and are printed as they are.
    if (f < 100)
        return QStringLiteral("%1Hz").arg(f);
    if (f < 500)
        return QStringLiteral("%1Hz").arg(f - f % 5);
    if (f < 1000)
        return QStringLiteral("%1Hz").arg(f - f % 10);
    // Integer division cuts and does not round: 1290 gives 1 and 12 % 10 = 2, so "1.2kHz".
    return QStringLiteral("%1.%2kHz").arg(f / 1000).arg((f / 100) % 10);
}

void MacStereoScope::computeDimensions()
{
    m_geometry = Geometry::compute(m_panCenter, m_panWidth, m_lowFreq, m_highFreq, QSizeF(size()));
}

QRectF MacStereoScope::cellFrame(int band, int column) const
{
    // One unit stays free at the left and lower side of a cell. With a width of 310 the pitch is
    // 10: column 0 covers 1 to 10 and column 30 covers 301 to 310.
    const float cellW = float(width()) / 31.0f, cellH = float(height()) / 31.0f;
    return {double(float(column) * cellW + 1.0f), double(float(band) * cellH + 1.0f), double(cellW - 1.0f),
            double(cellH - 1.0f)};
}

void MacStereoScope::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintScope(painter);
}

// One pass in the order the layers lie: the gradient behind, the window over
// it, the cells on top.
void MacStereoScope::paintScope(QPainter &painter)
{
    computeDimensions();
    drawBackground(painter);
    if (!m_bypass) {
        painter.save();
        // Translate and scale together map y to height − y, so the three calls below can use the
        // y-up geometry directly.
        painter.translate(0, height());
        painter.scale(1, -1);
        drawCroppingWindow(painter);
        drawGrid(painter);
        drawControls(painter);
        painter.restore();
        // Drawn after the restore, because text under the flipped transform would come out
        // mirrored.
        drawFrequencyLabel(painter, m_geometry.yLow, m_lowFreq);
        // The upper label hangs 15 units below its line, so it stays in view when the line is at
        // the top edge.
        drawFrequencyLabel(painter, m_geometry.yHigh - 15.0f, m_highFreq);
    }
    drawCells(painter);
}

// The gradient is drawn once per size, ratio and set of colours, then copied:
// the cells repaint the view 16 times a second.
void MacStereoScope::drawBackground(QPainter &painter)
{
    const QList<QColor> colors = NSColor_AppColors::practyxPlaybackGradientColors();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The ratio is compared as well as the pixel size, since two pairs of size and ratio can give
    // the same number of pixels.
    if (m_background.size() != pixels || m_backgroundColors != colors || m_background.devicePixelRatio() != ratio) {
        m_background = QImage(pixels, QImage::Format_RGB32); // opaque: copied, not blended
        m_background.setDevicePixelRatio(ratio);
        m_backgroundColors = colors;
        QPainter background(&m_background);
        const QRectF all(0, 0, width(), height());
        // Runs from bottom to top, so the first colour lies at the bottom. Three colours stand at
        // 0, 0.5 and 1; a single one is put at 0, which avoids dividing by zero.
        QLinearGradient gradient(all.bottomLeft(), all.topLeft());
        for (qsizetype i = 0; i < colors.size(); ++i)
            gradient.setColorAt(colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0.0, colors[i]);
        background.fillRect(all, colors.isEmpty() ? QBrush(Qt::black) : QBrush(gradient));
    }
    painter.drawImage(QPointF(0, 0), m_background);
}

void MacStereoScope::drawCroppingWindow(QPainter &painter) const
{
    const Geometry &g = m_geometry;
    const QRectF window(g.xLeft, g.yLow, g.xRight - g.xLeft, g.yHigh - g.yLow);
    if (m_mute) {
        painter.fillRect(window, shadingColor());
    } else {
        // The lower and upper strips take the full width and the side parts just the window's
        // height. With no overlap, the half-transparent shading has one even tone.
        const QRectF around[] = {{0, 0, g.width, g.yLow},
                                 {0, g.yHigh, g.width, g.height - g.yHigh},
                                 {0, g.yLow, g.xLeft, g.yHigh - g.yLow},
                                 {g.xRight, g.yLow, g.width - g.xRight, g.yHigh - g.yLow}};
        // A window edge beyond the view gives a part with negative width or height, which is left
        // out.
        for (const QRectF &part : around)
            if (part.width() > 0 && part.height() > 0)
                painter.fillRect(part, shadingColor());
    }
    painter.setPen(QPen(handleColor(1.0), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(window);
}

void MacStereoScope::drawGrid(QPainter &painter) const
{
    painter.setPen(QPen(gridColor(), 0.75));
    for (int i = 1; i <= 3; ++i) {
        const double x = std::floor(double(i) * m_geometry.width / 4.0);
        painter.drawLine(QPointF(x, 0), QPointF(x, m_geometry.height));
    }
}

void MacStereoScope::drawControls(QPainter &painter) const
{
    const Geometry &g = m_geometry;
    const float r = Geometry::kHandleRadius;
    QPainterPath path;
    // Lines, circles and the diamond share one path, so the half-transparent fill is not blended
    // twice where handles overlap.
    for (float x : {g.xLeft, g.xRight}) {
        path.moveTo(x, 0);
        path.lineTo(x, g.height);
        path.addEllipse(QPointF(x, g.yCentre), r, r);
    }
    for (float y : {g.yLow, g.yHigh}) {
        path.moveTo(0, y);
        path.lineTo(g.width, y);
        path.addEllipse(QPointF(g.xCentre, y), r, r);
    }
    const float s = 12.0f;
    painter.setRenderHint(QPainter::Antialiasing);
    path.moveTo(g.xCentre - s, g.yCentre);
    path.lineTo(g.xCentre, g.yCentre + s);
    path.lineTo(g.xCentre + s, g.yCentre);
    path.lineTo(g.xCentre, g.yCentre - s);
    path.closeSubpath();
    painter.fillPath(path, handleColor(0.5));
    painter.strokePath(path, QPen(handleColor(1.0), 1.0));
}

// The label's lower left corner at `y` (y up), as text sits on its line.
void MacStereoScope::drawFrequencyLabel(QPainter &painter, float y, float hz) const
{
    // Built at the first label and shared by all scopes from then on.
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPointSizeF(10);
        return f;
    }();
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetricsF metrics(font, painter.device());
    // The y-up position is turned over by hand here; the text's baseline then sits one descent
    // above it.
    const double bottom = double(height()) - double(y);
    painter.drawText(QPointF(2, bottom - metrics.descent()), stringForFrequency(hz));
}

void MacStereoScope::drawCells(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int band = 0; band < 31; ++band)
        for (int column = 0; column < 31; ++column) {
            const QColor &color = m_cells[size_t(band * 31 + column)];
            if (color.alpha() == 0)
                continue;
            // The painter is not flipped here, so the rectangle's top is height − y − its own
            // height. In a view 155 high, band 0 has y = 1 and height 4, which puts its top at
            // 150.
            const QRectF up = cellFrame(band, column);
            painter.fillRect(QRectF(up.x(), double(height()) - up.y() - up.height(), up.width(), up.height()), color);
        }
}

// ---- the mouse ----

void MacStereoScope::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Moves and releases are ignored unless a left press began in this view.
    m_pressed = true;
    // The drag position stays in widget coordinates, since deltas are reported y down; the
    // delegate's point is turned y up.
    m_lastDragAt = event->position();
    m_lastMouseDownPoint = fromWidget(event->position());
    if (m_delegate)
        m_delegate->handleMouseDown(m_lastMouseDownPoint);
}

void MacStereoScope::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Measured from the previous move, not from the press, so the delegate has to add the deltas
    // up.
    const QPointF deltas = event->position() - m_lastDragAt;
    m_lastDragAt = event->position();
    if (m_delegate && !deltas.isNull())
        m_delegate->handleMouseDragged(deltas);
}

void MacStereoScope::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_delegate)
        m_delegate->handleMouseUp(fromWidget(event->position()));
}

void MacStereoScope::appearanceChanged()
{
    CVLMacUIView::appearanceChanged();
    // The colours are read while painting, and drawBackground() rebuilds its cached gradient when
    // they differ.
    update();
}
