/*
 * Draws a button from images and drawing routines, back to front: bezel, glyph, title, focus ring.
 * For bezel and glyph alike, a chooser tries the slot for the state and press, then the
 * highlighted one, then the default. It settles image and routine separately, so the two may come
 * from different steps. Drawing changes no setting: state, highlighted and enabled must be in
 * place before drawWithFrame.
 */
#include "CVLNSButtonCell.h"

#include "Appearance.h"
#include "PaletteValues.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace {

// The gap between an image and the title beside it.
constexpr qreal kImageTitleGap = 4;

void drawNothing(QPainter &, const QRectF &) {}

// Multiplies the painter's opacity for the lifetime of the scope.
class SavedOpacity {
public:
    SavedOpacity(QPainter &painter, qreal opacity) : m_painter(painter)
    {
        // Saved before the change, so the restore at scope end also undoes render hints set
        // meanwhile.
        m_painter.save();
        m_painter.setOpacity(m_painter.opacity() * opacity);
    }
    ~SavedOpacity() { m_painter.restore(); }
    SavedOpacity(const SavedOpacity &) = delete;
    SavedOpacity &operator=(const SavedOpacity &) = delete;

private:
    QPainter &m_painter;
};

} // namespace

QRectF CVLInsetRect(const QRectF &frame, const CVLEdgeInsets &insets)
{
    // A 100 by 30 frame at the origin with top 2, left 3, bottom 4, right 5 gives (3, 2) sized 92
    // by 24. Nothing is clamped: insets beyond the frame give a negative size.
    return QRectF(frame.x() + insets.left, frame.y() + insets.top, frame.width() - insets.left - insets.right,
                  frame.height() - insets.top - insets.bottom);
}

qreal CVLPaintingRatio(const QPainter &painter)
{
    // When a widget is rendered into an image, the painter's device is still the widget; the
    // engine knows the real target, whose ratio counts.
    if (const QPaintEngine *engine = painter.paintEngine(); engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatioF();
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

QImage CVLNSButtonCell::imageForCurrentState(ImageDrawFunction *function) const
{
    QImage fallbackImage;
    ImageDrawFunction fallbackFunction = nullptr;
    if (isTreatedAsHighlighted()) {
        fallbackImage = m_alternateImage;
        fallbackFunction = highlightedImageDrawFunction;
    }
    // The state pair follows the press alone: a disabled cell drawn as
    // highlighted keeps the plain pair of its state.
    QImage stateImage;
    ImageDrawFunction stateFunction = nullptr;
    // Off leaves the state pair empty. A pressed on cell without a highlightedOnImage does not
    // take onImage: it goes to fallbackImage, then m_image.
    if (m_state == NSControlStateValueMixed) {
        stateImage = m_highlighted ? highlightedMixedImage : mixedImage;
        stateFunction = m_highlighted ? highlightedMixedImageDrawFunction : mixedImageDrawFunction;
    } else if (m_state == NSControlStateValueOn) {
        stateImage = m_highlighted ? highlightedOnImage : onImage;
        stateFunction = m_highlighted ? highlightedOnImageDrawFunction : onImageDrawFunction;
    }
    // Chosen without regard to the image: with just onImage and a default routine set, an on cell
    // returns both, and drawImage() uses the routine.
    if (function)
        *function = stateFunction ? stateFunction : (fallbackFunction ? fallbackFunction : defaultImageDrawFunction);
    if (!stateImage.isNull())
        return stateImage;
    return fallbackImage.isNull() ? m_image : fallbackImage;
}

QImage CVLNSButtonCell::bezelImageForCurrentState(BezelDrawFunction *function) const
{
    QImage fallbackImage;
    BezelDrawFunction fallbackFunction = nullptr;
    if (isTreatedAsHighlighted()) {
        fallbackImage = highlightedBezelImage;
        fallbackFunction = highlightedBezelDrawFunction;
    }
    QImage stateImage;
    BezelDrawFunction stateFunction = nullptr;
    if (m_state == NSControlStateValueMixed) {
        stateImage = m_highlighted ? highlightedMixedBezelImage : mixedBezelImage;
        stateFunction = m_highlighted ? highlightedMixedBezelDrawFunction : mixedBezelDrawFunction;
    } else if (m_state == NSControlStateValueOn) {
        // Unlike mixed, on needs a flag to have a bezel of its own; with neither flag set it gets
        // the same bezel as off.
        if (enableDrawingOfBezelOnState) {
            stateImage = m_highlighted ? highlightedOnBezelImage : onBezelImage;
            stateFunction = m_highlighted ? highlightedOnBezelDrawFunction : onBezelDrawFunction;
        } else if (enableDrawingOfBezelOnAsHighlighted) {
            stateImage = highlightedBezelImage;
            stateFunction = highlightedBezelDrawFunction;
        }
    }
    if (function)
        *function = stateFunction ? stateFunction : (fallbackFunction ? fallbackFunction : defaultBezelDrawFunction);
    if (!stateImage.isNull())
        return stateImage;
    return fallbackImage.isNull() ? defaultBezelImage : fallbackImage;
}

void CVLNSButtonCell::drawWithFrame(QPainter &painter, const QRectF &frame, QWidget *controlView, const QString &title,
                                    bool focused) const
{
    const QFont font = controlView ? controlView->font() : painter.font();
    // Without a border the drop-down triangle is missing too, as drawBezelWithFrame() draws it.
    if (m_bordered)
        drawBezelWithFrame(painter, frame, controlView);
    // Also without an image: glyph buttons carry their glyph as a routine alone.
    drawImage(painter, QImage(), imageRectForBounds(frame, title, font), controlView);
    // The rect is not needed.
    if (!title.isEmpty())
        (void)drawTitle(painter, title, titleRectForBounds(frame, title, font), controlView);
    if (focused) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen reaches 1 to each side of the path, hence the inset of 1 below: the line fills
        // the outermost 2 units.
        painter.setPen(QPen(pf::ui::Appearance::accentColor(), 2));
        painter.setBrush(Qt::NoBrush);
        // Inside the bounds: a widget cannot paint outside them.
        painter.drawPath(focusRingMaskPath(frame.adjusted(1, 1, -1, -1)));
        painter.restore();
    }
}

QRectF CVLNSButtonCell::imageRectForBounds(const QRectF &bounds, const QString &title, const QFont &font) const
{
    QImage image = imageForCurrentState();
    // The empty rect tells titleRectForBounds() to use the whole bounds, and drawImage() to centre
    // a routine's imageSize in the control.
    if (image.isNull())
        return {};
    const QSizeF size = image.deviceIndependentSize();
    const qreal titleWidth = title.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(title) + kImageTitleGap;
    // Image and title are centred together: in 100 by 30 bounds, a 16 by 16 image with a 40 wide
    // title lies at x (100 - 16 - 44) / 2 = 20, y 7.
    return QRectF(bounds.x() + (bounds.width() - size.width() - titleWidth) / 2,
                  bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height());
}

QRectF CVLNSButtonCell::titleRectForBounds(const QRectF &bounds, const QString &title, const QFont &font) const
{
    const QRectF image = imageRectForBounds(bounds, title, font);
    if (image.isEmpty())
        return bounds;
    // The same margin on the right as the image leaves on the left, so the
    // title centres where it belongs.
    const qreal left = image.right() + kImageTitleGap;
    // With an image from 20 to 36 in bounds 100 wide, left is 40 and right 100 - 20 = 80.
    const qreal right = bounds.right() - (image.left() - bounds.left());
    return QRectF(left, bounds.y(), std::max<qreal>(0, right - left), bounds.height());
}

void CVLNSButtonCell::drawBezelWithFrame(QPainter &painter, const QRectF &frame, QWidget *) const
{
    BezelDrawFunction function = nullptr;
    const QImage image = bezelImageForCurrentState(&function);
    // m_image counts here although it is no bezel: it keeps the method going as far as the
    // triangle. With none of the three, no triangle is drawn either.
    if (image.isNull() && m_image.isNull() && !function)
        return;
    const qreal opacity = m_enabled || drawDisabledAsHighlighted ? 1.0 : 0.75;
    if (!image.isNull()) {
        const SavedOpacity scope(painter, opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(CVLInsetRect(frame, imageEdgeInsets), image);
    }
    // Comes on top of the bezel image, not in its place, and takes the whole frame without the
    // insets.
    if (function) {
        const SavedOpacity scope(painter, opacity);
        function(painter, frame);
    }
    if (showDropMenuTriangle) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // In a 100 by 22 frame this is (94, 18), 6 by 4, in the bottom right corner. The second
        // triangle lies 1 higher over the first, which shows as a light lower edge. Both ignore
        // the disabled opacity.
        const QRectF rect(frame.x() + frame.width() - 6, frame.y() + frame.height() - 4, 6, 4);
        drawTriangleInContext(painter, rect, QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
        drawTriangleInContext(painter, rect.translated(0, -1),
                              PaletteValues::color(PaletteValues::Named::DarkGray, pf::ui::Appearance::isDark()));
        painter.restore();
    }
}

void CVLNSButtonCell::drawImage(QPainter &painter, const QImage &, const QRectF &frame, QWidget *controlView) const
{
    ImageDrawFunction function = nullptr;
    const QImage image = imageForCurrentState(&function);
    if (image.isNull() && !function)
        return;
    const qreal opacity = m_enabled || drawDisabledAsHighlighted ? 1.0 : 0.5;
    // An image fills the frame less the insets, so insets scale it; imageSize is for routines
    // alone.
    if (!function) {
        const SavedOpacity scope(painter, opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(CVLInsetRect(frame, imageEdgeInsets), image);
        return;
    }
    // A routine wins over any image.
    const bool selected = m_highlighted || (m_state != NSControlStateValueOff && enableDrawingOfBezelOnState);
    const QColor colour = selected ? enabledImageColor : defaultImageColor;
    QRectF rect = frame;
    if (!imageSize.isNull()) {
        // No image gave a frame, so the control's rect serves: in 40 by 30, a 16 by 16 glyph lands
        // at (12, 7).
        if (rect.width() == 0 && rect.height() == 0)
            rect = controlView ? QRectF(controlView->rect()) : QRectF();
        rect = QRectF(rect.x() + (rect.width() - imageSize.width()) * 0.5,
                      rect.y() + (rect.height() - imageSize.height()) * 0.5, imageSize.width(), imageSize.height());
    }
    // Taken off after the centring: a left inset of 2 makes that glyph start at 14 and leaves it
    // 14 wide.
    rect = CVLInsetRect(rect, imageEdgeInsets);
    const SavedOpacity scope(painter, opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    function(painter, colour, rect);
}

QRectF CVLNSButtonCell::drawTitle(QPainter &painter, const QString &title, const QRectF &frame,
                                  QWidget *controlView) const
{
    const QPalette palette = controlView ? controlView->palette() : QPalette();
    const bool dimmed = !m_enabled && !drawDisabledAsHighlighted;
    const QColor colour = palette.color(dimmed ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
    QRectF drawn;
    painter.save();
    painter.setPen(colour);
    if (controlView)
        painter.setFont(controlView->font());
    // Raised by 3, so the title sits above the middle of its frame; drawn receives the rect the
    // text took.
    painter.drawText(frame.translated(0, -3), Qt::AlignCenter, title, &drawn);
    painter.restore();
    return drawn;
}

QPainterPath CVLNSButtonCell::focusRingMaskPath(const QRectF &frame) const
{
    QPainterPath path;
    if (useCircularFocusRing)
        path.addEllipse(frame);
    else if (focusRingCornerRadius > 0)
        path.addRoundedRect(frame, focusRingCornerRadius, focusRingCornerRadius);
    else
        path.addRect(frame);
    return path;
}

void CVLNSButtonCell::drawFocusRingMaskWithFrame(QPainter &painter, const QRectF &frame, QWidget *) const
{
    // Fills the same kind of path that drawWithFrame() strokes, so mask and ring agree in shape.
    painter.fillPath(focusRingMaskPath(frame), Qt::black);
}

void CVLNSButtonCell::drawTriangleInContext(QPainter &painter, const QRectF &rect, const QColor &color)
{
    QPainterPath path;
    // Points down: a rect at (94, 18) sized 6 by 4 has its tip at (97, 22).
    path.moveTo(rect.x(), rect.y());
    path.lineTo(rect.x() + rect.width(), rect.y());
    path.lineTo(rect.x() + rect.width() * 0.5, rect.y() + rect.height());
    path.lineTo(rect.x(), rect.y());
    painter.save();
    painter.setBrush(color);
    painter.setPen(QPen(color, 0.5));
    painter.drawPath(path);
    painter.restore();
}

void CVLNSButtonCell::configureAsBorderless()
{
    // A routine that paints nothing still counts as one, so the bezel step goes on and the
    // triangle can show, unlike with setBordered(false). As the last choice, it leaves state
    // routines and bezel images in force.
    defaultBezelDrawFunction = &drawNothing;
}
