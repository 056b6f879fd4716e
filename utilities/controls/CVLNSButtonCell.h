#pragma once

// The drawing half of a drawn button: per state, the images and routines of
// its bezel and its glyph, the glyph colours, the glyph's size and insets, the
// focus-ring shape, and the steps that paint them (bezel, glyph, title, focus
// ring). The button that owns the cell keeps its state, pressed and enabled
// flags up to date before each paint. Main thread only.

#include "CVLDrawFunctions.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QFont;
class QPainter;
class QWidget;

// Top, left, bottom and right, in points.
struct CVLEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const CVLEdgeInsets &, const CVLEdgeInsets &) = default;
};

// Button states.
inline constexpr int NSControlStateValueMixed = -1;
inline constexpr int NSControlStateValueOff = 0;
inline constexpr int NSControlStateValueOn = 1;

// How the platform scales a button's image; drawn buttons use no scaling.
inline constexpr int NSImageScaleProportionallyDown = 0;
inline constexpr int NSImageScaleNone = 2;

class CVLNSButtonCell {
public:
    CVLNSButtonCell() = default;
    CVLNSButtonCell(const CVLNSButtonCell &) = delete;
    CVLNSButtonCell &operator=(const CVLNSButtonCell &) = delete;

    // ---- the platform cell's own state ----
    [[nodiscard]] int state() const { return m_state; }
    void setState(int state)
    {
        m_state = state < 0 ? NSControlStateValueMixed : (state > 0 ? NSControlStateValueOn : NSControlStateValueOff);
    }
    // Pressed.
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    [[nodiscard]] bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered) { m_bordered = bordered; }
    [[nodiscard]] int imageScaling() const { return m_imageScaling; }
    void setImageScaling(int scaling) { m_imageScaling = scaling; }
    // The off-state glyph image and the highlighted one.
    [[nodiscard]] QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    [[nodiscard]] QImage alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QImage &image) { m_alternateImage = image; }

    // ---- bezel images and routines ----
    QImage defaultBezelImage, onBezelImage, mixedBezelImage, highlightedBezelImage, highlightedOnBezelImage,
        highlightedMixedBezelImage;
    BezelDrawFunction defaultBezelDrawFunction = nullptr, onBezelDrawFunction = nullptr,
                      mixedBezelDrawFunction = nullptr, highlightedBezelDrawFunction = nullptr,
                      highlightedOnBezelDrawFunction = nullptr, highlightedMixedBezelDrawFunction = nullptr;
    // ---- glyph images and routines ----
    QImage onImage, mixedImage, highlightedOnImage, highlightedMixedImage;
    ImageDrawFunction defaultImageDrawFunction = nullptr, highlightedImageDrawFunction = nullptr,
                      onImageDrawFunction = nullptr, mixedImageDrawFunction = nullptr,
                      highlightedOnImageDrawFunction = nullptr, highlightedMixedImageDrawFunction = nullptr;
    // Normal; highlighted or on.
    QColor defaultImageColor, enabledImageColor;
    // ---- geometry: a zero size lets the glyph fill its frame ----
    QSizeF imageSize{0, 0};
    CVLEdgeInsets imageEdgeInsets;
    // ---- flags ----
    bool enableDrawingOfBezelOnState = false;
    bool enableDrawingOfBezelOnAsHighlighted = false;
    bool drawDisabledAsHighlighted = false;
    bool useCircularFocusRing = false;
    bool showDropMenuTriangle = false;
    bool logFrameSizesDuringDrawing = false; // kept; nothing reads it
    double focusRingCornerRadius = 0;

    // Pressed, or disabled while drawn as highlighted.
    [[nodiscard]] bool isTreatedAsHighlighted() const
    {
        return m_highlighted || (!m_enabled && drawDisabledAsHighlighted);
    }

    // The glyph image to draw; its routine goes to `function` when given.
    [[nodiscard]] QImage imageForCurrentState(ImageDrawFunction *function = nullptr) const;
    // The bezel image to draw; its routine goes to `function` when given.
    [[nodiscard]] QImage bezelImageForCurrentState(BezelDrawFunction *function = nullptr) const;

    // Every step in the platform's order, in `frame` (the button's bounds):
    // the bezel when bordered, the glyph, the title when there is one, and,
    // when `focused` (the view has the keyboard focus), the focus ring.
    void drawWithFrame(QPainter &painter, const QRectF &frame, QWidget *controlView, const QString &title,
                       bool focused) const;
    // Where the platform places the glyph image and the title: an image alone
    // is centred; beside a title it leads it. Without an image the image
    // frame is empty (a glyph routine then centres its size in the view).
    [[nodiscard]] QRectF imageRectForBounds(const QRectF &bounds, const QString &title, const QFont &font) const;
    [[nodiscard]] QRectF titleRectForBounds(const QRectF &bounds, const QString &title, const QFont &font) const;

    void drawBezelWithFrame(QPainter &painter, const QRectF &frame, QWidget *controlView) const;
    // `image` is ignored: the cell picks its own.
    void drawImage(QPainter &painter, const QImage &image, const QRectF &frame, QWidget *controlView) const;
    // Answers the rectangle the title took.
    [[nodiscard]] QRectF drawTitle(QPainter &painter, const QString &title, const QRectF &frame,
                                   QWidget *controlView) const;
    // Fills the shape the focus ring follows (in black, as a mask).
    void drawFocusRingMaskWithFrame(QPainter &painter, const QRectF &frame, QWidget *controlView) const;
    [[nodiscard]] QPainterPath focusRingMaskPath(const QRectF &frame) const;

    static void drawTriangleInContext(QPainter &painter, const QRectF &rect, const QColor &color);

    // No bezel in any state that has none of its own.
    void configureAsBorderless();

private:
    int m_state = NSControlStateValueOff;
    bool m_highlighted = false;
    bool m_enabled = true;
    bool m_bordered = true;
    int m_imageScaling = NSImageScaleProportionallyDown;
    QImage m_image, m_alternateImage;
};

// The frame less the insets.
QRectF CVLInsetRect(const QRectF &frame, const CVLEdgeInsets &insets);

// The pixels per point of what the painter paints into: the widget's own
// ratio says nothing when it is rendered into an image of another.
qreal CVLPaintingRatio(const QPainter &painter);
