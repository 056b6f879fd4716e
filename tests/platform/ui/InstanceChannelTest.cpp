// One running copy per data directory: a second launch hands its arguments
// over; a dead copy's socket is taken over; bad clients are dropped while
// good ones are served.
#include "InstanceChannel.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using pf::ui::InstanceChannel;

namespace {

// Sends raw bytes and answers whether the server answered anything.
bool answeredRaw(const QString &path, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(bytes);
    socket.flush();
    // A dropped client sees the connection end without an answer.
    QElapsedTimer waited;
    waited.start();
    while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() == 0 && waited.elapsed() < 5000)
        socket.waitForReadyRead(100);
    return socket.bytesAvailable() > 0;
}

} // namespace

TEST(InstanceChannel, SecondLaunchHandsItsArgumentsToTheFirst)
{
    QTemporaryDir data;
    InstanceChannel first(data.path());
    ASSERT_EQ(first.start({}), InstanceChannel::Outcome::Primary);
    QStringList received;
    QObject::connect(&first, &InstanceChannel::argumentsReceived, [&](const QStringList &a) { received = a; });

    // The second copy sends from a thread of its own, as another process would wait.
    const QStringList arguments{QStringLiteral("/music/other.wav"), QStringLiteral("practyx-dl:x?y=%20"),
                                QString::fromUtf8("/m/\xC3\xA4\xE2\x80\x8B.wav")};
    std::atomic<bool> handed{false};
    std::thread second([&] { handed = InstanceChannel::send(first.socketPath(), arguments, std::chrono::seconds(5)); });
    EXPECT_TRUE(pftest::spinUntil([&] { return handed.load(); }));
    second.join();
    EXPECT_EQ(received, arguments);

    // Another data directory has a channel of its own.
    QTemporaryDir other;
    EXPECT_NE(InstanceChannel::socketPathFor(other.path()), first.socketPath());
}

TEST(InstanceChannel, SocketOfADeadCopyIsTakenOver)
{
    QTemporaryDir data;
    const QString path = InstanceChannel::socketPathFor(data.path());
    {
        // A file where the socket was, nobody listening.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    InstanceChannel channel(data.path());
    EXPECT_EQ(channel.start({}), InstanceChannel::Outcome::Primary);
    QFile::remove(path + QStringLiteral(".lock"));
}

TEST(InstanceChannel, BadClientsAreDroppedAndOthersServed)
{
    QTemporaryDir data;
    InstanceChannel first(data.path());
    ASSERT_EQ(first.start({}), InstanceChannel::Outcome::Primary);
    int messages = 0;
    QObject::connect(&first, &InstanceChannel::argumentsReceived, [&](const QStringList &) { ++messages; });
    const QString path = first.socketPath();

    auto framed = [](const QByteArray &json) { return InstanceChannel::frame(json); };
    QByteArray tooLong(4, '\0');
    qToBigEndian<quint32>(quint32(InstanceChannel::kMaxMessageBytes + 1), tooLong.data());
    const struct {
        const char *what;
        QByteArray bytes;
    } bad[] = {
        {"not JSON", framed("{nope")},
        {"not an object", framed("[\"a\"]")},
        {"arguments not strings", framed("{\"arguments\":[1,2]}")},
        {"over 1 MiB", tooLong + QByteArray(64, 'x')},
    };
    for (const auto &row : bad) {
        std::atomic<bool> answered{true}, done{false};
        std::thread client([&] {
            answered = answeredRaw(path, row.bytes);
            done = true;
        });
        EXPECT_TRUE(pftest::spinUntil([&] { return done.load(); }));
        client.join();
        EXPECT_FALSE(answered.load()) << row.what;
    }
    EXPECT_EQ(messages, 0);

    // A silent client and a truncated one do not hold up a good one.
    QLocalSocket silent, truncated;
    silent.connectToServer(path);
    truncated.connectToServer(path);
    ASSERT_TRUE(silent.waitForConnected(2000));
    ASSERT_TRUE(truncated.waitForConnected(2000));
    truncated.write(framed("{\"arguments\":[\"a\"]}").left(10));
    truncated.flush();
    std::atomic<bool> handed{false};
    std::thread good(
        [&] { handed = InstanceChannel::send(path, {QStringLiteral("/a.wav")}, std::chrono::seconds(5)); });
    EXPECT_TRUE(pftest::spinUntil([&] { return handed.load(); }));
    good.join();
    EXPECT_EQ(messages, 1);
}

TEST(InstanceChannel, ACopyThatDoesNotAnswerIsNeverJoinedBySecondOne)
{
    QTemporaryDir data;
    const QString path = InstanceChannel::socketPathFor(data.path());
    // Something listens but never answers.
    QLocalServer mute;
    QLocalServer::removeServer(path);
    ASSERT_TRUE(mute.listen(path));
    InstanceChannel second(data.path());
    // The connection is taken by the system even while nobody accepts it.
    EXPECT_EQ(second.start({QStringLiteral("/x.wav")}, std::chrono::milliseconds(300)),
              InstanceChannel::Outcome::NoAnswer);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the running copy's socket stays";
}

namespace instancechannelrows {

// One bad client: what it sends, and whether it hangs up afterwards.
struct BadRow {
    const char *what;
    QByteArray bytes;
    bool hangUp;
};

QByteArray lengthOnly(quint32 length)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(length, out.data());
    return out;
}

// A client of another user: a child that drops to "nobody" and tries to hand
// over a file. Answers whether it got an answer (it must not).
bool otherUserGotAnAnswer(const QString &path)
{
    const QByteArray message = InstanceChannel::frame("{\"arguments\":[\"/stranger.wav\"]}");
    const QByteArray socketPath = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        ::memcpy(address.sun_path, socketPath.constData(),
                 std::min(size_t(socketPath.size()), sizeof address.sun_path - 1));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(0);
        if (::write(fd, message.constData(), size_t(message.size())) < 0)
            ::_exit(0);
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

} // namespace instancechannelrows

// Bad clients of every kind at once, next to many good ones: nothing hangs,
// every bad one is let go without an answer and every good one is served.
TEST(InstanceChannel, BadInputRowsBesideManyGoodLaunchesAtOnce)
{
    using instancechannelrows::BadRow;
    using instancechannelrows::lengthOnly;
    QTemporaryDir data;
    InstanceChannel first(data.path());
    ASSERT_EQ(first.start({}), InstanceChannel::Outcome::Primary);
    QStringList received;
    QObject::connect(&first, &InstanceChannel::argumentsReceived, [&](const QStringList &a) { received += a; });
    const QString path = first.socketPath();

    const BadRow rows[] = {
        {"bytes of another protocol", QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n"), false},
        {"a length over 1 MiB, then silence", lengthOnly(quint32(InstanceChannel::kMaxMessageBytes) + 1), false},
        {"the largest length there is", lengthOnly(0xFFFFFFFFu) + QByteArray(16, 'x'), false},
        {"an empty message", lengthOnly(0), false},
        {"half a length, then gone", QByteArrayLiteral("\0\0"), true},
        {"a frame cut short, then gone", InstanceChannel::frame("{\"arguments\":[\"/a.wav\"]}").left(12), true},
        {"a frame cut short, then silence", InstanceChannel::frame("{\"arguments\":[\"/a.wav\"]}").left(12), false},
        {"arguments not a list", InstanceChannel::frame("{\"arguments\":\"/a.wav\"}"), false},
        {"no arguments", InstanceChannel::frame("{}"), false},
        {"nested past any parser's depth", InstanceChannel::frame(QByteArray(100000, '[')), false},
        {"JSON then trailing rubbish", InstanceChannel::frame("{\"arguments\":[]} trailing"), false},
    };
    constexpr int kGood = 48;
    std::atomic<int> badAnswered{0}, finished{0}, handed{0};
    std::vector<std::thread> clients;
    for (const BadRow &row : rows)
        clients.emplace_back([&, row] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (socket.waitForConnected(2000)) {
                socket.write(row.bytes);
                socket.flush();
                socket.waitForBytesWritten(2000);
                if (row.hangUp) {
                    socket.abort();
                } else {
                    // The server lets it go at the latest when its time is up.
                    QElapsedTimer waited;
                    waited.start();
                    while (socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() == 0 &&
                           waited.elapsed() < 3 * InstanceChannel::kTimeout.count())
                        socket.waitForReadyRead(100);
                    if (socket.bytesAvailable() > 0) {
                        ++badAnswered;
                        ADD_FAILURE() << row.what << " was answered";
                    }
                    if (socket.state() == QLocalSocket::ConnectedState)
                        ADD_FAILURE() << row.what << " was never let go";
                }
            }
            ++finished;
        });
    for (int i = 0; i < kGood; ++i)
        clients.emplace_back([&, i] {
            if (InstanceChannel::send(path, {QStringLiteral("/good/%1.wav").arg(i)}, std::chrono::seconds(10)))
                ++handed;
            ++finished;
        });
    const int total = int(clients.size());
    EXPECT_TRUE(pftest::spinUntil([&] { return finished.load() == total; }, std::chrono::seconds(40)));
    for (auto &client : clients)
        client.join();
    EXPECT_EQ(handed.load(), kGood);
    EXPECT_EQ(badAnswered.load(), 0);
    EXPECT_EQ(received.size(), kGood);
    for (int i = 0; i < kGood; ++i)
        EXPECT_TRUE(received.contains(QStringLiteral("/good/%1.wav").arg(i))) << i;

    // Another user gets nowhere, and the channel still serves us after it.
    if (::getuid() == 0) {
        EXPECT_FALSE(instancechannelrows::otherUserGotAnAnswer(path));
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_FALSE(received.contains(QStringLiteral("/stranger.wav")));
    }
    std::atomic<bool> last{false};
    std::thread good(
        [&] { last = InstanceChannel::send(path, {QStringLiteral("/last.wav")}, std::chrono::seconds(5)); });
    EXPECT_TRUE(pftest::spinUntil([&] { return last.load(); }));
    good.join();
    EXPECT_TRUE(received.contains(QStringLiteral("/last.wav")));
}
