/*
 * Draws a time scale that stays in step with a scrolled view and turns mouse actions on it into
 * times for a delegate. Drawing and hit testing share one mapping, built from the visible origin,
 * the origin offset and the points per second, so a tick and a click at the same x mean the same
 * time. The paint code walks ticks by whole index and takes second labels from a small cache. Each
 * press records a time and a click count, which the move and release handlers then use. A unit and
 * a scale must be set before ticks and labels appear. A second, simpler view strokes one vertical
 * line.
 */
#include "PractyxSecondsRulerView.h"

#include "CVLTimeIntervalFormatter.h"
#include "NSColor_AppColors.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <cmath>

namespace {
namespace secondsruler {

const QString kSecondsUnit = QStringLiteral("Seconds");

} // namespace secondsruler
} // namespace

PractyxSecondsRulerView::PractyxSecondsRulerView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("secondsRuler"));
    // Qt erases nothing behind an opaque widget, so both branches of paintEvent have to fill the
    // whole dirty rectangle themselves.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves with no button held would not arrive, and mouseMoveEvent could not
    // refresh the cursor on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Seconds"));
    setAccessibleDescription(QStringLiteral("Drag to set the loop; double-click to turn the loop off"));
}

PractyxSecondsRulerView::~PractyxSecondsRulerView() = default;

void PractyxSecondsRulerView::setMeasurementUnits(const QString &unitName)
{
    if (unitName == secondsruler::kSecondsUnit) {
        m_labelFont = QApplication::font();
        m_labelFont.setPointSizeF(11);
        m_timeFormatter = std::make_shared<CVLTimeIntervalFormatter>();
        m_timeFormatter->setShowZeroMinutes(true);
        m_useCustomDrawing = true;
        // Cached labels were laid out with the previous font and formatter, so they are dropped
        // here.
        for (LabelSlot &slot : m_labelSlots)
            slot.valid = false;
    } else {
        m_useCustomDrawing = false;
    }
    m_measurementUnits = unitName;
    update();
}

void PractyxSecondsRulerView::setSecondsPerPoint(double secondsPerPoint)
{
    // Written as a negated comparison so that NaN is refused too. For example, 0.02 seconds per
    // point gives 50 points per second and 5 per tenth.
    if (!(secondsPerPoint > 0) || !std::isfinite(secondsPerPoint))
        return;
    m_secondsPerPoint = secondsPerPoint;
    m_pointsPerSecond = 1.0 / secondsPerPoint;
    m_pointsPerTenthSecond = m_pointsPerSecond / 10.0;
    update();
}

void PractyxSecondsRulerView::setOriginOffset(double offset)
{
    if (offset == m_originOffset)
        return;
    m_originOffset = offset;
    update();
}

// With 50 points per second, a visible origin of 300 and an origin offset of 100, x = 25 gives
// (300 - 100 + 25) / 50 = 4.5 seconds. Points left of the data start give negative times.
double PractyxSecondsRulerView::timeAtPoint(double x) const
{
    // No scale has been set yet, so the division is avoided and 0 returned.
    if (!(m_pointsPerSecond > 0))
        return 0;
    return (visibleOrigin() - m_originOffset + x) / m_pointsPerSecond;
}

QColor PractyxSecondsRulerView::labelColor() const
{
    return palette().color(QPalette::WindowText);
}

QList<PractyxSecondsRulerView::Tick> PractyxSecondsRulerView::ticksBetween(double left, double right,
                                                                           double pointsPerTick) const
{
    QList<Tick> ticks;
    forEachTick(left, right, pointsPerTick, [&](const Tick &tick) { ticks.append(tick); });
    return ticks;
}

// With v = 225, 50 points per tick and a range of 0 to 120, k runs from floor(4.5) = 4 and gives x
// = -25, 25 and 75; k = 7 would land at 125 and ends the loop. Rounding down means the first tick
// can lie up to one spacing left of the range.
template <class F>
void PractyxSecondsRulerView::forEachTick(double left, double right, double pointsPerTick, F &&f) const
{
    if (!(pointsPerTick > 0) || !std::isfinite(pointsPerTick) || !(right > left))
        return;
    const double v = visibleOrigin() - m_originOffset;
    // Counted from a whole tick index, so that the positions do not drift over a long song.
    const double first = std::floor((v + left) / pointsPerTick);
    const double last = std::ceil((v + right) / pointsPerTick);
    // Drops the whole pass when the range would hold too many ticks, so an extreme zoom cannot
    // stall painting.
    if (!std::isfinite(first) || !std::isfinite(last) || last - first > 100000)
        return;
    for (double k = first; k <= last; ++k) {
        const double x = k * pointsPerTick - v;
        if (x >= right)
            break;
        f(Tick{x, k * pointsPerTick / m_pointsPerSecond});
    }
}

QString PractyxSecondsRulerView::labelForTickTime(double time) const
{
    // The small tolerance lets a zero tick that comes out slightly negative keep its label, while
    // the tick at -1 stays blank.
    if (time < -0.1 || !m_timeFormatter)
        return {};
    return m_timeFormatter->stringForTimeInterval(std::round(time));
}

void PractyxSecondsRulerView::cursorUpdate()
{
    const bool allowed = !m_delegate || m_delegate->practyxRulerShouldShowCursor();
    setCursor(allowed ? Qt::IBeamCursor : Qt::ForbiddenCursor);
}

QSize PractyxSecondsRulerView::sizeHint() const
{
    return {200, std::max(kRulerHeight, fontMetrics().height() + 6)};
}

QSize PractyxSecondsRulerView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void PractyxSecondsRulerView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF rect = event->rect();
    if (m_useCustomDrawing) {
        drawCustomMarksAndLabels(painter, rect);
        return;
    }
    // The plain ruler: the toolbar background with its baseline.
    painter.fillRect(rect, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QPointF(rect.left(), height() - 0.5), QPointF(rect.right() + 1, height() - 0.5));
}

const QStaticText &PractyxSecondsRulerView::labelText(qint64 second)
{
    // Each second keeps its slot while it is on screen (a wide window shows
    // some thirty), so that following playback lays out only the labels that
    // come into view.
    LabelSlot &slot = m_labelSlots[size_t(second & (kLabelSlots - 1))];
    // The valid flag is needed because an unused slot already holds second 0.
    if (!slot.valid || slot.second != second) {
        slot.second = second;
        slot.valid = true;
        slot.text.setText(labelForTickTime(double(second)));
        slot.text.prepare(QTransform(), m_labelFont);
    }
    return slot.text;
}

void PractyxSecondsRulerView::drawCustomMarksAndLabels(QPainter &painter, const QRectF &rect)
{
    const double h = height();
    painter.fillRect(rect, NSColor_AppColors::practyxSubToolbarBackgroundColor());
    // Labels reach right of their tick: start one label's width early so a
    // label cut by the dirty rectangle is drawn whole.
    const double labelReach = 80;
    painter.setFont(m_labelFont);
    painter.setPen(labelColor());
    forEachTick(rect.left() - labelReach, rect.right(), m_pointsPerSecond, [&](const Tick &tick) {
        // The upper bound keeps llround within the range of qint64.
        if (tick.time >= -0.1 && std::isfinite(tick.time) && std::abs(tick.time) < 1e15)
            painter.drawStaticText(QPointF(std::round(tick.x) - 0.5 + 3, -1), labelText(std::llround(tick.time)));
    });
    QPen pen(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f), 1);
    painter.setPen(pen);
    forEachTick(rect.left() - 1, rect.right(), m_pointsPerSecond, [&](const Tick &tick) {
        // Rounding and then stepping back half a point centres the one-point line on a pixel
        // column: x = 25.3 becomes 24.5.
        const double x = std::round(tick.x) - 0.5;
        painter.drawLine(QPointF(x, 0.2 * h), QPointF(x, h));
    });
    pen.setColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1.0f));
    painter.setPen(pen);
    // Drawn last, so the short marks go over the feet of the second marks. At a height of 20 they
    // run from 17 to 20, the second marks from 4 to 20.
    forEachTick(rect.left(), rect.right(), m_pointsPerTenthSecond, [&](const Tick &tick) {
        const double x = std::round(tick.x) - 0.5;
        painter.drawLine(QPointF(x, 0.85 * h), QPointF(x, h));
    });
}

void PractyxSecondsRulerView::press(QMouseEvent *event, bool doubleClick)
{
    // Qt reports at most a double click; a third quick press counts on.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A press continues the series only if it is soon enough after the last one and close to it;
    // -1 means there was no earlier press.
    const bool quick = m_lastPressMs >= 0 &&
                       now - m_lastPressMs <= QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                       (event->position() - m_lastPressPoint).manhattanLength() < 6;
    m_clickCount = doubleClick ? std::max(2, quick ? m_clickCount + 1 : 2) : (quick ? m_clickCount + 1 : 1);
    m_lastPressMs = now;
    m_lastPressPoint = event->position();
    m_pressed = true;
    m_mouseDownTime = timeAtPoint(event->position().x());
}

void PractyxSecondsRulerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(event, false);
}

void PractyxSecondsRulerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    press(event, true);
}

void PractyxSecondsRulerView::mouseMoveEvent(QMouseEvent *event)
{
    // Without a tracked left press this is plain hovering, and the delegate may have changed its
    // mind about the cursor.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        cursorUpdate();
        return;
    }
    if (m_delegate)
        m_delegate->practyxRulerMouseDownAtTime(m_mouseDownTime, timeAtPoint(event->position().x()), event);
}

void PractyxSecondsRulerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // The second click of the series has already been reported, so further quick ones send
    // nothing.
    if (m_clickCount > 2)
        return;
    if (m_clickCount == 2) {
        if (m_delegate)
            m_delegate->practyxRulerDidDoubleClickAtTime(m_mouseDownTime);
        return;
    }
    const double upTime = timeAtPoint(event->position().x());
    // At 50 points per second one point is 0.02 seconds, so a move of a single point already
    // counts as a drag.
    if (std::abs(upTime - m_mouseDownTime) > kMinimumDragSeconds && m_delegate)
        m_delegate->practyxRulerMouseDownAtTimeUpAtTime(m_mouseDownTime, upTime);
}

void PractyxSecondsRulerView::enterEvent(QEnterEvent *event)
{
    cursorUpdate();
    QWidget::enterEvent(event);
}

// ---- the playhead line ----

MacPlayheadVerticalLineView::MacPlayheadVerticalLineView(QWidget *parent) : CVLMacUIView(parent)
{
    setObjectName(QStringLiteral("playheadVerticalLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

double MacPlayheadVerticalLineView::lineX() const
{
    // Lands on a pixel centre for odd and even widths alike: both 4 and 5 give 2.5, which keeps
    // the line sharp.
    return std::floor(width() / 2.0) + 0.5;
}

void MacPlayheadVerticalLineView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(NSColor_AppColors::playheadStrokeColor(), 1));
    painter.drawLine(QPointF(lineX(), 0), QPointF(lineX(), height()));
}
