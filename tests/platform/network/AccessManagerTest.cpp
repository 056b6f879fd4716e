// The shared access manager's life: a request nobody waits for does not keep
// it, nor the thread its requests run on, past the application.
#include "NetworkAccess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>

#include <cstdio>

#include <gtest/gtest.h>

namespace accessmanagertest {

constexpr char kEndedLine[] = "the access manager ended";

} // namespace accessmanagertest

TEST(AccessManager, EndsWithTheApplicationWhileARequestIsOnItsWay)
{
    QProcess child;
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=AccessManagerChild.DISABLED_LeavesARequestOnItsWay"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(output.contains(accessmanagertest::kEndedLine)) << output.toStdString();
}

// Run only as the child of the test above: it ends its process with a
// request the server never answers.
TEST(AccessManagerChild, DISABLED_LeavesARequestOnItsWay)
{
    // The application's: it must still be listening when the manager ends.
    auto *server = new QTcpServer(QCoreApplication::instance());
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost));
    bool reached = false;
    QObject::connect(server, &QTcpServer::newConnection, server, [&reached] { reached = true; });
    QNetworkAccessManager &manager = pf::network::accessManager();
    QObject::connect(&manager, &QObject::destroyed, [] {
        std::fputs(accessmanagertest::kEndedLine, stderr);
        std::fputs("\n", stderr);
    });
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(server->serverPort())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = manager.post(request, QByteArray("{}"));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(pftest::spinUntil([&] { return reached; }));
    QObject::disconnect(server, nullptr, nullptr, nullptr);
}
