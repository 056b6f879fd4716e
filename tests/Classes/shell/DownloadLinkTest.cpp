// "practyx-dl" links against a loopback HTTPS server: what a link may ask
// for, what is fetched, where it is written and what is opened.
#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "CVLURLDownloadManager.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace downloadlinktest {

using Reply = pftest::HttpsTestServer::Reply;

// Feeds download links to an AppDelegate and fetches them from a loopback HTTPS server into a
// temporary folder. A test calls link(), lets drain() run the queue until it is idle, then
// compares the server's requests, the opened files and the alerts. The download manager is shared
// by the whole process, so the constructor and destructor both empty its list.
struct Links {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    QStringList opened;
    QStringList openedContents;
    CVLURLDownloadManager &manager = CVLURLDownloadManager::sharedCVLURLDownloadManager();
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previousAlerts = pf::AlertPresenter::install(alerts);

    Links()
    {
        // "Download" unless a test answers itself.
        alerts->answerImmediately(0);
        // The queue of the run is the program's own: what earlier tests left goes.
        manager.clearAllDownloads();
        // A test running beside this one may have saved downloads still under
        // way in the run's shared list, which this process restored and
        // restarts from the main queue: they go too, before the test begins.
        QCoreApplication::processEvents();
        for (const auto &download : manager.downloads())
            manager.cleanupDownload(download);
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        manager.setDefaultDownloadDirectory(QUrl::fromLocalFile(folder.path() + QStringLiteral("/Downloads")));
        // Stands in for opening the file. The content is read at this moment, and an unreadable
        // file adds an empty string, so both lists keep the same length and order.
        delegate->setOpenURLHandler([this](const QUrl &url) {
            opened.append(QFileInfo(url.toLocalFile()).fileName());
            QFile file(url.toLocalFile());
            openedContents.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
            EXPECT_TRUE(url.toLocalFile().startsWith(downloadFolder() + QLatin1Char('/')))
                << "downloads are written in their folder only";
            return true;
        });
        server.setReply("/song.wav", {"200 OK", "Content-Type: audio/wav\r\n", "RIFF song"});
        server.setReply("/s.pxcfg.txt", {"200 OK", "Content-Type: text/plain\r\n", "settings"});
        server.setReply("/to-page", {"302 Found", "Location: /page.html\r\n", ""});
        server.setReply("/page.html", {"200 OK", "Content-Type: text/html\r\n", "<html></html>"});
        server.setReply(
            "/to-other-host",
            {"302 Found", "Location: http://localhost:" + QByteArray::number(server.port()) + "/song.wav\r\n", ""});
        // The body has four bytes, but the size given, 3000000000, is above 2 GiB, which is
        // 2147483648.
        server.setReply("/huge.wav", Reply{"200 OK", "Content-Type: audio/wav\r\n", "RIFF", false, 3000000000});
    }
    ~Links()
    {
        // The manager outlives this object, so its list is emptied and its saves are finished
        // before the temporary folder is removed.
        manager.clearAllDownloads();
        manager.waitForSaves();
        pf::AlertPresenter::install(previousAlerts);
    }
    // True means that the link was taken, as a download or as a question to the user. It does not
    // say that the fetch will succeed.
    bool link(const QString &query)
    {
        return delegate->handlePractyxDownloadURL(QUrl(QStringLiteral("practyx-dl:?") + query));
    }
    QString url(const char *path) const { return server.url(QString::fromLatin1(path)); }
    QString downloadFolder() const { return manager.defaultDownloadDirectory().toLocalFile(); }
    // The manager can be idle for a moment between a song and its settings file. The short wait
    // runs the event loop so the second download can be queued, and then idleness is waited for
    // again.
    void drain()
    {
        EXPECT_TRUE(pftest::spinUntil([&] { return manager.isIdle(); }, std::chrono::seconds(20)));
        // A settings file is queued from the song's completion.
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_TRUE(pftest::spinUntil([&] { return manager.isIdle(); }, std::chrono::seconds(20)));
    }
    // Hidden files are listed too, so a leftover whose name starts with a dot also counts.
    QStringList leftInFolder() const { return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden); }
};

TEST(DownloadLinks, WhatALinkMayAskFor)
{
    Links l;
    const QString song = l.url("/song.wav");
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
        {"a partner list", QStringLiteral("action=download-song&songurl=") + l.url("/partnerData.json"), false},
        {"a local file", QStringLiteral("action=download-song&songurl=file:///etc/passwd"), false},
        {"a settings file from elsewhere",
         QStringLiteral("action=download-song&songurl=%1&pxcfg=ftp://127.0.0.1/x.pxcfg").arg(song), false},
        {"plain http", QStringLiteral("action=download-song&songurl=") + QString(song).replace("https:", "http:"),
         false},
        {"a settings file over http",
         QStringLiteral("action=download-song&songurl=%1&pxcfg=http://127.0.0.1/a.pxcfg").arg(song), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(l.link(row.query), row.queued) << row.what;
    l.drain();
    EXPECT_TRUE(l.server.requests().isEmpty()) << "nothing refused is fetched";
    EXPECT_TRUE(l.opened.isEmpty());

    // The addresses that are not https are refused with a message; the rest silently.
    int refusals = 0;
    for (const auto &shown : l.alerts->shown())
        refusals += shown.request.message == QStringLiteral("Only secure (https) addresses can be downloaded.") ? 1 : 0;
    // The four are the file: song, the ftp settings file, the http song and the http settings
    // file. The other five rows are turned down without a message.
    EXPECT_EQ(refusals, 4);
    EXPECT_EQ(l.alerts->shown().size(), 4u) << "no question for a refused link";
    // The scheme alone is not enough; an https address also needs a host.
    EXPECT_FALSE(AppDelegate::isAllowedDownloadURL(QUrl(QStringLiteral("https:///no-host"))));
    EXPECT_TRUE(AppDelegate::isAllowedDownloadURL(QUrl(QStringLiteral("https://example.com/a.wav"))));
    EXPECT_TRUE(l.server.requests().isEmpty());
}

TEST(DownloadLinks, SongThenSettingsFileWithItsNameBack)
{
    Links l;
    ASSERT_TRUE(l.link(
        QStringLiteral("action=download-song&songurl=%1&pxcfg=%2").arg(l.url("/song.wav"), l.url("/s.pxcfg.txt"))));
    l.drain();
    // The song is opened before its settings file, and "s.pxcfg.txt" has lost its ".txt" by the
    // time it is opened.
    EXPECT_EQ(l.opened, (QStringList{QStringLiteral("song.wav"), QStringLiteral("s.pxcfg")}));
    EXPECT_EQ(l.openedContents, (QStringList{QStringLiteral("RIFF song"), QStringLiteral("settings")}));
    EXPECT_EQ(l.server.requests(), (QList<QByteArray>{"/song.wav", "/s.pxcfg.txt"}));
    const QFileInfo written(l.downloadFolder() + QStringLiteral("/song.wav"));
    // Masks the two read bits for group and others; an empty set means that neither is granted.
    EXPECT_EQ(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    // Again: the earlier files stay; the new ones get names of their own, and
    // a settings file whose own name is taken keeps its ".txt" name rather
    // than opening the other file.
    l.opened.clear();
    // The handler only appends, so without clearing both lists the first run's entries would be
    // counted again.
    l.openedContents.clear();
    ASSERT_TRUE(l.link(
        QStringLiteral("action=download-song&songurl=%1&pxcfg=%2").arg(l.url("/song.wav"), l.url("/s.pxcfg.txt"))));
    l.drain();
    ASSERT_EQ(l.opened.size(), 2);
    // "song.wav" is taken by the first run, so the new file gets a number before its extension.
    EXPECT_EQ(l.opened.at(0), QStringLiteral("song 2.wav"));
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
    // Each address is https and passes the check on the link itself, so link() returns true and
    // the failure comes only during the fetch.
    const Row rows[] = {
        {"sent on to a web page", "/to-page"},
        {"sent on to an address the policy refuses", "/to-other-host"},
        {"missing on the server", "/missing.wav"},
        {"over 2 GiB", "/huge.wav"},
    };
    for (const Row &row : rows) {
        ASSERT_TRUE(l.link(
            QStringLiteral("action=download-song&songurl=%1&pxcfg=%2").arg(l.url(row.path), l.url("/s.pxcfg.txt"))))
            << row.what;
        l.drain();
        // The list is not cleared between rows, so this covers the earlier rows as well.
        EXPECT_TRUE(l.opened.isEmpty()) << row.what;
        EXPECT_TRUE(l.leftInFolder().isEmpty())
            << row.what << ": " << l.leftInFolder().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(l.server.requests().contains("/s.pxcfg.txt")) << "no settings file without its song";
    // The refused redirect points to "/song.wav" on this same server, so following it would show
    // up among the requests.
    EXPECT_FALSE(l.server.requests().contains("/song.wav")) << "the refused hop is never fetched";

    // A name that is all dots is not a way out of the folder.
    l.server.setReply("/x/%252E%252E", {"200 OK", "Content-Type: audio/wav\r\n", "dots"});
    // "%252E%252E" decodes once to "%2E%2E" and a second time to "..", so a name decoded twice
    // would mean the parent folder.
    ASSERT_TRUE(l.link(QStringLiteral("action=download-song&songurl=") + l.url("/x/%252E%252E")));
    l.drain();
    ASSERT_EQ(l.opened.size(), 1);
    EXPECT_NE(l.opened.at(0), QStringLiteral(".."));
    EXPECT_EQ(l.openedContents.value(0), QStringLiteral("dots"));
}

TEST(DownloadLinks, TheUserIsAskedFirst)
{
    Links l;
    // The constructor has every question answered with "Download"; here they must stay open until
    // press() is called.
    l.alerts->stopAnsweringImmediately();
    ASSERT_TRUE(
        l.link(QStringLiteral("action=download-song&songurl=%1&pxcfg=%2&com.corvellasoft.extraInfo.fileName=x.sh")
                   .arg(l.url("/song.wav"), l.url("/s.pxcfg.txt"))));
    ASSERT_EQ(l.alerts->shown().size(), 1u);
    const pf::AlertRequest question = l.alerts->shown().front().request;
    EXPECT_EQ(question.title, QStringLiteral("Download a song?"));
    // File name and host are given for both the song and the settings file, so the user sees where
    // each comes from.
    EXPECT_EQ(question.message,
              QStringLiteral("song.wav from 127.0.0.1\nwith the settings file s.pxcfg.txt from 127.0.0.1"));
    EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Cancel")}));
    EXPECT_EQ(question.cancelButton, 1);

    // A second link waits behind the question; Cancel fetches nothing.
    ASSERT_TRUE(l.link(QStringLiteral("action=download-song&songurl=") + l.url("/song.wav")));
    // Still one, because the second link's question is not shown until the first is answered.
    EXPECT_EQ(l.alerts->pendingCount(), 1);
    ASSERT_TRUE(l.alerts->press(1));
    // The next question comes up through the event loop, not within press().
    ASSERT_TRUE(pftest::spinUntil([&] { return l.alerts->pendingCount() == 1; }));
    // Leaves time for an unwanted request to reach the server before the list is checked.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(l.server.requests().isEmpty());
    EXPECT_TRUE(l.manager.downloads().empty());

    // Download: fetched, with only the link's own three keys passed on.
    ASSERT_TRUE(l.alerts->press(0));
    l.drain();
    EXPECT_EQ(l.opened, QStringList{QStringLiteral("song.wav")});
    ASSERT_EQ(l.manager.downloads().size(), 1u);
    QStringList keys = l.manager.downloads().front()->extraInfo().keys();
    // This key does not come from the link, so it is left out of the comparison. No "pxcfg" is
    // expected either, as the second link named only a song.
    keys.removeAll(QStringLiteral("com.corvellasoft.extraInfo.partialFile"));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("action"), QStringLiteral("songurl")}));

    // A flood of links: one question and ten waiting; the rest are dropped.
    int taken = 0;
    for (int i = 0; i < 1000; ++i)
        taken += l.link(QStringLiteral("action=download-song&songurl=") + l.url("/song.wav")) ? 1 : 0;
    // Of the 1000 links, 11 are taken: the one being asked about and the ten that may wait. For
    // the others link() returns false.
    EXPECT_EQ(taken, 1 + AppDelegate::kMaxWaitingLinks);
    EXPECT_EQ(l.alerts->pendingCount(), 1);
}

} // namespace downloadlinktest
