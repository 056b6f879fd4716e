// "practyx-dl" links against a loopback HTTP server: what a link may ask for,
// what is fetched, where it is written and what is opened. The manager's
// policy is widened to the loopback server for these tests only; the rows on
// the policy itself use the program's own.
#include "AppDelegate.h"
#include "CVLURLDownloadManager.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace downloadlinktest {

// Answers GETs from a table of path to (status line, headers, body), and
// keeps the paths asked for.
class LoopbackServer {
public:
    struct Answer {
        QByteArray status, headers, body;
    };
    QMap<QByteArray, Answer> answers;
    QList<QByteArray> asked;

    LoopbackServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray path = request.split(' ').value(1);
        asked.append(path);
        const Answer answer = answers.value(path, {"404 Not Found", "Content-Type: text/plain\r\n", "missing"});
        QByteArray headers = answer.headers;
        if (!headers.contains("Content-Length"))
            headers += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write("HTTP/1.1 " + answer.status + "\r\n" + headers + "Connection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
};

struct Links {
    LoopbackServer server;
    QTemporaryDir folder;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    QStringList opened;
    QStringList openedContents;
    CVLURLDownloadManager &manager = CVLURLDownloadManager::sharedCVLURLDownloadManager();

    Links()
    {
        manager.setDownloadFolder(folder.path() + QStringLiteral("/Downloads"));
        manager.setURLPolicy([](const QUrl &url) {
            return url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
        });
        delegate->setOpenURLHandler([this](const QUrl &url) {
            opened.append(QFileInfo(url.toLocalFile()).fileName());
            QFile file(url.toLocalFile());
            openedContents.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
            EXPECT_TRUE(url.toLocalFile().startsWith(manager.downloadFolder() + QLatin1Char('/')))
                << "downloads are written in their folder only";
            return true;
        });
        server.answers.insert("/song.wav", {"200 OK", "Content-Type: audio/wav\r\n", "RIFF song"});
        server.answers.insert("/s.pxcfg.txt", {"200 OK", "Content-Type: text/plain\r\n", "settings"});
        server.answers.insert("/to-page", {"302 Found", "Location: /page.html\r\n", ""});
        server.answers.insert("/page.html", {"200 OK", "Content-Type: text/html\r\n", "<html></html>"});
        server.answers.insert("/to-other-host",
                              {"302 Found", "Location: http://localhost:" + QByteArray::number(server.port()) + "/song.wav\r\n", ""});
        server.answers.insert("/huge.wav", {"200 OK", "Content-Type: audio/wav\r\nContent-Length: 3000000000\r\n", "RIFF"});
        // The client sends "/x/.." as the folder above it.
        server.answers.insert("/", {"200 OK", "Content-Type: audio/wav\r\n", "dots"});
    }
    ~Links()
    {
        manager.setURLPolicy({});
        manager.setDownloadFolder({});
    }
    bool link(const QString &query) { return delegate->handlePractyxDownloadURL(QUrl(QStringLiteral("practyx-dl:?") + query)); }
    void drain()
    {
        EXPECT_TRUE(pftest::spinUntil([&] { return manager.isIdle(); }, std::chrono::seconds(20)));
    }
    QStringList leftInFolder() const { return QDir(manager.downloadFolder()).entryList(QDir::Files | QDir::Hidden); }
};

TEST(DownloadLinks, WhatALinkMayAskFor)
{
    Links l;
    const QString song = l.server.url("/song.wav");
    struct Row {
        const char *what;
        QString query;
        bool queued;
    };
    const Row rows[] = {
        {"no query", QString(), false},
        {"another action", QStringLiteral("action=play&songurl=") + song, false},
        {"no action", QStringLiteral("songurl=") + song, false},
        {"no song", QStringLiteral("action=download-song"), false},
        {"a partner list", QStringLiteral("action=download-song&songurl=") + l.server.url("/partnerData.json"), false},
        {"a local file", QStringLiteral("action=download-song&songurl=file:///etc/passwd"), false},
        {"a settings file from elsewhere", QStringLiteral("action=download-song&songurl=%1&pxcfg=ftp://127.0.0.1/x.pxcfg").arg(song), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(l.link(row.query), row.queued) << row.what;
    l.drain();
    EXPECT_TRUE(l.server.asked.isEmpty()) << "nothing refused is fetched";
    EXPECT_TRUE(l.opened.isEmpty());

    // The program's own policy: https only, so plain http and files are refused.
    l.manager.setURLPolicy({});
    EXPECT_FALSE(l.link(QStringLiteral("action=download-song&songurl=") + song));
    EXPECT_FALSE(l.link(QStringLiteral("action=download-song&songurl=https://example.com/a.wav&pxcfg=http://example.com/a.pxcfg")));
    EXPECT_FALSE(CVLURLDownloadManager::isAllowedByDefault(QUrl(QStringLiteral("https:///no-host"))));
    EXPECT_TRUE(CVLURLDownloadManager::isAllowedByDefault(QUrl(QStringLiteral("https://example.com/a.wav"))));
    EXPECT_TRUE(l.server.asked.isEmpty());
}

TEST(DownloadLinks, SongThenSettingsFileWithItsNameBack)
{
    Links l;
    ASSERT_TRUE(l.link(QStringLiteral("action=download-song&songurl=%1&pxcfg=%2")
                           .arg(l.server.url("/song.wav"), l.server.url("/s.pxcfg.txt"))));
    l.drain();
    EXPECT_EQ(l.opened, (QStringList{QStringLiteral("song.wav"), QStringLiteral("s.pxcfg")}));
    EXPECT_EQ(l.openedContents, (QStringList{QStringLiteral("RIFF song"), QStringLiteral("settings")}));
    EXPECT_EQ(l.server.asked, (QList<QByteArray>{"/song.wav", "/s.pxcfg.txt"}));
    const QFileInfo written(l.manager.downloadFolder() + QStringLiteral("/song.wav"));
    EXPECT_EQ(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    // Again: the earlier files stay; the new ones get names of their own, and
    // a settings file whose own name is taken keeps its ".txt" name rather
    // than opening the other file.
    l.opened.clear();
    l.openedContents.clear();
    ASSERT_TRUE(l.link(QStringLiteral("action=download-song&songurl=%1&pxcfg=%2")
                           .arg(l.server.url("/song.wav"), l.server.url("/s.pxcfg.txt"))));
    l.drain();
    ASSERT_EQ(l.opened.size(), 2);
    EXPECT_EQ(l.opened.at(0), QStringLiteral("song-1.wav"));
    EXPECT_EQ(l.opened.at(1), QStringLiteral("s.pxcfg.txt"));
    EXPECT_EQ(l.openedContents.at(1), QStringLiteral("settings"));
}

TEST(DownloadLinks, FailuresOpenNothingAndLeaveNothing)
{
    Links l;
    struct Row {
        const char *what;
        const char *path;
    };
    const Row rows[] = {
        {"sent on to a web page", "/to-page"},
        {"sent on to an address the policy refuses", "/to-other-host"},
        {"missing on the server", "/missing.wav"},
        {"over 2 GiB", "/huge.wav"},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(l.link(QStringLiteral("action=download-song&songurl=%1&pxcfg=%2")
                               .arg(l.server.url(row.path), l.server.url("/s.pxcfg.txt"))))
            << row.what;
        l.drain();
        EXPECT_TRUE(l.opened.isEmpty()) << row.what;
        EXPECT_TRUE(l.leftInFolder().isEmpty()) << row.what << ": " << l.leftInFolder().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(l.server.asked.contains("/s.pxcfg.txt")) << "no settings file without its song";
    EXPECT_FALSE(l.server.asked.contains("/song.wav")) << "the refused hop is never fetched";

    // A name that is all dots is not a way out of the folder.
    ASSERT_TRUE(l.link(QStringLiteral("action=download-song&songurl=") + l.server.url("/x/%2E%2E")));
    l.drain();
    ASSERT_EQ(l.opened.size(), 1);
    EXPECT_EQ(l.opened.at(0), QStringLiteral("download"));
}

} // namespace downloadlinktest
