/*
 * Runs drags out of an item view and answers drags over it, leaving the decisions to the owner's
 * CVLDragHooks. An outgoing drag passes from startDrag to execDrag, which gets the data from the
 * begin hook, waits in QDrag::exec and then reports the resulting action to the ended hook.
 * Incoming drags pass from the view's event handlers to dragEnter, dragMove and drop, where
 * validate picks the action and accept has the last word on a drop.
 */
#include "CVLBrowserDragViews.h"

#include <QApplication>

#include <algorithm>

CVLBrowserDrag::Position CVLBrowserDrag::positionAt(const QAbstractItemView *view, const QPoint &at, QModelIndex *index)
{
    const QModelIndex found = view->indexAt(at);
    // The caller's index is written before the validity check, so over empty space it becomes
    // invalid instead of keeping an old row.
    if (index)
        *index = found;
    if (!found.isValid())
        return Position::Viewport;
    const QRect rect = view->visualRect(found);
    // The edges take a fifth of the row each, at least 2 and at most 12 pixels.
    const int margin = std::clamp(int(rect.height() / 5.5), 2, 12);
    // In a row 22 pixels high the margin is 4: offsets 0 to 3 are above, 18 to 21 below and 4 to
    // 17 on the row. The upper edge is tested first, so it wins where the two margins overlap in a
    // very low row.
    if (at.y() - rect.top() < margin)
        return Position::Above;
    if (rect.bottom() - at.y() < margin)
        return Position::Below;
    return Position::On;
}

void CVLBrowserDrag::execDrag(QAbstractItemView *view, const CVLDragHooks &hooks, const QModelIndexList &indexes,
                              const QPixmap &pixmap, Qt::DropActions actions)
{
    if (indexes.isEmpty() || !hooks.begin)
        return;
    QMimeData *data = hooks.begin(indexes);
    if (!data)
        return;
    // The QDrag takes ownership of the data, and Qt disposes of the drag object itself after exec,
    // so neither is deleted here.
    auto *drag = new QDrag(view);
    drag->setMimeData(data);
    if (!pixmap.isNull())
        drag->setPixmap(pixmap);
    // A copy: a drop may rebuild what set the hooks.
    const auto ended = hooks.ended;
    // exec returns only when the drag is over, and events are handled meanwhile, so this view's
    // own drop handlers can run inside this call.
    const Qt::DropAction result =
        drag->exec(actions | Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    if (ended)
        ended(result);
}

void CVLBrowserDrag::dragMove(const CVLDragHooks &hooks, QDragMoveEvent *event)
{
    const Qt::DropAction action = hooks.validate ? hooks.validate(event) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void CVLBrowserDrag::dragEnter(const CVLDragHooks &hooks, QDragEnterEvent *event)
{
    dragMove(hooks, event);
    // The list keeps a drag it refuses: passed up, the window would import
    // what the list just turned down. The move that follows says no.
    if (!event->isAccepted() && hooks.validate) {
        // Without a validate hook the enter event stays ignored and can go to a parent widget.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void CVLBrowserDrag::drop(const CVLDragHooks &hooks, QDropEvent *event)
{
    // The drop is validated afresh, not taken from the last move, and accept runs only when
    // validate allows an action.
    const Qt::DropAction action = hooks.validate ? hooks.validate(event) : Qt::IgnoreAction;
    const bool taken = action != Qt::IgnoreAction && hooks.accept && hooks.accept(event);
    // Qt sends no leave event after a drop, so left is called here for taken and refused drops
    // alike.
    if (hooks.left)
        hooks.left();
    if (!taken) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

CVLPlaylistOutlineView::CVLPlaylistOutlineView(QWidget *parent) : CVLMacOutlineView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drags arrive at the viewport, which passes them to the view's handlers.
    viewport()->setAcceptDrops(true);
}

void CVLPlaylistOutlineView::startDrag(Qt::DropActions supportedActions)
{
    QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // The selection's order need not be the order on screen; sorting by top edge makes the dragged
    // data follow the visible order and puts the topmost row first for the picture.
    std::sort(indexes.begin(), indexes.end(),
              [this](const QModelIndex &a, const QModelIndex &b) { return visualRect(a).top() < visualRect(b).top(); });
    QPixmap pixmap;
    if (!indexes.isEmpty()) {
        const QRect rect = visualRect(indexes.front());
        pixmap = viewport()->grab(rect);
    }
    CVLBrowserDrag::execDrag(this, dragHooks, indexes, pixmap, supportedActions);
}

void CVLPlaylistOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    CVLBrowserDrag::dragEnter(dragHooks, event);
}

void CVLPlaylistOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    CVLBrowserDrag::dragMove(dragHooks, event);
}

void CVLPlaylistOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (dragHooks.left)
        dragHooks.left();
    event->accept();
}

void CVLPlaylistOutlineView::dropEvent(QDropEvent *event)
{
    CVLBrowserDrag::drop(dragHooks, event);
}
