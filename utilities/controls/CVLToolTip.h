#pragma once

// The floating label that follows a drag: one shared frameless tool-tip
// window with one label, placed next to a screen point by one of eight
// anchors and an offset, faded in when shown and out when closed, and closed
// by a timer when nobody updates it. Any thread may call it: the window work
// runs on the main queue, and the lock guards only the order of requests, the
// taking of the window and the sender.
//
// Shows and closes take effect in the order they were asked for, whichever
// thread asked and whenever the main queue runs them: a close skips itself
// when a show asked for after it has already run, and a show asked for
// before a close that has already run is dropped. The close timer's own
// expiry yields to nothing and overrules nothing.
//
// Screen coordinates are Qt's (y grows downwards). Anchors, as the user sees
// the tip against the point: 0 above left, 1 above centred (the offset is not
// applied), 2 above right, 3 right centred, 4 below right, 5 below centred,
// 6 below left, 7 left centred. The offset moves the tip by (-x, +y): the
// default (15, -15) keeps the tip's lower right corner 15 points left of and
// 15 points above the point.

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <mutex>

class QMouseEvent;
class QTimer;

// A label that frames itself with a one-point line.
class CVLToolTipTextField : public QLabel {
    Q_OBJECT
public:
    explicit CVLToolTipTextField(QWidget *parent = nullptr);
    [[nodiscard]] QColor outlineColor() const { return m_outlineColor; }
    // An invalid colour stands for white 0.925.
    void setOutlineColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_outlineColor;
};

class CVLToolTip {
public:
    // A point with this coordinate keeps the tip where it is.
    static constexpr double kKeepPosition = -100000;
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kShownOpacity = 0.9;

    // The one instance; lives as long as the process.
    static CVLToolTip &sharedToolTip();

    // ---- class operations (any thread) ----
    // `sender` tells tips apart (compared by identity, never dereferenced);
    // the window of the view, or of the sender when it is a widget, carries the tip.
    static void setString(const QString &string, const QMouseEvent *event, const QObject *sender);
    static void setString(const QString &string, QPointF point, QWidget *view, const QObject *sender);
    static void setString(const QString &string, const QMouseEvent *event, int cursorPosition, QPointF cursorOffset,
                          const QObject *sender);
    static void setString(const QString &string, QPointF point, QWidget *view, int cursorPosition, QPointF cursorOffset,
                          const QObject *sender);
    // Change text and position only while the tip is visible and `sender` showed it.
    static void updateWithString(const QString &string, const QMouseEvent *event, const QObject *sender);
    static void updateWithString(const QString &string, QPointF point, QWidget *view, const QObject *sender);
    static void moveForEvent(const QMouseEvent *event);
    static void moveToPoint(QPointF point, QWidget *view);
    // 0 closes now (with the fade); any other value becomes the close timeout
    // and restarts the close timer.
    static void closeAfterDelay(double delay);
    // Hides the window at once, without a fade; the close timer, the close
    // flag and the sender stay until the timer expires.
    static void closeNow();
    // 0 or less stands for 60 seconds; applies from the next new window on.
    static void setDefaultCloseTimeout(double seconds);
    static void setDefaultCursorPosition(int position);
    static void setDefaultCursorOffset(QPointF offset);
    static void setBackgroundColor(const QColor &color);
    static void setOutlineColor(const QColor &color);
    static void setTextColor(const QColor &color);
    static const QObject *sender();

    // The event's global position; no event keeps the tip where it is.
    static QPointF cursorScreenPositionFromEvent(const QMouseEvent *event);
    // The view's point on the screen; a view not in a window gives (0, 0).
    static QPointF cursorScreenPositionFromPoint(QPointF point, QWidget *view);

    // ---- instance operations ----
    void setString(const QString &string, QPointF screenPoint, const QObject *sender, QWidget *carrier = nullptr);
    void setString(const QString &string, QPointF screenPoint, int cursorPosition, QPointF cursorOffset,
                   const QObject *sender, QWidget *carrier = nullptr);
    void updateWithString(const QString &string, QPointF screenPoint, const QObject *sender);
    // The top-left corner of a window of the current content size for a point.
    [[nodiscard]] QPointF originFromPointInScreen(QPointF point) const;
    // The same for any size, anchor and offset.
    static QPointF originForPoint(QPointF point, QSizeF size, int cursorPosition, QPointF cursorOffset);
    void moveForCursorScreenPosition(QPointF point);
    void closeAfterDelayOnInstance(double delay);
    void closeNowOnInstance();

    // Main thread: what tests and the gallery look at.
    [[nodiscard]] QWidget *window() const { return m_window.data(); }
    [[nodiscard]] CVLToolTipTextField *textField() const { return m_textField.data(); }
    [[nodiscard]] QSizeF windowContentSize() const { return m_windowContentSize; }
    [[nodiscard]] QSizeF textSize() const { return m_textSize; }
    [[nodiscard]] int cursorPosition() const { return m_cursorPosition; }
    [[nodiscard]] QPointF cursorOffset() const { return m_cursorOffset; }
    [[nodiscard]] double closeTimeout() const;
    [[nodiscard]] bool hasCloseTimer() const { return m_closeTimer != nullptr; }
    [[nodiscard]] double defaultCloseTimeout() const;
    [[nodiscard]] int defaultCursorPosition() const;
    [[nodiscard]] QPointF defaultCursorOffset() const;
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] QColor outlineColor() const;
    [[nodiscard]] QColor textColor() const;

private:
    CVLToolTip();
    ~CVLToolTip() = delete;

    struct Request;
    using Ticket = quint64;
    Ticket nextTicket();
    void post(Request request);
    void doSetString(const Request &request);
    // False when a close asked for after this show has already run.
    bool setupWindowForSender(const QObject *sender, QWidget *carrier, Ticket ticket);
    void setupCloseTimer();
    void closeTimerExpired();
    // `ticket` 0: the timer's close, which always closes.
    void doClose(Ticket ticket);
    void applyColors();

    std::atomic<Ticket> m_tickets{0};
    // Guards the order of requests, the taking of the window and the sender.
    mutable std::mutex m_lock;
    Ticket m_lastShowRun = 0;
    Ticket m_lastCloseRun = 0;
    const QObject *m_sender = nullptr;
    QPointer<QWidget> m_window;

    // Settings any thread may write.
    mutable std::mutex m_settingsLock;
    double m_closeTimeout = 60;
    double m_defaultCloseTimeout = 60;
    int m_defaultCursorPosition = 0;
    QPointF m_defaultCursorOffset{15, -15};
    QColor m_backgroundColor;
    QColor m_outlineColor;
    QColor m_textColor;

    // Main thread only.
    QPointer<CVLToolTipTextField> m_textField;
    QFont m_textFont;
    QTimer *m_closeTimer = nullptr;
    int m_cursorPosition = 0;
    QPointF m_cursorOffset{15, -15};
    QSizeF m_windowContentSize;
    QSizeF m_textSize;
};

// Context help next to a view, through Qt's own tool tip.
namespace NSHelpManager_CVLEnhancements {

// The view's tool tip after "↖ ", a little in from the view's lower right.
void cvlShowToolTipAsContextHelpForView(QWidget *view);
// The string at the view's lower left corner.
void cvlShowString(const QString &string, QWidget *view);
// Where the two put their text, in screen coordinates.
QPoint contextHelpPointForToolTip(QWidget *view, const QString &text);
QPoint contextHelpPointForString(QWidget *view);

} // namespace NSHelpManager_CVLEnhancements
