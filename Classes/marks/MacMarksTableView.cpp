/*
 * Presents the marks as a painted one-column list and turns the user's input into calls on the
 * host. The model holds shared proxies, and the delegate reads them straight from the model, not
 * through data roles, while row heights come from the host. Selections pass through a gate before
 * Qt's own handling sees them, unless the selection model is syncing. Scroll, layout and resize
 * handlers let the base class finish first and then tell the host, which can then place its editor
 * cell by the new row positions. The host may be null, so calls on it are guarded.
 */
#include "MacMarksTableView.h"

#include "CVLAudioMarkProxy.h"
#include "CVLTimeIntervalFormatter.h"
#include "NSString_CVLDrawing.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

MacMarksTableViewHost::~MacMarksTableViewHost() = default;

// ---- model ----

void MacMarksTableModel::setRows(const QList<Proxy> &rows)
{
    // A reset makes the attached selection model drop its selection and current index, so the
    // caller has to select again afterwards.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

MacMarksTableModel::Proxy MacMarksTableModel::proxyAtRow(int row) const
{
    // Rows outside the list, including the -1 of an invalid index, give null, so callers can pass
    // on the result of a failed hit test unchecked.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void MacMarksTableModel::rowsChanged(int first, int last)
{
    // A range that is partly outside is refused whole, not clipped: with 5 rows, (3, 5) emits
    // nothing.
    if (first < 0 || last >= m_rows.size() || first > last)
        return;
    emit dataChanged(index(first), index(last));
}

int MacMarksTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MacMarksTableModel::data(const QModelIndex &index, int role) const
{
    const Proxy proxy = proxyAtRow(index.row());
    if (!proxy || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The long label wins whenever its variant is valid, even if it holds an empty string; the
        // plain label is used only for an invalid one.
        return proxy->audioMarkLongLabel().isValid() ? proxy->audioMarkLongLabel() : proxy->audioMarkLabel();
    case Qt::ToolTipRole:
        return proxy->toolTip();
    default:
        return {};
    }
}

// ---- selection ----

bool MacMarksSelectionModel::passes(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) const
{
    // Only commands that add or toggle rows are gated, so clearing and deselecting always go
    // through. ClearAndSelect contains Select and is therefore gated as well.
    if (m_syncing || !m_gate || !(command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)))
        return true;
    // One refused row refuses the whole selection, so a Shift range is taken completely or not at
    // all.
    for (const QModelIndex &index : selection.indexes())
        if (!m_gate(index.row()))
            return false;
    return true;
}

void MacMarksSelectionModel::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    // Sends the single-index form through the other overload, so that the gate is applied in one
    // place.
    select(QItemSelection(index, index), command);
}

void MacMarksSelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    // Returning before the base class runs also skips the clearing half of ClearAndSelect, which
    // leaves the old selection intact.
    if (!passes(selection, command))
        return;
    QItemSelectionModel::select(selection, command);
}

// ---- view ----

MacMarksTableView::MacMarksTableView(QWidget *parent) : CVLKeyPressItemView<QListView>(parent)
{
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, Qt reports moves only while a button is held, and the host would not learn
    // which row the pointer is over.
    setMouseTracking(true);
    setResizeMode(QListView::Adjust);
}

// The window's menus use the arrows, Space and Delete as their keys; while the
// list has the focus they are the list's.
bool MacMarksTableView::event(QEvent *event)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press here instead
    // of triggering a menu shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier has to be let through because arrow keys carry it on macOS. Any
        // modifier other than that and Shift leaves the key to the menus.
        const bool plain = !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Space:
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (plain) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return CVLKeyPressItemView<QListView>::event(event);
}

void MacMarksTableView::keyPressEvent(QKeyEvent *event)
{
    // The host sees the key first. It can hand an arrow back through keyDownAsList, which bypasses
    // this method and so cannot loop.
    if (m_host && m_host->tableViewHandleKey(event)) {
        event->accept();
        return;
    }
    CVLKeyPressItemView<QListView>::keyPressEvent(event);
}

void MacMarksTableView::mousePressEvent(QMouseEvent *event)
{
    const int row = indexAt(event->position().toPoint()).row();
    // The row and the button state are stored before the base call, because that call can run the
    // selection gate, and the gate asks isInLeftMouseDown to tell a click from other selections.
    m_clickedRow = row;
    m_pressRow = event->button() == Qt::LeftButton ? row : -1;
    m_leftMouseDown = event->button() == Qt::LeftButton;
    QListView::mousePressEvent(event);
    m_leftMouseDown = false;
}

void MacMarksTableView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    const int row = indexAt(event->position().toPoint()).row();
    // A click counts only if press and release hit the same row: press on 3, release on 4 does
    // nothing. The exchange clears the pressed row, so one press yields at most one action.
    const int pressed = std::exchange(m_pressRow, -1);
    if (event->button() == Qt::LeftButton && pressed >= 0 && pressed == row && m_host)
        m_host->tableViewAction();
}

void MacMarksTableView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    if (m_host)
        m_host->tableViewPointerOverRow(indexAt(event->position().toPoint()).row());
}

void MacMarksTableView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // The pointer may have gone onto the editor cell, which lies inside.
    if (m_host && !viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
        m_host->tableViewPointerOverRow(-1);
}

void MacMarksTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QPoint at = viewport()->mapFrom(this, event->pos());
    // Set before the host opens its menu, whose items act on the clicked row.
    m_clickedRow = indexAt(at).row();
    if (m_host)
        m_host->tableViewContextMenu(at);
    event->accept();
}

void MacMarksTableView::scrollContentsBy(int dx, int dy)
{
    // The base class must move the rows first, since the host places its editor cell by their new
    // rectangles.
    QListView::scrollContentsBy(dx, dy);
    if (m_host)
        m_host->tableViewRowsMoved();
}

void MacMarksTableView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_host)
        m_host->tableViewRowsMoved();
}

void MacMarksTableView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (m_host)
        m_host->tableViewRowsMoved();
}

// ---- painting ----

namespace {
namespace macmarkstableview {

QFont miniFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(9);
    return font;
}

QString timeText(const QVariant &seconds)
{
    static const auto formatter = CVLTimeIntervalFormatter::marksAndPlayback();
    // An invalid time gives empty text, so the caller can measure and draw it without a special
    // case.
    return seconds.isValid() ? formatter->stringForObjectValue(seconds) : QString();
}

} // namespace macmarkstableview
} // namespace

using namespace macmarkstableview;

QSize MacMarksRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const double height = m_host ? m_host->tableViewHeightOfRow(index.row()) : 58;
    // Rounded up so that a fractional height does not cut the last line: 57.2 becomes 58.
    return {option.rect.width() > 0 ? option.rect.width() : 100, int(std::ceil(height))};
}

// One pass over the row's parts, in the cell's own arrangement: splitting it
// would only hand the same rectangle and colours from function to function.
void MacMarksRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast is unchecked, so this delegate may only serve a view whose model is a
    // MacMarksTableModel.
    const auto *model = static_cast<const MacMarksTableModel *>(index.model());
    const auto proxy = model ? model->proxyAtRow(index.row()) : nullptr;
    if (!proxy)
        return;
    painter->save();
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus || option.widget->hasFocus();
    if (selected)
        painter->fillRect(rect.adjusted(0, 0, 0, -1), CVLTableRowDelegate::selectionColor(focused));
    else if (proxy->hasSecondarySelection()) {
        // A tint of the selection colour that keeps the row's text readable in either appearance.
        QColor tint = option.palette.color(QPalette::Highlight);
        tint.setAlphaF(0.3f);
        painter->fillRect(rect.adjusted(0, 0, 0, -1), tint);
    }
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    // The covered row still gets its background and separator; its contents are left out because
    // the editor cell shows them on top.
    if (index.row() == m_coveredRow) {
        painter->restore();
        return;
    }
    const QColor text = selected ? QColor(Qt::white) : option.palette.color(QPalette::Text);
    const QColor dim = selected ? QColor(Qt::white) : option.palette.color(QPalette::PlaceholderText);
    // 30 is the cell's kMarkLeading plus kLabelIndent (3 + 27) and 6 its kSegueLabelLeft, so text
    // does not jump when the cell replaces a painted row.
    const int left = rect.left() + (proxy->isSegueRow() ? 6 : 30);
    const int top = rect.top() + 2;
    if (!proxy->isSegueRow()) {
        const QImage icon = proxy->iconForMark();
        if (!icon.isNull())
            painter->drawImage(QRectF(rect.left() + 3, top + 2, 12, 16), icon);
    }
    const int width = rect.right() - left - 4;
    const QFontMetrics metrics(option.font);
    const QRect top_row(left, top, width, 20);
    // A loop shows its start and end as one span.
    const bool loop = proxy->loopTime().isValid() && proxy->loopTime().toDouble() >= 0;
    const QString times =
        timeText(proxy->time()) + (loop ? QStringLiteral(" – ") + timeText(proxy->loopTime()) : QString());
    // Times take at most three fifths and the short label one fifth of the width: of 300, up to
    // 180 and 60, so the label keeps at least 60.
    const int timesWidth = std::min(metrics.horizontalAdvance(times) + 4, width * 3 / 5);
    painter->setFont(option.font);
    painter->setPen(text);
    const QString shortLabel = proxy->audioMarkShortLabel().toString();
    const int shortWidth = shortLabel.isEmpty() ? 0 : std::min(metrics.horizontalAdvance(shortLabel) + 8, width / 5);
    const QRect labelRect(left, top, width - timesWidth - shortWidth, 20);
    painter->drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(proxy->audioMarkLabel().toString(), Qt::ElideRight, labelRect.width()));
    painter->drawText(QRect(labelRect.right(), top, shortWidth, 20), Qt::AlignCenter,
                      metrics.elidedText(shortLabel, Qt::ElideRight, shortWidth));
    painter->drawText(QRect(top_row.right() - timesWidth, top, timesWidth, 20), Qt::AlignRight | Qt::AlignVCenter,
                      metrics.elidedText(times, Qt::ElideLeft, timesWidth));
    const QFont mini = miniFont(option.font);
    painter->setFont(mini);
    int y = top + 22;
    const QString note = proxy->textNote().toString().left(MacMarksTableModel::kNoteShownLimit);
    if (!note.isEmpty() && !proxy->isSegueRow()) {
        const double noteWidth = std::max(1.0, rect.width() - 33.0);
        // The note is measured in the width it is drawn in and capped at what is left of the row.
        // That rest can be negative in a very low row, hence the clamp to zero when drawing.
        const double noteHeight = std::min(
            double(rect.bottom() - y),
            std::ceil(NSString_CVLDrawing::sizeWithBoundingSize(note, QSizeF(noteWidth, 600), mini).height()) + 1);
        painter->setPen(text);
        painter->drawText(QRectF(left, y, noteWidth, std::max(0.0, noteHeight)), Qt::TextWordWrap, note);
        y += int(noteHeight) + 2;
    } else if (!proxy->isSegueRow()) {
        y += 14;
    }
    const QString changes = proxy->segueChanges();
    // The changes go below the note, or below the gap kept for an empty one, and are left out when
    // the row has no room left.
    if (!changes.isEmpty() && y < rect.bottom()) {
        painter->setPen(dim);
        painter->drawText(QRect(left, y, width, rect.bottom() - y), Qt::TextWordWrap, changes);
    }
    painter->restore();
}
