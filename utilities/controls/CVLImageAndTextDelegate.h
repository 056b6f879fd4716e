#pragma once
// Draws a list row through the image-and-text cell: the icon from the
// decoration role, the title from the display role, the subtitle from
// CVLImageAndTextDelegate::SubtitleRole. Editing happens inside the title
// area; the size hint and the drag image come from the cell.
#include "CVLImageAndTextCell.h"
#include "CVLTableViews.h"

class CVLImageAndTextDelegate : public CVLTableRowDelegate {
public:
    static constexpr int SubtitleRole = Qt::UserRole + 40;

    using CVLTableRowDelegate::CVLTableRowDelegate;

    // The cell as it draws the row at `index` (no view needed).
    [[nodiscard]] CVLImageAndTextCell cellForIndex(const QModelIndex &index, const QStyleOptionViewItem &option) const;
    // A row with a title and no icon.
    static bool isGroupRow(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    [[nodiscard]] QImage dragImage(const QModelIndex &index, const QStyleOptionViewItem &option, qreal ratio) const;
};
