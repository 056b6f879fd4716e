// The account service for the account journey, over loopback HTTPS as the
// tests' server does: log-in, the user's record and log-out answer one
// fixed user. Writes the certificate authority to trust to
// <authority-file>, prints the port once listening, and keeps every request
// as "METHOD TARGET", one a line, in <log-file>.
//
// account_serve <authority-file> <log-file>
#include "HttpsTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pftest::HttpsTestServer::quitOnTermination();
    if (argc < 3) {
        std::fprintf(stderr, "usage: account_serve <authority-file> <log-file>\n");
        return 2;
    }
    pftest::HttpsTestServer server;
    if (server.port() == 0)
        return 1;
    QFile::remove(QString::fromLocal8Bit(argv[1]));
    if (!QFile::copy(pftest::HttpsTestServer::certificateAuthorityFile(), QString::fromLocal8Bit(argv[1])))
        return 1;
    const QByteArray user = R"({"objectId":"journeyUser1","sessionToken":"journey-session-token-7f3a",)"
                            R"("email":"ann@example.com","is_valid":false})";
    const pftest::HttpsTestServer::Reply ok{"200 OK", "Content-Type: application/json\r\n", user};
    server.setReply(QStringLiteral("/orb/api/1/login"), ok);
    server.setReply(QStringLiteral("/orb/api/1/users/me"), ok);
    server.setReply(QStringLiteral("/orb/api/1/users/me/logout"), {"200 OK", {}, "{}"});
    const QString logPath = QString::fromLocal8Bit(argv[2]);
    QTimer log;
    QObject::connect(&log, &QTimer::timeout, &log, [&] {
        QList<QByteArray> lines;
        for (const auto &request : server.received())
            lines.append(request.method + ' ' + request.target);
        if (!pftest::HttpsTestServer::replaceLines(logPath, lines))
            std::fprintf(stderr, "the request log could not be written\n");
    });
    log.start(100);
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
