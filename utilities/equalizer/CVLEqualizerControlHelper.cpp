/*
 * Keeps the state and geometry of one equalizer band's on-screen control and leaves the drawing to
 * a delegate. Changes of the band arrive through key-value observers, become change bits and are
 * passed on the main queue to the delegate, which is then asked to reposition. calculateFrames
 * turns frequency, gain and resonance into rectangles with the data source's help; hit tests and
 * gestures read those rectangles, so a layout has to come before them. Gestures run the other way:
 * they turn pointer travel into new band values, which come back through the observers.
 */
#include "CVLEqualizerControlHelper.h"

#include "CVLEqualizerFilter.h"
#include "CVLKVOManager.h"
#include "DispatchQueue.h"

#include <QThread>

#include <cmath>
#include <numbers>

namespace {

// Lower bound for both sides of a handle, so a control without images can still be hit.
constexpr double kDefaultHandleSide = 22;
// Side handles show their images turned to the left (content mode "left").
constexpr int kSideHandleContentMode = 10;

// Size in points, not pixels: an 88 pixel image with a device pixel ratio of 2 counts as 44. A
// missing image has no extent, so the layout treats it as a line or handle of zero thickness.
QSizeF pointSize(const QImage &image)
{
    return image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize();
}

// Compares the identity of the image data, not the pixels. Two separately loaded images with equal
// content count as different, which costs only a redundant update.
bool sameImage(const QImage &a, const QImage &b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.cacheKey() == b.cacheKey());
}

// Only the size of bounds matters; its origin is ignored.
QRectF centredOn(const QRectF &bounds, QPointF centre)
{
    return QRectF(centre.x() - bounds.width() / 2, centre.y() - bounds.height() / 2, bounds.width(), bounds.height());
}

// Maps an observed key to the bits the delegate gets. The lock keys share their parameter's prefix
// and add the lock bit: "gainLocked" gives gain and lock, "gain" gives gain alone.
uint32_t changeBitsForKey(const QString &key)
{
    if (key.startsWith(QLatin1String("frequency")))
        return CVLEqualizerFilterChangeFrequency |
               (key.endsWith(QLatin1String("Locked")) ? CVLEqualizerFilterChangeLock : 0);
    // Has to be tested before the "bandwidth" prefix below, which would otherwise swallow it.
    if (key == QLatin1String("bandwidthUnits"))
        return CVLEqualizerFilterChangeBandwidthUnits;
    // "bandwidthSymmetric" also ends up here and is reported as a plain bandwidth change.
    if (key.startsWith(QLatin1String("bandwidth")))
        return CVLEqualizerFilterChangeBandwidth |
               (key.endsWith(QLatin1String("Locked")) ? CVLEqualizerFilterChangeLock : 0);
    if (key.startsWith(QLatin1String("resonance")))
        return CVLEqualizerFilterChangeResonance |
               (key.endsWith(QLatin1String("Locked")) ? CVLEqualizerFilterChangeLock : 0);
    if (key.startsWith(QLatin1String("gain")))
        return CVLEqualizerFilterChangeGain |
               (key.endsWith(QLatin1String("Locked")) ? CVLEqualizerFilterChangeLock : 0);
    return CVLEqualizerFilterChangeAll;
}

} // namespace

const pf::KeyTable &CVLEqualizerControlHelper::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("handleTouched", &CVLEqualizerControlHelper::handleTouched)
                                          .add("selected", &CVLEqualizerControlHelper::selected);
    return table;
}

CVLEqualizerControlHelper::CVLEqualizerControlHelper()
    : m_kvoManager(std::make_shared<CVLKVOManager>()), m_gainAreaColor(Qt::lightGray)
{
}

CVLEqualizerControlHelper::~CVLEqualizerControlHelper()
{
    // The observers are registered with this object's raw pointer, so they must be gone before the
    // object is.
    m_kvoManager->removeAllKvos();
}

// Instances must live in a shared_ptr: observeBand takes a weak pointer to the object, and without
// an owner that pointer would be empty and the observers would do nothing.
std::shared_ptr<CVLEqualizerControlHelper> CVLEqualizerControlHelper::create()
{
    return std::make_shared<CVLEqualizerControlHelper>();
}

// setHandleTouched sends its own notifications around the change, so the automatic ones are turned
// off for that key to avoid reporting it twice.
bool CVLEqualizerControlHelper::automaticallyNotifiesObserversForKey(const QString &key) const
{
    return key != QLatin1String("handleTouched") && pf::Object::automaticallyNotifiesObserversForKey(key);
}

// ---- band and settings ----

void CVLEqualizerControlHelper::setFilter(const std::shared_ptr<CVLEqualizerFilter> &band, bool animated)
{
    if (changeFilter(band))
        positionSubviews(animated);
}

// Swaps the band without asking for a layout, and tells the caller whether anything changed. A
// null band is allowed and leaves the control unobserved.
bool CVLEqualizerControlHelper::changeFilter(const std::shared_ptr<CVLEqualizerFilter> &band)
{
    if (band == m_filter)
        return false;
    // Has to happen while m_filter still points at the old band, or its observers would stay
    // registered.
    if (m_filter)
        m_kvoManager->removeAllKvosForObject(m_filter);
    m_filter = band;
    if (m_filter) {
        observeBand();
        // Starts from the new band's own gain, so its first layout does not take a difference to
        // the old band for a change of side.
        m_resonanceDisplayLastGainValue = m_filter->gain();
    }
    // Forgets a drag in progress, so movement that began on the old band must pass the threshold
    // again before it changes the new one.
    m_resonanceGesture = m_centerGesture = m_bodyGesture = 0;
    return true;
}

void CVLEqualizerControlHelper::observeBand()
{
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // Only a weak pointer is captured; a strong one would let the helper's own observers keep it
    // alive.
    auto self = [weak] { return std::static_pointer_cast<CVLEqualizerControlHelper>(weak.lock()); };
    static const QStringList keys = {
        QStringLiteral("frequency"),      QStringLiteral("frequencyLocked"),    QStringLiteral("bandwidth"),
        QStringLiteral("bandwidthUnits"), QStringLiteral("bandwidthSymmetric"), QStringLiteral("bandwidthLocked"),
        QStringLiteral("resonance"),      QStringLiteral("resonanceLocked"),    QStringLiteral("gain"),
        QStringLiteral("gainLocked")};
    m_kvoManager->addKvoWithObject(
        m_filter, this, keys, pf::KeyValueObservingOptions{},
        [self](const pf::ObjectRef &, const QString &key, const pf::ObjectRef &, const QVariantMap &) {
            const auto s = self();
            if (!s)
                return;
            // A change this control's own drag makes follows the pointer at once.
            const bool animated = !s->gestureRecognized();
            // The animation flag and the bits are settled at the time of the change, because the
            // drag may be over when the queued block runs.
            const uint32_t bits = changeBitsForKey(key);
            std::weak_ptr<pf::Object> weak = s->weak_from_this();
            // The delegate is thus called from the main queue whichever thread changed the band.
            // The block holds a weak pointer and checks again, since helper or delegate may be
            // gone by then.
            pf::DispatchQueue::main()->async([weak, animated, bits] {
                const auto h = std::static_pointer_cast<CVLEqualizerControlHelper>(weak.lock());
                if (!h || !h->m_delegate)
                    return;
                // Values are announced before the layout is requested.
                h->m_delegate->eqControlHelperNotifyValueChange(bits);
                h->positionSubviews(animated);
            });
        });
    // Bypass has its own observer because it also changes the centre image. Its layout is animated
    // even during a drag.
    m_kvoManager->addKvoWithObject(
        m_filter, this, QStringLiteral("bypass"), pf::KeyValueObservingOptions{},
        [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            const auto s = self();
            if (!s)
                return;
            std::weak_ptr<pf::Object> weak = s->weak_from_this();
            pf::DispatchQueue::main()->async([weak] {
                const auto h = std::static_pointer_cast<CVLEqualizerControlHelper>(weak.lock());
                if (!h)
                    return;
                if (h->m_delegate)
                    h->m_delegate->eqControlHelperNotifyValueChange(CVLEqualizerFilterChangeBypass);
                // The image is chosen with or without a delegate, so that one attached later finds
                // the right image stored.
                h->chooseCenterHandleImage();
                h->positionSubviews(true);
            });
        });
}

void CVLEqualizerControlHelper::positionSubviews(bool animated)
{
    if (m_delegate)
        m_delegate->eqControlHelperPositionSubviewsAnimated(animated);
}

void CVLEqualizerControlHelper::setDataSource(CVLEqualizerControlDataSource *dataSource)
{
    if (dataSource == m_dataSource)
        return;
    m_dataSource = dataSource;
    // A new source can map the same values to other points, so a layout is needed although the
    // band itself did not change.
    positionSubviews(false);
}

bool CVLEqualizerControlHelper::changeMode(int mode)
{
    if (mode == m_mode)
        return false;
    m_mode = mode;
    return true;
}

void CVLEqualizerControlHelper::setMode(int mode, bool animated)
{
    if (changeMode(mode))
        positionSubviews(animated);
}

// Observers of "selected" are notified around the assignment only when the value really changes.
// The image is picked before the layout is requested, since the layout uses the image's size.
void CVLEqualizerControlHelper::setSelected(bool selected, bool animated)
{
    if (selected == m_selected)
        return;
    willChangeValueForKey("selected");
    m_selected = selected;
    didChangeValueForKey("selected");
    chooseCenterHandleImage();
    positionSubviews(animated);
}

// One common size for all handles, computed on first use and kept until resetHandleSize. A 30 by
// 40 side image and a 44 by 30 centre image give 44 by 40: the side image counts as 40 both ways,
// the centre image adds its width of 44.
QSizeF CVLEqualizerControlHelper::handleSize()
{
    if (!m_handleSize.isEmpty())
        return m_handleSize;
    double w = kDefaultHandleSide, h = kDefaultHandleSide;
    // Side images may be shown turned by a quarter.
    for (const QImage *image : {&m_sideHandle, &m_sideHandleHighlighted}) {
        const QSizeF s = pointSize(*image);
        w = std::max({w, s.width(), s.height()});
        h = std::max({h, s.height(), s.width()});
    }
    for (const QImage *image :
         {&m_centerNormal, &m_centerHighlighted, &m_centerSelected, &m_centerBypassed, &m_centerBypassedSelected}) {
        const QSizeF s = pointSize(*image);
        w = std::max(w, s.width());
        h = std::max(h, s.height());
    }
    m_handleSize = QSizeF(w, h);
    return m_handleSize;
}

// ---- images ----

void CVLEqualizerControlHelper::setCenterHandleNormalImage(const QImage &image)
{
    if (sameImage(image, m_centerNormal))
        return;
    m_centerNormal = image;
    // The cached handle size covers this image, so it is dropped before anything asks for a new
    // layout.
    resetHandleSize();
    chooseCenterHandleImage();
}

void CVLEqualizerControlHelper::setCenterHandleSelectedImage(const QImage &image)
{
    if (sameImage(image, m_centerSelected))
        return;
    m_centerSelected = image;
    resetHandleSize();
    chooseCenterHandleImage();
}

void CVLEqualizerControlHelper::setCenterHandleBypassedImage(const QImage &image)
{
    if (sameImage(image, m_centerBypassed))
        return;
    m_centerBypassed = image;
    resetHandleSize();
    chooseCenterHandleImage();
}

void CVLEqualizerControlHelper::setCenterHandleBypassedSelectedImage(const QImage &image)
{
    if (sameImage(image, m_centerBypassedSelected))
        return;
    m_centerBypassedSelected = image;
    resetHandleSize();
    chooseCenterHandleImage();
}

// The highlighted image takes no part in chooseCenterHandleImage, so the delegate is told
// directly.
void CVLEqualizerControlHelper::setCenterHandleHighlightedImage(const QImage &image)
{
    if (sameImage(image, m_centerHighlighted))
        return;
    m_centerHighlighted = image;
    resetHandleSize();
    if (m_delegate)
        m_delegate->eqControlHelperUpdateImages();
}

// Besides the picture this can change the structure of the control: without a side image
// calculateFrames lays out no side handles and no resonance handle, hence the extra layout
// request.
void CVLEqualizerControlHelper::setSideHandleImage(const QImage &image)
{
    if (sameImage(image, m_sideHandle))
        return;
    m_sideHandle = image;
    resetHandleSize();
    if (m_delegate) {
        m_delegate->eqControlHelperUpdateImages();
        m_delegate->eqControlHelperSetNeedsLayout();
    }
}

void CVLEqualizerControlHelper::setSideHandleHighlightedImage(const QImage &image)
{
    if (sameImage(image, m_sideHandleHighlighted))
        return;
    m_sideHandleHighlighted = image;
    resetHandleSize();
    if (m_delegate) {
        m_delegate->eqControlHelperUpdateImages();
        m_delegate->eqControlHelperSetNeedsLayout();
    }
}

// Line images are not part of the handle size, so the cache stays, but their thickness enters many
// of the frames and calls for a layout.
void CVLEqualizerControlHelper::setHorizontalLineImage(const QImage &image)
{
    if (sameImage(image, m_horizontalLine))
        return;
    m_horizontalLine = image;
    if (m_delegate) {
        m_delegate->eqControlHelperUpdateImages();
        m_delegate->eqControlHelperSetNeedsLayout();
    }
}

void CVLEqualizerControlHelper::setVerticalLineImage(const QImage &image)
{
    if (sameImage(image, m_verticalLine))
        return;
    m_verticalLine = image;
    if (m_delegate) {
        m_delegate->eqControlHelperUpdateImages();
        m_delegate->eqControlHelperSetNeedsLayout();
    }
}

void CVLEqualizerControlHelper::setGainAreaColor(const QColor &color)
{
    if (color == m_gainAreaColor)
        return;
    m_gainAreaColor = color;
    if (m_delegate)
        m_delegate->eqControlHelperUpdateImages();
}

// Picks the centre image by falling back step by step. A bypassed band uses its own selected
// variant, not the ordinary one: if bypassed and selected with only the normal and selected images
// set, the normal image is shown.
void CVLEqualizerControlHelper::chooseCenterHandleImage()
{
    QImage image = m_centerNormal;
    QImage selectedVariant = m_centerSelected;
    if (m_filter && m_filter->bypass()) {
        if (!m_centerBypassed.isNull())
            image = m_centerBypassed;
        selectedVariant = m_centerBypassedSelected;
    }
    if (m_selected && !selectedVariant.isNull())
        image = selectedVariant;
    if (sameImage(image, m_centerImage))
        return;
    // calculateFrames measures this image, so it is stored before the delegate is told.
    m_centerImage = image;
    if (m_delegate)
        m_delegate->eqControlHelperUpdateCenterHandleImage();
}

// ---- layout ----

CVLRange CVLEqualizerControlHelper::bandwidthPointsRange() const
{
    if (!m_filter || !m_dataSource)
        return {};
    const CVLRange used = m_filter->frequenciesUsed();
    const double a = m_dataSource->equalizerPointForFrequency(used.min);
    const double b = m_dataSource->equalizerPointForFrequency(used.max);
    // Sorted, so that callers can rely on min being the left end even if the source's axis runs
    // the other way.
    return {std::min(a, b), std::max(a, b)};
}

// One function for the nine layout steps, in their order: each step places
// its element against the rectangles the earlier steps made (the body against
// the frame, the side handles against the body, the lines against both), so
// split apart they would hand a dozen rectangles from step to step.
void CVLEqualizerControlHelper::calculateFrames()
{
    // Without a source or a band the previous frames stay as they are.
    if (!m_dataSource || !m_filter)
        return;
    CVLEqualizerFilter &band = *m_filter;
    const double f = band.frequency(), g = band.gain(), r = band.resonance();
    const double xf = m_dataSource->equalizerPointForFrequency(f);
    const double yg = m_dataSource->equalizerPointForGain(g);
    const double y0 = m_dataSource->equalizerPointForGain(0);
    // Distance between gain point and zero line, whichever side the gain is on.
    const double dy = std::abs(yg - y0);
    const CVLRange span = bandwidthPointsRange();
    const double xlo = span.min, xhi = span.max, w = xhi - xlo;
    const QSizeF hs = handleSize();
    const double hw = hs.width(), hh = hs.height();
    const double gap = m_sideHandleGap;
    // Without a delegate the height is 0, and parts that span the control collapse.
    const double H = m_delegate ? m_delegate->eqControlHelperSuperviewBounds().height() : 0;
    const double VLw = pointSize(m_verticalLine).width();
    const double HLh = pointSize(m_horizontalLine).height();
    const QSizeF side = pointSize(m_sideHandle);
    const QSizeF centre = pointSize(m_centerImage);
    const double Cw = centre.width(), Ch = centre.height();
    const bool sel = m_selected, byp = band.bypass();
    const int J = band.justification();
    // Side handles need both a band with a bandwidth and an image to show.
    const bool sides = band.bandwidthSupported() && !m_sideHandle.isNull();
    // Handles spread apart only while the width can actually be dragged.
    const bool open = sel && !byp && !band.bandwidthLocked();

    // 1. The control's frame and the margin beside the used range.
    double m = 0, x0 = 0, W = 0;
    // Leaves room for a side handle and its gap beyond each end. With a handle of 22, a gap of 4
    // and a range from 100 to 200, the margin is 26, the frame starts at 74 and is 152 wide.
    if (sides) {
        m = hw + gap;
        x0 = xlo - m;
        W = w + 2 * m;
    } else if (J == CVLEqualizerFilterJustificationLeft) {
        // The frequency sits at the left end here, so only that side needs room for half a centre
        // handle; the next case mirrors it.
        x0 = xlo - hw / 2;
        W = w + hw / 2;
    } else if (J == CVLEqualizerFilterJustificationRight) {
        x0 = xlo;
        W = w + hw / 2;
    } else {
        m = hw / 2;
        x0 = xlo - hw / 2;
        W = w + hw;
    }
    // The frame starts at y 0 and takes the full height, so y values from the data source can be
    // used unchanged inside the control. Only x has to be shifted by x0.
    m_frame = QRectF(x0, 0, W, H);
    const double cx = xf - x0;

    // 2. The body: the centre's square, or the strip of side handles on the
    // far side of the zero line from the gain.
    if (!sides) {
        m_bodyHandleFrame = QRectF(cx - hw / 2, yg - hh / 2, hw, hh);
    } else {
        // y grows downwards, so a boost lies above the zero line. With a height of 200 and the
        // zero line at 100, a cut puts the strip at 50 and a boost or zero gain puts it at 150.
        const double mid = g < 0 ? y0 / 2 : y0 + (H - y0) / 2;
        m_bodyHandleFrame = QRectF(0, mid - hh / 2, W, hh);
        // Raised only when the strip changes halves between two layouts; the old side must be
        // compared before it is overwritten below.
        m_animateBodyHandleChange = (g < 0) != m_prevSideHandleOnTopEdge;
    }
    m_prevSideHandleOnTopEdge = g < 0;

    // 3. The centre handle.
    m_centerHandleBounds = QRectF(0, 0, hw, hh);
    m_centerHandleCenter = QPointF(cx, yg);
    m_centerHandleFrame = centredOn(m_centerHandleBounds, m_centerHandleCenter);

    // 4. The gain area between the zero line and the gain, inside the edge lines.
    double h = 0;
    if (band.gainSupported() && !byp) {
        m_gainAreaAlpha = sel ? 0.5 : 0;
        h = std::max(dy - (m_horizontalLine.isNull() ? 0 : HLh / 2), 0.0);
        double x = xlo - x0, width = w;
        if (!m_verticalLine.isNull()) {
            // Edge lines are centred on the ends of the range, so half of each reaches inside.
            // Both halves are cut off for a centred band, and only the half at the frequency's end
            // for the others.
            if (J == CVLEqualizerFilterJustificationCenter) {
                x += VLw / 2;
                width -= VLw;
            } else if (J == CVLEqualizerFilterJustificationLeft) {
                x += VLw / 2;
                width -= VLw / 2;
            } else {
                width -= VLw / 2;
            }
        }
        // Hangs down from the zero line for a cut and stands on it for a boost.
        m_gainAreaFrame = QRectF(x, g < 0 ? y0 : y0 - h, width, h);
    } else {
        // Shrinks to nothing at the gain point; h stays 0, which step 7 relies on.
        m_gainAreaAlpha = 0;
        m_gainAreaFrame = QRectF(cx - 1, yg, 2, 0);
    }

    // 5. The resonance edge, its turned handle and the line to the centre.
    m_resonanceHandleBounds = QRectF(0, 0, hw, hh);
    if (!m_sideHandle.isNull() && band.resonanceSupported() && !byp) {
        m_resonanceEdgeAlpha = 1;
        // The side image is turned a quarter so that it points up for a cut or zero gain and down
        // for a boost, given an image that faces right at rotation 0 would turn clockwise.
        m_resonanceHandleRotation = g <= 0 ? 3 * std::numbers::pi / 2 : std::numbers::pi / 2;
        m_resonanceLineHandleAlpha = sel && !band.resonanceLocked() ? 1 : 0;
        m_resonanceEdgeBounds = QRectF(0, 0, side.width(), HLh);
        // True when the resonance edge jumps across the zero line. Zero counts as a cut: from -3
        // to 2 animates, from 0 to -3 does not.
        m_animateResonanceChange = (g > 0) != (m_resonanceDisplayLastGainValue > 0);
        const double len = m_dataSource->equalizerLengthForResonance(r);
        double edgeY = 0, handleY = 0, lineFrom = 0, lineTo = 0;
        // The edge lies across the zero line from the gain. With the zero line at 100, a length of
        // 40, a gap of 4 and a handle height of 22, a cut puts the edge at 60 and the handle's
        // centre at 45.
        if (g <= 0) {
            edgeY = y0 - len;
            handleY = edgeY - gap - hh / 2;
            lineFrom = edgeY + HLh / 2;
            lineTo = yg - Ch / 2;
        } else {
            edgeY = y0 + len;
            handleY = edgeY + gap + hh / 2;
            lineFrom = yg + Ch / 2;
            lineTo = edgeY - HLh / 2;
        }
        m_resonanceEdgeCenter = QPointF(cx, edgeY);
        m_resonanceHandleCenter = QPointF(cx, handleY);
        m_resonanceLineFrame = QRectF(cx - VLw / 2, lineFrom, VLw, lineTo - lineFrom);
        // Updated after the comparison above; resonanceGesture also reads it to know which way the
        // handle was last laid out.
        m_resonanceDisplayLastGainValue = g;
    } else {
        // With no resonance to show, the parts gather at the centre handle with alpha 0 and keep
        // within one point less than its image.
        m_animateResonanceChange = false;
        m_resonanceDisplayLastGainValue = g;
        m_resonanceHandleCenter = QPointF(cx, yg);
        m_resonanceLineHandleAlpha = 0;
        m_resonanceEdgeAlpha = 0;
        m_resonanceLineFrame = QRectF(cx - VLw / 2, yg - (Ch - 1) / 2, VLw, Ch - 1);
        m_resonanceEdgeBounds = QRectF(0, 0, Cw - 1, HLh);
        m_resonanceEdgeCenter = QPointF(cx, yg);
        m_resonanceHandleRotation = 0;
    }
    m_resonanceHandleFrame = centredOn(m_resonanceHandleBounds, m_resonanceHandleCenter);

    // 6. Side handles, in the body's coordinates.
    m_leftHandleContentMode = m_rightHandleContentMode = kSideHandleContentMode;
    if (!sides) {
        m_leftHandleFrame = m_rightHandleFrame = QRectF(0, 0, hw, hh);
        m_leftRightHandleAlpha = 0;
    } else if (!open) {
        // The body starts at x 0 of the control, so the centre handle's x can be reused as it is.
        // The side handles wait half a handle to either side of it, invisible.
        const double cfx = m_centerHandleFrame.x();
        m_leftHandleFrame = QRectF(cfx - hw / 2, 0, hw, hh);
        m_rightHandleFrame = QRectF(cfx + hw / 2, 0, hw, hh);
        m_leftRightHandleAlpha = 0;
    } else {
        // Both handles keep half a line's width from the ends of the strip.
        m_leftHandleFrame = QRectF(VLw / 2, 0, hw, hh);
        m_rightHandleFrame = QRectF(W - hw - VLw / 2, 0, hw, hh);
        m_leftRightHandleAlpha = 1;
    }

    // 7. The lines at the ends of the used range, or the stem of a band without one.
    if (!m_verticalLine.isNull()) {
        if (band.bandwidthSupported()) {
            // Height of the short line shown on an unselected band, taken from the side image if
            // there is one.
            const double ih = !m_sideHandle.isNull() ? side.height() : Ch;
            const double lx = m - VLw / 2, rx = W - m - VLw / 2;
            double y = 0, height = 0;
            if (sel && !byp) {
                y = 0;
                height = H;
            } else if (band.gainSupported() && ih / 2 <= h) {
                // The line runs from the zero line to half a handle past the gain. With the zero
                // line at 100, the gain at 60 and ih at 20, it covers 50 to 100.
                y = g >= 0 ? yg - ih / 2 : y0;
                height = dy + ih / 2;
            } else {
                // The gain area is too low to carry the line, so a short one is centred on the
                // gain point.
                y = yg - ih / 2;
                height = ih;
            }
            m_leftBandwidthEdgeFrame = QRectF(lx, y, VLw, height);
            m_rightBandwidthEdgeFrame = QRectF(rx, y, VLw, height);
            m_leftBandwidthEdgeAlpha = m_rightBandwidthEdgeAlpha = byp ? 0 : sel ? 1.0 : 0.6;
        } else {
            // Without a bandwidth the two edge lines are reused as a stem: the left one above the
            // centre handle, the right one below it.
            const double x = cx - VLw / 2;
            // Up to half the image's height, the centre handle covers the way to the zero line and
            // no stem is needed.
            if (byp || (!sel && dy <= Ch / 2)) {
                m_leftBandwidthEdgeFrame = QRectF(x, yg - Ch / 2, VLw, 0);
                m_rightBandwidthEdgeFrame = QRectF(x, yg + Ch / 2, VLw, 0);
                m_leftBandwidthEdgeAlpha = m_rightBandwidthEdgeAlpha = 0;
            } else if (sel) {
                // A selected band gets a stem over the full height, interrupted by the centre
                // image.
                m_leftBandwidthEdgeFrame = QRectF(x, 0, VLw, yg - Ch / 2);
                m_rightBandwidthEdgeFrame = QRectF(x, yg + Ch / 2, VLw, H - yg - Ch / 2);
                m_leftBandwidthEdgeAlpha = m_rightBandwidthEdgeAlpha = 1;
            } else if (g <= 0) {
                // For a cut the stem goes up from the handle to the zero line, since yg - dy is
                // y0; for a boost the case below runs it down to the same line.
                m_leftBandwidthEdgeFrame = QRectF(x, yg - dy, VLw, dy - Ch / 2);
                m_leftBandwidthEdgeAlpha = 0.6;
                m_rightBandwidthEdgeFrame = QRectF(x, yg + Ch / 2, VLw, 0);
                m_rightBandwidthEdgeAlpha = 0;
            } else {
                m_leftBandwidthEdgeFrame = QRectF(x, yg - Ch / 2, VLw, 0);
                m_leftBandwidthEdgeAlpha = 0;
                m_rightBandwidthEdgeFrame = QRectF(x, yg + Ch / 2, VLw, dy - Ch / 2);
                m_rightBandwidthEdgeAlpha = 0.6;
            }
        }
    }

    // 8. The double line of a symmetric band along the body strip.
    if (band.bandwidthSupported() && !m_horizontalLine.isNull() && band.bandwidthSymmetric() &&
        J == CVLEqualizerFilterJustificationCenter && open) {
        m_symmetricLinesAlpha = 1;
        // These y values are relative to the body strip: the lines lie one point above and one
        // below its middle, and end at the inner rims of the edge lines.
        m_symmetricLine1Frame = QRectF(m + VLw / 2, hh / 2 - HLh - 1, w - VLw, HLh);
        m_symmetricLine2Frame = QRectF(m + VLw / 2, hh / 2 + 1, w - VLw, HLh);
    } else {
        m_symmetricLinesAlpha = 0;
        m_symmetricLine1Frame = QRectF(cx, hh / 2 - HLh - 1, 0, HLh);
        m_symmetricLine2Frame = QRectF(cx, hh / 2 + 1, 0, HLh);
    }

    // 9. The bandwidth line through the gain point.
    if (open && !m_horizontalLine.isNull()) {
        // The line starts or ends at the rim of the centre image for a band justified to one side,
        // and spans the whole range between the edge lines otherwise.
        m_bandwidthLineAlpha = 1;
        if (J == CVLEqualizerFilterJustificationLeft)
            m_bandwidthLineFrame = QRectF(cx + Cw / 2, yg - HLh / 2, w - Cw / 2, HLh);
        else if (J == CVLEqualizerFilterJustificationRight)
            m_bandwidthLineFrame = QRectF(0, yg - HLh / 2, w - Cw / 2, HLh);
        else
            m_bandwidthLineFrame = QRectF(m + VLw / 2, yg - HLh / 2, w - VLw, HLh);
    } else {
        m_bandwidthLineAlpha = 0;
        // Zero width at the place where the visible line would touch the centre image, or at the
        // frequency itself for a centred band.
        const double x = J == CVLEqualizerFilterJustificationLeft    ? cx + Cw / 2
                         : J == CVLEqualizerFilterJustificationRight ? cx - Cw / 2
                                                                     : cx;
        m_bandwidthLineFrame = QRectF(x, yg - HLh / 2, 0, HLh);
    }
}

// ---- interaction ----

CVLEqualizerControlHelper::Hit CVLEqualizerControlHelper::handleForLocationInSelf(QPointF point) const
{
    // The centre goes first because the body can cover the same square when there are no side
    // handles. It is also the one part that an unselected control answers to.
    if (m_centerHandleFrame.contains(point))
        return HitCenter;
    if (!m_selected)
        return HitNone;
    if (m_bodyHandleFrame.contains(point))
        return HitBody;
    if (m_resonanceHandleFrame.contains(point))
        return HitResonance;
    return HitNone;
}

// A handle that is merely pressed does not count; some bit beyond the pressed one must be set. The
// band observers use this to decide whether a change is animated.
bool CVLEqualizerControlHelper::gestureRecognized() const
{
    return (m_centerGesture & ~kHandlePressed) || (m_bodyGesture & ~kHandlePressed) ||
           (m_resonanceGesture & ~kHandlePressed);
}

void CVLEqualizerControlHelper::setCenterGestureRecognized(uint32_t state)
{
    if (state == m_centerGesture)
        return;
    m_centerGesture = state;
    setupHandleHighlighting();
}

void CVLEqualizerControlHelper::setBodyGestureRecognized(uint32_t state)
{
    if (state == m_bodyGesture)
        return;
    m_bodyGesture = state;
    setupHandleHighlighting();
}

void CVLEqualizerControlHelper::setResonanceGestureRecognized(uint32_t state)
{
    if (state == m_resonanceGesture)
        return;
    m_resonanceGesture = state;
    setupHandleHighlighting();
}

void CVLEqualizerControlHelper::setHandleHighlighted(uint32_t bits)
{
    if (bits == m_handleHighlighted)
        return;
    m_handleHighlighted = bits;
    setupHandleHighlighting();
}

void CVLEqualizerControlHelper::setHandleTouched(int parameter)
{
    if (parameter == m_handleTouched)
        return;
    willChangeValueForKey("handleTouched");
    // Remembers the last parameter that was really touched and skips the 0 of a release;
    // centerTappedNumberOfTaps picks it up later.
    if (m_handleTouched != 0)
        m_prevHandleTouched = m_handleTouched;
    m_handleTouched = parameter;
    didChangeValueForKey("handleTouched");
}

// Derives the four highlight flags from gestures and highlight bits. A bypassed band shows none of
// them, and the delegate hears of it only if a flag changed.
void CVLEqualizerControlHelper::setupHandleHighlighting()
{
    bool centre = false, left = false, right = false, resonance = false;
    if (!(m_filter && m_filter->bypass())) {
        // The centre also lights up when a drag of a side handle carries the centre bit, because
        // such a drag moves the frequency too.
        centre = m_centerGesture != 0 || (m_handleHighlighted & kHandleCenter) || (m_bodyGesture & kHandleCenter);
        const bool sideTouched = m_bodyGesture != 0 || (m_handleHighlighted & (kHandleLeft | kHandleRight));
        // On a symmetric band both ends move together, so touching one side lights both.
        if (m_filter && m_filter->bandwidthSymmetric() && sideTouched) {
            left = right = true;
        } else {
            left = ((m_bodyGesture | m_handleHighlighted) & kHandleLeft) != 0;
            right = ((m_bodyGesture | m_handleHighlighted) & kHandleRight) != 0;
        }
        resonance = m_resonanceGesture != 0 || (m_handleHighlighted & kHandleResonance);
    }
    const bool changed = centre != m_centerHighlightedFlag || left != m_leftHighlightedFlag ||
                         right != m_rightHighlightedFlag || resonance != m_resonanceHighlightedFlag;
    m_centerHighlightedFlag = centre;
    m_leftHighlightedFlag = left;
    m_rightHighlightedFlag = right;
    m_resonanceHighlightedFlag = resonance;
    if (changed && m_delegate)
        m_delegate->eqControlHelperUpdateHandleHiglighting();
}

// Handles one event of a centre drag and returns whether the control took it. A press waits until
// the travel reaches the threshold, then the drag is bound to gain or frequency until it ends.
bool CVLEqualizerControlHelper::centerGesture(int state, QPointF t)
{
    if (state == kGestureEnded) {
        if (m_centerGesture == 0)
            return false;
        setCenterGestureRecognized(0);
        setHandleTouched(0);
        handleHighlightedDelBits(kHandleCenter);
        return true;
    }
    if (state != kGestureBegan && state != kGestureChanged)
        return false;
    if (state == kGestureBegan) {
        setCenterGestureRecognized(0);
        setHandleTouched(0);
    }
    if (!m_filter)
        return false;
    CVLEqualizerFilter &band = *m_filter;
    if ((m_centerGesture & ~kHandlePressed) == 0) {
        if (m_delegate)
            m_delegate->eqControlHelperSetSelected(true);
        setCenterGestureRecognized(kHandlePressed);
        handleHighlightedAddBits(kHandleCenter);
        // The vertical test comes first, so with a threshold of 6 a move of 9 across and 8 down
        // changes the gain. If the gain is locked or unsupported, the same move goes to the
        // frequency.
        if (std::abs(t.y()) >= m_gestureThreshold && band.gainSupported() && !band.gainLocked()) {
            setHandleTouched(CVLEqualizerParameterGain);
            setCenterGestureRecognized(kHandleCenterVertical);
        } else if (std::abs(t.x()) >= m_gestureThreshold && !band.frequencyLocked()) {
            setHandleTouched(CVLEqualizerParameterFrequency);
            setCenterGestureRecognized(kHandleCenter);
        }
    }
    const uint32_t decided = m_centerGesture & ~kHandlePressed;
    // Travel is added to the point of the band's current value, so t must be the distance not yet
    // applied: a gain at point 100 and a t.y of -5 set the gain of point 95. The move that settles
    // the direction is applied at once.
    if (m_dataSource) {
        if (t.y() != 0 && decided == kHandleCenterVertical)
            band.setGain(m_dataSource->equalizerGainForPoint(m_dataSource->equalizerPointForGain(band.gain()) + t.y()));
        else if (t.x() != 0 && decided == kHandleCenter)
            band.setFrequency(m_dataSource->equalizerFrequencyForPoint(
                m_dataSource->equalizerPointForFrequency(band.frequency()) + t.x()));
    }
    return m_centerGesture != 0;
}

// Drags one end of the range. location is expected in the body's coordinates, since it is compared
// with the side handle frames.
bool CVLEqualizerControlHelper::bodyGesture(int state, QPointF location, QPointF t, double)
{
    if (state != kGestureBegan && state != kGestureChanged && state != kGestureEnded)
        return false;
    if (!m_filter)
        return false;
    CVLEqualizerFilter &band = *m_filter;
    // A lock set during a drag ends it: the first event afterwards clears the gesture and returns
    // true, later ones return false.
    if (band.bandwidthLocked()) {
        if (m_bodyGesture == 0)
            return false;
        setBodyGestureRecognized(0);
        handleHighlightedDelBits(kHandleLeft | kHandleRight);
        return true;
    }
    if (state == kGestureEnded) {
        if (m_bodyGesture == 0)
            return false;
        setBodyGestureRecognized(0);
        setHandleTouched(0);
        handleHighlightedDelBits(kHandleLeft | kHandleRight);
        return true;
    }
    if (state == kGestureBegan) {
        setBodyGestureRecognized(0);
        setHandleTouched(0);
        handleHighlightedDelBits(kHandleLeft | kHandleRight);
    }
    if ((m_bodyGesture & ~kHandlePressed) == 0) {
        // The hit test uses the point where the travel began, as the pointer may have left the
        // handle before the threshold was reached. Location 30 with a travel of 12 is tested at
        // 18.
        const QPointF before = location - t;
        uint32_t sideBit = 0;
        if (m_leftHandleFrame.contains(before))
            sideBit = kHandleLeft;
        else if (m_rightHandleFrame.contains(before))
            sideBit = kHandleRight;
        if (sideBit) {
            setHandleTouched(CVLEqualizerParameterBandwidth);
            setBodyGestureRecognized(kHandlePressed);
            handleHighlightedAddBits(sideBit);
            // Replaces the pressed bit with the side, which makes the drag effective below.
            if (band.bandwidthSupported() && std::abs(t.x()) >= m_gestureThreshold)
                setBodyGestureRecognized(sideBit);
            // On an asymmetric band the opposite end stays put, so the centre has to move; the
            // extra bit selects that branch.
            if (!band.bandwidthSymmetric() && std::abs(t.x()) >= m_gestureThreshold)
                setBodyGestureRecognized(m_bodyGesture | kHandleCenter);
        }
    }
    if (t.x() != 0 && m_dataSource) {
        // Compared as a whole: with the pressed bit alone no branch matches and the band stays
        // unchanged.
        const uint32_t v = m_bodyGesture;
        const CVLRange span = bandwidthPointsRange();
        const double f = band.frequency();
        auto F = [this](double x) { return m_dataSource->equalizerFrequencyForPoint(x); };
        if (v == kHandleLeft) {
            // The frequency stays fixed and the width is twice the distance to the dragged end: at
            // 1000 Hz, moving the left end to 900 Hz gives 200 Hz.
            band.setBandwidthHz(2 * (f - F(span.min + t.x())));
        } else if (v == kHandleRight) {
            band.setBandwidthHz(2 * (F(span.max + t.x()) - f));
        } else if (v == (kHandleLeft | kHandleCenter) || v == (kHandleRight | kHandleCenter)) {
            const bool leftEnd = v & kHandleLeft;
            const double a = leftEnd ? F(span.min + t.x()) : F(span.min);
            const double b = leftEnd ? F(span.max) : F(span.max + t.x());
            // Orders the ends again in case one was dragged past the other.
            double lo = std::min(a, b), hi = std::max(a, b);
            double bw = hi - lo;
            // The drag works in Hz, whatever units the band shows its width in.
            const double minimum = band.bandwidthHzRange().min;
            // Holds the width at the minimum by moving the dragged end back: with a minimum of 50,
            // a left end at 980 and a right end at 1000, the left end returns to 950.
            if (bw < minimum) {
                bw = minimum;
                if (leftEnd)
                    lo = hi - bw;
                else
                    hi = lo + bw;
            }
            // Both values go in one call, as each was derived from the same pair of ends.
            band.setFrequencyAndBandwidthHz(band.frequencyForFrequencyRange({lo, hi}), bw);
        }
    }
    return m_bodyGesture != 0;
}

// Drags the resonance handle vertically. Unlike the centre drag it returns false while the handle
// is only pressed, and true once travel has passed the threshold.
bool CVLEqualizerControlHelper::resonanceGesture(int state, QPointF t)
{
    if (state != kGestureBegan && state != kGestureChanged && state != kGestureEnded)
        return false;
    if (!m_filter)
        return false;
    CVLEqualizerFilter &band = *m_filter;
    if (band.resonanceLocked()) {
        if (m_resonanceGesture == 0)
            return false;
        setResonanceGestureRecognized(0);
        handleHighlightedDelBits(kHandleResonance);
        return true;
    }
    if (state == kGestureEnded) {
        if (m_resonanceGesture == 0)
            return false;
        setResonanceGestureRecognized(0);
        setHandleTouched(0);
        handleHighlightedDelBits(kHandleResonance);
        return true;
    }
    if (state == kGestureBegan) {
        setResonanceGestureRecognized(kHandlePressed);
        setHandleTouched(CVLEqualizerParameterResonance);
    }
    handleHighlightedAddBits(kHandleResonance);
    // The threshold has to be exceeded only once; after that the recognized bit lets even the
    // smallest move through.
    if (std::abs(t.y()) > m_gestureThreshold || (m_resonanceGesture & ~kHandlePressed)) {
        setResonanceGestureRecognized(kHandleResonance);
        // Away from the zero line raises the resonance: down for a boost, up for a cut.
        const double d = m_resonanceDisplayLastGainValue > 0 ? t.y() : -t.y();
        if (m_dataSource)
            band.setResonance(m_dataSource->equalizerResonanceForLength(
                m_dataSource->equalizerLengthForResonance(band.resonance()) + d));
        return true;
    }
    return false;
}

// Point is in the control's coordinates. The centre takes taps whether selected or not, the body
// only when selected, and the resonance handle has no tap action.
bool CVLEqualizerControlHelper::controlWasTappedLocationInSelf(QPointF point, unsigned taps)
{
    if (m_centerHandleFrame.contains(point)) {
        centerTappedNumberOfTaps(taps);
        return true;
    }
    if (m_selected && m_bodyHandleFrame.contains(point))
        return bodyTappedLocationInSelf(point);
    return false;
}

void CVLEqualizerControlHelper::centerTappedNumberOfTaps(unsigned taps)
{
    // Exactly two taps toggle bypass; any number of taps selects the band.
    if (taps == 2 && m_filter)
        m_filter->setBypass(!m_filter->bypass());
    if (m_delegate)
        m_delegate->eqControlHelperSetSelected(true);
    // Touches and releases a parameter so that observers of "handleTouched" learn which one the
    // tap is about. The last touched one is repeated if it was frequency or gain; after a
    // bandwidth drag it is frequency.
    setHandleTouched(m_prevHandleTouched == CVLEqualizerParameterFrequency ||
                             m_prevHandleTouched == CVLEqualizerParameterGain
                         ? m_prevHandleTouched
                         : CVLEqualizerParameterFrequency);
    setHandleTouched(0);
}

bool CVLEqualizerControlHelper::bodyTappedLocationInSelf(QPointF point)
{
    // Side handle frames are relative to the body, so the point is shifted by the body's origin
    // first.
    const QPointF q = point - m_bodyHandleFrame.topLeft();
    if (!m_leftHandleFrame.contains(q) && !m_rightHandleFrame.contains(q))
        return false;
    // Set before the band changes, so that whoever reacts to the new symmetry already finds
    // bandwidth as the touched parameter.
    setHandleTouched(CVLEqualizerParameterBandwidth);
    if (m_filter)
        m_filter->setBandwidthSymmetric(!m_filter->bandwidthSymmetric());
    setHandleTouched(0);
    return true;
}

QString CVLEqualizerControlHelper::parameterToString(int parameter)
{
    return CVLEqualizerFilter::parameterToString(parameter);
}
