/*
 * Gives a plain widget a background fill, an opacity and a frame that can change at once or
 * animated, and builds a gradient view on top. An animated change hands its target value to
 * AnimationContext; a direct one stops the animation of that property and writes the value itself.
 * Appearance reports reach the virtual appearanceChanged, which recolours the divider and which
 * subclasses can extend. The static helpers wait out a delay on the main queue, then run the
 * animations as one group.
 */
#include "CVLMacUIView.h"

#include "CVLColoredNSView.h"
#include "NSColor_AppColors.h"

#include "AnimationContext.h"
#include "Appearance.h"
#include "DispatchQueue.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <chrono>
#include <cmath>

using pf::ui::AnimationContext;
using pf::ui::AnimationTiming;

CVLMacUIView::CVLMacUIView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setupObservers();
}

CVLMacUIView::~CVLMacUIView() = default;

void CVLMacUIView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void CVLMacUIView::setAlpha(double alpha, bool animated)
{
    if (animated)
        AnimationContext::animate(this, "alpha", alpha);
    else {
        // A running animation could overwrite the value set here at its next step, so it is
        // stopped first.
        AnimationContext::stopAnimating(this, "alpha");
        setAlphaValue(alpha);
    }
}

void CVLMacUIView::setAlphaValue(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    m_alpha = alpha;
    // Only a view below full alpha pays for the off-screen pass of an effect.
    if (alpha >= 1.0) {
        if (m_opacity) {
            setGraphicsEffect(nullptr); // deletes it
            m_opacity = nullptr;
        }
    } else {
        if (!m_opacity) {
            // The view owns the effect once it is set, and Qt deletes it when another one replaces
            // it. Code elsewhere must not set a graphics effect on this view, or m_opacity would
            // point to a deleted object.
            m_opacity = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_opacity);
        }
        m_opacity->setOpacity(alpha);
    }
    update();
}

void CVLMacUIView::setFrame(const QRect &frame, bool animated)
{
    if (animated)
        AnimationContext::animate(this, "geometry", frame);
    else {
        AnimationContext::stopAnimating(this, "geometry");
        setGeometry(frame);
    }
}

QPointF CVLMacUIView::center() const
{
    const QRect f = geometry();
    return QPointF(f.x() + f.width() / 2.0, f.y() + f.height() / 2.0);
}

void CVLMacUIView::setFrameFromCenter(QPointF center, QSizeF size, bool animated)
{
    const QRectF frame(center.x() - size.width() / 2.0, center.y() - size.height() / 2.0, size.width(), size.height());
    // Rounds to whole pixels: a width of 25 around x 20 starts at 7.5, which becomes 8, so
    // center() then answers 20.5.
    setFrame(frame.toRect(), animated);
}

void CVLMacUIView::setCenter(QPointF center, bool animated)
{
    setFrameFromCenter(center, QSizeF(size()), animated);
}

void CVLMacUIView::setContentMode(qint64 mode, bool)
{
    // A placement has no in-between state to animate through.
    m_contentMode = mode;
    CALayer_CVLEnhancements::setContentMode(this, mode);
}

CALayer_CVLEnhancements::ContentsGravity CVLMacUIView::contentsGravity() const
{
    return CALayer_CVLEnhancements::gravityForContentMode(m_contentMode);
}

void CVLMacUIView::setCanBeFirstResponder(bool can)
{
    m_canBeFirstResponder = can;
    setFocusPolicy(can ? Qt::StrongFocus : Qt::NoFocus);
}

void CVLMacUIView::setLineDivider(CVLColoredNSView *divider)
{
    m_lineDivider = divider;
    // Gives the new divider its colour at once instead of at the next appearance change; a null
    // divider is skipped there.
    appearanceChanged();
}

bool CVLMacUIView::isOpaque() const
{
    return m_backgroundColor.isValid() && m_backgroundColor.alphaF() >= 1.0 && m_alpha >= 1.0;
}

void CVLMacUIView::paintEvent(QPaintEvent *)
{
    if (!m_backgroundColor.isValid() || m_backgroundColor.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
}

void CVLMacUIView::setupObservers()
{
    // Reports arrive after construction, so the subclass's answer is the one heard.
    pf::ui::Appearance::observe(this, [this] { appearanceChanged(); });
    // During construction a virtual call reaches only this class's version, so a subclass with its
    // own colours calls appearanceChanged again in its constructor, as CVLMacToolbarView does.
    appearanceChanged();
}

void CVLMacUIView::appearanceChanged()
{
    if (m_lineDivider)
        m_lineDivider->setBackgroundColor(NSColor_AppColors::practyxMacToolbarLineColor());
}

void CVLMacUIView::animateWithDuration(double duration, double delay, quint32 options, Animations animations,
                                       Completion completion)
{
    if (delay > 0) {
        const auto wait = std::chrono::nanoseconds(qint64(delay * 1e9));
        // The closure copies the callables and is tied to no view, so whatever they refer to must
        // still exist after the delay.
        pf::DispatchQueue::main()->after(wait,
                                         [=] { animateWithDuration(duration, 0, options, animations, completion); });
        return;
    }
    const AnimationTiming timing = timingForOptions(options);
    std::function<void()> done;
    if (completion)
        done = [completion] { completion(true); };
    AnimationContext::runAnimationGroup(duration, timing, animations, std::move(done));
}

AnimationTiming CVLMacUIView::timingForOptions(quint32 options)
{
    if (options & kAnimationOptionCurveEaseIn)
        return AnimationTiming::EaseIn;
    if (options & kAnimationOptionCurveEaseOut)
        return AnimationTiming::EaseOut;
    return AnimationTiming::Default;
}

void CVLMacUIView::animateWithDuration(double duration, Animations animations, Completion completion)
{
    animateWithDuration(duration, 0, 0, std::move(animations), std::move(completion));
}

void CVLMacUIView::animateWithDuration(double duration, Animations animations)
{
    animateWithDuration(duration, 0, 0, std::move(animations), {});
}

// ---- gradient view ----

CVLMacGradientView::CVLMacGradientView(QWidget *parent) : CVLMacUIView(parent) {}

void CVLMacGradientView::setGradientWithColors(const QList<QColor> &colors)
{
    // An empty list leaves the background as it is, so after a gradient it stays clear until a
    // background colour is set again.
    if (!colors.isEmpty())
        setBackgroundColor(Qt::transparent);
    m_colors = colors;
    update();
}

void CVLMacGradientView::paintEvent(QPaintEvent *event)
{
    CVLMacUIView::paintEvent(event);
    if (m_colors.isEmpty())
        return;
    QLinearGradient gradient(0, 0, 0, height());
    // One colour needs its own branch, because the spacing below divides by the size minus one;
    // three colours land at 0, 0.5 and 1.
    if (m_colors.size() == 1) {
        gradient.setColorAt(0, m_colors.first());
        gradient.setColorAt(1, m_colors.first());
    } else {
        for (qsizetype i = 0; i < m_colors.size(); ++i)
            gradient.setColorAt(double(i) / double(m_colors.size() - 1), m_colors[i]);
    }
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}
