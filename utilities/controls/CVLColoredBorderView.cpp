/*
 * Runs a message bubble's life from showing through a timed wait to fading out, and paints it. A
 * request with a positive duration starts a single-shot timer, whose expiry leads to the same fade
 * routine that an immediate fade calls directly. m_showing holds the state being headed for, so it
 * changes before an animation starts and lets a running fade notice that the bubble was shown
 * again. The pending closure sits in a shared pointer whose identity tells a finishing fade
 * whether the closure is still its own. Timer changes asked from other threads are queued to the
 * main thread.
 */
#include "CVLColoredBorderView.h"

#include "CVLPath.h"
#include "NSColor_AppColors.h"
#include "PaletteValues.h"

#include "Appearance.h"
#include "DispatchQueue.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

constexpr quint32 kEaseIn = 0x10002;
constexpr quint32 kEaseOut = 0x20002;

// A rounded rectangle traced with tangent arcs on half-point coordinates, so
// that a one-point line covers whole pixels at ratio 1.
QPainterPath roundedRectPath(const QRectF &rect, double radius)
{
    const double offset = 0.5;
    // Only the origin is floored; the far edges add the full size. A rectangle at 0 that is 100
    // wide runs from 0.5 to 99.5, so its one-point line stays inside.
    const double minX = std::floor(float(rect.x())) + offset;
    const double minY = std::floor(float(rect.y())) + offset;
    const double maxX = std::floor(float(rect.x())) + rect.width() - offset;
    const double maxY = std::floor(float(rect.y())) + rect.height() - offset;
    const double midX = (minX + maxX) / 2;
    const double midY = (minY + maxY) / 2;
    QPainterPath path;
    // Starting halfway up the left edge gives each corner arc a straight run in and out; closing
    // the path then joins two points on that same edge.
    path.moveTo(minX, midY);
    CVLPath::addArcToPoint(path, {minX, minY}, {midX, minY}, radius);
    CVLPath::addArcToPoint(path, {maxX, minY}, {maxX, midY}, radius);
    CVLPath::addArcToPoint(path, {maxX, maxY}, {midX, maxY}, radius);
    CVLPath::addArcToPoint(path, {minX, maxY}, {minX, midY}, radius);
    path.closeSubpath();
    return path;
}

} // namespace

CVLColoredBorderView::CVLColoredBorderView(QWidget *parent) : CVLMacGradientView(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (gradientColors().isEmpty())
        setGradientWithColors(defaultGradientColors());
    setBackgroundColor(Qt::transparent);
    if (m_cornerRadius == 0)
        setCornerRadius(defaultCornerRadius());
    m_enableShadows = false;
    setAnimateAlphaChanges(true);
    // Taken from the actual alpha, because a fade requested while this is false skips the
    // animation and goes straight to the closure.
    m_showing = alpha() != 0;
    update();
}

CVLColoredBorderView::~CVLColoredBorderView()
{
    if (m_fadeTimer)
        m_fadeTimer->stop();
}

QList<QColor> CVLColoredBorderView::defaultGradientColors()
{
    QList<QColor> colors;
    for (double grey : {0.02, 0.06, 0.15, 0.06, 0.02})
        colors << NSColor_AppColors::cvlColorWithRed(grey, grey, grey, 0.8);
    return colors;
}

void CVLColoredBorderView::setBorderColor(const QColor &color)
{
    if (m_borderColor.isValid() && m_borderColor == color)
        return;
    m_borderColor = color;
    update();
}

void CVLColoredBorderView::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    update();
}

void CVLColoredBorderView::setEnableShadows(bool enable)
{
    m_enableShadows = enable;
    update();
}

void CVLColoredBorderView::setEnableTapToFade(bool enable)
{
    if (enable == m_enableTapToFade)
        return;
    m_enableTapToFade = enable;
    // Forgets a press already under way, so that its release no longer fades the bubble.
    if (!enable)
        m_mouseDownReceived = false;
}

void CVLColoredBorderView::setHideOuterBlackBorder(bool hide)
{
    m_hideOuterBlackBorder = hide;
    update();
}

void CVLColoredBorderView::setHideInnerBlackBorder(bool hide)
{
    m_hideInnerBlackBorder = hide;
    update();
}

void CVLColoredBorderView::setupAsHelpBubble()
{
    // Remembered so that appearanceChanged can look the colour up again; the border colour itself
    // is stored as a plain value.
    m_helpBubble = true;
    setBorderColor(PaletteValues::color(PaletteValues::Named::SystemYellow, pf::ui::Appearance::isDark()));
}

void CVLColoredBorderView::appearanceChanged()
{
    CVLMacGradientView::appearanceChanged();
    // The desktop's yellow differs between light and dark.
    if (m_helpBubble)
        setupAsHelpBubble();
}

void CVLColoredBorderView::setAlpha(double alpha)
{
    CVLMacUIView::setAlpha(alpha);
    // Visibility follows the target at once, even if the alpha change is animated. The animated
    // show and fade therefore call the base class's setAlpha directly and handle visibility
    // themselves.
    setVisible(alpha != 0);
    m_showing = alpha != 0;
}

// ---- showing and fading ----

void CVLColoredBorderView::showForDuration(double duration, FadeBlock block, bool animated)
{
    // The time runs from this call, so it includes the fade-in. Without a positive duration the
    // closure passed in is discarded along with any pending one.
    if (duration > 0)
        startFadeTimer(duration, std::move(block), animated);
    else
        fadeTimerStop();
    if (!animated) {
        setAlpha(1.0);
        return;
    }
    // Already up or on its way: only the timer has been renewed, and no second fade-in starts.
    if (m_showing && !isHidden())
        return;
    m_showing = true;
    const QPointer<CVLColoredBorderView> self(this);
    animateWithDuration(kFadeDuration, 0, kEaseIn,
                        [self] {
                            if (!self)
                                return;
                            self->setVisible(true);
                            self->CVLMacUIView::setAlpha(1.0, true);
                        },
                        {});
}

void CVLColoredBorderView::fadeViewAfterDuration(double duration, FadeBlock block, bool animated)
{
    if (duration > 0) {
        startFadeTimer(duration, std::move(block), animated);
        return;
    }
    // Must come before the new closure is stored, since stopping the timer also drops m_fadeBlock.
    fadeTimerStop();
    m_fadeBlock = block ? std::make_shared<FadeBlock>(std::move(block)) : nullptr;
    m_fadeIsAnimated = animated;
    doFadeViewAndExecuteBlock();
}

void CVLColoredBorderView::extendDuration(double duration)
{
    // The closure is copied into a new shared pointer, so a fade already running no longer
    // recognises it and leaves it to the new timer. With nothing pending, this simply starts a
    // fade without a closure.
    startFadeTimer(duration, m_fadeBlock ? *m_fadeBlock : FadeBlock(), m_fadeIsAnimated);
}

double CVLColoredBorderView::durationRemaining() const
{
    if (!m_fadeTimer)
        return -1;
    const double remaining = std::chrono::duration<double>(m_fireDate - std::chrono::steady_clock::now()).count();
    return remaining > 0 ? remaining : -1;
}

void CVLColoredBorderView::clearFadeBlock()
{
    m_fadeBlock.reset();
}

void CVLColoredBorderView::startFadeTimer(double duration, FadeBlock block, bool animated)
{
    // An empty closure becomes a null pointer, so testing m_fadeBlock is enough to know whether
    // there is something to run.
    SharedBlock shared = block ? std::make_shared<FadeBlock>(std::move(block)) : nullptr;
    if (pf::DispatchQueue::isMainThread()) {
        doStartFadeTimer(duration, std::move(shared), animated);
        return;
    }
    // The view may be destroyed before the queued call runs; the QPointer turns it into a no-op
    // then.
    const QPointer<CVLColoredBorderView> self(this);
    pf::DispatchQueue::main()->async([self, duration, shared, animated] {
        if (self)
            self->doStartFadeTimer(duration, shared, animated);
    });
}

void CVLColoredBorderView::doStartFadeTimer(double duration, SharedBlock block, bool animated)
{
    // Deleting the old timer keeps its timeout from firing, so at most one fade is pending.
    delete m_fadeTimer;
    m_fadeTimer = nullptr;
    m_fadeBlock = std::move(block);
    m_fadeIsAnimated = animated;
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setSingleShot(true);
    m_fadeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_fadeTimer, &QTimer::timeout, this, &CVLColoredBorderView::fadeTimerExpired);
    const auto interval =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(duration));
    // Built from the interval already cut to whole milliseconds, so durationRemaining agrees with
    // the timer: 1.2345 seconds becomes 1234 ms in both.
    m_fireDate = std::chrono::steady_clock::now() + interval;
    m_fadeTimer->start(interval);
}

void CVLColoredBorderView::fadeTimerStop()
{
    if (pf::DispatchQueue::isMainThread()) {
        doFadeTimerStop();
        return;
    }
    const QPointer<CVLColoredBorderView> self(this);
    pf::DispatchQueue::main()->async([self] {
        if (self)
            self->doFadeTimerStop();
    });
}

void CVLColoredBorderView::doFadeTimerStop()
{
    delete m_fadeTimer;
    m_fadeTimer = nullptr;
    m_fadeBlock.reset();
}

void CVLColoredBorderView::fadeTimerExpired()
{
    // The timer sends this signal; it goes once the signal has returned.
    if (m_fadeTimer)
        m_fadeTimer->deleteLater();
    // Cleared before fading, so hasFadeTimer and durationRemaining report nothing pending.
    // m_fadeBlock stays, as the fade still has to run it.
    m_fadeTimer = nullptr;
    doFadeViewAndExecuteBlock();
}

void CVLColoredBorderView::doFadeViewAndExecuteBlock()
{
    // Held weakly as a token: if the closure is cleared or replaced during the fade, this expires
    // instead of keeping the old one alive.
    const std::weak_ptr<FadeBlock> block = m_fadeBlock;
    if (!m_fadeIsAnimated) {
        setAlpha(0);
        executeFadeBlock(block);
        return;
    }
    // Already hidden or fading out, so there is nothing to animate. The closure is queued at once,
    // even if an earlier fade-out is still running.
    if (!m_showing) {
        if (!block.expired())
            executeFadeBlock(block);
        return;
    }
    m_showing = false;
    const QPointer<CVLColoredBorderView> self(this);
    animateWithDuration(
        kFadeDuration, 0, kEaseOut,
        [self] {
            // The base version leaves the widget visible while the alpha falls; this class's
            // setAlpha would hide it immediately and cut the fade short.
            if (self)
                self->CVLMacUIView::setAlpha(0.0, true);
        },
        [self, block](bool finished) {
            // A show during the fade wins: the bubble stays and the closure waits.
            if (!self || !finished || self->m_showing)
                return;
            self->setVisible(false);
            if (!block.expired())
                self->executeFadeBlock(block);
        });
}

void CVLColoredBorderView::executeFadeBlock(const std::weak_ptr<FadeBlock> &block)
{
    const SharedBlock wanted = block.lock();
    // Compares pointers, not contents, so only the closure this fade began with can run.
    if (!m_fadeBlock || m_fadeBlock != wanted)
        return;
    FadeBlock copy = *m_fadeBlock;
    // Released before queueing, so it runs once. The queue owns its own copy, which runs even if
    // the view is destroyed in the meantime.
    m_fadeBlock.reset();
    // After the fade's own changes, never inside them.
    pf::DispatchQueue::main()->async(std::move(copy));
}

// ---- mouse ----

void CVLColoredBorderView::mousePressEvent(QMouseEvent *event)
{
    if (m_enableTapToFade)
        m_mouseDownReceived = true;
    event->accept();
}

void CVLColoredBorderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mouseDownReceived) {
        m_mouseDownReceived = false;
        // The release position is not checked. This fade passes no closure, so a tap also drops a
        // pending one without running it.
        fadeView();
    }
    event->accept();
}

void CVLColoredBorderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press like the first.
    mousePressEvent(event);
}

// ---- drawing ----

QRectF CVLColoredBorderView::bodyRect() const
{
    QRectF body = rect();
    // A 100 by 50 view with shadows leaves a body of 94 by 44 at (2, 5).
    if (m_enableShadows)
        body.adjust(kShadowMarginLeft, kShadowMarginTop, -kShadowMarginRight, -kShadowMarginBottom);
    return body;
}

void CVLColoredBorderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    if (body.width() <= 0 || body.height() <= 0)
        return;
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, m_cornerRadius, m_cornerRadius);

    if (m_enableShadows) {
        // Offset (1, 2) upwards as the desktop draws it, i.e. (1, -2) here,
        // blurred over 3 points at half opacity: rings of growing size, each
        // adding a little, stand in for the blur.
        constexpr int kBlur = 3;
        constexpr double kOpacity = 0.5;
        const QRectF shadow = body.translated(1, -2);
        painter.setPen(Qt::NoPen);
        const int rings = 2 * kBlur;
        for (int i = 0; i < rings; ++i) {
            // Runs from 2.5 down to -2.5 over six rings. With the (1, -2) shift the widest ring
            // reaches 1.5 left, 4.5 up, 3.5 right and 0.5 down, which stays within the shadow
            // margins.
            const double grow = kBlur - (i + 0.5);
            QPainterPath ring;
            ring.addRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), m_cornerRadius + grow,
                                m_cornerRadius + grow);
            // Each ring has alpha of about 0.13; where all six overlap they compose to about 0.58,
            // thinning out towards the edge.
            painter.fillPath(ring, QColor::fromRgbF(0, 0, 0, float(kOpacity / rings * 1.6)));
        }
    }

    const QList<QColor> colors = gradientColors();
    if (!colors.isEmpty()) {
        QLinearGradient gradient(0, body.top(), 0, body.bottom());
        // Stops are evenly spaced: five colours land at 0, 0.25, 0.5, 0.75 and 1. A single colour
        // is handled apart, since the division would be 0 by 0.
        for (qsizetype i = 0; i < colors.size(); ++i)
            gradient.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
        if (colors.size() == 1)
            gradient.setColorAt(1.0, colors.first());
        painter.fillPath(bodyPath, gradient);
    }

    painter.setBrush(Qt::NoBrush);
    const auto stroke = [&](const QRectF &rect, double radius, const QColor &color) {
        // No colour line is drawn until a border colour has been set.
        if (!color.isValid())
            return;
        painter.setPen(QPen(color, 1.0));
        painter.drawPath(roundedRectPath(rect, radius));
    };
    if (!m_hideOuterBlackBorder)
        stroke(body, m_cornerRadius, Qt::black);
    // Each inset is also taken off the radius to keep the corners concentric: with radius 10 the
    // outer, colour and inner lines use 10, 9 and 8.
    if (!m_hideInnerBlackBorder)
        stroke(body.adjusted(2, 2, -2, -2), m_cornerRadius - 2, Qt::black);
    stroke(body.adjusted(1, 1, -1, -1), m_cornerRadius - 1, m_borderColor);
}
