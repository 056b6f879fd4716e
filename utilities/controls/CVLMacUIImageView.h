#pragma once

// A view that shows an image, another one while highlighted, and a focus ring
// that follows the opaque pixels of the image it shows. The image is placed
// by the view's content mode.

#include "CVLMacUIView.h"

#include <QImage>
#include <QRectF>

class CVLMacUIImageView : public CVLMacUIView {
    Q_OBJECT
public:
    explicit CVLMacUIImageView(QWidget *parent = nullptr);
    // Sized to the image (in points).
    explicit CVLMacUIImageView(const QImage &image, QWidget *parent = nullptr);
    CVLMacUIImageView(const QImage &image, const QImage &highlightedImage, QWidget *parent = nullptr);

    [[nodiscard]] QImage image() const { return m_image; }
    void setImage(const QImage &image);
    [[nodiscard]] QImage highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QImage &image);
    [[nodiscard]] bool highlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    // The highlighted image while highlighted, else the image.
    [[nodiscard]] QImage currentImage() const { return m_highlighted ? m_highlightedImage : m_image; }

    // What the view draws: the current image as last set up.
    [[nodiscard]] QImage layerContents() const { return m_layerContents; }
    // Whether the view has drawn since it last entered a view tree.
    [[nodiscard]] bool firstDraw() const { return m_firstDraw; }

    // Takes the current image as what the view draws, at the scale of the
    // view's window (0 without one).
    void setupImage();
    void setupImageWithScale(qreal scale);

    // Where the focus ring's shape lies: the image's rectangle as the content
    // mode places it, or the bounds for the scaling modes (and unknown ones).
    [[nodiscard]] QRectF focusRingMaskBounds() const;
    // Draws the shape the focus ring follows: the current image in those bounds.
    void drawFocusRingMask(QPainter &painter) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void drawFocusRing(QPainter &painter) const;

    QImage m_image;
    QImage m_highlightedImage;
    QImage m_layerContents;
    bool m_highlighted = false;
    bool m_firstDraw = false;
};
