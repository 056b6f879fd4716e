#include "CVLApplication.h"

#include "AppDelegate.h"
#include "Log.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe the signal handler writes the signal's number into.
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here; a full pipe drops the byte, and one is enough.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool CVLApplication::isDebug()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

CVLApplication::CVLApplication(std::shared_ptr<AppDelegate> delegate, QObject *parent)
    : QObject(parent), m_delegate(std::move(delegate))
{
    // Closing the last window quits only through the delegate.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_delegate->setTerminateHandler([this] { terminate(); });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &CVLApplication::applicationStateChanged);
        // The session is ending: quit as the Quit command would.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { terminate(); });
        // However the loop ends, the save steps have run before the flag is written.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_delegate->applicationWillTerminate(); });
        app->installEventFilter(this);
    }
}

bool CVLApplication::eventFilter(QObject *watched, QEvent *event)
{
    // An alert, panel or sheet up blocks the window whose menu holds Quit:
    // Quit answers from it all the same, as the menu's command would.
    if (event->type() == QEvent::KeyPress && QGuiApplication::modalWindow() &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Quit)) {
        pf::log("eventFilter", QStringLiteral("Quit asked for over an open dialog"));
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

CVLApplication::~CVLApplication()
{
    // The delegate outlives this object in main(), and its windows still
    // close as they go: their close must not reach a gone application.
    m_delegate->setTerminateHandler({});
    if (m_signalNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

void CVLApplication::installSignalHandlers()
{
    if (m_signalNotifier || g_signalPipe[0] >= 0)
        return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        pf::log(__func__, QStringLiteral("No pipe for the termination signals"));
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &CVLApplication::readSignal);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void CVLApplication::readSignal()
{
    unsigned char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    pf::log(__func__, QStringLiteral("Termination asked for by a signal"));
    terminate();
}

void CVLApplication::launch()
{
    m_delegate->applicationWillFinishLaunching();
    QTimer::singleShot(0, this, [this] { m_delegate->applicationDidFinishLaunching(); });
}

void CVLApplication::terminate()
{
    if (m_terminating)
        return;
    if (!m_delegate->applicationShouldTerminate())
        return;
    m_terminating = true;
    m_delegate->applicationWillTerminate();
    // Not quit(): it asks every window to close first and gives up when one
    // refuses (an open alert does), and the program, already saved and
    // marked as terminating, would then never end nor quit again.
    QCoreApplication::exit(0);
}

void CVLApplication::applicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = std::exchange(m_state, state);
    if (state == previous || m_terminating)
        return;
    // Said in the log, so that what happens on activation can be told apart.
    static const char *const names[] = {"Suspended", "Hidden", "Inactive", "", "Active"};
    pf::log("applicationStateChanged", QString::fromLatin1(names[std::min(int(state), 4)]));
    if (state == Qt::ApplicationActive)
        m_delegate->applicationDidBecomeActive();
    else if (previous == Qt::ApplicationActive)
        m_delegate->applicationWillResignActive();
    if (state == Qt::ApplicationHidden)
        m_delegate->applicationWillHide();
}
