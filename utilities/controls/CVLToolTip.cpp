/*
 * Shows one shared tip window that fades in at a screen point and closes after a timeout. The
 * static operations turn events or view points into screen points and hand them to the shared
 * instance, which does its widget work in blocks on the main queue. Shows and closes take a rising
 * ticket when they are called, and the last tickets run decide whether a late block still counts.
 * m_lock guards the window, sender and ticket marks, m_settingsLock the timeouts, positions and
 * colours. The context help at the end is separate and uses Qt's own QToolTip.
 */
#include "CVLToolTip.h"

#include "CVLMacUIView.h"

#include "AnimationContext.h"
#include "DispatchQueue.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// One coordinate with the marker value is enough to leave the tip where it is.
bool keepsPosition(QPointF point)
{
    return point.x() == CVLToolTip::kKeepPosition || point.y() == CVLToolTip::kKeepPosition;
}

// Resolved at the time of reading, so an unset colour follows the current tool tip palette.
QColor orDefault(const QColor &color, QPalette::ColorRole role)
{
    return color.isValid() ? color : QToolTip::palette().color(role);
}

// Runs on the main queue: at once there, queued from elsewhere.
void onMain(std::function<void()> block)
{
    pf::DispatchQueue::main()->async(std::move(block));
}

} // namespace

// ---- the label ----

CVLToolTipTextField::CVLToolTipTextField(QWidget *parent) : QLabel(parent)
{
    // An invalid colour selects the default light grey.
    setOutlineColor(QColor());
}

void CVLToolTipTextField::setOutlineColor(const QColor &color)
{
    m_outlineColor = color.isValid() ? color : QColor::fromRgbF(0.925f, 0.925f, 0.925f, 1.0f);
    update();
}

void CVLToolTipTextField::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(m_outlineColor, 1.0));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half-pixel inset puts the line exactly on the
    // outermost pixels and keeps it from being clipped.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- the tip ----

struct CVLToolTip::Request {
    QString string;
    QPointF point;
    // True fits the window to the text; false lets it keep its size if the text fits.
    bool resetSize = true;
    bool update = false; // only while visible and from the same sender
    int cursorPosition = 0;
    QPointF cursorOffset;
    // Compared by address to tell whether an update comes from whoever showed the tip.
    const QObject *sender = nullptr;
    // Guarded, because the widget may be gone by the time the queued block runs.
    QPointer<QWidget> carrier;
    quint64 ticket = 0;
};

CVLToolTip::CVLToolTip() = default;

CVLToolTip &CVLToolTip::sharedToolTip()
{
    // Created once and not deleted, so blocks and timers that hold its address remain valid until
    // the process ends.
    static CVLToolTip *const instance = new CVLToolTip;
    return *instance;
}

// The timeout in force for the present tip. It starts as the default when a window is built, and
// closeAfterDelayOnInstance() can replace it.
double CVLToolTip::closeTimeout() const
{
    std::lock_guard lock(m_settingsLock);
    return m_closeTimeout;
}

double CVLToolTip::defaultCloseTimeout() const
{
    std::lock_guard lock(m_settingsLock);
    return m_defaultCloseTimeout;
}

int CVLToolTip::defaultCursorPosition() const
{
    std::lock_guard lock(m_settingsLock);
    return m_defaultCursorPosition;
}

QPointF CVLToolTip::defaultCursorOffset() const
{
    std::lock_guard lock(m_settingsLock);
    return m_defaultCursorOffset;
}

QColor CVLToolTip::backgroundColor() const
{
    std::lock_guard lock(m_settingsLock);
    return orDefault(m_backgroundColor, QPalette::ToolTipBase);
}

QColor CVLToolTip::outlineColor() const
{
    std::lock_guard lock(m_settingsLock);
    return orDefault(m_outlineColor, QPalette::Mid);
}

QColor CVLToolTip::textColor() const
{
    std::lock_guard lock(m_settingsLock);
    return orDefault(m_textColor, QPalette::ToolTipText);
}

void CVLToolTip::setString(const QString &string, QPointF screenPoint, const QObject *sender, QWidget *carrier)
{
    setString(string, screenPoint, defaultCursorPosition(), defaultCursorOffset(), sender, carrier);
}

void CVLToolTip::setString(const QString &string, QPointF screenPoint, int cursorPosition, QPointF cursorOffset,
                           const QObject *sender, QWidget *carrier)
{
    post({string, screenPoint, true, false, cursorPosition, cursorOffset, sender, carrier});
}

// The cursor position and offset passed here have no effect: doSetString() takes them over only
// from a new show, so an update keeps those of the tip on screen.
void CVLToolTip::updateWithString(const QString &string, QPointF screenPoint, const QObject *sender)
{
    post({string, screenPoint, false, true, 0, {}, sender, nullptr});
}

CVLToolTip::Ticket CVLToolTip::nextTicket()
{
    return ++m_tickets;
}

void CVLToolTip::post(Request request)
{
    // Taken before queueing, so tickets follow the order of the calls and not the order in which
    // blocks happen to run.
    request.ticket = nextTicket();
    onMain([this, request = std::move(request)] { doSetString(request); });
}

// Makes sure a window exists for a new show and answers false when the show is outdated. If a show
// has ticket 5 and a close with ticket 6 has already run, 5 is below 6 and the show is dropped.
bool CVLToolTip::setupWindowForSender(const QObject *sender, QWidget *carrier, Ticket ticket)
{
    QWidget *window;
    {
        std::lock_guard lock(m_lock);
        if (ticket < m_lastCloseRun)
            return false;
        m_lastShowRun = ticket;
        window = m_window.data();
        m_sender = sender;
    }
    // An existing window is reused with its current timeout; the defaults below are read only for
    // a new one.
    if (window)
        return true;
    {
        std::lock_guard lock(m_settingsLock);
        // doSetString() replaces the position and offset with those of the request right after
        // this; the timeout stays.
        m_cursorPosition = m_defaultCursorPosition;
        m_cursorOffset = m_defaultCursorOffset;
        m_closeTimeout = m_defaultCloseTimeout;
    }
    m_windowContentSize = QSizeF(0, 0);
    // The window has no parent, so doClose() has to delete it.
    window = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                      Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(QStringLiteral("practyxToolTip"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setGeometry(0, 0, 100, 20);
    // Starts transparent, which gives the fade in doSetString() its starting point.
    window->setWindowOpacity(0);
    // Without this the Window colour set by applyColors() would not be painted.
    window->setAutoFillBackground(true);
    // On Wayland a popup needs the window it belongs to.
    if (carrier && carrier->window() && carrier->window()->windowHandle()) {
        // Asking for the id creates the native window; until then windowHandle() is null.
        window->winId();
        if (window->windowHandle())
            window->windowHandle()->setTransientParent(carrier->window()->windowHandle());
    }
    // A child of the window, so it is deleted along with it.
    auto *field = new CVLToolTipTextField(window);
    field->setGeometry(0, 0, 100, 20);
    field->setAlignment(Qt::AlignCenter);
    field->setTextInteractionFlags(Qt::NoTextInteraction);
    // Kept because doSetString() measures the text with the same font that the label draws with.
    m_textFont = QToolTip::font();
    field->setFont(m_textFont);
    m_textField = field;
    {
        std::lock_guard lock(m_lock);
        m_window = window;
    }
    applyColors();
    field->setText(QStringLiteral(" "));
    return true;
}

// Does nothing while there is no window; the next one reads the colours when it is built.
void CVLToolTip::applyColors()
{
    if (m_window) {
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, backgroundColor());
        m_window->setPalette(palette);
    }
    if (m_textField) {
        m_textField->setOutlineColor(outlineColor());
        QPalette palette = m_textField->palette();
        palette.setColor(QPalette::WindowText, textColor());
        m_textField->setPalette(palette);
    }
}

// Handles both shows and updates on the main queue. An update is dropped unless the tip is
// visible, belongs to the same sender and was asked for after the last close; a show goes through
// setupWindowForSender(), which may refuse it.
void CVLToolTip::doSetString(const Request &request)
{
    if (request.update) {
        const bool visible = m_window && m_window->isVisible();
        bool current;
        {
            std::lock_guard lock(m_lock);
            current = m_sender == request.sender && request.ticket > m_lastCloseRun;
        }
        if (!visible || !current)
            return;
    } else {
        if (!setupWindowForSender(request.sender, request.carrier, request.ticket))
            return;
        m_cursorPosition = request.cursorPosition;
        m_cursorOffset = request.cursorOffset;
    }
    QWidget *window = m_window.data();
    // Line breaks in the string count towards the size. Text of 80 by 16 makes a window of 100 by
    // 17; an update 60 wide and no taller then keeps that size. If either dimension is too small,
    // both are taken from the new text.
    const QSizeF text = QFontMetricsF(m_textFont).size(0, request.string);
    m_textSize = text;
    // A new show fits the text exactly; an update only ever grows the window.
    if (request.resetSize || text.width() + 20 > m_windowContentSize.width() ||
        text.height() + 1 > m_windowContentSize.height())
        m_windowContentSize = QSizeF(text.width() + 20, text.height() + 1);
    QRectF frame = window->geometry();
    // Placed after the content size is set, because the origin depends on it. When the position is
    // kept, the top left corner stays and the size changes to the right and downwards.
    if (!keepsPosition(request.point))
        frame.moveTopLeft(originFromPointInScreen(request.point));
    frame.setSize(m_windowContentSize);
    window->setGeometry(QRect(frame.topLeft().toPoint(), m_windowContentSize.toSize()));
    m_textField->setGeometry(0, 0, window->width(), window->height());
    m_textField->setText(request.string);
    // A tip that is already visible changes in place without a new fade.
    if (!window->isVisible()) {
        window->show();
        const QPointer<QWidget> target(window);
        CVLMacUIView::animateWithDuration(kFadeDuration, [target] {
            if (target)
                pf::ui::AnimationContext::animate(target, "windowOpacity", kShownOpacity);
        });
    }
    // Shows and accepted updates both start the timeout afresh.
    setupCloseTimer();
}

QPointF CVLToolTip::originFromPointInScreen(QPointF point) const
{
    return originForPoint(point, m_windowContentSize, m_cursorPosition, m_cursorOffset);
}

// Places the tip around the point, with y growing downwards. Position 0 puts it above and to the
// left, and the numbers go on clockwise: 2 is above right, 4 below right, 6 below left and 7 left.
// For point (300, 200), size 100 by 17 and offset (5, 10), position 4 starts from (300, 200) and
// gives (295, 210).
QPointF CVLToolTip::originForPoint(QPointF point, QSizeF size, int cursorPosition, QPointF cursorOffset)
{
    const double x = point.x();
    const double y = point.y();
    const double w = size.width();
    const double h = size.height();
    QPointF origin;
    switch (cursorPosition) {
    case 0:
        origin = {x - w, y - h};
        break;
    case 1:
        // Returned at once, so the cursor offset has no part in this position.
        return {x - w * 0.5, y - h};
    case 2:
        origin = {x, y - h};
        break;
    case 3:
        origin = {x, y - h * 0.5};
        break;
    case 4:
        origin = {x, y};
        break;
    case 5:
        origin = {x - w * 0.5, y};
        break;
    case 6:
        origin = {x - w, y};
        break;
    case 7:
        origin = {x - w, y - h * 0.5};
        break;
    // An unknown position ignores the point and starts from the screen origin.
    default:
        origin = {0, 0};
        break;
    }
    // The offset's y counts upwards, as the user reads "above".
    return {origin.x() - cursorOffset.x(), origin.y() + cursorOffset.y()};
}

void CVLToolTip::moveForCursorScreenPosition(QPointF point)
{
    // Visibility is tested inside the block, since the tip may have closed between the call and
    // its turn. Even when the position is kept, the timeout starts again.
    onMain([this, point] {
        if (!m_window || !m_window->isVisible())
            return;
        if (!keepsPosition(point))
            m_window->move(originFromPointInScreen(point).toPoint());
        setupCloseTimer();
    });
}

void CVLToolTip::setupCloseTimer()
{
    onMain([this] {
        // Replacing the timer drops the earlier deadline, so one timeout at most is pending.
        delete m_closeTimer;
        m_closeTimer = new QTimer;
        m_closeTimer->setSingleShot(true);
        m_closeTimer->setTimerType(Qt::PreciseTimer);
        // The timer is also the context object, so the connection ends when it is deleted.
        QObject::connect(m_closeTimer, &QTimer::timeout, m_closeTimer, [this] { closeTimerExpired(); });
        // The timeout is in seconds: 2.5 becomes 2500 milliseconds.
        m_closeTimer->start(std::chrono::milliseconds(qint64(closeTimeout() * 1000)));
    });
}

void CVLToolTip::closeTimerExpired()
{
    // The timer is sending this; it goes once the sending is over.
    if (m_closeTimer)
        m_closeTimer->deleteLater();
    // Cleared so that a later setupCloseTimer() does not delete the same timer again.
    m_closeTimer = nullptr;
    // Ticket 0 skips the order check: an expired timeout closes whatever tip is there and leaves
    // the close mark unchanged.
    doClose(0);
}

// A delay of 0 closes at once. Another delay becomes the timeout in force, so later moves and
// updates of this tip use it too, until a new window brings back the default.
void CVLToolTip::closeAfterDelayOnInstance(double delay)
{
    if (delay == 0) {
        closeNowOnInstance();
        return;
    }
    {
        std::lock_guard lock(m_settingsLock);
        m_closeTimeout = delay;
    }
    setupCloseTimer();
}

// Fades the tip out and gives up its window, unlike the static closeNow(), which hides the window
// at once and keeps it for the next show.
void CVLToolTip::closeNowOnInstance()
{
    const Ticket ticket = nextTicket();
    onMain([this, ticket] {
        {
            std::lock_guard lock(m_lock);
            // A show asked for after this close has run already: it wins.
            if (ticket < m_lastShowRun)
                return;
        }
        delete m_closeTimer;
        m_closeTimer = nullptr;
        doClose(ticket);
    });
}

// Detaches the window from the instance before fading it out. A show that arrives during the fade
// finds no window and builds a new one, so the two do not interfere.
void CVLToolTip::doClose(Ticket ticket)
{
    QPointer<QWidget> window;
    {
        std::lock_guard lock(m_lock);
        if (ticket != 0) {
            if (ticket < m_lastShowRun)
                return;
            // The mark only rises, so shows asked for before the latest close remain outdated.
            m_lastCloseRun = std::max(m_lastCloseRun, ticket);
        }
        window = m_window;
        m_window = nullptr;
        m_sender = nullptr;
    }
    // The label belongs to the detached window and is deleted with it.
    m_textField = nullptr;
    if (!window)
        return;
    // The guarded pointer is captured by value, so both blocks work on the old window even when
    // the instance already has another.
    CVLMacUIView::animateWithDuration(
        kFadeDuration,
        [window] {
            if (window)
                pf::ui::AnimationContext::animate(window, "windowOpacity", 0.0);
        },
        [window](bool) {
            if (window) {
                window->close();
                window->deleteLater();
            }
        });
}

// ---- class operations ----

QPointF CVLToolTip::cursorScreenPositionFromEvent(const QMouseEvent *event)
{
    // Without an event the tip keeps its position.
    if (!event)
        return {kKeepPosition, kKeepPosition};
    return event->globalPosition();
}

QPointF CVLToolTip::cursorScreenPositionFromPoint(QPointF point, QWidget *view)
{
    if (!view || !view->window() || !view->window()->isWindow())
        return {0, 0};
    return QPointF(view->mapToGlobal(point));
}

namespace {

// Answers null for a sender that is not a widget; the tip is then built without a transient
// parent.
QWidget *carrierOf(const QObject *sender)
{
    // Only ever used on the main queue, where the widget is alive while it sends.
    return qobject_cast<QWidget *>(const_cast<QObject *>(sender));
}

} // namespace

void CVLToolTip::setString(const QString &string, const QMouseEvent *event, const QObject *sender)
{
    sharedToolTip().setString(string, cursorScreenPositionFromEvent(event), sender, carrierOf(sender));
}

void CVLToolTip::setString(const QString &string, QPointF point, QWidget *view, const QObject *sender)
{
    // The view serves for the coordinates and also as the carrier, so the sender need not be a
    // widget.
    sharedToolTip().setString(string, cursorScreenPositionFromPoint(point, view), sender, view);
}

void CVLToolTip::setString(const QString &string, const QMouseEvent *event, int cursorPosition, QPointF cursorOffset,
                           const QObject *sender)
{
    sharedToolTip().setString(string, cursorScreenPositionFromEvent(event), cursorPosition, cursorOffset, sender,
                              carrierOf(sender));
}

void CVLToolTip::setString(const QString &string, QPointF point, QWidget *view, int cursorPosition,
                           QPointF cursorOffset, const QObject *sender)
{
    sharedToolTip().setString(string, cursorScreenPositionFromPoint(point, view), cursorPosition, cursorOffset, sender,
                              view);
}

void CVLToolTip::updateWithString(const QString &string, const QMouseEvent *event, const QObject *sender)
{
    sharedToolTip().updateWithString(string, cursorScreenPositionFromEvent(event), sender);
}

void CVLToolTip::updateWithString(const QString &string, QPointF point, QWidget *view, const QObject *sender)
{
    sharedToolTip().updateWithString(string, cursorScreenPositionFromPoint(point, view), sender);
}

void CVLToolTip::moveForEvent(const QMouseEvent *event)
{
    // A null event leaves the tip in place but still restarts its timeout.
    sharedToolTip().moveForCursorScreenPosition(cursorScreenPositionFromEvent(event));
}

void CVLToolTip::moveToPoint(QPointF point, QWidget *view)
{
    sharedToolTip().moveForCursorScreenPosition(cursorScreenPositionFromPoint(point, view));
}

void CVLToolTip::closeAfterDelay(double delay)
{
    sharedToolTip().closeAfterDelayOnInstance(delay);
}

// Hides the tip without a fade and keeps its window and sender. The timeout goes on running; if no
// new show restarts it, its expiry discards the hidden window.
void CVLToolTip::closeNow()
{
    CVLToolTip &tip = sharedToolTip();
    const Ticket ticket = tip.nextTicket();
    onMain([&tip, ticket] {
        QWidget *window;
        {
            std::lock_guard lock(tip.m_lock);
            // A show called after this close has already run, so its tip stays.
            if (ticket < tip.m_lastShowRun)
                return;
            tip.m_lastCloseRun = std::max(tip.m_lastCloseRun, ticket);
            window = tip.m_window.data();
        }
        if (window) {
            // A fade-in still running would go on raising the opacity of the hidden window.
            pf::ui::AnimationContext::stopAnimating(window, "windowOpacity");
            window->hide();
            // The next show reuses this window and fades in from 0 again.
            window->setWindowOpacity(0);
        }
    });
}

void CVLToolTip::setDefaultCloseTimeout(double seconds)
{
    CVLToolTip &tip = sharedToolTip();
    std::lock_guard lock(tip.m_settingsLock);
    // Zero or a negative value selects 60 seconds. The default takes effect when the next window
    // is built.
    tip.m_defaultCloseTimeout = seconds > 0 ? seconds : 60;
}

void CVLToolTip::setDefaultCursorPosition(int position)
{
    CVLToolTip &tip = sharedToolTip();
    std::lock_guard lock(tip.m_settingsLock);
    tip.m_defaultCursorPosition = position;
}

void CVLToolTip::setDefaultCursorOffset(QPointF offset)
{
    CVLToolTip &tip = sharedToolTip();
    std::lock_guard lock(tip.m_settingsLock);
    tip.m_defaultCursorOffset = offset;
}

void CVLToolTip::setBackgroundColor(const QColor &color)
{
    CVLToolTip &tip = sharedToolTip();
    {
        // The lock ends with this scope because on the main queue the next block runs at once, and
        // applyColors() takes the same lock to read the colours.
        std::lock_guard lock(tip.m_settingsLock);
        tip.m_backgroundColor = color;
    }
    onMain([&tip] { tip.applyColors(); });
}

void CVLToolTip::setOutlineColor(const QColor &color)
{
    CVLToolTip &tip = sharedToolTip();
    {
        std::lock_guard lock(tip.m_settingsLock);
        tip.m_outlineColor = color;
    }
    onMain([&tip] { tip.applyColors(); });
}

void CVLToolTip::setTextColor(const QColor &color)
{
    CVLToolTip &tip = sharedToolTip();
    {
        std::lock_guard lock(tip.m_settingsLock);
        tip.m_textColor = color;
    }
    onMain([&tip] { tip.applyColors(); });
}

// Answers null once a tip has been closed by its timeout or with a fade.
const QObject *CVLToolTip::sender()
{
    CVLToolTip &tip = sharedToolTip();
    std::lock_guard lock(tip.m_lock);
    return tip.m_sender;
}

// ---- context help ----

namespace NSHelpManager_CVLEnhancements {

namespace {

QRect screenRectOfView(QWidget *view)
{
    if (!view || !view->window())
        return {};
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

QString helpTextForView(QWidget *view)
{
    // Puts an arrow and a space before the view's own tool tip text; without a view just those two
    // remain.
    return QStringLiteral("\u2196 %1").arg(view ? view->toolTip() : QString());
}

} // namespace

QPoint contextHelpPointForToolTip(QWidget *view, const QString &text)
{
    // Example: a view at (100, 50) of size 200 by 30 with text 80 wide gives x = 100 + (200 - 5 +
    // 40) = 335 and y = 50 + 30 - 7 = 73.
    const QRect r = screenRectOfView(view);
    const double textWidth = QFontMetricsF(QToolTip::font()).horizontalAdvance(text);
    // A little in from the view's right edge, 7 points up from its bottom.
    const int x = r.x() + int(std::floor(float(r.width() - 5 + textWidth * 0.5)));
    return {x, r.y() + r.height() - 7};
}

QPoint contextHelpPointForString(QWidget *view)
{
    const QRect r = screenRectOfView(view);
    // The bottom left corner of the view, so the string appears beneath it. Without a view the
    // empty rectangle gives (0, 0).
    return {r.x(), r.y() + r.height()};
}

void cvlShowToolTipAsContextHelpForView(QWidget *view)
{
    // Built once, so the width used for the position is that of the text shown, arrow included.
    const QString text = helpTextForView(view);
    QToolTip::showText(contextHelpPointForToolTip(view, text), text, view);
}

void cvlShowString(const QString &string, QWidget *view)
{
    QToolTip::showText(contextHelpPointForString(view), string, view);
}

} // namespace NSHelpManager_CVLEnhancements
