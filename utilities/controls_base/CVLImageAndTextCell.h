#pragma once
// The row of the library's lists: a small icon at the left, the title beside
// it and optionally a smaller subtitle under the title. A row with a title
// and no icon is a group row. Layout is in points with y running down.
#include "CVLDraggableTextFieldCell.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

class CVLImageAndTextCell {
public:
    [[nodiscard]] const QImage &cvlImage() const { return m_image; }
    void setCvlImage(const QImage &image) { m_image = image; }
    [[nodiscard]] const QString &subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle) { m_subtitle = subtitle; }
    // Three points smaller than the cell's font unless set.
    [[nodiscard]] QFont subtitleFont() const;
    void setSubtitleFont(const QFont &font) { m_subtitleFont = font; }
    [[nodiscard]] double textOriginXOffset() const { return m_textOriginXOffset; }
    void setTextOriginXOffset(double offset) { m_textOriginXOffset = offset; }
    [[nodiscard]] double textOriginYOffset() const { return m_textOriginYOffset; }
    void setTextOriginYOffset(double offset) { m_textOriginYOffset = offset; }
    [[nodiscard]] const QString &textToUseDuringDragging() const { return m_textToUseDuringDragging; }
    void setTextToUseDuringDragging(const QString &text) { m_textToUseDuringDragging = text; }

    [[nodiscard]] const QString &stringValue() const { return m_stringValue; }
    // A null text is kept as the empty one.
    void setStringValue(const QString &text) { m_stringValue = text.isNull() ? QStringLiteral("") : text; }
    [[nodiscard]] const QFont &font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }
    [[nodiscard]] const QColor &textColor() const { return m_textColor; }
    void setTextColor(const QColor &colour) { m_textColor = colour; }
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    [[nodiscard]] bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }
    [[nodiscard]] const QColor &backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &colour) { m_backgroundColor = colour; }

    [[nodiscard]] bool isGroupCell() const { return m_image.isNull() && !m_stringValue.isEmpty(); }

    // Fills either or both rectangles from the row's bounds.
    void titleRectAndImageRect(QRectF *titleRect, QRectF *imageRect, const QRectF &bounds) const;
    [[nodiscard]] QRectF titleRectForBounds(const QRectF &bounds) const;
    // The bounds themselves without an icon.
    [[nodiscard]] QRectF imageRectForBounds(const QRectF &bounds) const;
    // Where the subtitle goes below a title rectangle.
    static QRectF subtitleRectForTitleRect(const QRectF &titleRect);
    // An image of `imageSize` fitted into `frame` with its proportions kept.
    static QRectF aspectFitImageFrame(const QSizeF &imageSize, const QRectF &frame);

    // The text's size, widened by the icon and its margins.
    [[nodiscard]] QSizeF cellSize() const;
    void drawWithFrame(QPainter &painter, const QRectF &frame, bool flipped = true) const;
    // The icon and the plain text (black, no shadow) in the cell's size.
    std::vector<CVLDraggingImageComponent> draggingImageComponentsWithFrame(const QRectF &frame, qreal ratio = 1.0,
                                                                            bool flipped = true) const;

    static constexpr double kSubtitleTitleHeight = 20;
    static constexpr double kIconSpacing = 7;

private:
    void drawIcon(QPainter &painter, const QRectF &imageRect, bool flipped) const;
    void drawTitle(QPainter &painter, const QRectF &titleRect, const QString &text, const QColor &colour) const;
    [[nodiscard]] double textHeight() const;

    QImage m_image;
    QString m_subtitle;
    std::optional<QFont> m_subtitleFont;
    double m_textOriginXOffset = 0;
    double m_textOriginYOffset = -2;
    QString m_textToUseDuringDragging;
    QString m_stringValue = QStringLiteral("");
    QFont m_font;
    QColor m_textColor = Qt::black;
    bool m_highlighted = false;
    bool m_drawsBackground = false;
    QColor m_backgroundColor = Qt::white;
};
