/*
 * Lays draggable handles over a waveform: the playhead, the loop ends, the repeat point and the
 * audio marks. A handle is a cell whose value is bound to the playback controller or to a mark;
 * the control turns that value into a place, stores the place in the cell and repaints what moved.
 * Mouse events run the other way, from press through dragStep to release, with the grabbed cell
 * and the click count as the shared state between them. Placing must come before painting and hit
 * testing, since both use the rectangles stored in the cells.
 */
#include "MacWaveformControl.h"

#include "AudioPlaybackController.h"
#include "CVLKeyValueObserver.h"
#include "CVLTimeIntervalFormatter.h"
#include "CVLToolTip.h"
#include "DispatchQueue.h"
#include "MacAudioMarkLineSliderCell.h"
#include "NSObject_CVLObserving.h"
#include "NotificationCenter.h"
#include "Responder.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
namespace macwaveformcontrol {

// The playback controller's keys the control reads and binds.
using ControllerKeys = AudioPlaybackController::Keys;

// Posted by the controller before it moves loop A and B together.
const QString kWillChangeProperties = QStringLiteral("kAPCWillChangeProperties");

namespace MarkKeys {
// The keys read from a mark object and bound to its cells; loopTime is the second position, used
// for marks of the loop type.
const QString audioMarkType = QStringLiteral("audioMarkType");
const QString time = QStringLiteral("time");
const QString loopTime = QStringLiteral("loopTime");
} // namespace MarkKeys
// A mark of this type gets two cells, one for its time and one for its loopTime; another type gets
// one.
constexpr int kLoopMarkType = 1;

// Positions come from a division by the value range, so while that range is zero a coordinate can
// be infinite or not a number. Such a rectangle must not reach the conversion to whole pixels.
bool finite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Unlike QRectF::united, this doesn't skip a null rectangle but counts it as a point: (0, 0, 0, 0)
// with (10, 0, 4, 20) gives (0, 0, 14, 20).
QRectF bounding(const QRectF &a, const QRectF &b)
{
    const double left = std::min(a.left(), b.left());
    const double top = std::min(a.top(), b.top());
    return QRectF(left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top);
}

// A missing or null new value becomes an invalid QVariant, which the observers then read as 0,
// false or an empty list.
QVariant newValue(const QVariantMap &change)
{
    const QVariant value = change.value(pf::kKeyValueChangeNewKey);
    return pf::isNilOrNull(value) ? QVariant() : value;
}

// A failed read and a null value both give 0.0, so a caller can't tell them from a real zero.
double readDouble(const pf::ObjectRef &object, const QString &key)
{
    const auto value = object->valueForKey(key);
    return value.ok() && !pf::isNilOrNull(*value) ? value->toDouble() : 0.0;
}

// The observing end of the control's observations.
class Observer : public pf::Object {};

} // namespace macwaveformcontrol
} // namespace

// Qualified, not imported: in a unity batch an import would reach the files after this one.
namespace mwc = macwaveformcontrol;

// The cells are made before the observations start, because the observed setters use them:
// setShowRepeatPointHandle, for one, dereferences the repeat point's cell.
MacWaveformControl::MacWaveformControl(const pf::ObjectRef &playbackController, QWidget *parent, bool largeHandles)
    : QWidget(parent), m_playbackController(playbackController), m_observer(std::make_shared<mwc::Observer>()),
      m_timeFormatter(std::make_shared<CVLTimeIntervalFormatter>()), m_largeHandles(largeHandles)
{
    m_timeFormatter->setPrecision(3);
    m_timeFormatter->setShowZeroMinutes(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAccessibleName(QStringLiteral("Waveform handles"));
    // Reached by Tab for its keys; a click on a handle does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(false);
    m_contentSize = size();
    setupCells();

    // Without a controller the cells still exist, unbound, and nothing is observed.
    if (!m_playbackController)
        return;
    // The apply functions below capture a plain this. They are reached through this guarded
    // pointer, so a change delivered after the widget is gone does nothing.
    const QPointer<MacWaveformControl> self(this);
    const auto observe = [&](const QString &key, std::function<void(const QVariant &)> apply) {
        m_kvos << CVLKeyValueObserver::addKvoWithObject(
            m_playbackController, m_observer.get(), key,
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial, CVLKVOBlockMethodMainAsync,
            pf::DispatchQueue::main(),
            [self, apply](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (self)
                    apply(mwc::newValue(change));
            });
    };
    // A song without a duration arrives as 0 and makes the value range empty; the handles then may
    // have no finite place until a real duration comes.
    observe(mwc::ControllerKeys::mediaItemDuration, [this](const QVariant &v) { setMaximumValue(v.toDouble()); });
    observe(mwc::ControllerKeys::repeatPlaybackStartPoint,
            [this](const QVariant &v) { setShowRepeatPointHandle(v.toBool()); });
    observe(mwc::ControllerKeys::sortedAudioMarkArray, [this](const QVariant &v) {
        QList<pf::ObjectRef> marks;
        for (const QVariant &item : v.toList())
            if (auto mark = pf::objectFromVariant(item))
                marks << mark;
        setAudioMarkTimeArray(marks);
    });
    // Registered for this controller as the sender, under m_observer's address, which the
    // destructor uses to remove it.
    pf::NotificationCenter::defaultCenter().addObserver(
        m_observer.get(),
        [self](const pf::Notification &note) {
            if (self)
                self->willChangeProperties(note.userInfo);
        },
        mwc::kWillChangeProperties, m_playbackController.get());
}

// Ends the observations first, then cuts the cells loose, so that no change sets a cell in motion
// while the control is being taken apart.
MacWaveformControl::~MacWaveformControl()
{
    pf::NotificationCenter::defaultCenter().removeObserver(m_observer.get());
    for (const auto &kvo : m_kvos)
        if (kvo)
            kvo->removeObservation();
    m_kvos.clear();
    // Cells may outlive the control in a caller's hands: they must not call back.
    for (const auto &cell : m_allCellsArray) {
        cell->setDelegate(nullptr);
        cell->setAction({});
        cell->unbindAll();
    }
    // The tooltip is shared, so it is closed here just when this control put it up; another
    // sender's tip stays.
    if (CVLToolTip::sender() == this)
        CVLToolTip::closeNow();
}

// Makes one of the four permanent cells and binds its limits and value to the given controller
// keys. The action holds a plain pointer to the control, which is why the destructor replaces it
// with an empty one.
std::shared_ptr<MacLineSliderCell> MacWaveformControl::makeFixedCell(int handleType, const QString &minKey,
                                                                     const QString &maxKey, const QString &valueKey)
{
    auto cell = std::make_shared<MacLineSliderCell>();
    cell->setHandleType(handleType);
    cell->setDelegate(this);
    cell->setAction([this](MacLineSliderCell &sender) { cellValueChanged(sender); });
    if (m_playbackController) {
        // Bindings the cell declares: always handled.
        (void)cell->bind(MacLineSliderCell::Keys::minValue, m_playbackController, minKey);
        (void)cell->bind(MacLineSliderCell::Keys::maxValue, m_playbackController, maxKey);
        (void)cell->bind(MacLineSliderCell::Keys::currentValue, m_playbackController, valueKey);
    }
    return cell;
}

// Creates the permanent cells. The loop handles limit each other through their bindings: A's
// maximum is B's position and B's minimum is A's, so with A at 10 and B at 20, A's upper limit is
// 20 and B's lower limit is 10, and both limits follow when the partner moves.
void MacWaveformControl::setupCells()
{
    namespace LSD = PractyxLineSliderDrawing;
    using CK = mwc::ControllerKeys;
    m_playheadSlider =
        makeFixedCell(LSD::Playhead, CK::playbackStartTime, CK::playbackEndTime, CK::mediaItemCurrentPosition);
    m_playheadSlider->setHandleSize({11, 14});
    m_loopASlider = makeFixedCell(LSD::LoopStart, CK::loopPositionAMinimum, CK::loopPositionB, CK::loopPositionA);
    m_loopASlider->setHandleSize({14, 20});
    m_loopBSlider = makeFixedCell(LSD::LoopEnd, CK::loopPositionA, CK::loopPositionBMaximum, CK::loopPositionB);
    m_loopBSlider->setHandleSize({14, 20});
    m_repeatPointCell =
        makeFixedCell(LSD::StartPosition, CK::playbackStartTime, CK::playbackEndTime, CK::mediaItemPrevStartPosition);
    m_repeatPointCell->setHandleSize({12, 14});
    m_repeatPointCell->setHandlePosition(m_repeatPointHandlePosition);
    if (!m_largeHandles) {
        m_repeatPointCell->setStrokeWidthHandleNormal(1.0);
        m_repeatPointCell->setStrokeWidthHandleHighlighted(1.5);
    }
    // The list must be filled before the next call, which walks it to give the cells their first
    // places.
    rebuildAllCells();
    markAllCellsForUpdate();
}

// The order matters: press and the snapping in dragStep take the first cell that matches, so where
// handles overlap the playhead wins over the loop ends, those over the repeat point, and that over
// the marks. Must be called after a change of m_audioMarkCellsArray, or the mouse would work with
// the old cells.
void MacWaveformControl::rebuildAllCells()
{
    m_allCellsArray = {m_playheadSlider, m_loopASlider, m_loopBSlider, m_repeatPointCell};
    for (const auto &cell : m_audioMarkCellsArray)
        m_allCellsArray << cell;
}

void MacWaveformControl::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

// ---- geometry ----

void MacWaveformControl::setMinimumValue(double value)
{
    m_minimumValue = value;
    markAllCellsForUpdate();
}

void MacWaveformControl::setMaximumValue(double value)
{
    m_maximumValue = value;
    markAllCellsForUpdate();
}

// The horizontal offset is left free at both ends, so it is taken off the width twice: a content
// width of 500 with an offset of 10 leaves 480 for the values. setContentSize repeats this sum
// because it depends on both settings.
void MacWaveformControl::setDrawingOffset(QPointF offset)
{
    m_drawingOffset = offset;
    m_widthWithDrawingOffset = m_contentSize.width() - 2 * m_drawingOffset.x();
    markAllCellsForUpdate();
}

// The scroll position of the content; xForValue subtracts it, so a larger offset moves the handles
// to the left.
void MacWaveformControl::setContentOffset(QPointF offset)
{
    if (offset == m_contentOffset)
        return;
    m_contentOffset = offset;
    markAllCellsForUpdate();
}

void MacWaveformControl::setContentSize(QSizeF size)
{
    m_contentSize = size;
    m_widthWithDrawingOffset = m_contentSize.width() - 2 * m_drawingOffset.x();
    markAllCellsForUpdate();
}

double MacWaveformControl::xForValue(double value) const
{
    const double x = value / (m_maximumValue - m_minimumValue) * m_widthWithDrawingOffset + m_drawingOffset.x() -
                     m_contentOffset.x();
    return std::floor(double(float(x)));
}

// Undoes xForValue without the rounding: in the same example 130 gives (130 - 10) / 480 * 100 =
// 25. The result isn't held to the range; dragStep clamps x beforehand.
double MacWaveformControl::valueForX(double x) const
{
    return (x - m_drawingOffset.x() + m_contentOffset.x()) / m_widthWithDrawingOffset *
           (m_maximumValue - m_minimumValue);
}

// The nearest scroll area above the control decides; areas further out aren't asked.
bool MacWaveformControl::horizontalScrollerShown() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            return area->horizontalScrollBar() && area->horizontalScrollBar()->isVisible();
    return false;
}

// The handle position is a pair of fractions: x tells which part of the handle's width sits on the
// value, y how far down the free height it hangs. With a width of 11 and x at 0.5, a value at 130
// puts the left edge at 130 - ceil(5.5) = 124. With a height of 100, a handle height of 14 and y
// at 1, the top is at 86, or higher by the scroller's height while that is shown.
QRectF MacWaveformControl::frameForCell(const MacLineSliderCell &cell) const
{
    const QSizeF size = cell.handleSize();
    const QPointF anchor = cell.handlePosition();
    const double s = horizontalScrollerShown() ? kHorizontalScrollerHeight : 0;
    const double x = xForValue(cell.currentValue()) - std::ceil(float(anchor.x() * size.width()));
    const double y = std::ceil(float(anchor.y() * (height() - size.height() - s)));
    return QRectF(x, y, size.width(), size.height());
}

// The line's area takes the handle's left edge and width but the control's full height.
QRectF MacWaveformControl::lineFrameForCell(const MacLineSliderCell &cell) const
{
    const QRectF handle = frameForCell(cell);
    return QRectF(handle.x(), 0, handle.width(), height());
}

// ---- flags and sizes ----

void MacWaveformControl::setShowPlayhead(bool show)
{
    m_showPlayhead = show;
    markCellForUpdate(*m_playheadSlider, true);
}

void MacWaveformControl::setShowLoopHandles(bool show)
{
    m_showLoopHandles = show;
    markCellForUpdate(*m_loopASlider, true);
    markCellForUpdate(*m_loopBSlider, true);
}

void MacWaveformControl::setShowRepeatPointHandle(bool show)
{
    m_showRepeatPointHandle = show;
    markCellForUpdate(*m_repeatPointCell, true);
}

void MacWaveformControl::setPlayheadHandleSize(QSizeF size)
{
    if (size == m_playheadSlider->handleSize())
        return;
    m_playheadSlider->setHandleSize(size);
    markCellForUpdate(*m_playheadSlider);
}

// The two handles are compared one by one, so one that already has the size is left alone while
// the other is still set.
void MacWaveformControl::setLoopHandleSize(QSizeF size)
{
    for (const auto &cell : {m_loopASlider, m_loopBSlider}) {
        if (size == cell->handleSize())
            continue;
        cell->setHandleSize(size);
        markCellForUpdate(*cell);
    }
}

void MacWaveformControl::setRepeatPointHandleSize(QSizeF size)
{
    if (size == m_repeatPointCell->handleSize())
        return;
    m_repeatPointCell->setHandleSize(size);
    markCellForUpdate(*m_repeatPointCell);
}

// The position is kept in the control as well as in the cell, since setupCells gives the stored
// one to the cell it makes.
void MacWaveformControl::setRepeatPointHandlePosition(QPointF position)
{
    m_repeatPointHandlePosition = position;
    m_repeatPointCell->setHandlePosition(position);
    markCellForUpdate(*m_repeatPointCell);
}

// The control's own value is the playhead's; there is no second copy to keep in step.
double MacWaveformControl::currentValue() const
{
    return m_playheadSlider->currentValue();
}

void MacWaveformControl::setCurrentValue(double value)
{
    m_playheadSlider->setCurrentValue(value);
    markCellForUpdate(*m_playheadSlider);
}

// ---- placing and redrawing ----

void MacWaveformControl::markAllCellsForUpdate()
{
    for (const auto &cell : m_allCellsArray)
        markCellForUpdate(*cell);
}

// Places a cell from its current value and asks for a repaint of the area it left together with
// the one it now takes. If it hasn't moved, a repaint follows just for a changed short label, for
// a forced call, or for the repeat point, which is repainted on every call.
void MacWaveformControl::markCellForUpdate(MacLineSliderCell &cell, bool force)
{
    // Must be read before the next line stores the new rectangles, or the old drawing would stay
    // on screen.
    const QRectF old = cell.dirtyAreaRect();
    const QRectF changed = cell.setHandleRectAndLineRect(frameForCell(cell), lineFrameForCell(cell));
    if (!changed.isNull()) {
        // A handle without a place (no duration yet) clears where it was drawn and draws nothing new.
        if (mwc::finite(old) && mwc::finite(changed))
            invalidate(mwc::bounding(old, changed));
        else if (mwc::finite(old))
            invalidate(old);
        else if (mwc::finite(changed))
            invalidate(changed);
        return;
    }
    auto *markCell = dynamic_cast<MacAudioMarkLineSliderCell *>(&cell);
    if (markCell && markCell->shortLabelNeedsUpdate()) {
        // Cleared here so that one change of the label causes one repaint.
        markCell->setShortLabelNeedsUpdate(false);
        invalidate(old);
    } else if (force || &cell == m_repeatPointCell.get()) {
        invalidate(old);
    }
}

void MacWaveformControl::invalidate(const QRectF &rect)
{
    // The rectangle is turned into whole pixels next, and an infinite or undefined coordinate has
    // no whole number to become.
    if (!mwc::finite(rect))
        return;
    // Strokes and antialiasing reach a little beyond the rectangles.
    setNeedsDisplayInRect(QRectF(rect.x() - 2, rect.y(), rect.width() + 4, rect.height()));
}

void MacWaveformControl::setNeedsDisplayInRect(const QRectF &rect)
{
    // Rounds outward to whole pixels, so a partly covered pixel at the edge is repainted too.
    update(rect.toAlignedRect());
}

// Called by a cell as its delegate. It goes through the placing step, so a cell that has moved is
// given its new rectangles as well as its repaint.
void MacWaveformControl::macLineSliderCellNeedsRedraw(MacLineSliderCell *cell)
{
    if (cell)
        markCellForUpdate(*cell);
}

// The action of the cells. The tip follows just the cell being dragged; a value that changes
// elsewhere, such as the playhead during playback, moves its handle without touching the tip.
void MacWaveformControl::cellValueChanged(MacLineSliderCell &cell)
{
    markCellForUpdate(cell);
    if (m_trackingCell.get() == &cell)
        updateValueTip(cell);
}

// The content size follows the widget's size here, replacing what setContentSize was given before.
void MacWaveformControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setContentSize(size());
}

// Later drawing covers earlier: marks first, with the dragged one on top of the others, then the
// loop handles, the playhead and last the repeat point. The marks and loop handles are skipped
// when they lie outside the area to be repainted.
void MacWaveformControl::paintEvent(QPaintEvent *event)
{
    // Places the cells for the real size before they are drawn, in case the content size was set
    // to something else.
    if (QSizeF(size()) != m_contentSize)
        setContentSize(size());
    QPainter painter(this);
    const QRectF drawn(event->rect());
    if (m_backgroundColor.isValid() && m_backgroundColor.alpha() > 0)
        painter.fillRect(drawn, m_backgroundColor);
    const auto meets = [&](const MacLineSliderCell &cell) { return cell.dirtyAreaRect().intersects(drawn); };
    MacLineSliderCell *trackedMark = nullptr;
    for (const auto &cell : m_audioMarkCellsArray) {
        if (!meets(*cell))
            continue;
        if (cell == m_trackingCell)
            trackedMark = cell.get();
        else
            cell->drawSlider(painter);
    }
    if (trackedMark)
        trackedMark->drawSlider(painter);
    if (m_showLoopHandles) {
        if (meets(*m_loopASlider))
            m_loopASlider->drawSlider(painter);
        if (meets(*m_loopBSlider))
            m_loopBSlider->drawSlider(painter);
    }
    if (m_showPlayhead)
        m_playheadSlider->drawSlider(painter);
    if (m_showRepeatPointHandle)
        m_repeatPointCell->drawSlider(painter);
}

// ---- marks ----

void MacWaveformControl::setAudioMarkTimeArray(const QList<pf::ObjectRef> &marks)
{
    if (marks == m_audioMarkTimeArray)
        return;
    QList<std::shared_ptr<MacAudioMarkLineSliderCell>> cells = m_audioMarkCellsArray;
    for (const auto &mark : marks) {
        if (!mark || m_audioMarkTimeArray.contains(mark))
            continue;
        for (const auto &cell : cellsForAudioMark(mark))
            cells << std::static_pointer_cast<MacAudioMarkLineSliderCell>(cell);
    }
    bool removed = false;
    for (const auto &mark : m_audioMarkTimeArray) {
        if (marks.contains(mark))
            continue;
        // Runs backwards so that removeAt doesn't shift cells still to be looked at, and doesn't
        // stop at the first match because a loop mark has two cells.
        for (qsizetype i = cells.size() - 1; i >= 0; --i) {
            if (cells[i]->representedObject() != mark)
                continue;
            // A mark can vanish while its handle is held; letting go first keeps the drag from
            // moving a cell that is no longer shown.
            if (cells[i] == m_trackingCell)
                setTrackingCell(nullptr);
            cells[i]->setDelegate(nullptr);
            cells[i]->setAction({});
            cells[i]->unbindAll();
            cells[i]->setAudioMark(nullptr);
            cells.removeAt(i);
            removed = true;
        }
    }
    // The removed cells are no longer in the lists and so can't ask for their own areas, hence the
    // whole control is repainted.
    if (removed)
        setNeedsDisplayInRect(QRectF(rect()));
    m_audioMarkTimeArray = marks;
    m_audioMarkCellsArray = cells;
    // Reads m_audioMarkCellsArray, so it has to follow the assignment above.
    rebuildAllCells();
}

// Makes the cell of a plain mark, or the start and end cells of a loop mark, bound to the mark so
// that they follow its times. The caller has to put them into the lists.
QList<std::shared_ptr<MacLineSliderCell>> MacWaveformControl::cellsForAudioMark(const pf::ObjectRef &mark)
{
    int type = 0;
    double time = 0, loopTime = 0;
    // The block writes into locals by reference, which works because the call waits for it to
    // finish. A type that can't be read stays 0 and gives a single plain cell.
    NSObject_CVLObserving::cvlPerformBlockAndWait(mark.get(), [&] {
        const auto value = mark->valueForKey(mwc::MarkKeys::audioMarkType);
        type = value.ok() ? value->toInt() : 0;
        time = mwc::readDouble(mark, mwc::MarkKeys::time);
        loopTime = mwc::readDouble(mark, mwc::MarkKeys::loopTime);
    });
    const bool loopMark = type == mwc::kLoopMarkType;
    using CK = mwc::ControllerKeys;
    const auto make = [&](bool end, double value) {
        auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
        cell->setHandleSize(loopMark ? m_loopMarkHandleSize : m_markHandleSize);
        if (!m_largeHandles) {
            cell->setStrokeWidthHandleNormal(1.0);
            cell->setStrokeWidthHandleHighlighted(1.5);
        }
        cell->setDelegate(this);
        cell->setAction([this](MacLineSliderCell &sender) { cellValueChanged(sender); });
        cell->setCurrentValue(value);
        using Keys = MacLineSliderCell::Keys;
        // A plain mark may range over the whole playback span. The ends of a loop mark take their
        // outer limit from the controller and the inner one from the mark: for a loop from 10 to
        // 20, the start cell has the maximum 20 and the end cell the minimum 10.
        if (m_playbackController) {
            if (!loopMark) {
                // Bindings the cell declares: always handled.
                (void)cell->bind(Keys::minValue, m_playbackController, CK::playbackStartTime);
                (void)cell->bind(Keys::maxValue, m_playbackController, CK::playbackEndTime);
            } else if (!end) {
                (void)cell->bind(Keys::minValue, m_playbackController, CK::playbackStartTime);
            } else {
                (void)cell->bind(Keys::maxValue, m_playbackController, CK::playbackEndTime);
            }
        }
        if (loopMark && !end)
            (void)cell->bind(Keys::maxValue, mark, mwc::MarkKeys::loopTime); // declared by the cell
        if (loopMark && end)
            (void)cell->bind(Keys::minValue, mark, mwc::MarkKeys::time); // declared by the cell
        // Declared by the cell.
        (void)cell->bind(Keys::currentValue, mark, end ? mwc::MarkKeys::loopTime : mwc::MarkKeys::time);
        cell->setLoopMarkB(end);
        cell->setAudioMark(mark);
        // Gives the new cell its rectangles at once, since painting and hit testing rely on them.
        markCellForUpdate(*cell);
        return std::static_pointer_cast<MacLineSliderCell>(cell);
    };
    QList<std::shared_ptr<MacLineSliderCell>> cells{make(false, time)};
    if (loopMark)
        cells << make(true, loopTime);
    return cells;
}

// ---- the mouse ----

void MacWaveformControl::setTrackingCell(const std::shared_ptr<MacLineSliderCell> &cell)
{
    if (cell == m_trackingCell)
        return;
    if (m_trackingCell) {
        m_trackingCell->setHighlighted(false);
        markCellForUpdate(*m_trackingCell, true);
    }
    m_trackingCell = cell;
    if (m_trackingCell) {
        m_trackingCell->setHighlighted(true);
        markCellForUpdate(*m_trackingCell, true);
    }
}

void MacWaveformControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier))) {
        rightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press(event, 1);
}

// Qt sends this event in place of the second press, so a double click reaches press twice: first
// with a count of 1, and after the release with 2.
void MacWaveformControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier))) {
        rightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press(event, 2);
}

// Starts a gesture by picking the first cell whose handle lies under the pointer. The click count
// stays set until the release and tells the later events which kind of gesture is running; 0 means
// none, which is also what a disabled control leaves.
void MacWaveformControl::press(QMouseEvent *event, int clickCount)
{
    if (!isEnabled())
        return;
    m_clickCount = clickCount;
    const QPointF point = event->position();
    setTrackingCell(nullptr);
    for (const auto &cell : m_allCellsArray) {
        if (cell->handleRect().contains(point)) {
            setTrackingCell(cell);
            // The distance from the pointer to the handle's anchor, so that the handle doesn't
            // jump when grabbed. With a left edge at 124, a width of 11 and an anchor of 0.5, a
            // press at 126 gives 5.5 - 2 = 3.5, which dragStep adds to the pointer's x.
            m_mouseDownOffset =
                cell->handlePosition().x() * cell->handleSize().width() - (point.x() - cell->handleRect().x());
            break;
        }
    }
    if (m_trackingCell) {
        if (clickCount == 1 && m_trackingCell != m_playheadSlider)
            showValueTip(*m_trackingCell);
        else if (clickCount == 2)
            CVLToolTip::closeNow();
        return;
    }
    // With the playhead hidden, a single press on the background is passed to the delegate as the
    // start of a drag.
    if (clickCount == 1 && !m_showPlayhead) {
        if (m_delegate)
            m_delegate->macWaveformControlUserDidStartLeftDragWithEvent(event);
    } else if (clickCount == 2) {
        // No handle was grabbed, so an offset left from an earlier drag must not shift the
        // playhead.
        m_mouseDownOffset = 0;
    }
}

void MacWaveformControl::mouseMoveEvent(QMouseEvent *event)
{
    // A click count of 0 means that the press was not taken by this control, so the move is passed
    // on.
    if (!event->buttons().testFlag(Qt::LeftButton) || m_clickCount == 0) {
        event->ignore();
        return;
    }
    dragStep(event);
}

// Moves the grabbed cell to the pointer, or the playhead when a double click hit no handle. A
// single drag on the background moves no cell; the delegate gets it. Also called once by the
// release of a double click, with m_snapToHandle set.
void MacWaveformControl::dragStep(QMouseEvent *event)
{
    if (!isEnabled() || m_abortMouseTracking)
        return;
    const bool single = m_clickCount == 1;
    if (single && !m_trackingCell) {
        if (!m_userIsScrubbing && !m_showPlayhead)
            setUserIsScrubbing(true);
        if (m_delegate)
            m_delegate->macWaveformControlUserDidLeftDragWithEvent(event);
        return;
    }
    if (m_trackingCell == m_playheadSlider && m_showPlayhead)
        setUserIsScrubbing(true);
    const QPointF point = event->position();
    const double dx = m_drawingOffset.x();
    if (!std::isfinite(point.x()))
        return;
    // Keeps the anchor between the two insets. The inner max is needed because std::clamp requires
    // a lower bound no greater than the upper: with a width of 10 and an inset of 10 the upper
    // bound would be 0 and is raised to 10.
    const double x = std::clamp(m_mouseDownOffset + point.x(), dx, std::max(dx, width() - dx));
    double value = double(float(valueForX(x)));
    std::shared_ptr<MacLineSliderCell> moving = m_trackingCell ? m_trackingCell : m_playheadSlider;
    // At the end of a double click the playhead goes to the value of the first cell whose handle,
    // or line widened by kSnapDistance, holds the pointer. With no such cell it goes to the value
    // under the pointer. The flag is cleared so that it serves one release.
    if (!single && m_snapToHandle) {
        m_snapToHandle = false;
        for (const auto &cell : m_allCellsArray) {
            const QRectF line = cell->lineRect().adjusted(-kSnapDistance, 0, kSnapDistance, 0);
            if (line.contains(point) || cell->handleRect().contains(point)) {
                value = cell->currentValue();
                break;
            }
        }
        moving = m_playheadSlider;
    }
    // A usable width of zero makes valueForX divide by zero; such a result must not reach a cell.
    if (!std::isfinite(value))
        return;
    moving->moveToValue(value);
    if (single && m_trackingCell && m_trackingCell != m_playheadSlider)
        updateValueTip(*m_trackingCell);
    autoscroll(event);
}

// Called on each step of a drag, so the signal is held back unless the state really changes.
void MacWaveformControl::setUserIsScrubbing(bool scrubbing)
{
    if (scrubbing == m_userIsScrubbing)
        return;
    m_userIsScrubbing = scrubbing;
    emit userIsScrubbingChanged(scrubbing);
}

// Scrolls the nearest scroll area by as much as the pointer is beyond its viewport: at x = -8 the
// bar goes back 8, and in a viewport 300 wide x = 300 moves it on by 1. The scroll bar keeps the
// value within its own range.
void MacWaveformControl::autoscroll(QMouseEvent *event)
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area)
            continue;
        const QPoint inViewport = area->viewport()->mapFromGlobal(event->globalPosition().toPoint());
        QScrollBar *bar = area->horizontalScrollBar();
        if (inViewport.x() < 0)
            bar->setValue(bar->value() + inViewport.x());
        else if (inViewport.x() >= area->viewport()->width())
            bar->setValue(bar->value() + inViewport.x() - area->viewport()->width() + 1);
        return;
    }
}

// Ends the gesture. An abort lasts until here and is lifted before the final step of a double
// click, which would otherwise return at once. The tracked cell and the click count are reset last
// because that step still uses them.
void MacWaveformControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_clickCount == 0) {
        event->ignore();
        return;
    }
    m_abortMouseTracking = false;
    if (m_clickCount == 2) {
        m_snapToHandle = true;
        dragStep(event);
    }
    setUserIsScrubbing(false);
    if (CVLToolTip::sender() == this)
        CVLToolTip::closeAfterDelay(kValueTipCloseDelay);
    setTrackingCell(nullptr);
    m_clickCount = 0;
}

// Reports a right click to the delegate according to the handle under it. The playhead and the
// repeat point don't count as reported, so a click on them goes out as one on the background, with
// the value at that x.
void MacWaveformControl::rightMouseDown(QMouseEvent *event)
{
    if (!m_delegate || !isEnabled())
        return;
    const QPointF point = event->position();
    const QPointF location = event->globalPosition();
    namespace LSD = PractyxLineSliderDrawing;
    bool reported = false;
    for (const auto &cell : m_allCellsArray) {
        if (!cell->handleRect().contains(point))
            continue;
        switch (cell->handleType()) {
        case LSD::LoopStart:
            m_delegate->macWaveformControlUserDidRightClickOnLoopPositionAatLocation(location);
            reported = true;
            break;
        case LSD::LoopEnd:
            m_delegate->macWaveformControlUserDidRightClickOnLoopPositionBatLocation(location);
            reported = true;
            break;
        case LSD::PositionMark:
        case LSD::SkipMark:
        case LSD::LoopMarkStart:
        case LSD::LoopMarkEnd: {
            const pf::ObjectRef mark = cell->representedObject();
            if (!mark)
                break;
            double time = 0;
            // The end handle of a loop mark reports loopTime and the others time, read from the
            // mark itself and not from the cell.
            const QString key = cell->handleType() == LSD::LoopMarkEnd ? mwc::MarkKeys::loopTime : mwc::MarkKeys::time;
            NSObject_CVLObserving::cvlPerformBlockAndWait(mark.get(), [&] { time = mwc::readDouble(mark, key); });
            m_delegate->macWaveformControlUserDidRightClickOnMark(mark, time, location);
            reported = true;
            break;
        }
        default:
            break; // the playhead and the repeat point have no menu
        }
    }
    if (!reported)
        m_delegate->macWaveformControlUserDidRightClickOnBackgroundAtLocation(location, valueForX(point.x()));
}

// When the controller is about to move a loop handle that the user holds, the handle is let go, so
// that the two don't pull at the same value. The abort flag is needed as well: with no tracked
// cell, the next step would otherwise be taken for a drag on the background.
void MacWaveformControl::willChangeProperties(const QVariantMap &userInfo)
{
    using CK = mwc::ControllerKeys;
    const bool abortA = userInfo.contains(CK::loopPositionA) && m_trackingCell && m_trackingCell == m_loopASlider;
    const bool abortB = userInfo.contains(CK::loopPositionB) && m_trackingCell && m_trackingCell == m_loopBSlider;
    if (!abortA && !abortB)
        return;
    setTrackingCell(nullptr);
    m_abortMouseTracking = true;
}

// ---- the value tip ----

QString MacWaveformControl::valueTipText(double value) const
{
    return m_timeFormatter->stringForTimeInterval(value);
}

// Shows the tip at the handle's top left corner, or changes the text and place of the one this
// control already has on screen.
void MacWaveformControl::showValueTip(const MacLineSliderCell &cell)
{
    const QString text = valueTipText(cell.currentValue());
    const QPointF origin = cell.handleRect().topLeft();
    // Only a tip on screen is updated: a closed one may still name this control as its sender.
    const QWidget *window = CVLToolTip::sharedToolTip().window();
    if (CVLToolTip::sender() == this && window && window->isVisible())
        CVLToolTip::updateWithString(text, origin, this, this);
    else
        CVLToolTip::setString(text, origin, this, 6, QPointF(5, 5), this);
}

// Does nothing when the shared tip belongs to another sender, so a drag can't overwrite a tip it
// didn't open.
void MacWaveformControl::updateValueTip(const MacLineSliderCell &cell)
{
    if (CVLToolTip::sender() != this)
        return;
    CVLToolTip::updateWithString(valueTipText(cell.currentValue()), cell.handleRect().topLeft(), this, this);
}

// ---- keys ----

void MacWaveformControl::keyPressEvent(QKeyEvent *event)
{
    QString action;
    switch (event->key()) {
    case Qt::Key_Space:
        action = QStringLiteral("playOrPause:");
        break;
    case Qt::Key_Left:
        action = QStringLiteral("moveLeft:");
        break;
    case Qt::Key_Right:
        action = QStringLiteral("moveRight:");
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (!pf::ui::sendAction(action, nullptr, QVariant(), this))
        event->ignore();
}
