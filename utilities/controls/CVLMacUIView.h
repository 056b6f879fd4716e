#pragma once

// The base of the program's plain views: a background colour, an alpha that
// can animate by itself, a centre, a content mode and the class-level
// animation helpers (duration, delay, easing, completion). Origin top left,
// as every Qt widget. Main thread only.

#include "CALayer_CVLEnhancements.h"
#include "CVLColoredNSView.h"

#include "AnimationContext.h"

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

class CVLMacUIView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlphaValue)
public:
    // Bits of the animation options: ease-in wins over ease-out; every other
    // bit is ignored.
    static constexpr quint32 kAnimationOptionCurveEaseIn = 0x10000;
    static constexpr quint32 kAnimationOptionCurveEaseOut = 0x20000;

    explicit CVLMacUIView(QWidget *parent = nullptr);
    ~CVLMacUIView() override;

    // Fill of the whole view; invalid (the default) fills nothing.
    [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    // Requests a full redraw.
    void setNeedsDisplay() { update(); }

    [[nodiscard]] double alpha() const { return m_alpha; }
    // Animated: through the current animation group (or on its own with the
    // default duration), else at once.
    void setAlpha(double alpha, bool animated);
    // Animates when animateAlphaChanges is set.
    void setAlpha(double alpha) { setAlpha(alpha, m_animateAlphaChanges); }
    [[nodiscard]] bool animateAlphaChanges() const { return m_animateAlphaChanges; }
    void setAnimateAlphaChanges(bool animate) { m_animateAlphaChanges = animate; }

    void setFrame(const QRect &frame, bool animated);

    // Frame origin plus half its size.
    [[nodiscard]] QPointF center() const;
    void setCenter(QPointF center, bool animated = false);
    void setFrameFromCenter(QPointF center, QSizeF size, bool animated = false);

    // How images the view shows are placed (CALayer_CVLEnhancements numbering).
    [[nodiscard]] qint64 contentMode() const { return m_contentMode; }
    void setContentMode(qint64 mode, bool animated = false);
    // The placement the content mode stands for.
    [[nodiscard]] CALayer_CVLEnhancements::ContentsGravity contentsGravity() const;

    // Whether the view takes the keyboard focus (click or tab).
    [[nodiscard]] bool canBeFirstResponder() const { return m_canBeFirstResponder; }
    void setCanBeFirstResponder(bool can);
    [[nodiscard]] bool acceptsFirstResponder() const { return m_canBeFirstResponder; }

    // A divider line inside the view, recoloured with the appearance.
    [[nodiscard]] CVLColoredNSView *lineDivider() const { return m_lineDivider.data(); }
    void setLineDivider(CVLColoredNSView *divider);

    // Opaque when the background colour and the alpha are both fully opaque.
    [[nodiscard]] bool isOpaque() const;

    // ---- animation helpers ----
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    // With a delay above 0 the same call (delay 0) runs on the main queue once
    // the delay has passed; then the animations run in one group of the given
    // duration and timing, and the completion hears true when it ends.
    static void animateWithDuration(double duration, double delay, quint32 options, Animations animations,
                                    Completion completion);
    static void animateWithDuration(double duration, Animations animations, Completion completion);
    static void animateWithDuration(double duration, Animations animations);
    // The timing the option bits choose.
    static pf::ui::AnimationTiming timingForOptions(quint32 options);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Runs on every change of the appearance (palette); recolours the divider.
    virtual void appearanceChanged();

private:
    void setAlphaValue(double alpha);
    void setupObservers();

    QColor m_backgroundColor;
    double m_alpha = 1.0;
    bool m_animateAlphaChanges = false;
    bool m_canBeFirstResponder = false;
    qint64 m_contentMode = 0;
    QPointer<CVLColoredNSView> m_lineDivider;
    QGraphicsOpacityEffect *m_opacity = nullptr;
};

// A view whose background is a vertical gradient of the given colours (top to
// bottom, evenly spaced).
class CVLMacGradientView : public CVLMacUIView {
    Q_OBJECT
public:
    explicit CVLMacGradientView(QWidget *parent = nullptr);

    // Colours given: the background colour becomes clear; an empty list removes the gradient.
    void setGradientWithColors(const QList<QColor> &colors);
    [[nodiscard]] QList<QColor> gradientColors() const { return m_colors; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QColor> m_colors;
};
