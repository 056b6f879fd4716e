// The X11 backend on a virtual display of its own, pressed from outside
// through XTEST (xdotool) while another client's window has the focus.
#include "X11HotkeyBinder.h"
#include "HotkeyBinder.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace pf::hotkeys;

namespace x11hotkeytest {

// A display of our own, with a window of another program focused on it.
class Display {
public:
    // Any failure leaves name empty, and that is how callers learn there is no display. The server
    // writes its number to standard output, as file descriptor 1 is passed to it.
    Display()
    {
        // The server picks a free number itself: tests run side by side.
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("640x480x24")});
        if (!server.waitForStarted(5000))
            return;
        // The number may come in pieces, so the output is gathered until the line break. The wait
        // also ends when the server exits, instead of using up the full 20 seconds.
        QByteArray number;
        (void)pftest::spinUntil( // the number ends with a line break once the server is ready
            [&] {
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() != QProcess::Running;
            },
            std::chrono::seconds(20));
        if (number.trimmed().isEmpty() || server.state() != QProcess::Running)
            return;
        // The output "7" and a line break becomes ":7". It must be set before environment() or
        // xdotool() is used, since both point programs at this name.
        name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        if (name.isEmpty())
            return;
        if (pftest::haveTool(QStringLiteral("xclock"))) {
            clock.setProcessEnvironment(environment());
            clock.start(QStringLiteral("xclock"), {QStringLiteral("-geometry"), QStringLiteral("100x100+10+10")});
            (void)clock.waitForStarted(5000); // without a clock the root window keeps the focus: still another client's
            // Best effort, as the clock above.
            (void)xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"),
                           QStringLiteral("xclock"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        }
    }
    // The clock is a client of the server, so it is ended first and the server last. Both are
    // waited for, so no process is left running when the QProcess members are destroyed.
    ~Display()
    {
        clock.kill();
        clock.waitForFinished(3000);
        kill();
    }
    void kill()
    {
        // The check makes a second call harmless: a test may kill the server itself, and the
        // destructor then calls this again.
        if (server.state() == QProcess::Running) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    // Changes DISPLAY in a copy for child processes only; the test process keeps its own, and the
    // binder gets the display by name.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        return env;
    }
    // Returns the exit code, 0 for success, or -1 when the program could not be run or took longer
    // than a minute. The wait does not run the event loop, so work that depends on the loop
    // happens in a later spinUntil().
    int xdotool(const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xdotool"), arguments);
        if (!p.waitForFinished(60000))
            return -1;
        return p.exitCode();
    }
    QString name;
    QProcess server, clock;
};

// The display is declared first and so destroyed last: the binder is let go while the server still
// exists. The bound blocks hold this, so the object must not be copied or moved.
struct X11World {
    Display display;
    QTemporaryDir dir;
    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("d.plist")));
    std::shared_ptr<X11HotkeyBinder> binder;
    int playRuns = 0, sentinelRuns = 0;

    // Binds P as the combination under test and Q as the sentinel for settled(). Grabs are
    // confirmed through the event loop, so it returns true only once both are Active; a press sent
    // earlier could be missed.
    bool start()
    {
        if (display.name.isEmpty())
            return false;
        binder = X11HotkeyBinder::createOnOwnConnection(display.name, defaults);
        if (!binder)
            return false;
        defaults->setObject(QStringLiteral("Ctrl+Alt+P"), QStringLiteral("hotkeyId-1"));
        defaults->setObject(QStringLiteral("Ctrl+Alt+Q"), QStringLiteral("hotkeyId-2"));
        binder->bindShortcutWithDefaultsKey(QStringLiteral("hotkeyId-1"), [this] { ++playRuns; });
        binder->bindShortcutWithDefaultsKey(QStringLiteral("hotkeyId-2"), [this] { ++sentinelRuns; });
        return pftest::spinUntil([&] {
            return binder->stateForDefaultsKey(QStringLiteral("hotkeyId-1")) == HotkeyState::Active &&
                   binder->stateForDefaultsKey(QStringLiteral("hotkeyId-2")) == HotkeyState::Active;
        });
    }
    // Events come in order: once the sentinel's press has run, every run of
    // the presses before it has too.
    bool settled()
    {
        // Compared with the count before the press, not with a fixed number, so that a test can
        // call this as often as it likes.
        const int before = sentinelRuns;
        if (display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+q")}) != 0)
            return false;
        return pftest::spinUntil([&] { return sentinelRuns > before; });
    }
};

// Only these two are required; xclock is optional, because Display works without it.
bool tools()
{
    return pftest::haveTool(QStringLiteral("Xvfb")) && pftest::haveTool(QStringLiteral("xdotool"));
}

} // namespace x11hotkeytest

using x11hotkeytest::X11World;

TEST(X11HotkeyBinder, APressWhileAnotherWindowHasTheFocusRunsOnceHeldOrWithNumLock)
{
    if (!x11hotkeytest::tools())
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    X11World w;
    ASSERT_TRUE(w.start()) << "no virtual display or the grabs were not granted";

    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}), 0);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.playRuns, 1) << "a plain press";

    // One xdotool call holds the key down for a second and then releases it. A held key may repeat
    // by itself, and those repeats must not add runs: the count goes from 1 to 2.
    ASSERT_EQ(w.display.xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+p"), QStringLiteral("sleep"),
                                 QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl+alt+p")}),
              0);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.playRuns, 2) << "held for a second: once";

    // X11 matches a grab against the exact modifier state, and NumLock adds a modifier of its own.
    // A grab for Ctrl+Alt+P alone would therefore miss this press.
    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}), 0);
    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+p")}), 0);
    // Settled while NumLock is still on, so the sentinel has to work with it too. The lock is
    // switched off afterwards, for the presses that follow.
    ASSERT_TRUE(w.settled());
    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}), 0);
    EXPECT_EQ(w.playRuns, 3) << "with NumLock on";

    // A combination of its own that was never bound runs nothing.
    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")}), 0);
    // The sentinel makes the unchanged count meaningful: without it, 3 could just mean that a run
    // had not arrived yet.
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.playRuns, 3);
}

TEST(X11HotkeyBinder, ACombinationAnotherClientGrabbedFirstIsInUseAndTheRestWork)
{
    if (!x11hotkeytest::tools())
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    X11World w;
    // Only the display is needed here; start() has to wait until the other client holds its grab.
    ASSERT_FALSE(w.display.name.isEmpty());
    QTemporaryDir otherDir;
    // Separate defaults keep the two binders apart, so that they meet only at the X server, like
    // two programs.
    const auto otherDefaults = pf::UserDefaults::create(otherDir.filePath(QStringLiteral("o.plist")));
    otherDefaults->setObject(QStringLiteral("Ctrl+Alt+O"), QStringLiteral("theirs"));
    const auto other = X11HotkeyBinder::createOnOwnConnection(w.display.name, otherDefaults);
    ASSERT_TRUE(other);
    int theirRuns = 0;
    other->bindShortcutWithDefaultsKey(QStringLiteral("theirs"), [&] { ++theirRuns; });
    // Waiting for the grant settles who is first. Without it both clients could race for
    // Ctrl+Alt+O and the roles might swap.
    ASSERT_TRUE(
        pftest::spinUntil([&] { return other->stateForDefaultsKey(QStringLiteral("theirs")) == HotkeyState::Active; }));

    ASSERT_TRUE(w.start());
    int ourRuns = 0;
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+O"), QStringLiteral("hotkeyId-3"));
    w.binder->bindShortcutWithDefaultsKey(QStringLiteral("hotkeyId-3"), [&] { ++ourRuns; });
    // The server grants a key and modifier pair to one client and answers a second with an error,
    // so the state turns InUse only after that answer has been read.
    ASSERT_TRUE(pftest::spinUntil(
        [&] { return w.binder->stateForDefaultsKey(QStringLiteral("hotkeyId-3")) == HotkeyState::InUse; }));

    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+o"), QStringLiteral("ctrl+alt+p")}),
              0);
    ASSERT_TRUE(w.settled());
    // settled() speaks only for our own connection. The other client reads its events separately,
    // so its run needs a wait of its own.
    EXPECT_TRUE(pftest::spinUntil([&] { return theirRuns == 1; })) << "the other client keeps its combination";
    EXPECT_EQ(ourRuns, 0);
    EXPECT_EQ(w.playRuns, 1) << "the other rows still work";
}

TEST(X11HotkeyBinder, AThousandPressesInASecondEachRunOnce)
{
    if (!x11hotkeytest::tools())
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    X11World w;
    ASSERT_TRUE(w.start());
    // With no delay between them, releases and presses follow each other closely, much like the
    // repeats of a held key. Each must still count as a press of its own.
    ASSERT_EQ(w.display.xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"),
                                 QStringLiteral("--repeat"), QStringLiteral("1000"), QStringLiteral("--repeat-delay"),
                                 QStringLiteral("0"), QStringLiteral("ctrl+alt+p")}),
              0);
    ASSERT_TRUE(w.settled());
    // The exact number catches both faults: a lost press gives less than 1000, a press run twice
    // gives more.
    EXPECT_EQ(w.playRuns, 1000);
}

TEST(X11HotkeyBinder, TheConnectionLostWhileBoundTurnsEveryBindingUnavailable)
{
    if (!x11hotkeytest::tools())
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    X11World w;
    ASSERT_TRUE(w.start());
    // The server is killed under a live connection, so the binder has to notice the loss by
    // itself, through the event loop.
    w.display.kill();
    ASSERT_TRUE(pftest::spinUntil([&] { return !w.binder->isAvailable(); }));
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("hotkeyId-1")), HotkeyState::Unavailable);
    // Changes after the loss are taken without reaching for the gone server.
    w.defaults->setObject(QStringLiteral("Ctrl+Alt+S"), QStringLiteral("hotkeyId-1"));
    w.binder->breakBindingWithDefaultsKey(QStringLiteral("hotkeyId-2"));
    // The new text for the first key is valid, yet its state stays Unavailable, since there is no
    // server left to grant it.
    EXPECT_EQ(w.binder->stateForDefaultsKey(QStringLiteral("hotkeyId-1")), HotkeyState::Unavailable);
}
