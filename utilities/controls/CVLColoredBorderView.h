#pragma once

// The rounded, translucent dark bubble of short messages: it fades in, stays
// for a while, fades out, hides and may then run a closure. Drawn as a grey
// gradient body with up to three borders (black outside, black inside, a
// colour between) and, if asked, its own shadow. Main thread; starting and
// stopping the fade timer may be asked from any thread.

#include "CVLMacUIView.h"

#include <QColor>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

class CVLColoredBorderView : public CVLMacGradientView {
    Q_OBJECT
public:
    using FadeBlock = std::function<void()>;

    // How long the bubble takes to fade in or out.
    static constexpr double kFadeDuration = 0.2;
    // How far the self-drawn shadow reaches past the body on each side; the
    // body gives up that much of the view while shadows are on.
    static constexpr int kShadowMarginLeft = 2;
    static constexpr int kShadowMarginTop = 5;
    static constexpr int kShadowMarginRight = 4;
    static constexpr int kShadowMarginBottom = 1;

    explicit CVLColoredBorderView(QWidget *parent = nullptr);
    ~CVLColoredBorderView() override;

    // Grey levels 0.02, 0.06, 0.15, 0.06, 0.02 at alpha 0.8, top to bottom.
    static QList<QColor> defaultGradientColors();
    static double defaultCornerRadius() { return 10.0; }

    [[nodiscard]] QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    [[nodiscard]] bool enableShadows() const { return m_enableShadows; }
    void setEnableShadows(bool enable);
    [[nodiscard]] bool enableTapToFade() const { return m_enableTapToFade; }
    void setEnableTapToFade(bool enable);
    [[nodiscard]] bool hideOuterBlackBorder() const { return m_hideOuterBlackBorder; }
    void setHideOuterBlackBorder(bool hide);
    [[nodiscard]] bool hideInnerBlackBorder() const { return m_hideInnerBlackBorder; }
    void setHideInnerBlackBorder(bool hide);
    // The help-bubble preset: a yellow border.
    void setupAsHelpBubble();

    // Whether the bubble is (becoming) visible.
    [[nodiscard]] bool showing() const { return m_showing; }
    [[nodiscard]] bool fadeIsAnimated() const { return m_fadeIsAnimated; }
    [[nodiscard]] bool mouseDownReceived() const { return m_mouseDownReceived; }
    [[nodiscard]] bool willExecuteBlockAfterFading() const { return bool(m_fadeBlock); }
    [[nodiscard]] bool hasFadeTimer() const { return m_fadeTimer != nullptr; }

    // Never opaque: the corners and the body let the window through.
    [[nodiscard]] bool isOpaque() const { return false; }

    // Sets the alpha (animated while animateAlphaChanges is on), hides the view
    // at 0 and shows it otherwise.
    void setAlpha(double alpha);
    using CVLMacUIView::setAlpha;

    // Shows the bubble; a duration above 0 fades it after that many seconds
    // (then runs the closure), 0 or less keeps it up and drops a pending fade.
    void showForDuration(double duration, FadeBlock block, bool animated);
    void showForDuration(double duration, FadeBlock block) { showForDuration(duration, std::move(block), true); }
    void showForDuration(double duration, bool animated) { showForDuration(duration, {}, animated); }
    void showForDuration(double duration) { showForDuration(duration, {}, true); }

    // Fades after the duration, or at once when it is 0 or less.
    void fadeViewAfterDuration(double duration, FadeBlock block, bool animated);
    void fadeViewAfterDuration(double duration, FadeBlock block)
    {
        fadeViewAfterDuration(duration, std::move(block), true);
    }
    void fadeViewAfterDuration(double duration) { fadeViewAfterDuration(duration, {}, true); }
    void fadeViewAfterDuration(double duration, bool animated) { fadeViewAfterDuration(duration, {}, animated); }
    void fadeViewAndExecuteBlock(FadeBlock block, bool animated = true)
    {
        fadeViewAfterDuration(0, std::move(block), animated);
    }
    void fadeViewAnimated(bool animated) { fadeViewAfterDuration(0, {}, animated); }
    void fadeView() { fadeViewAfterDuration(0, {}, true); }

    // Restarts the pending fade with a new duration, keeping its closure and animation.
    void extendDuration(double duration);
    // Seconds until the pending fade; -1 without one or once it is due.
    [[nodiscard]] double durationRemaining() const;
    // Drops the pending closure; the fade itself stays scheduled.
    void clearFadeBlock();
    // Cancels the pending fade and its closure.
    void fadeTimerStop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void appearanceChanged() override;

private:
    using SharedBlock = std::shared_ptr<FadeBlock>;

    void startFadeTimer(double duration, FadeBlock block, bool animated);
    void doStartFadeTimer(double duration, SharedBlock block, bool animated);
    void doFadeTimerStop();
    void fadeTimerExpired();
    void doFadeViewAndExecuteBlock();
    void executeFadeBlock(const std::weak_ptr<FadeBlock> &block);
    // The rectangle the body and the borders fill.
    [[nodiscard]] QRectF bodyRect() const;

    QColor m_borderColor;
    double m_cornerRadius = 0;
    bool m_enableShadows = false;
    bool m_enableTapToFade = false;
    bool m_hideOuterBlackBorder = false;
    bool m_hideInnerBlackBorder = false;
    bool m_helpBubble = false;
    bool m_showing = false;
    bool m_fadeIsAnimated = false;
    bool m_mouseDownReceived = false;
    // Shared so that a fade can tell whether its closure was replaced meanwhile.
    SharedBlock m_fadeBlock;
    QTimer *m_fadeTimer = nullptr;
    std::chrono::steady_clock::time_point m_fireDate;
};
