#pragma once

// The handles and lines of the waveform's line sliders: the playhead, the
// loop's A and B, position, skip and loop marks, and the song's start
// position. A line-slider cell asks for its type's handle closure, line
// closure and anchor once and keeps them until its type changes; shapes,
// colours and labels live here, not in the cells. Types outside 0 … 7 have no
// drawing and the anchor (0, 0). Closures leave the painter's state as they
// found it. Main thread only (they paint).

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

// The label a mark's handle carries.
struct PractyxLineSliderExtraDrawingData {
    QString handleText;              // empty: no label
    std::optional<QFont> handleFont; // none: the system font at 12 points, sized to fit
    QColor handleFontColor;
    double verticalOffset = 0;
    double horizontalOffset = 0;

    static std::shared_ptr<PractyxLineSliderExtraDrawingData>
    lineSliderDrawingDataWithHandleText(const QString &text, std::optional<QFont> font = std::nullopt,
                                        QColor fontColor = {}, double verticalOffset = 0, double horizontalOffset = 0);
};

namespace PractyxLineSliderDrawing {

enum HandleType {
    Playhead = 0,
    LoopStart = 1,
    LoopEnd = 2,
    PositionMark = 3,
    SkipMark = 4,
    LoopMarkStart = 5,
    LoopMarkEnd = 6,
    StartPosition = 7,
};

// (painter, extra data or none, stroke width, rectangle)
using DrawingBlock =
    std::function<void(QPainter &, const PractyxLineSliderExtraDrawingData *, double strokeWidth, const QRectF &)>;

// None for a type outside 0 … 7.
DrawingBlock handleDrawingBlockForType(int type);
DrawingBlock lineDrawingBlockForType(int type);
// The point of the handle's rectangle, as fractions of its size from its
// origin, that sits on the handle's value.
QPointF handlePositionForType(int type);

// The x at which a type's line is stroked within the line rectangle.
double lineXForType(int type, const QRectF &rect);
// The y of a mark body's shoulder (where its legs begin) for a handle
// rectangle: a quarter of the height below the middle, or for narrow handles
// no more than 4 points above the foot.
double markShoulder(const QRectF &rect);

} // namespace PractyxLineSliderDrawing
