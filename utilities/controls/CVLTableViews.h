#pragma once
// The table and outline views of the lists and what they share: the delete
// key handed to the delegate, scrolling a row to the middle, a drag image
// from one column, and selected rows drawn in the palette's colours.
#include <QImage>
#include <QKeyEvent>
#include <QModelIndexList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

// A list's delegate that deletes the selected rows when the user presses
// Delete or Backspace.
class CVLMacTableViewKeyPressProtocol {
public:
    virtual ~CVLMacTableViewKeyPressProtocol() = default;
    // Answers false when this delegate does not delete, so the view handles
    // the key as usual.
    virtual bool cvlDeleteSelectionFromTableView(QAbstractItemView *view) = 0;
};

namespace CVLMacTableViewKeyPressAdditions {
// True when the press was Delete or Backspace and the delegate deleted.
bool cvlPerformKeyPressFromKeyDown(QAbstractItemView *view, CVLMacTableViewKeyPressProtocol *delegate,
                                   const QKeyEvent *event);
// Brings a row about to the middle of the visible rows with one minimal scroll.
void scrollRowToVisibleMiddle(QAbstractItemView *view, int row);
} // namespace CVLMacTableViewKeyPressAdditions

// Draws the selection of a row: the row less its last line, in the palette's
// emphasized colour while the view has focus and its normal one otherwise,
// with the text in white over it.
class CVLTableRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QColor selectionColor(bool emphasized);

protected:
    // Fills the selection and answers the option to draw the cell's content with.
    QStyleOptionViewItem paintSelection(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const;
};

// A table or outline view that hands Delete and Backspace to its key-press
// delegate first and scrolls rows to the middle.
template <class View> class CVLKeyPressItemView : public View {
public:
    using View::View;
    // Not owned; it must outlive the view or be reset.
    void setKeyPressDelegate(CVLMacTableViewKeyPressProtocol *delegate) { m_keyPressDelegate = delegate; }
    [[nodiscard]] CVLMacTableViewKeyPressProtocol *keyPressDelegate() const { return m_keyPressDelegate; }
    void scrollRowToVisibleMiddle(int row) { CVLMacTableViewKeyPressAdditions::scrollRowToVisibleMiddle(this, row); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (CVLMacTableViewKeyPressAdditions::cvlPerformKeyPressFromKeyDown(this, m_keyPressDelegate, event)) {
            event->accept();
            return;
        }
        View::keyPressEvent(event);
    }

private:
    CVLMacTableViewKeyPressProtocol *m_keyPressDelegate = nullptr;
};

class CVLMacTableView : public CVLKeyPressItemView<QTableView> {
public:
    explicit CVLMacTableView(QWidget *parent = nullptr);
};

class CVLMacOutlineView : public CVLKeyPressItemView<QTreeView> {
public:
    explicit CVLMacOutlineView(QWidget *parent = nullptr);
};

// A table whose drag image shows one column of the dragged rows.
class CVLCellDragTableView : public CVLMacTableView {
public:
    using CVLMacTableView::CVLMacTableView;
    [[nodiscard]] int columnToUseForDrag() const { return m_columnToUseForDrag; }
    // Must name an existing column when a drag starts.
    void setColumnToUseForDrag(int column) { m_columnToUseForDrag = column; }
    // The rows' cells of that column stacked in row order, at `ratio`.
    [[nodiscard]] QImage dragImageForRows(const QList<int> &rows, qreal ratio) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;

private:
    int m_columnToUseForDrag = 0;
};
