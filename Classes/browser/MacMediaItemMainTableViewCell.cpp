/*
 * Builds the picture that travels with a dragged row. draggingImageComponents takes the text, and
 * for a playlist the icon, from draggedName, measures both and paints them side by side into a
 * single transparent image. Nothing is cached, so a call reflects the object, text and font the
 * cell holds at that moment.
 */
#include "MacMediaItemMainTableViewCell.h"

#include "CVLDraggableRecords.h"
#include "CVLIPlaylist.h"
#include "CVLMediaItemLocalData.h"
#include "CVLValueTransformers.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

QString MacMediaItemMainTableViewCell::draggedName(QImage *icon) const
{
    const pf::Object *object = objectValue.get();
    if (const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(objectValue)) {
        QString title;
        // The title is read inside the song's own block and copied out through the captured
        // variable, which is filled by the time the call returns.
        song->cvlPerformBlockAndWait([&] { title = song->title(); });
        return title;
    }
    if (conformsToPlaylistProtocol(object)) {
        if (icon)
            *icon = CVLImageForIMediaPlaylist().transformedValue(pf::toVariant(objectValue)).value<QImage>();
        return static_cast<const CVLIPlaylist *>(dynamic_cast<const CVLIPlaylist *>(object))->name();
    }
    if (conformsToMediaItemProtocol(object))
        return dynamic_cast<const CVLIMediaItem *>(object)->title();
    // An entry has no name of its own: its item's title stands for it.
    if (conformsToPlaylistItemProtocol(object)) {
        const auto item = dynamic_cast<const CVLIPlaylistItem *>(object)->mediaItem();
        return item ? item->title() : text;
    }
    return text;
}

QList<MacMediaItemMainTableViewCell::DraggingImageComponent>
MacMediaItemMainTableViewCell::draggingImageComponents(qreal ratio) const
{
    QImage icon;
    const QString name = draggedName(&icon);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(std::ceil(metrics.horizontalAdvance(name)), std::ceil(metrics.height()));
    QSizeF iconSize(0, 0);
    // Without an image view size, pixels are turned into points: an icon 64 pixels wide at ratio 2
    // takes 32.
    if (!icon.isNull())
        iconSize = imageViewSize ? *imageViewSize : QSizeF(icon.size()) / icon.devicePixelRatio();
    const qreal gap = icon.isNull() ? 0 : 5;
    const QSizeF size(iconSize.width() + gap + textSize.width(), std::max(textSize.height(), iconSize.height()));
    // The size is in points, the image in pixels: 100 by 20 at ratio 2 becomes 200 by 40. The
    // minimum of one pixel keeps the image paintable when the name is empty and the width would be
    // 0.
    QImage image((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is copied into the result.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal height = size.height();
        // Both parts are centred vertically, so the text field's flipping
        // gives the same places either way.
        if (!icon.isNull())
            painter.drawImage(QRectF(QPointF(0, (height - iconSize.height()) / 2), iconSize), icon);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QRectF textRect(QPointF(iconSize.width() + gap, (height - textSize.height()) / 2), textSize);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }
    return {{kTextComponentKey, image, QRectF(textFieldVisibleOrigin, size)}};
}
