#pragma once
// A cell of the music-library panes' item tables: the name of what its row
// shows, and for a playlist its icon. A drag of the row shows the name (and
// the icon) in black, whatever the table's colours, so it reads on any
// background the drag passes over.
#include "Object.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class MacMediaItemMainTableViewCell {
public:
    struct DraggingImageComponent {
        QString key;
        QImage contents; // at the ratio asked for
        QRectF frame;    // in the cell's coordinates
    };
    static inline const QString kTextComponentKey = QStringLiteral("The Text");

    // What the row shows: a song, a music-library item, playlist or playlist entry.
    pf::ObjectRef objectValue;
    // The text field: its text, font, whether it draws top down, and the
    // origin of its visible part.
    QString text;
    QFont font;
    bool textFieldIsFlipped = true;
    QPointF textFieldVisibleOrigin;
    // The frame size of the cell's image view; none: the cell has none.
    std::optional<QSizeF> imageViewSize;

    // One component: the name (and a playlist's icon) drawn at `ratio`.
    [[nodiscard]] QList<DraggingImageComponent> draggingImageComponents(qreal ratio) const;
    // The name a drag shows, and the icon (a playlist's only).
    [[nodiscard]] QString draggedName(QImage *icon) const;
};
