/*
 * Turns the roles of a model row into an image-and-text cell and lets that cell do the drawing and
 * measuring. Painting, size hint, editor placement and drag image all go through cellForIndex, so
 * they agree on icon, font and text. paint adds the selection look on top, after the cell is
 * filled.
 */
#include "CVLImageAndTextDelegate.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

// Accepts an image, a pixmap or an icon; any other decoration gives a null image, which isGroupRow
// reads as having no icon.
QImage iconImage(const QVariant &decoration, qreal ratio)
{
    if (decoration.canConvert<QImage>() && decoration.metaType() == QMetaType::fromType<QImage>())
        return decoration.value<QImage>();
    if (decoration.metaType() == QMetaType::fromType<QPixmap>())
        return decoration.value<QPixmap>().toImage();
    if (decoration.metaType() == QMetaType::fromType<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        const QList<QSize> sizes = icon.availableSizes();
        // The first size the icon offers is used, or 16 by 16 if it names none. With a ratio of 2,
        // that fallback asks for 32 by 32 pixels.
        const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.front();
        return icon.pixmap(size, ratio).toImage();
    }
    return {};
}

} // namespace

CVLImageAndTextCell CVLImageAndTextDelegate::cellForIndex(const QModelIndex &index,
                                                          const QStyleOptionViewItem &option) const
{
    CVLImageAndTextCell cell;
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    cell.setCvlImage(iconImage(index.data(Qt::DecorationRole), ratio));
    cell.setStringValue(index.data(Qt::DisplayRole).toString());
    cell.setSubtitle(index.data(SubtitleRole).toString());
    QFont font = option.font;
    const QVariant fontData = index.data(Qt::FontRole);
    if (fontData.isValid())
        font = fontData.value<QFont>();
    cell.setFont(font);
    const QVariant colour = index.data(Qt::ForegroundRole);
    // The row's own foreground wins over the palette's text colour.
    cell.setTextColor(colour.isValid() ? colour.value<QBrush>().color() : option.palette.color(QPalette::Text));
    return cell;
}

bool CVLImageAndTextDelegate::isGroupRow(const QModelIndex &index)
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    // A decoration that yields no picture, such as an empty pixmap, counts as no icon.
    const bool hasIcon = decoration.isValid() && !iconImage(decoration, 1).isNull();
    return !hasIcon && !index.data(Qt::DisplayRole).toString().isEmpty();
}

void CVLImageAndTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const QStyleOptionViewItem opt = paintSelection(painter, option, index);
    CVLImageAndTextCell cell = cellForIndex(index, opt);
    const bool selected = option.state & QStyle::State_Selected;
    cell.setHighlighted(selected);
    // Has to follow cellForIndex, since it overrides the row's own colour while selected.
    if (selected)
        cell.setTextColor(Qt::white);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    cell.drawWithFrame(*painter, opt.rect);
    painter->restore();
}

QSize CVLImageAndTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QSizeF size = cellForIndex(index, opt).cellSize();
    // Rounded up so that a fractional size is not cut off: 20.2 becomes 21.
    return {qCeil(size.width()), qCeil(size.height())};
}

void CVLImageAndTextDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The aligned rectangle is the smallest whole-pixel one that contains the title area.
    editor->setGeometry(cellForIndex(index, opt).titleRectForBounds(opt.rect).toAlignedRect());
}

QImage CVLImageAndTextDelegate::dragImage(const QModelIndex &index, const QStyleOptionViewItem &option,
                                          qreal ratio) const
{
    const auto components = cellForIndex(index, option).draggingImageComponentsWithFrame(option.rect, ratio);
    // Only the first component is used; a cell without components gives a null image.
    return components.empty() ? QImage() : components.front().contents;
}
