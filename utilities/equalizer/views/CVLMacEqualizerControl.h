#pragma once
// The on-screen control of one band: a transparent child of the graph as
// large as the graph. It paints what its helper lays out (gain area, lines,
// edges, resonance and side handles, in that order from the bottom) with the
// centre handle, its only child, on top; moves them over 0.2 s when a change
// asks for animation; answers the graph's mouse events through the helper;
// and mirrors the band's values (see CVLMacEqualizerControlValues) for the
// selected band's value fields.
#include "CVLEqualizerControlHelper.h"
#include "CVLEqualizerControlProtocol.h"
#include "CVLMacUIView.h"
#include "Object.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CVLEqualizerFilter;
class CVLKVOManager;
class CVLMacEqualizerHandle;

// The band's values as the value fields see them: two value slots (gain and
// resonance, by what the band has), the bandwidth and its units, and their
// ranges, steps, defaults, labels and texts. Observable by key.
class CVLMacEqualizerControlValues : public pf::Object {
    PF_KEY_TABLE
public:
    CVLMacEqualizerControlValues();
    ~CVLMacEqualizerControlValues() override;

    QVariant value(const QString &key) const { return m_values.value(key); }
    bool gainParam2() const { return m_gainParam2; }

    // Writes: a value goes to the band; none re-announces the band's value.
    void setFrequency(const QVariant &value);
    void setBandwidth(const QVariant &value);
    void setParam2Value(const QVariant &value);
    void setParam3Value(const QVariant &value);
    void setBandwidthUnits(int units);

    // Announced on every call, changed or not.
    void doSetFrequency(double value);
    void doSetBandwidth(double value);
    void doSetParam2Value(double value);
    void doSetParam3Value(double value);
    void doSetBandwidthUnits(int units);
    void setParam2Parameter(int parameter);
    void setParam3Parameter(int parameter);
    // The slot labels, fixed when a band is attached.
    void setLabel(const QString &key, const QString &text) { put(key, text, false); }

    void doSetFilter(const std::shared_ptr<CVLEqualizerFilter> &band);
    std::shared_ptr<CVLEqualizerFilter> filter() const { return m_filter.lock(); }

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    void put(const QString &key, const QVariant &value, bool announce = true);
    void setSlotTexts(int slot, int parameter);

    QHash<QString, QVariant> m_values;
    std::weak_ptr<CVLEqualizerFilter> m_filter;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    bool m_gainParam2 = false;
};

class CVLMacEqualizerControl : public CVLMacUIView,
                               public CVLEqualizerControlHelperDelegate,
                               public CVLEqualizerControlProtocol {
    Q_OBJECT
public:
    static constexpr int kAnimationMilliseconds = 200;
    static constexpr int kToolTipDelayMilliseconds = 500;

    explicit CVLMacEqualizerControl(QWidget *parent = nullptr);
    ~CVLMacEqualizerControl() override;
    static CVLMacEqualizerControl *equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band,
                                                              QWidget *parent = nullptr);

    void setFilter(const std::shared_ptr<CVLEqualizerFilter> &band);
    std::shared_ptr<CVLEqualizerFilter> filter() const { return m_values->filter(); }
    CVLMacEqualizerControlValues &values() const { return *m_values; }
    std::shared_ptr<CVLEqualizerControlHelper> helper() const { return m_helper; }
    CVLMacEqualizerHandle *centerHandle() const { return m_centerHandle; }

    // The names of the pane's images (our SVGs in resources/images), one for
    // each of the helper's image slots; an empty name leaves its slot empty.
    struct ImageNames {
        QString centerHandleNormal, centerHandleHighlighted, centerHandleSelected, centerHandleBypassed,
            centerHandleBypassedSelected, sideHandle, sideHandleHighlighted, horizontalLine, verticalLine;
    };
    // Renders the named images for the control's pixel ratio and hands them
    // to the helper. They are rendered again when the window's ratio changes
    // (another screen, a new scale) and when the control is painted on a
    // device of another ratio (a rendering into an image), so that they stay
    // sharp; the layout runs again only if that changes their size in points.
    void setImageNames(const ImageNames &names);
    // The ratio the named images were last rendered for (0: no names given).
    qreal imageRatio() const { return m_imageRatio; }

    // ---- CVLEqualizerControlProtocol ----
    CVLEqualizerControlHelper &equalizerControlHelper() const override { return *m_helper; }
    CVLEqualizerControlDelegate *equalizerControlDelegate() const override { return m_delegate; }
    void setEqualizerControlDelegate(CVLEqualizerControlDelegate *delegate) override { m_delegate = delegate; }
    bool equalizerControlSelected() const override;
    void setEqualizerControlSelected(bool selected, bool animated = false) override;
    QWidget *equalizerControlView() override { return this; }
    bool handleMouseDown(QPointF location) override;
    bool handleMouseDragged(QPointF location) override;
    bool handleMouseUp(QPointF location, int clickCount) override;
    void equalizerControlLayoutAnimated(bool animated) { eqControlHelperPositionSubviewsAnimated(animated); }

    // What a point of the graph hits (0 none, 1 centre, 2 body, 3 resonance).
    int handleForPoint(QPointF location) const;
    // The gesture routing: states 1 began, 2 changed, 3 ended.
    bool handleGestureWithState(int state, QPointF location, double scale);
    // The tool tip at a point of the graph, empty for none. The side and
    // resonance rectangles are rebuilt 0.5 s after the last layout (a drag
    // rebuilds them once it rests); the centre handle has its own tip.
    QString toolTipAt(QPointF location) const;
    bool toolTipUpdatePending() const { return m_toolTipTimer.isActive(); }
    // What the timer runs; tests call it to move time on.
    void toolTipUpdateTimerExpired();

    // ---- CVLEqualizerControlHelperDelegate ----
    void eqControlHelperNotifyValueChange(uint32_t) override {}
    void eqControlHelperSetNeedsLayout() override;
    QRectF eqControlHelperSuperviewBounds() const override { return QRectF(rect()); }
    void eqControlHelperPositionSubviewsAnimated(bool animated) override;
    void eqControlHelperUpdateImages() override;
    void eqControlHelperUpdateHandleHiglighting() override;
    void eqControlHelperUpdateCenterHandleImage() override;
    void eqControlHelperSetSelected(bool selected) override;
    void eqControlHelperDelete() override;

    // Everything that is painted, in graph coordinates (what an animation
    // moves between).
    struct Painted {
        QRectF gainArea, bandwidthLine, resonanceEdge, resonanceLine, leftEdge, rightEdge, resonanceHandle, body,
            symmetric1, symmetric2, leftHandle, rightHandle, centre;
        double gainAreaAlpha = 0, bandwidthLineAlpha = 0, resonanceEdgeAlpha = 0, resonanceLineAlpha = 0,
               leftEdgeAlpha = 0, rightEdgeAlpha = 0, sideAlpha = 0, symmetricAlpha = 0;
        double resonanceRotation = 0;
    };
    // What is on screen now (between two layouts while animating).
    Painted painted() const;
    bool animating() const { return m_animation.state() != QAbstractAnimation::Stopped; }
    // Off: moves start paused and go on only through advanceAnimation (tests).
    static void setAnimationsRunByTheClock(bool run);
    // Ends a running move at its end at once.
    void finishAnimation();
    // Moves a running move on by that much time (tests step through it).
    void advanceAnimation(int milliseconds);
    // Whether the running move takes the resonance parts through the centre.
    bool twoPhaseResonanceMove() const { return animating() && m_twoPhase; }
    // How many times the layout ran (a resize lays out once).
    int layoutCount() const { return m_layoutCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    Painted fromHelper() const;
    double mainProgress() const;
    void positionSubviews(bool animated);
    void placeCenterHandle(const QRectF &frame);
    void renderImagesForRatio(qreal ratio);
    static QImage renderedImageNamed(const QString &name, qreal ratio);

    std::shared_ptr<CVLEqualizerControlHelper> m_helper;
    std::shared_ptr<CVLMacEqualizerControlValues> m_values;
    CVLMacEqualizerHandle *m_centerHandle = nullptr;
    CVLEqualizerControlDelegate *m_delegate = nullptr;
    QPointF m_previousLocationInSuperview;
    Painted m_from, m_to, m_middle;
    bool m_twoPhase = false;
    double m_progress = 1;
    QVariantAnimation m_animation;
    QTimer m_toolTipTimer;
    struct ToolTipRect {
        QRectF rect;
        bool resonance;
    };
    std::vector<ToolTipRect> m_toolTipRects;
    int m_layoutCount = 0;
    std::optional<ImageNames> m_imageNames;
    qreal m_imageRatio = 0;
    // The named images rendered for the last two ratios, in the order the
    // helper's setters take them.
    struct RenderedImages {
        qreal ratio;
        std::array<QImage, 9> images;
    };
    std::vector<RenderedImages> m_renderedImages;
    // While the named images are handed over, the helper's layout requests
    // wait (the images' sizes decide whether it runs).
    bool m_renderingImages = false;
    bool m_painting = false;
};
