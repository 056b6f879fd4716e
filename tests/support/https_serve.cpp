// Serves the files of a folder over loopback HTTPS for the journeys, as the
// tests' server does: "/name" answers the file "name"; when "name.stall"
// exists too, the answer stops half-way and waits. Writes the certificate
// authority to trust to <authority-file>, prints the port once listening,
// and keeps the paths asked for, one a line, in <folder>/requests.log.
//
// https_serve <folder> <authority-file> [port]
#include "HttpsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pftest::HttpsTestServer::quitOnTermination();
    if (argc < 3) {
        std::fprintf(stderr, "usage: https_serve <folder> <authority-file> [port]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    pftest::HttpsTestServer server(argc > 3 ? quint16(QByteArray(argv[3]).toUInt()) : 0);
    if (server.port() == 0)
        return 1;
    const QString authority = pftest::HttpsTestServer::certificateAuthorityFile();
    QFile::remove(QString::fromLocal8Bit(argv[2]));
    if (!QFile::copy(authority, QString::fromLocal8Bit(argv[2])))
        return 1;
    for (const QString &name : folder.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".stall")))
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        pftest::HttpsTestServer::Reply reply;
        reply.body = file.readAll();
        reply.stall = folder.exists(name + QStringLiteral(".stall"));
        server.setReply(QLatin1Char('/') + name, reply);
    }
    QTimer log;
    QObject::connect(&log, &QTimer::timeout, &log, [&] {
        if (!pftest::HttpsTestServer::replaceLines(folder.filePath(QStringLiteral("requests.log")), server.requests()))
            std::fprintf(stderr, "the request log could not be written\n");
    });
    log.start(100);
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
