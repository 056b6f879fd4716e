/*
 * Keeps a waveform scrolling under a playhead line fixed at the middle of the visible area and
 * lays the mark, loop and title bubbles over it. Playhead actions decide whether the scroll view
 * jumps to an offset, runs a linear animation that timer ticks renew, or is left alone. In the
 * other direction, a user's scroll or a background drag becomes a new playback position.
 * m_displayCenterOffset carries the last reported centre between these paths, and m_isScrolling
 * keeps a scroll from being answered by a scroll back. Sizes are settled in a fixed order: margin,
 * document width, overlays, then the scroll origin.
 */
#include "MacZoomedWaveformViewController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLColoredBorderView.h"
#include "CVLKVOManager.h"
#include "CVLMacUIView.h"
#include "CVLMediaItemLocalData.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DispatchQueue.h"
#include "MainWindowViewsSupport.h"
#include "NSColor_AppColors.h"
#include "TempoChange.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using MainWindowViewsSupport::text;

namespace {
namespace zoomedwaveform {

// Runs a closure whenever the watched widget is resized.
class ResizeWatcher : public QObject {
public:
    // Without a type given, resizes and layout requests.
    ResizeWatcher(QObject *parent, std::function<void()> onResize, QEvent::Type type = QEvent::None)
        : QObject(parent), m_onResize(std::move(onResize)), m_type(type)
    {
    }

protected:
    // Returns false in every case, so the closure runs before the watched widget handles the event
    // and the widget still receives it. Qt marks a widget visible before sending Show, so a
    // closure started by that event already sees isVisible() as true.
    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool watched = m_type == QEvent::None
                                 ? event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest
                                 : event->type() == m_type;
        if (watched)
            m_onResize();
        return false;
    }

private:
    // Called without a check, so it must hold a target: an empty std::function would throw in the
    // middle of event delivery.
    std::function<void()> m_onResize;
    QEvent::Type m_type;
};

QLabel *bubbleText(CVLColoredBorderView *bubble, const char *name)
{
    auto *label = new QLabel(bubble);
    label->setObjectName(QString::fromLatin1(name));
    // Titles and labels appear exactly as typed. With Qt's automatic format, a text that looks
    // like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Clicks pass through the label to the bubble underneath, which is the widget that has
    // tap-to-fade switched on or off.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The bubbles are dark in both appearances.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

CVLColoredBorderView *bubble(QWidget *parent, const char *name, const QColor &border, bool tapToFade)
{
    auto *view = new CVLColoredBorderView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setBorderColor(border);
    view->setEnableTapToFade(tapToFade);
    // Hidden until a text comes.
    view->setAlpha(0.0);
    return view;
}

} // namespace zoomedwaveform
} // namespace

// ---- the scroll view ----

WaveformClipView::WaveformClipView(QWidget *parent) : CVLMacScrollView(parent)
{
    setObjectName(QStringLiteral("zoomedScrollView"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The document's size comes from resizeDocument. A resizable widget would be fitted to the
    // viewport by the scroll area instead, and there would be nothing left to scroll.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    QScrollBar *bar = horizontalScrollBar();
    // While setOriginX runs, this handler must stay out: the bar reports a whole number, which
    // would overwrite the fractional origin (120.6 would become 121) and announce the change a
    // second time.
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_settingOrigin)
            return;
        // Moved by someone else (an autoscroll, a range change): the origin follows.
        m_originX = value;
        emit originXChanged(m_originX);
    });
    // Qt sends actionTriggered for slider actions, not for setValue, so the scrolling done by this
    // class does not come through here. At this moment sliderPosition() already holds the new
    // place while value() is still the old one.
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
        if (action != QAbstractSlider::SliderNoAction)
            emit userScrolledTo(bar->sliderPosition());
    });
}

// Keeps the exact origin in m_originX and gives the bar the nearest whole pixel. With a range of 0
// to 500, 120.6 is kept and the bar goes to 121, while 733.6 becomes 500. The signal comes after
// the bar has moved, so listeners find the document in its new place; it is sent even if the bar's
// whole value stays the same.
void WaveformClipView::setOriginX(double x)
{
    if (!std::isfinite(x))
        return;
    QScrollBar *bar = horizontalScrollBar();
    // The inner max keeps the upper bound from falling below the lower one, a case in which
    // std::clamp is undefined. As the range depends on the document's width, the document must be
    // resized before an origin is set.
    x = std::clamp(x, double(bar->minimum()), double(std::max(bar->minimum(), bar->maximum())));
    m_originX = x;
    m_settingOrigin = true;
    bar->setValue(int(std::lround(x)));
    m_settingOrigin = false;
    emit originXChanged(x);
}

double WaveformClipView::visibleWidth() const
{
    return viewport()->width();
}

// Accepting the event without scrolling means that the wheel neither moves the waveform nor is
// passed on to a parent widget.
void WaveformClipView::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void WaveformClipView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first because the receivers of frameChanged read the viewport's size
    // straight away.
    CVLMacScrollView::resizeEvent(event);
    emit frameChanged();
}

// ---- the controller ----

MacZoomedWaveformViewController::~MacZoomedWaveformViewController()
{
    // The timer is a child of the view and the animation a child of the scroll view, so neither
    // would end merely because the controller is gone.
    disableDisplayUpdates();
    stopScrollAnimation();
}

CVLMacScroller *MacZoomedWaveformViewController::horizontalScroller() const
{
    return m_scrollView ? m_scrollView->horizontalScroller() : nullptr;
}

double MacZoomedWaveformViewController::playerCurrentTime()
{
    const auto playback = audioPlaybackController();
    const auto player = playback ? playback->audioPlayer() : nullptr;
    return player ? player->currentTime() : 0;
}

double MacZoomedWaveformViewController::animationDuration()
{
    // Zero stands for "not set yet" and is replaced by the default on the first call. The value is
    // in seconds; scrollAheadFrom multiplies it by 1000 for Qt.
    if (m_animationDuration == 0)
        m_animationDuration = kDefaultAnimationDuration;
    return m_animationDuration;
}

// Nests the widgets as view, gradient, then a column of ruler and scroll view. The stretch of 1
// gives the scroll view all the spare height, and the ruler stays outside it so that it does not
// move with the waveform.
void MacZoomedWaveformViewController::buildWidgets(QWidget *view)
{
    using namespace zoomedwaveform;
    view->setObjectName(QStringLiteral("zoomedWaveform"));
    auto *root = new QVBoxLayout(view);
    root->setContentsMargins(0, 0, 0, 0);
    auto *gradient = new CVLMacGradientView(view);
    gradient->setObjectName(QStringLiteral("zoomedGradient"));
    m_gradientView = gradient;
    root->addWidget(gradient);
    auto *column = new QVBoxLayout(gradient);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_ruler = new PractyxSecondsRulerView(gradient);
    column->addWidget(m_ruler);
    m_scrollView = new WaveformClipView(gradient);
    column->addWidget(m_scrollView, 1);
    // Created without a parent because QScrollArea::setWidget reparents the widget and takes
    // ownership of it.
    MacScrollableWaveformView *waveform = makeWaveFormView(nullptr);
    waveform->setAccessibleName(text("Waveform"));
    waveform->setAutoFillBackground(false);
    m_scrollView->setWidget(waveform);
    waveform->setBackdrop(gradient);

    // The line and the bubbles over the waveform lie on the scrolled
    // waveform and are put back in place at every scroll: above the scroll
    // view they would overlap it, and Qt would repaint the whole waveform at
    // every step instead of moving its pixels. The ruler has a line of its own.
    m_playheadLine = new MacPlayheadVerticalLineView(waveform);
    m_rulerPlayheadLine = new MacPlayheadVerticalLineView(gradient);
    m_rulerPlayheadLine->setObjectName(QStringLiteral("rulerPlayheadVerticalLine"));
    m_markBubble = bubble(waveform, "audioMarkDisplayView", NSColor_AppColors::audioMarkStrokeColor(), true);
    m_loopBubble = bubble(waveform, "loopInfoDisplayView", NSColor_AppColors::loopStrokeColor(), false);
    m_titleBubble = bubble(waveform, "songTitleAndNoteView", NSColor_AppColors::backgroundColor(), true);
    // placeOverlays passes over hidden bubbles, so one that was hidden during a scroll still has
    // its old position. Watching Show moves it to the current place as it appears.
    for (CVLColoredBorderView *shown : {m_markBubble.data(), m_loopBubble.data(), m_titleBubble.data()})
        shown->installEventFilter(new ResizeWatcher(
            shown, [this] { placeOverlays(); }, QEvent::Show));
    m_markText = bubbleText(m_markBubble, "audioMarkDisplayTextField");
    m_loopText = bubbleText(m_loopBubble, "loopInfoDisplayTextField");
    m_titleText = bubbleText(m_titleBubble, "songTitleAndNoteTextField");
    gradient->installEventFilter(new ResizeWatcher(gradient, [this] { layoutOverlays(); }));
}

void MacZoomedWaveformViewController::loadView()
{
    MacBaseWaveformViewController::loadView();
    if (m_gradientView)
        m_gradientView->setGradientWithColors(NSColor_AppColors::practyxPlaybackGradientColors());
    // The closures below hold a weak pointer, so a signal, a queued call or an observation that
    // arrives after the controller is gone does nothing. This requires the controller to be owned
    // by a shared_ptr.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto self = [weak] { return std::static_pointer_cast<MacZoomedWaveformViewController>(weak.lock()); };
    // Half the visible width is left empty before the data so that its very start can reach the
    // centre line. At a width of 800 the margin is 400: with origin 0, time 0 lies at x 400. An
    // odd 801 gives 400.5 and is rounded up to 401, the same rounding as in playheadLineLeft.
    helper()->setFitDataDrawingOffset(std::ceil(float(drawingWidth() / 2)));
    helper()->setCurrentTimeBlock([self]() -> double {
        const auto c = self();
        return c ? c->playerCurrentTime() : 0;
    });
    if (MacWaveformControl *overlay = waveFormControl()) {
        overlay->setLargeHandles(true);
        overlay->setPlayheadHandleSize({0, 0});
        // The separate line widgets take the place of the control's own playhead. With that
        // hidden, a press on the background is reported to the control's delegate as a drag
        // instead of moving a playhead handle.
        overlay->setShowPlayhead(false);
        overlay->setRepeatPointHandleSize({47, 51});
        overlay->setLoopHandleSize({31, 55});
        overlay->setShowLoopHandles(true);
        overlay->setMarkHandleSize({45, 55});
        overlay->setLoopMarkHandleSize({45, 55});
        // The setters for large handles and for the two mark sizes merely store their value, so
        // the cells have to be placed again once all the sizes are in.
        overlay->markAllCellsForUpdate();
    }
    if (m_ruler) {
        m_ruler->setMeasurementUnits(QStringLiteral("Seconds"));
        m_ruler->setSecondsPerPoint(helper()->secondsPerPoint());
        m_ruler->setOriginOffset(helper()->fitDataDrawingOffset());
        m_ruler->setPractyxSecondsRulerViewDelegate(this);
        QPointer<WaveformClipView> clip = m_scrollView;
        // The ruler fetches the origin through this closure, so the originXChanged handler below
        // just has to ask it for a repaint. The guarded pointer yields 0 once the scroll view is
        // gone.
        m_ruler->setVisibleOriginSource([clip] { return clip ? clip->originX() : 0.0; });
    }
    if (m_scrollView) {
        QObject::connect(m_scrollView, &WaveformClipView::originXChanged, m_ruler, [self](double) {
            if (auto c = self()) {
                c->placeOverlays();
                if (c->m_ruler)
                    c->m_ruler->update();
            }
        });
        QObject::connect(m_scrollView, &WaveformClipView::frameChanged, m_scrollView, [self] {
            if (auto c = self())
                c->scrollViewFrameDidChange();
        });
        // A user's scroll is reported as the drawing view's visible rectangle.
        QObject::connect(m_scrollView, &WaveformClipView::userScrolledTo, m_scrollView, [self](double x) {
            // Writing this property sets off the newVisibleRect observer registered below, which
            // passes x to newVisibleRectChanged and from there to the playback position.
            if (auto c = self(); c && c->waveFormView())
                c->waveFormView()->object()->setNewVisibleRect(
                    QRectF(x, 0, c->drawingWidth(), c->waveFormView()->height()));
        });
    }
    setPlayheadActionChangedBlock(makeBlock<quint64, double>([](MacAudioBaseViewController &base, quint64 a, double t) {
        static_cast<MacZoomedWaveformViewController &>(base).setPlayheadAction(a, t);
    }));
    m_canUpdateDisplay = true;
    // The first update after loading has to jump: the origin has no relation to the playback
    // position yet, and an animation would visibly slide across the gap.
    m_nextUpdateJumpFirst = true;
    (void)animationDuration(); // reads the setting into place

    const auto &observe = kvo();
    if (waveFormView())
        observe->addKvoWithObject(
            waveFormView()->object(), this, QStringLiteral("newVisibleRect"), pf::KeyValueObservingOptionNew,
            CVLKVOBlockMethodInPlace, nullptr,
            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                // x is read while the change is being reported and copied into the queued closure,
                // since the property may hold a later rectangle by the time the main queue gets to
                // it. Queuing also keeps the playback position from being written inside the
                // property's own notification.
                const auto view = std::static_pointer_cast<CVLMacScrollableViewProperties>(object);
                const double x = view ? view->newVisibleRect().x() : 0;
                pf::DispatchQueue::main()->async([self, x] {
                    if (auto c = self())
                        c->newVisibleRectChanged(x);
                });
            });
    if (CVLMacScroller *scroller = horizontalScroller())
        observe->addKvoWithObject(
            scroller->object(), this, QStringLiteral("userIsScrolling"), pf::KeyValueObservingOptionNew,
            CVLKVOBlockMethodQueue, nullptr,
            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                const auto scroller = std::static_pointer_cast<CVLMacScrollerProperties>(object);
                if (auto c = self(); c && scroller)
                    c->userIsScrollingChanged(scroller->userIsScrolling());
            });
    if (const auto playback = audioPlaybackController()) {
        using K = AudioPlaybackController::Keys;
        // Registers one controller key and hands the callback both objects, or skips the call if
        // either is gone. f is captured by value because the observation outlives this function.
        const auto on = [&](const QString &key, pf::KeyValueObservingOptions options,
                            std::function<void(MacZoomedWaveformViewController &, AudioPlaybackController &)> f) {
            observe->addKvoWithObject(
                playback, this, key, options, CVLKVOBlockMethodMainAsync, nullptr,
                [self, f](const pf::ObjectRef &, const QString &, const pf::ObjectRef &object, const QVariantMap &) {
                    const auto p = std::static_pointer_cast<AudioPlaybackController>(object);
                    if (auto c = self(); c && p)
                        f(*c, *p);
                });
        };
        // The Initial option reports the present value as well, so a status set before the view
        // was loaded still gets its bubble. The title observer below uses it for the same purpose.
        on(K::loopStatusLabelText, pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
           [](MacZoomedWaveformViewController &c, AudioPlaybackController &p) {
               const QString status = p.loopStatusLabelText();
               if (!status.isEmpty())
                   c.setLoopIntervalStatusLabelText(status, 0);
               else
                   c.fadeLoopIntervalColoredBorderView();
           });
        // Runs the position handling again with an unchanged position, so that the bubble can
        // follow a newly selected mark even when playback is paused and no position report is
        // coming.
        on(K::audioMarkSelectedByUser, pf::KeyValueObservingOptionNew,
           [](MacZoomedWaveformViewController &c, AudioPlaybackController &p) {
               c.mediaItemCurrentPositionChangedTo(p.mediaItemCurrentPosition());
           });
        on(K::mildTitleAndNotes, pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
           [](MacZoomedWaveformViewController &c, AudioPlaybackController &p) {
               const QString title = p.mildTitleAndNotes();
               if (!title.isEmpty())
                   c.setSongTitleAndNoteLabelText(title, p.isPlaying() ? kTitleSecondsPlaying : kTitleSecondsStopped);
               else
                   c.fadeSongTitleAndNoteColoredBorderView();
           });
        // Starting and stopping both forget the remembered mark text, so the next label counts as
        // changed even if it reads the same. The mark bubble itself is not faded here.
        on(K::isPlaying, pf::KeyValueObservingOptionNew,
           [](MacZoomedWaveformViewController &c, AudioPlaybackController &p) {
               (void)c.changeAudioMarkDisplayText(QString()); // cleared or already clear
               if (p.isPlaying())
                   c.fadeSongTitleAndNoteColoredBorderView();
           });
    }
    resizeDocument();
    layoutOverlays();
}

// ---- following playback ----

void MacZoomedWaveformViewController::setPlayheadAction(quint64 action, double time)
{
    // A repeated report with the same action and time is dropped. Two jumps to 10.0 and 12.0 both
    // run, a second one to 10.0 does not. The flag lets the very first report through even if it
    // equals the members' initial values.
    if (m_hasPlayheadAction && action == m_playheadAction && time == m_playheadActionTime)
        return;
    m_hasPlayheadAction = true;
    m_playheadAction = action;
    m_playheadActionTime = time;
    updateForPlayheadActionUseActionTime(true);
}

void MacZoomedWaveformViewController::updateForPlayheadActionUseActionTime(bool useActionTime)
{
    switch (m_playheadAction) {
    case 0: // Stop
    case 5: // JumpPending
        // The timer goes first on purpose: without it the update returns right after the pull, and
        // the jump is made by updateCenterOffset.
        disableDisplayUpdates();
        updateWaveformScrollPositionPullPosition(true, useActionTime);
        break;
    case 6: // Jump
        updateWaveformScrollPositionPullPosition(true, useActionTime);
        break;
    case 1: // Play
        // With no timer yet, this pull places the waveform through updateCenterOffset before the
        // ticks begin. On a repeated Play the timer is kept, because enableDisplayUpdates does
        // nothing while one exists.
        updateWaveformScrollPositionPullPosition(true, useActionTime);
        enableDisplayUpdates();
        break;
    case 2: // Scrubbing
    case 3: // Scrolling
        // Here the update comes before the timer is stopped. If one is running, this call makes
        // the jump itself, which also ends a scroll animation; afterwards centre updates are
        // applied directly as they arrive.
        updateWaveformScrollPositionPullPosition(true, useActionTime);
        disableDisplayUpdates();
        break;
    case 4: // End Scrolling
        // Ticks start again and pull the centre, but the scroll switch has no movement for action
        // 4, so the waveform stays where the user left it until another action comes.
        enableDisplayUpdates();
        break;
    default:
        break;
    }
}

// With pull set, the helper is asked for the present centre; without it, the offset last stored by
// updateCenterOffset is used. That second form is the one updateCenterOffset calls, so it does not
// ask the helper again for what it was just told.
void MacZoomedWaveformViewController::updateWaveformScrollPositionPullPosition(bool pull, bool useActionTime)
{
    if (!m_canUpdateDisplay || !m_scrollView)
        return;
    double x = m_displayCenterOffset.x();
    if (pull) {
        x = helper()->pullCenterOffset();
        // Without the timer the pull has already jumped there (through the centre update).
        if (!m_displayRefreshTimer)
            return;
    }
    // The flag is spent by the first update that gets this far, whatever its action. The early
    // returns above leave it set for a later update.
    const bool jumpFirst = m_nextUpdateJumpFirst;
    m_nextUpdateJumpFirst = false;
    switch (m_playheadAction) {
    case 0:
    case 5:
    case 6:
        // Uses the offset of the time that came with the action in place of the one just pulled.
        // This point is reached with a pull only while the timer runs, which in practice means a
        // Jump during following.
        if (useActionTime)
            x = helper()->centerOffsetForTime(m_playheadActionTime);
        jumpTo(x);
        break;
    case 2:
    case 3:
        jumpTo(x);
        break;
    case 1:
        if (jumpFirst)
            jumpTo(x);
        scrollAheadFrom(x);
        break;
    case 4:
        break;
    case 7:
        // Ends a running animation and leaves the origin at its last step, unless a first jump is
        // still due.
        stopScrollAnimation();
        if (jumpFirst)
            jumpTo(x);
        break;
    default:
        if (jumpFirst)
            jumpTo(x);
        break;
    }
}

void MacZoomedWaveformViewController::stopScrollAnimation()
{
    if (m_scrollAnimation) {
        m_scrollAnimation->stop();
        m_scrollAnimation->deleteLater();
        // Clearing the pointer matters beyond cleanup: scrollViewFrameDidChange reads it to decide
        // whether it may set the origin itself.
        m_scrollAnimation = nullptr;
    }
}

void MacZoomedWaveformViewController::jumpTo(double x)
{
    // The animation has to end first, or its next step would overwrite the jump. An origin that is
    // already right is not set again, which spares the listeners a needless update.
    stopScrollAnimation();
    if (m_scrollView && m_scrollView->originX() != x)
        m_scrollView->setOriginX(x);
}

void MacZoomedWaveformViewController::scrollAheadFrom(double x)
{
    const auto playback = audioPlaybackController();
    const double spp = helper()->secondsPerPoint();
    // Written as a negation so that NaN is turned away along with zero and negative values, ahead
    // of the division below.
    if (!playback || !m_scrollView || !(spp > 0))
        return;
    // At the playback rate: 5.5 s of song in 5.5 s, the playhead's own speed.
    const float rate = float(pf::TempoChange::fromPercent(playback->outputTempoChange()).rate());
    // At rate 1 and 0.01 s per point, 5.0 / 0.01 gives 500 points; times kScrollAheadFactor, that
    // is the distance added to x. At half the rate it is half as far in the same duration.
    const double target = x + double(rate * 5.0f) / spp * kScrollAheadFactor;
    if (!std::isfinite(target))
        return;
    stopScrollAnimation();
    auto *animation = new QPropertyAnimation(m_scrollView, "originX", m_scrollView);
    animation->setDuration(int(std::lround(animationDuration() * 1000)));
    animation->setEasingCurve(QEasingCurve::Linear);
    // Starts from the actual origin and not from x, so a small drift is absorbed by the motion.
    // With the origin at 998 and x at 1000, the run covers 2 points more instead of skipping them.
    animation->setStartValue(m_scrollView->originX());
    animation->setEndValue(target);
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Creates at most one timer at a time. The timer is passed along with each tick so that the
// receiver can tell whether the tick belongs to the timer now in use.
void MacZoomedWaveformViewController::enableDisplayUpdates()
{
    if (m_displayRefreshTimer || !view())
        return;
    auto *timer = new QTimer(view());
    timer->setInterval(int(kDisplayRefreshInterval * 1000));
    timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
        if (auto c = std::static_pointer_cast<MacZoomedWaveformViewController>(weak.lock()))
            c->displayRefreshTimerExpired(timer);
    });
    m_displayRefreshTimer = timer;
    timer->start();
    // The first tick comes at once (on the next turn of the event loop).
    QTimer::singleShot(0, timer, [weak, timer] {
        if (auto c = std::static_pointer_cast<MacZoomedWaveformViewController>(weak.lock()))
            c->displayRefreshTimerExpired(timer);
    });
}

void MacZoomedWaveformViewController::disableDisplayUpdates()
{
    if (m_displayRefreshTimer) {
        m_displayRefreshTimer->stop();
        // deleteLater keeps the object alive until control is back in the event loop, so this may
        // also be called from within the timer's own timeout.
        m_displayRefreshTimer->deleteLater();
        m_displayRefreshTimer = nullptr;
    }
}

void MacZoomedWaveformViewController::displayRefreshTimerExpired(QTimer *timer)
{
    // A stopped timer lives on for a moment, and its queued first tick can still arrive. If
    // updates are disabled and enabled again in the same turn, the old timer's tick differs from
    // m_displayRefreshTimer and is dropped.
    if (timer && timer == m_displayRefreshTimer)
        updateWaveformScrollPositionPullPosition(true, false);
}

void MacZoomedWaveformViewController::scrollViewFrameDidChange()
{
    // The order counts: the margin and the document's width follow the new visible width, and then
    // setOriginX clamps to the scroll range that results. A running animation is left to set the
    // origin itself.
    helper()->setFitDataDrawingOffset(std::ceil(float(drawingWidth() / 2)));
    resizeDocument();
    layoutOverlays();
    if (!m_scrollAnimation && m_scrollView)
        m_scrollView->setOriginX(m_displayCenterOffset.x());
}

void MacZoomedWaveformViewController::resizeDocument()
{
    if (!waveFormView() || !m_scrollView)
        return;
    // Adds one visible width to the samples, half of it for each side. 5000 samples in a view of
    // 800 make a document of 5800 and a scroll range of 0 to 5000, so the origin equals the sample
    // at the centre line.
    const int width = int(helper()->numSamplesForDisplay()) + int(std::lround(drawingWidth()));
    const int height = std::max(1, m_scrollView->viewport()->height());
    if (waveFormView()->size() != QSize(width, height))
        waveFormView()->resize(width, height);
}

void MacZoomedWaveformViewController::layoutOverlays()
{
    if (!m_gradientView || !m_scrollView)
        return;
    // The viewport's geometry is relative to the scroll view; adding the scroll view's position
    // turns it into the gradient's coordinates, in which the ruler's line is placed.
    const QRect viewport = m_scrollView->viewport()->geometry().translated(m_scrollView->pos());
    if (m_rulerPlayheadLine && m_ruler) {
        m_rulerPlayheadLine->setGeometry(playheadLineLeft(viewport.width()) + viewport.x(), m_ruler->y(),
                                         kPlayheadLineViewWidth, m_ruler->height());
        m_rulerPlayheadLine->raise();
    }
    // The places below are in the visible area's coordinates; placeOverlays
    // puts them where the waveform is scrolled to.
    const QRect area(QPoint(), viewport.size());
    m_linePlace = QRect(playheadLineLeft(area.width()), 0, kPlayheadLineViewWidth, area.height());
    const auto place = [&](CVLColoredBorderView *bubble, QLabel *label, QSizeF size, QPoint at, QRect &placed) {
        if (!bubble)
            return;
        // A bubble is cut to the area less 20 across and 10 down, never below zero. A 300 by 60
        // bubble in an area of 200 by 50 becomes 180 by 40, and its label, inset by 10 and 6 on
        // each side, 160 by 28. Just the size is applied here; placeOverlays applies the position.
        const int w = int(std::min(size.width(), double(std::max(0, area.width() - 20))));
        const int h = int(std::min(size.height(), double(std::max(0, area.height() - 10))));
        placed = QRect(at, QSize(w, h));
        bubble->resize(placed.size());
        if (label)
            label->setGeometry(QRect(QPoint(), placed.size()).adjusted(10, 6, -10, -6));
    };
    place(m_markBubble, m_markText, m_markSize, QPoint(area.x() + 10, area.y() + 8), m_markPlace);
    // The left edge is worked out from the right one with the same width limit as in the lambda.
    // In an area 800 wide, right() is 799, so a bubble of 200 starts at 799 - 10 - 200 = 589.
    place(m_loopBubble, m_loopText, m_loopSize,
          QPoint(area.right() - 10 - int(std::min(m_loopSize.width(), double(area.width() - 20))), area.y() + 8),
          m_loopPlace);
    place(m_titleBubble, m_titleText, m_titleSize,
          QPoint(area.x() + std::max(10, (area.width() - int(m_titleSize.width())) / 2),
                 area.bottom() - 8 - int(std::min(m_titleSize.height(), double(area.height() - 10)))),
          m_titlePlace);
    placeOverlays();
    // Over the waveform's overlay control, the line under the bubbles.
    for (QWidget *overlay : std::initializer_list<QWidget *>{m_playheadLine, m_markBubble, m_loopBubble, m_titleBubble})
        if (overlay)
            overlay->raise();
}

int MacZoomedWaveformViewController::playheadLineLeft(int visibleWidth)
{
    // Rounds half the width up exactly as the drawing offset does, then steps back by half the
    // line view. With different rounding, the line would sit a pixel beside the current time at
    // odd widths.
    return int(std::ceil(float(visibleWidth / 2.0))) - kPlayheadLineViewWidth / 2;
}

void MacZoomedWaveformViewController::placeOverlays()
{
    MacScrollableWaveformView *waveform = waveFormView();
    if (!waveform)
        return;
    // What is visible of the waveform starts at minus its x.
    const QPoint visible(-waveform->x(), 0);
    // Shifts a place in the visible area to the scrolled waveform: with the waveform at x -1200, a
    // place at 10 becomes 1210. An overlay that is already there is left alone, as this runs at
    // every scroll step.
    const auto put = [&](QWidget *overlay, const QRect &place) {
        if (overlay && overlay->geometry() != place.translated(visible))
            overlay->setGeometry(place.translated(visible));
    };
    put(m_playheadLine, m_linePlace);
    // A faded bubble is hidden and can wait until it shows again.
    if (m_markBubble && m_markBubble->isVisible())
        put(m_markBubble, m_markPlace);
    if (m_loopBubble && m_loopBubble->isVisible())
        put(m_loopBubble, m_loopPlace);
    if (m_titleBubble && m_titleBubble->isVisible())
        put(m_titleBubble, m_titlePlace);
}

// ---- position ----

void MacZoomedWaveformViewController::mediaItemCurrentPositionChangedTo(double position)
{
    if (playerIsExporting() || !std::isfinite(position))
        return;
    // During a user's scroll just the overlay's value is updated and the base class's handling is
    // left out, as the scroll itself is the source of this position.
    if (m_isScrolling) {
        if (waveFormControl())
            waveFormControl()->setCurrentValue(position);
    } else {
        MacBaseWaveformViewController::mediaItemCurrentPositionChangedTo(position);
    }
    const auto playback = audioPlaybackController();
    if (!playback || !m_markBubble)
        return;
    std::shared_ptr<CVLAudioMark> mark;
    QString label;
    double duration = 0;
    // While marks are being navigated, or when paused and not scrubbing, the current mark is
    // labelled without a lead-in. During playback or scrubbing, the controller picks the mark to
    // display and supplies its lead-in.
    if (playback->navigatingMarks() || (!playerUserIsScrubbing() && !playback->isPlaying())) {
        mark = playback->currentMarkMustBeNonLoopMark(false);
        label = playback->audioMarkLabelTextFromAudioMark(mark, 0, &duration);
        // Paused, this runs on every position report: an unchanged flag is not announced again.
        if (playback->navigatingMarks())
            playback->setNavigatingMarks(false);
    } else {
        double leadIn = 0, leadOut = 0;
        mark = playback->audioMarkToDisplay(&leadIn, &leadOut);
        // Whole seconds, rounded up: 2.9 and 2.1 both become 3, so the value given to the label
        // changes once a second and not with every position report.
        leadIn = double(std::ceil(float(leadIn)));
        label = playback->audioMarkLabelTextFromAudioMark(mark, leadIn, &duration);
    }
    // An unusable duration becomes 0, which displayAudioMark records as a display without end.
    if (!std::isfinite(duration) || duration < 0)
        duration = 0;
    displayAudioMark(mark, playback->currentItemLocalData(), label, duration);
}

void MacZoomedWaveformViewController::updateCenterOffset(double offset, bool)
{
    // While the user scrolls, a reported centre is ignored; following it would pull the waveform
    // out of the user's hand.
    if (m_isScrolling)
        return;
    const auto playback = audioPlaybackController();
    if (playback && waveFormControl())
        waveFormControl()->setCurrentValue(playback->mediaItemCurrentPosition());
    m_displayCenterOffset = QPointF(offset, 0);
    // With a timer running, the next tick does the scrolling. Without one nobody else would, so
    // the stored offset is applied at once.
    if (!m_displayRefreshTimer)
        updateWaveformScrollPositionPullPosition(false, false);
}

void MacZoomedWaveformViewController::newVisibleRectChanged(double originX)
{
    const auto playback = audioPlaybackController();
    const double spp = helper()->secondsPerPoint();
    if (!playback || !std::isfinite(originX))
        return;
    // The origin converts straight to the time at the centre line, because the leading margin is
    // half the visible width. At 0.01 s per point, origin 1200 is 12 s.
    const double time = spp * originX;
    // A scroll to where playback already stands is not written back, which stops a position and
    // its own scroll from answering each other.
    if (std::abs(time - playback->mediaItemCurrentPosition()) <= 0.0001)
        return;
    // Set around the write so that position and centre reports arriving during it do not scroll
    // the waveform again.
    m_isScrolling = true;
    playback->setMediaItemCurrentPosition(time);
    if (waveFormControl())
        waveFormControl()->setCurrentValue(playback->mediaItemCurrentPosition());
    m_isScrolling = false;
}

void MacZoomedWaveformViewController::userIsScrollingChanged(bool scrolling)
{
    setUserScrubAction(scrolling ? 3 : 1);
    m_isScrolling = scrolling;
}

void MacZoomedWaveformViewController::macWaveformControlUserDidLeftDragWithEvent(QMouseEvent *event)
{
    const auto playback = audioPlaybackController();
    if (!playback || !event)
        return;
    const double p = playback->mediaItemCurrentPosition();
    // Last minus current, so the waveform follows the pointer: from 500 to 480 is 20 points, or
    // 0.2 s forward at 0.01 s per point. Scene coordinates are needed because the control itself
    // moves under the pointer, and the stored point must be renewed at every step.
    const double dx = lastLeftClickDragPoint().x() - event->scenePosition().x();
    setLastLeftClickDragPoint(event->scenePosition());
    const double target = p + helper()->secondsPerPoint() * dx;
    // The inner max keeps the upper bound at 0 or above, as std::clamp requires, even if the
    // reported duration is negative.
    if (std::isfinite(target))
        playback->setMediaItemCurrentPosition(std::clamp(target, 0.0, std::max(0.0, playback->mediaItemDuration())));
}

// ---- showing and hiding ----

void MacZoomedWaveformViewController::hideWaveFormViewAnimated(bool animated)
{
    MacBaseWaveformViewController::hideWaveFormViewAnimated(animated);
    // Stopping the timer alone would not be enough: updateCenterOffset also scrolls when no timer
    // exists, and this flag holds it back.
    m_canUpdateDisplay = false;
    disableDisplayUpdates();
}

void MacZoomedWaveformViewController::showWaveFormViewAnimated(bool animated)
{
    MacBaseWaveformViewController::showWaveFormViewAnimated(animated);
    // Both flags must be set before the update below, which would otherwise return at once. The
    // position may have moved on while hidden, hence the jump, and hence the current position
    // instead of the action's old time.
    m_canUpdateDisplay = true;
    m_nextUpdateJumpFirst = true;
    updateForPlayheadActionUseActionTime(false);
}

void MacZoomedWaveformViewController::updateForMildChange()
{
    MacBaseWaveformViewController::updateForMildChange();
    // Forgetting the mark and its text makes the next label count as new, even if it happens to
    // equal the last one of the previous item.
    m_previouslyDisplayedAudioMark.reset();
    (void)changeAudioMarkDisplayText(QString()); // cleared or already clear
}

void MacZoomedWaveformViewController::updateForStatusChange(int status)
{
    MacBaseWaveformViewController::updateForStatusChange(status);
    updateForPlayheadActionUseActionTime(false);
}

// ---- the model's delegate ----

void MacZoomedWaveformViewController::refreshDataSourceForAllViews(bool)
{
    if (waveFormView())
        waveFormView()->refreshFromDataSource();
    if (m_ruler)
        m_ruler->setSecondsPerPoint(helper()->secondsPerPoint());
}

void MacZoomedWaveformViewController::refreshDisplayForAllViews(bool)
{
    if (waveFormView())
        waveFormView()->update();
}

void MacZoomedWaveformViewController::refreshLoopOffsetsForAllViews(bool)
{
    if (waveFormView())
        waveFormView()->refreshLoopOffsets();
}

void MacZoomedWaveformViewController::refreshAudioMarks()
{
    // Goes through the position handling with an unchanged position, which looks up the mark and
    // its label afresh.
    if (const auto playback = audioPlaybackController())
        mediaItemCurrentPositionChangedTo(playback->mediaItemCurrentPosition());
}

void MacZoomedWaveformViewController::refreshForWaveFormDataUpdate()
{
    // The margin and the document's width are brought up to date before the views read the new
    // data, so they draw into a document of the right size.
    helper()->setFitDataDrawingOffset(std::ceil(float(drawingWidth() / 2)));
    resizeDocument();
    refreshDataSourceForAllViews(true);
}

void MacZoomedWaveformViewController::updateForDrawingOffsetChange()
{
    const double offset = helper()->fitDataDrawingOffset();
    // The control and the ruler get the same offset; if one of them missed it, the handles and the
    // seconds scale would no longer line up.
    if (waveFormControl())
        waveFormControl()->setDrawingOffset({offset, 0});
    if (m_ruler)
        m_ruler->setOriginOffset(offset);
}

double MacZoomedWaveformViewController::drawingWidth()
{
    return m_scrollView ? m_scrollView->visibleWidth() : 0;
}

// ---- bubbles ----

QSizeF MacZoomedWaveformViewController::measureBubbleText(const QFont &font, const QString &text)
{
    // Lays the text out line by line at the greatest bubble width and adds up the heights. The
    // natural width of the widest line is returned, so a short text gets a narrow bubble.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    double height = 0, width = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kBubbleTextMaxWidth);
        // Line-fragment origin with the font's leading.
        height += metrics.leading();
        // QTextLine's height leaves out the leading by default, so it is added by hand before each
        // line. With a leading of 1 and lines of 16, two lines measure 34.
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
        // Layout stops once the limit is reached, so a very long text costs no more than the lines
        // that fit.
        if (height >= kBubbleTextMaxHeight) {
            height = kBubbleTextMaxHeight;
            break;
        }
    }
    layout.endLayout();
    return {std::min(width, kBubbleTextMaxWidth), height};
}

// size must be the member that layoutOverlays reads, since the layout runs before this returns.
// The extra height comes before the extra width: a measured 120.4 by 33.2 with 40 and 70 becomes
// 191 wide and 74 high.
void MacZoomedWaveformViewController::sizeBubble(QLabel *field, const QString &shown, QSizeF &size, double extraHeight,
                                                 double extraWidth)
{
    if (!field)
        return;
    field->setText(shown);
    const QSizeF measured = measureBubbleText(field->font(), shown);
    size = QSizeF(std::ceil(measured.width()) + extraWidth, std::ceil(measured.height()) + extraHeight);
    layoutOverlays();
}

// Returns whether the text really changed. Null and empty both mean no text, so going from one to
// the other is no change. Clearing leaves the label and its size as they are, so a bubble that is
// still fading keeps its words.
bool MacZoomedWaveformViewController::changeAudioMarkDisplayText(const QString &shown)
{
    if (shown == m_audioMarkDisplayText && shown.isNull() == m_audioMarkDisplayText.isNull())
        return false;
    if (shown.isEmpty() && m_audioMarkDisplayText.isEmpty())
        return false;
    m_audioMarkDisplayText = shown;
    if (!shown.isEmpty())
        sizeBubble(m_markText, shown, m_markSize, 40, 70);
    return true;
}

void MacZoomedWaveformViewController::displayAudioMark(const std::shared_ptr<CVLAudioMark> &mark, const Song &song,
                                                       const QString &label, double duration)
{
    CVLColoredBorderView *bubble = m_markBubble;
    if (!bubble)
        return;
    // Compared before the members are overwritten below. A remembered mark that no longer exists
    // locks to null, so a present mark counts as new; a null mark never does.
    const bool newMark = mark && mark != m_previouslyDisplayedAudioMark.lock();
    const bool sameSong = song == m_previouslyDisplayedMild.lock();
    m_previouslyDisplayedMild = song;
    if (newMark)
        m_previouslyDisplayedAudioMark = mark;
    const auto playback = audioPlaybackController();
    const bool animate = playback && playback->canAnimate();

    if (label.isEmpty()) {
        if (bubble->showing() || m_audioMarkDisplayInfinite) {
            // Drops a show that was waiting for the fade to finish; otherwise the bubble would
            // come back although there is no label any more.
            bubble->clearFadeBlock();
            if (!sameSong || m_audioMarkDisplayInfinite) {
                bubble->fadeViewAnimated(animate);
            } else if (bubble->showing()) {
                const double remaining = bubble->durationRemaining();
                // Shortens the display but does not lengthen it: with 4 s remaining and a duration
                // of 1.5, the fade comes after 1.5 s, while with 1 s remaining nothing changes. A
                // negative remainder also gets a timed fade.
                if (remaining > duration || remaining < 0)
                    bubble->fadeViewAfterDuration(duration, animate);
            }
        }
        m_audioMarkDisplayInfinite = false;
        return;
    }
    // Stores the label and resizes the bubble as a side effect, so the branches below work with
    // the new text already in place.
    const bool changed = changeAudioMarkDisplayText(label);
    if (!newMark && sameSong && !changed) {
        bubble->extendDuration(duration);
        return;
    }
    if (!bubble->showing() && !bubble->willExecuteBlockAfterFading()) {
        m_audioMarkDisplayInfinite = duration == 0;
        bubble->showForDuration(duration, animate);
        return;
    }
    if (!changed)
        return; // unchanged text of a new mark or song
    if (!newMark && sameSong) {
        // Same mark, new words, such as a changed lead-in: shown at once without a fade. If a show
        // is already waiting for a fade to end, it will bring up the text stored above and nothing
        // more is needed.
        if (!bubble->willExecuteBlockAfterFading()) {
            m_audioMarkDisplayInfinite = duration == 0;
            bubble->showForDuration(duration, animate);
        }
        return;
    }
    m_audioMarkDisplayInfinite = duration == 0;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // A new mark or song on a busy bubble fades the old display out first and then shows the new
    // one. The text may be cleared during the fade, so the closure checks it again before showing.
    bubble->fadeViewAndExecuteBlock(
        [weak, duration, animate] {
            const auto c = std::static_pointer_cast<MacZoomedWaveformViewController>(weak.lock());
            if (c && c->m_markBubble && !c->m_audioMarkDisplayText.isEmpty())
                c->m_markBubble->showForDuration(duration, animate);
        },
        animate);
}

void MacZoomedWaveformViewController::setLoopIntervalStatusLabelText(const QString &shown, double duration)
{
    // Measuring is skipped for a text that already has a size. The bubble is shown again in either
    // case, so a repeated status renews its duration.
    if (shown != m_loopText_ || m_loopSize.isEmpty()) {
        m_loopText_ = shown;
        sizeBubble(m_loopText, shown, m_loopSize, 40, 70);
    }
    if (m_loopBubble)
        m_loopBubble->showForDuration(duration, true);
}

void MacZoomedWaveformViewController::fadeLoopIntervalColoredBorderView()
{
    if (m_loopBubble && m_loopBubble->showing())
        m_loopBubble->fadeView();
    // Changes the height alone; the width stays, and with it the left edge that layoutOverlays
    // derives from the width.
    m_loopSize.setHeight(kLoopBubbleFadedHeight);
    layoutOverlays();
}

void MacZoomedWaveformViewController::setSongTitleAndNoteLabelText(const QString &shown, double duration)
{
    if (shown != m_titleText_ || m_titleSize.isEmpty()) {
        m_titleText_ = shown;
        sizeBubble(m_titleText, shown, m_titleSize, 1, 2);
        // The bubble's own margins around the text, and the label's own
        // spacing, which the measured lines leave out.
        m_titleSize += QSizeF(20, 12 + QFontMetrics(m_titleText->font()).lineSpacing());
        // Needed a second time: sizeBubble laid the bubble out before the margins were added. A
        // measured 200 by 30 is 202 by 31 there, and with a line spacing of 16 ends as 222 by 59.
        layoutOverlays();
    }
    if (m_titleBubble)
        m_titleBubble->showForDuration(duration, true);
}

void MacZoomedWaveformViewController::fadeSongTitleAndNoteColoredBorderView()
{
    // The text and size stay remembered, so showing the same title again needs no new measurement.
    if (m_titleBubble && m_titleBubble->showing())
        m_titleBubble->fadeView();
}
