/*
 * Gives the list views their delete key, row scrolling, selection drawing and drag images. The key
 * and scroll helpers are free functions that work on a plain QAbstractItemView, so table and
 * outline views share them. Both views install the same row delegate, which paints the selection
 * itself and then has the style draw the cell content over it. The drag table uses its delegates a
 * second time to render the selected rows into an image.
 */
#include "CVLTableViews.h"

#include "Assert.h"
#include "Format.h"
#include "NSColor_AppColors.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace CVLMacTableViewKeyPressAdditions {

// A false answer means the key was not used, and the calling view then runs its normal key
// handling.
bool cvlPerformKeyPressFromKeyDown(QAbstractItemView *view, CVLMacTableViewKeyPressProtocol *delegate,
                                   const QKeyEvent *event)
{
    if (!event || !delegate)
        return false;
    if (event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace)
        return false;
    return delegate->cvlDeleteSelectionFromTableView(view);
}

// Scrolls to a row half a page beyond the requested one. With 20-pixel rows in a 200-pixel
// viewport that starts at row 0, the edge row is 9, the middle row 5 and the half page 4. Asking
// for row 50 therefore brings row 54 into view at the bottom, which leaves 50 near the middle. Row
// 2 lies above the middle, so its target is -2, clamped to 0.
void scrollRowToVisibleMiddle(QAbstractItemView *view, int row)
{
    if (!view || !view->model())
        return;
    const int rows = view->model()->rowCount(view->rootIndex());
    if (rows <= 0)
        return;
    const QWidget *viewport = view->viewport();
    const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
    // The first row's height stands for all rows; at least 1 keeps the division below valid when
    // that row has no visible rectangle.
    const double rowHeight = qMax(1, view->visualRect(first).height());
    const int width = viewport->width();
    const int height = viewport->height();
    // The row half a row inside the bottom edge and the row in the middle:
    // their distance is the half page to scroll past the requested row.
    const auto rowAt = [&](double y) {
        const QModelIndex at = view->indexAt(QPoint(width / 2, int(y)));
        if (at.isValid())
            return at.row();
        // Past the last row: where a row would be.
        const int top = view->indexAt(QPoint(width / 2, 0)).row();
        // With three 20-pixel rows and y at 190 this gives 0 + 9. An empty spot at the top answers
        // row -1, which is raised to 0.
        return qMax(0, top) + int(y / rowHeight);
    };
    const int edgeRow = rowAt(height - rowHeight / 2);
    const int middleRow = rowAt(height / 2.0);
    const int halfPage = edgeRow - middleRow;
    int target = row < middleRow ? row - halfPage : row + halfPage;
    target = std::clamp(target, 0, rows - 1);
    view->scrollTo(view->model()->index(target, 0, view->rootIndex()), QAbstractItemView::EnsureVisible);
}

} // namespace CVLMacTableViewKeyPressAdditions

// ---- selection drawing ----

QColor CVLTableRowDelegate::selectionColor(bool emphasized)
{
    return emphasized ? NSColor_AppColors::tableViewHighlightEmphasized()
                      : NSColor_AppColors::tableViewHighlightNormal();
}

// Paints the selection and removes it from the returned option, so the style does not draw its own
// on top. A 20-pixel row is filled for 19 pixels, and its last line is painted in the base colour.
QStyleOptionViewItem CVLTableRowDelegate::paintSelection(QPainter *painter, const QStyleOptionViewItem &option,
                                                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.state & QStyle::State_Selected) {
        const QWidget *view = option.widget;
        const bool emphasized = view && view->hasFocus();
        QRectF fill = opt.rect;
        fill.setHeight(fill.height() - 1);
        // The style may have filled the whole row already; the last line stays the list's own.
        painter->fillRect(QRectF(fill.left(), fill.bottom(), fill.width(), 1), opt.palette.color(QPalette::Base));
        painter->fillRect(fill, selectionColor(emphasized));
        opt.state &= ~QStyle::State_Selected;
        opt.palette.setColor(QPalette::Text, Qt::white);
        opt.palette.setColor(QPalette::WindowText, Qt::white);
        // A background brush from the model would cover the fill just painted.
        opt.backgroundBrush = Qt::NoBrush;
    }
    // Cleared for unselected rows too, so no cell shows a focus frame.
    opt.state &= ~QStyle::State_HasFocus;
    return opt;
}

void CVLTableRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The prepared option goes straight to the style. The base paint() would initialise it from
    // the index again and bring back the model's background.
    const QStyleOptionViewItem opt = paintSelection(painter, option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

// ---- views ----

CVLMacTableView::CVLMacTableView(QWidget *parent) : CVLKeyPressItemView<QTableView>(parent)
{
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new CVLTableRowDelegate(this));
    // Whole rows are selected, which startDrag() depends on: selectedRows() lists only rows
    // selected in full.
    setSelectionBehavior(SelectRows);
    setShowGrid(false);
    verticalHeader()->hide();
}

CVLMacOutlineView::CVLMacOutlineView(QWidget *parent) : CVLKeyPressItemView<QTreeView>(parent)
{
    setItemDelegate(new CVLTableRowDelegate(this));
    setSelectionBehavior(SelectRows);
}

// Renders the cells through their delegates into a transparent image. A 100-wide column with two
// 20-high rows at ratio 1.5 gives 150 by 60 pixels, painted in 100 by 40 logical units. No model
// or no rows gives a null image.
QImage CVLCellDragTableView::dragImageForRows(const QList<int> &rows, qreal ratio) const
{
    const QAbstractItemModel *m = model();
    if (!m || rows.isEmpty())
        return {};
    // The check alone.
    (void)PF_ASSERT(m_columnToUseForDrag >= 0 && m_columnToUseForDrag < m->columnCount(rootIndex()),
                    "drag column %d of %d", m_columnToUseForDrag, m->columnCount(rootIndex()));
    const int column = std::clamp(m_columnToUseForDrag, 0, qMax(0, m->columnCount(rootIndex()) - 1));
    QList<int> sorted = rows;
    // The selection may list rows in the order they were picked; the image stacks them from top to
    // bottom.
    std::sort(sorted.begin(), sorted.end());
    const int width = columnWidth(column);
    int height = 0;
    for (int r : sorted)
        height += rowHeight(r);
    // Written as a negation so that NaN is caught along with zero and negative ratios.
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    QImage image(QSize(qMax(1, qCeil(width * ratio)), qMax(1, qCeil(height * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    int y = 0;
    for (int r : sorted) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, y, width, rowHeight(r));
        // The dragged cells are drawn plain, without the selection they have in the table.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        const QModelIndex index = m->index(r, column, rootIndex());
        itemDelegateForIndex(index)->paint(&painter, option, index);
        y += rowHeight(r);
    }
    return image;
}

void CVLCellDragTableView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    // A model may offer no data for these rows, and then no drag starts.
    if (!data)
        return;
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    auto *drag = new QDrag(this);
    // The drag owns the data from here on.
    drag->setMimeData(data);
    const QImage image = dragImageForRows(rows, devicePixelRatioF());
    drag->setPixmap(QPixmap::fromImage(image));
    drag->exec(supportedActions, defaultDropAction());
}
