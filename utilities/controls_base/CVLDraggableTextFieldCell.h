#pragma once

// A text cell that makes its own drag image: the cell's text (or the text set
// for dragging) in black, in the cell's font, without shadow, the size of the
// text. Tables ask it for the image when a drag of their cell starts.

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

struct CVLDraggingImageComponent {
    QString key; // "The Text"
    QImage contents;
    QRectF frame; // in the cell's view: the frame's origin, the text's size
};

class CVLDraggableTextFieldCell {
public:
    [[nodiscard]] QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString &text) { m_stringValue = text; }
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }

    // Replaces the shown text in the drag image; none (null) by default.
    [[nodiscard]] QString textToUseDuringDragging() const { return m_textToUseDuringDragging; }
    void setTextToUseDuringDragging(const QString &text) { m_textToUseDuringDragging = text; }

    // One component for a cell drawn in `frame`, made for `ratio` pixels per
    // point. The text is drawn at the image's origin.
    std::vector<CVLDraggingImageComponent> draggingImageComponentsWithFrame(const QRectF &frame,
                                                                            qreal ratio = 1.0) const;

private:
    QString m_stringValue;
    QFont m_font;
    QString m_textToUseDuringDragging;
};
