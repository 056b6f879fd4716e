#pragma once
// The view-independent half of one band control on the equalizer graph: it
// lays the control out from its band (frames, alphas, the resonance handle's
// turn, the centre image), turns drags on its handles into band values within
// the band's locks, handles clicks and keeps the handles' highlight. The view
// draws what it computes. All geometry is in graph coordinates as the data
// source maps them (y downward); the control's frame spans the graph's
// height. Main thread, except that the band may change on any thread.
#include "CVLEqualizerTypes.h"
#include "Object.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <memory>

class CVLEqualizerFilter;
class CVLKVOManager;

// What the helper tells the view that draws it.
class CVLEqualizerControlHelperDelegate {
public:
    virtual ~CVLEqualizerControlHelperDelegate() = default;
    virtual void eqControlHelperNotifyValueChange(uint32_t changeBits) = 0;
    virtual void eqControlHelperSetNeedsLayout() = 0;
    // Only the height is used.
    virtual QRectF eqControlHelperSuperviewBounds() const = 0;
    virtual void eqControlHelperPositionSubviewsAnimated(bool animated) = 0;
    virtual void eqControlHelperUpdateImages() = 0;
    virtual void eqControlHelperUpdateHandleHiglighting() = 0;
    virtual void eqControlHelperUpdateCenterHandleImage() = 0;
    // Asks the owner to make this band the selected one (or not).
    virtual void eqControlHelperSetSelected(bool selected) = 0;
    virtual void eqControlHelperDelete() = 0;
};

// The graph's mappings, as the control manager forwards them.
class CVLEqualizerControlDataSource {
public:
    virtual ~CVLEqualizerControlDataSource() = default;
    virtual double equalizerPointForFrequency(double hz) const = 0;
    virtual double equalizerFrequencyForPoint(double x) const = 0;
    virtual double equalizerPointForGain(double gain) const = 0;
    virtual double equalizerGainForPoint(double y) const = 0;
    virtual double equalizerLengthForResonance(double resonance) const = 0;
    virtual double equalizerResonanceForLength(double length) const = 0;
    virtual int equalizerControlsMode() const = 0;
};

class CVLEqualizerControlHelper : public pf::Object {
    PF_KEY_TABLE
public:
    // Handle bits of the drag states and of handleHighlighted.
    static constexpr uint32_t kHandleCenter = 0x004; // centre; horizontal drag; one end alone
    static constexpr uint32_t kHandleLeft = 0x010;
    static constexpr uint32_t kHandleRight = 0x020;
    static constexpr uint32_t kHandleCenterVertical = 0x040;
    static constexpr uint32_t kHandleResonance = 0x080;
    static constexpr uint32_t kHandlePressed = 0x400; // pressed, direction not decided
    // Gesture states.
    static constexpr int kGestureBegan = 1;
    static constexpr int kGestureChanged = 2;
    static constexpr int kGestureEnded = 3;
    // What a point hits.
    enum Hit { HitNone = 0, HitCenter = 1, HitBody = 2, HitResonance = 3 };

    // Use create(): the band's observations hold the helper weakly.
    CVLEqualizerControlHelper();
    ~CVLEqualizerControlHelper() override;
    static std::shared_ptr<CVLEqualizerControlHelper> create();

    // ---- collaborators (not owned, except the band) ----
    std::shared_ptr<CVLEqualizerFilter> filter() const { return m_filter; }
    void setFilter(const std::shared_ptr<CVLEqualizerFilter> &band, bool animated = false);
    // Whether the band is a new one; starts observing it.
    [[nodiscard]] bool changeFilter(const std::shared_ptr<CVLEqualizerFilter> &band);
    CVLEqualizerControlDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(CVLEqualizerControlDataSource *dataSource);
    CVLEqualizerControlHelperDelegate *delegate() const { return m_delegate; }
    void setDelegate(CVLEqualizerControlHelperDelegate *delegate) { m_delegate = delegate; }

    // ---- settings ----
    int mode() const { return m_mode; }
    void setMode(int mode, bool animated = false);
    [[nodiscard]] bool changeMode(int mode);
    bool selected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    int bandwidthHandlePosition() const { return m_bandwidthHandlePosition; }
    void setBandwidthHandlePosition(int position) { m_bandwidthHandlePosition = position; }
    double sideHandleGap() const { return m_sideHandleGap; }
    void setSideHandleGap(double gap) { m_sideHandleGap = gap; }
    double gestureThreshold() const { return m_gestureThreshold; }
    void setGestureThreshold(double threshold) { m_gestureThreshold = threshold; }
    // 22 × 22 grown to cover the images (side images either way round);
    // a zero size makes the next call recompute it.
    QSizeF handleSize();
    void setHandleSize(QSizeF size) { m_handleSize = size; }

    // ---- images (null: not set) ----
    QImage centerHandleNormalImage() const { return m_centerNormal; }
    QImage centerHandleHighlightedImage() const { return m_centerHighlighted; }
    QImage centerHandleSelectedImage() const { return m_centerSelected; }
    QImage centerHandleBypassedImage() const { return m_centerBypassed; }
    QImage centerHandleBypassedSelectedImage() const { return m_centerBypassedSelected; }
    QImage sideHandleImage() const { return m_sideHandle; }
    QImage sideHandleHighlightedImage() const { return m_sideHandleHighlighted; }
    QImage horizontalLineImage() const { return m_horizontalLine; }
    QImage verticalLineImage() const { return m_verticalLine; }
    QImage centerHandleImage() const { return m_centerImage; }
    QColor gainAreaColor() const { return m_gainAreaColor; }
    void setCenterHandleNormalImage(const QImage &image);
    void setCenterHandleHighlightedImage(const QImage &image);
    void setCenterHandleSelectedImage(const QImage &image);
    void setCenterHandleBypassedImage(const QImage &image);
    void setCenterHandleBypassedSelectedImage(const QImage &image);
    void setSideHandleImage(const QImage &image);
    void setSideHandleHighlightedImage(const QImage &image);
    void setHorizontalLineImage(const QImage &image);
    void setVerticalLineImage(const QImage &image);
    void setGainAreaColor(const QColor &color);
    void chooseCenterHandleImage();

    // ---- layout ----
    // The used frequencies of the band as x positions, ascending.
    CVLRange bandwidthPointsRange() const;
    void calculateFrames();

    QRectF frame() const { return m_frame; }
    QRectF bodyHandleFrame() const { return m_bodyHandleFrame; }
    QRectF centerHandleBounds() const { return m_centerHandleBounds; }
    QPointF centerHandleCenter() const { return m_centerHandleCenter; }
    QRectF centerHandleFrame() const { return m_centerHandleFrame; }
    QRectF gainAreaFrame() const { return m_gainAreaFrame; }
    double gainAreaAlpha() const { return m_gainAreaAlpha; }
    QRectF resonanceHandleBounds() const { return m_resonanceHandleBounds; }
    QPointF resonanceHandleCenter() const { return m_resonanceHandleCenter; }
    QRectF resonanceHandleFrame() const { return m_resonanceHandleFrame; }
    // A quarter turn one way or the other, as an angle in radians.
    double resonanceHandleRotation() const { return m_resonanceHandleRotation; }
    QRectF resonanceLineFrame() const { return m_resonanceLineFrame; }
    double resonanceLineHandleAlpha() const { return m_resonanceLineHandleAlpha; }
    QRectF resonanceEdgeBounds() const { return m_resonanceEdgeBounds; }
    QPointF resonanceEdgeCenter() const { return m_resonanceEdgeCenter; }
    double resonanceEdgeAlpha() const { return m_resonanceEdgeAlpha; }
    QRectF leftHandleFrame() const { return m_leftHandleFrame; }
    QRectF rightHandleFrame() const { return m_rightHandleFrame; }
    int leftHandleContentMode() const { return m_leftHandleContentMode; }
    int rightHandleContentMode() const { return m_rightHandleContentMode; }
    double leftRightHandleAlpha() const { return m_leftRightHandleAlpha; }
    QRectF leftBandwidthEdgeFrame() const { return m_leftBandwidthEdgeFrame; }
    double leftBandwidthEdgeAlpha() const { return m_leftBandwidthEdgeAlpha; }
    QRectF rightBandwidthEdgeFrame() const { return m_rightBandwidthEdgeFrame; }
    double rightBandwidthEdgeAlpha() const { return m_rightBandwidthEdgeAlpha; }
    QRectF bandwidthSymmetricLine1Frame() const { return m_symmetricLine1Frame; }
    QRectF bandwidthSymmetricLine2Frame() const { return m_symmetricLine2Frame; }
    double bandwidthSymmetricLinesAlpha() const { return m_symmetricLinesAlpha; }
    QRectF bandwidthLineFrame() const { return m_bandwidthLineFrame; }
    double bandwidthLineAlpha() const { return m_bandwidthLineAlpha; }
    bool animateBodyHandleChange() const { return m_animateBodyHandleChange; }
    bool animateResonanceChange() const { return m_animateResonanceChange; }
    double resonanceDisplayLastGainValue() const { return m_resonanceDisplayLastGainValue; }

    // ---- interaction (points in the frame's coordinates) ----
    [[nodiscard]] Hit handleForLocationInSelf(QPointF point) const;
    [[nodiscard]] bool centerGesture(int state, QPointF translation);
    [[nodiscard]] bool bodyGesture(int state, QPointF locationInBody, QPointF translation, double scale);
    [[nodiscard]] bool resonanceGesture(int state, QPointF translation);
    // Taps: 1 for an odd click count, 2 for an even one.
    [[nodiscard]] bool controlWasTappedLocationInSelf(QPointF point, unsigned taps);
    void centerTappedNumberOfTaps(unsigned taps);
    [[nodiscard]] bool bodyTappedLocationInSelf(QPointF point);
    bool gestureRecognized() const;

    uint32_t centerGestureRecognized() const { return m_centerGesture; }
    uint32_t bodyGestureRecognized() const { return m_bodyGesture; }
    uint32_t resonanceGestureRecognized() const { return m_resonanceGesture; }
    void setCenterGestureRecognized(uint32_t state);
    void setBodyGestureRecognized(uint32_t state);
    void setResonanceGestureRecognized(uint32_t state);
    uint32_t handleHighlighted() const { return m_handleHighlighted; }
    void setHandleHighlighted(uint32_t bits);
    void handleHighlightedAddBits(uint32_t bits) { setHandleHighlighted(m_handleHighlighted | bits); }
    void handleHighlightedDelBits(uint32_t bits) { setHandleHighlighted(m_handleHighlighted & ~bits); }
    bool centerHandleHighlighted() const { return m_centerHighlightedFlag; }
    bool leftHandleHighlighted() const { return m_leftHighlightedFlag; }
    bool rightHandleHighlighted() const { return m_rightHighlightedFlag; }
    bool resonanceHandleHighlighted() const { return m_resonanceHighlightedFlag; }
    // The parameter being touched (0 none); observable as "handleTouched".
    int handleTouched() const { return m_handleTouched; }
    int prevHandleTouched() const { return m_prevHandleTouched; }
    void setHandleTouched(int parameter);

    // The display name of a parameter.
    static QString parameterToString(int parameter);

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    void observeBand();
    void setupHandleHighlighting();
    void resetHandleSize() { m_handleSize = QSizeF(); }
    void positionSubviews(bool animated);

    std::shared_ptr<CVLEqualizerFilter> m_filter;
    CVLEqualizerControlDataSource *m_dataSource = nullptr;
    CVLEqualizerControlHelperDelegate *m_delegate = nullptr;
    std::shared_ptr<CVLKVOManager> m_kvoManager;

    int m_mode = 0;
    bool m_selected = false;
    int m_bandwidthHandlePosition = 0;
    double m_sideHandleGap = 0;
    double m_gestureThreshold = 2;
    QSizeF m_handleSize;
    QImage m_centerNormal, m_centerHighlighted, m_centerSelected, m_centerBypassed, m_centerBypassedSelected;
    QImage m_sideHandle, m_sideHandleHighlighted, m_horizontalLine, m_verticalLine, m_centerImage;
    QColor m_gainAreaColor;

    QRectF m_frame, m_bodyHandleFrame, m_centerHandleBounds, m_centerHandleFrame, m_gainAreaFrame;
    QPointF m_centerHandleCenter;
    double m_gainAreaAlpha = 0;
    QRectF m_resonanceHandleBounds, m_resonanceHandleFrame, m_resonanceLineFrame, m_resonanceEdgeBounds;
    QPointF m_resonanceHandleCenter, m_resonanceEdgeCenter;
    double m_resonanceHandleRotation = 0;
    double m_resonanceLineHandleAlpha = 0, m_resonanceEdgeAlpha = 0;
    QRectF m_leftHandleFrame, m_rightHandleFrame;
    int m_leftHandleContentMode = 0, m_rightHandleContentMode = 0;
    double m_leftRightHandleAlpha = 0;
    QRectF m_leftBandwidthEdgeFrame, m_rightBandwidthEdgeFrame;
    double m_leftBandwidthEdgeAlpha = 0, m_rightBandwidthEdgeAlpha = 0;
    QRectF m_symmetricLine1Frame, m_symmetricLine2Frame, m_bandwidthLineFrame;
    double m_symmetricLinesAlpha = 0, m_bandwidthLineAlpha = 0;
    bool m_animateBodyHandleChange = false, m_animateResonanceChange = false;
    bool m_prevSideHandleOnTopEdge = false;
    double m_resonanceDisplayLastGainValue = 0;

    uint32_t m_centerGesture = 0, m_bodyGesture = 0, m_resonanceGesture = 0;
    uint32_t m_handleHighlighted = 0;
    bool m_centerHighlightedFlag = false, m_leftHighlightedFlag = false, m_rightHighlightedFlag = false,
         m_resonanceHighlightedFlag = false;
    int m_handleTouched = 0, m_prevHandleTouched = 0;
};
