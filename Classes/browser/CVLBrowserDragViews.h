#pragma once
// The browser's lists as drag sources and drop targets. The views only find
// where a drag is (a row, above a row, onto an item) and hand everything
// else to their owner, which decides from the drag's source and data.
#include "CVLTableViews.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

#include <functional>

// What a list asks its owner during drags; an unset hook refuses.
struct CVLDragHooks {
    // The data of a drag of these rows (or items); none starts no drag.
    std::function<QMimeData *(const QModelIndexList &indexes)> begin;
    // The operation the drag ended with (Qt::IgnoreAction: none).
    std::function<void(Qt::DropAction action)> ended;
    // The operation a drop here would get; Qt::IgnoreAction refuses it.
    std::function<Qt::DropAction(const QDropEvent *event)> validate;
    // Whether the drop was taken.
    std::function<bool(const QDropEvent *event)> accept;
    // The drag left or ended over this list.
    std::function<void()> left;
};

namespace CVLBrowserDrag {
// Where a drop at `at` (viewport coordinates) would go: a row's upper or
// lower edge is "above" it or the row after; its middle is "on" it.
enum class Position { Above, On, Below, Viewport };
Position positionAt(const QAbstractItemView *view, const QPoint &at, QModelIndex *index);
// Runs the drag and reports its end to the hooks. The lists offer copying,
// moving and linking whatever their models say: the owner decides at the drop.
void execDrag(QAbstractItemView *view, const CVLDragHooks &hooks, const QModelIndexList &indexes, const QPixmap &pixmap,
              Qt::DropActions actions);
void dragMove(const CVLDragHooks &hooks, QDragMoveEvent *event);
void dragEnter(const CVLDragHooks &hooks, QDragEnterEvent *event);
void drop(const CVLDragHooks &hooks, QDropEvent *event);
} // namespace CVLBrowserDrag

// The playlist outline, as a drag source and drop target.
class CVLPlaylistOutlineView : public CVLMacOutlineView {
public:
    explicit CVLPlaylistOutlineView(QWidget *parent = nullptr);
    CVLDragHooks dragHooks;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
