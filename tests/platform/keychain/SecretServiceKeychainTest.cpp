// The system keyring through QtKeychain, against a keyring daemon of the
// test's own (gnome-keyring on a private session bus, its files in a
// temporary folder): items go in, come back, go away, and outlive the
// daemon; calls answer in the order they were made; and before the daemon
// runs, calls answer "no keyring" within the time limit.
#include "SecretServiceKeychain.h"
#include "PrivateBus.h"
#include "TestSupport.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace secretservicekeychaintest {

using pf::keychain::Availability;
using pf::keychain::Outcome;
using pf::keychain::SecretServiceKeychain;
using pftest::spinUntil;

const QString kService = QStringLiteral("practyx.test.keychain");

// A keyring daemon whose login keyring is made and unlocked with a fixed
// password, so that a daemon started again over the same folder opens it.
class KeyringDaemon {
public:
    KeyringDaemon(const QString &folder, const QString &busAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder);
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/run"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        QDir().mkpath(folder + QStringLiteral("/run"));
        QFile::setPermissions(folder + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_daemon.setArguments(
            {QStringLiteral("--unlock"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000))
            return;
        m_daemon.write("practyx-test");
        m_daemon.closeWriteChannel();
        // Up once its name is on the bus.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("keyring-probe"));
        m_up = spinUntil(
            [&] {
                return bus.interface() &&
                       bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
            },
            std::chrono::seconds(15));
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
    }
    ~KeyringDaemon() { stop(); }
    void stop()
    {
        const qint64 pid = m_daemon.processId();
        if (pid > 0) {
            ::kill(pid_t(pid), SIGTERM);
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    [[nodiscard]] bool up() const { return m_up; }

private:
    QProcess m_daemon;
    bool m_up = false;
};

struct Answer {
    bool answered = false;
    Outcome outcome = Outcome::Failed;
    QString secret;
};

Answer readBack(SecretServiceKeychain &keychain, const QString &account)
{
    Answer answer;
    keychain.read(kService, account, [&](Outcome outcome, const QString &secret) { answer = {true, outcome, secret}; });
    EXPECT_TRUE(spinUntil([&] { return answer.answered; }, std::chrono::seconds(20))) << qPrintable(account);
    return answer;
}

TEST(SecretServiceKeychain, ItemsRoundTripInOrderAndOutliveTheDaemon)
{
    if (!pftest::PrivateBus::daemonInstalled() ||
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    pftest::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // This binary's own session bus: the keyring library and Qt find it here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // A bus without a keyring service: no answer comes until the bus gives
    // up, so the time limit decides, and what waits behind answers at once.
    {
        SecretServiceKeychain absent;
        absent.setAnswerTimeLimit(std::chrono::milliseconds(300));
        std::vector<Outcome> outcomes;
        absent.read(kService, QStringLiteral("email"), [&](Outcome o, const QString &) { outcomes.push_back(o); });
        absent.write(kService, QStringLiteral("email"), QStringLiteral("x"), [&](Outcome o) { outcomes.push_back(o); });
        ASSERT_TRUE(spinUntil([&] { return outcomes.size() == 2; }, std::chrono::seconds(10)));
        EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Unavailable, Outcome::Unavailable}));
        EXPECT_EQ(absent.availability(), Availability::Unavailable);
    }
    QTemporaryDir folder;
    auto daemon = std::make_unique<KeyringDaemon>(folder.path(), bus.address());
    if (!daemon->up())
        GTEST_SKIP() << "gnome-keyring-daemon did not come up on the private bus";

    SecretServiceKeychain keychain;
    std::vector<QString> order;
    const auto note = [&order](const char *what) {
        return [&order, what](Outcome outcome) {
            order.push_back(QString::fromLatin1(what) + (outcome == Outcome::Done ? "" : " failed"));
        };
    };
    keychain.write(kService, QStringLiteral("email"), QStringLiteral("ann@example.com"), note("email"));
    keychain.write(kService, QStringLiteral("sessionToken"), QStringLiteral("tok-é"), note("token"));
    keychain.write(kService, QStringLiteral("doomed"), QStringLiteral("x"), note("doomed"));
    keychain.remove(kService, QStringLiteral("doomed"), note("removed"));
    keychain.remove(kService, QStringLiteral("never-there"), note("absent removed"));
    ASSERT_TRUE(spinUntil([&] { return order.size() == 5; }, std::chrono::seconds(30)));
    EXPECT_EQ(order, (std::vector<QString>{"email", "token", "doomed", "removed", "absent removed"}));
    EXPECT_EQ(keychain.availability(), Availability::Available);
    EXPECT_EQ(readBack(keychain, QStringLiteral("email")).secret, QStringLiteral("ann@example.com"));
    EXPECT_EQ(readBack(keychain, QStringLiteral("doomed")).outcome, Outcome::NotFound);

    // A new daemon over the same folder, asked by another program: the
    // items were kept by the keyring, not by this process.
    daemon->stop();
    daemon = std::make_unique<KeyringDaemon>(folder.path(), bus.address());
    ASSERT_TRUE(daemon->up());
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        GTEST_SKIP() << "secret-tool is not installed to read the keyring from outside";
    QProcess lookup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    lookup.setProcessEnvironment(env);
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), kService,
                                                 QStringLiteral("user"), QStringLiteral("sessionToken")});
    ASSERT_TRUE(lookup.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()), QStringLiteral("tok-é"));
}

} // namespace secretservicekeychaintest
