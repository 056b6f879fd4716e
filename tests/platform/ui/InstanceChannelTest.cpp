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

#include <atomic>
#include <thread>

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
    std::thread good([&] { handed = InstanceChannel::send(path, {QStringLiteral("/a.wav")}, std::chrono::seconds(5)); });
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
    EXPECT_EQ(second.start({QStringLiteral("/x.wav")}, std::chrono::milliseconds(300)), InstanceChannel::Outcome::NoAnswer);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the running copy's socket stays";
}
