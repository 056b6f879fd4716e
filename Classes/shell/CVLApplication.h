#pragma once
// The running application around the Qt one: the launch steps, the
// activation events, and the one path every way of quitting takes (the Quit
// command, closing the main window, the end of the session, SIGTERM and
// SIGINT): should-terminate, will-terminate, then the event loop ends, which
// writes the clean-exit flag. Main thread only.
#include <QObject>

#include <memory>

class AppDelegate;
class QSocketNotifier;

class CVLApplication : public QObject {
    Q_OBJECT
public:
    // Build flags.
    [[nodiscard]] static bool isDebug();
    [[nodiscard]] static bool isRelease() { return !isDebug(); }

    explicit CVLApplication(std::shared_ptr<AppDelegate> delegate, QObject *parent = nullptr);
    ~CVLApplication() override;

    // Routes SIGTERM and SIGINT into terminate() through a pipe the handler
    // writes to. Once per process.
    void installSignalHandlers();
    // Runs will-finish-launching now and did-finish-launching on the loop's first turn.
    void launch();
    // Quits through the delegate's steps; a refused or repeated request does nothing more.
    void terminate();
    [[nodiscard]] bool isTerminating() const { return m_terminating; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void readSignal();

    std::shared_ptr<AppDelegate> m_delegate;
    QSocketNotifier *m_signalNotifier = nullptr;
    Qt::ApplicationState m_state = Qt::ApplicationInactive;
    bool m_terminating = false;
};
