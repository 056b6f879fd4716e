// Cached remote files: where the copy lives, and what readers and owners are
// told as downloads bring the same bytes, new ones or none.
#include "CVLURLCachedDownload.h"
#include "CVLFileManager.h"
#include "CVLURLDownloadManager.h"
#include "Error.h"
#include "HttpsTestServer.h"
#include "NetworkAccess.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cvlurlcacheddownloadtest {

// Checks the cached download against a test HTTPS server. The first test only maps URLs to cache
// paths. The next two use Cache, which owns the server, a scratch folder and a download manager
// and writes down what the callbacks report: a test sets the reply, starts a read and spins until
// the deliveries are in and the manager is idle. The last test lists files before and after a run
// and checks where the new ones lie.
TEST(CachedRemoteFile, CachePathsStayInTheCachesFolder)
{
    const QString root = QStringLiteral("/caches");
    const auto hashOf = [](const char *url) {
        return QString::fromLatin1(QCryptographicHash::hash(url, QCryptographicHash::Sha256).toHex());
    };
    struct Row {
        const char *url;
        const char *hashed; // the normalised URL
        QString extension;
    };
    // Dot segments are resolved before hashing and stop at the root, so /x/../../../etc/passwd
    // hashes as /etc/passwd, while an encoded %2F stays as it is. Of the extension only the last
    // part counts, .gz for a.tar.gz, and .toolongext or .j%24on give none.
    const Row rows[] = {
        {"https://h/a/b/c.json", "https://h/a/b/c.json", ".json"},
        {"https://h/a/x/../b/c.json", "https://h/a/b/c.json", ".json"},
        {"https://h/x/../../../etc/passwd", "https://h/etc/passwd", ""},
        {"https://h/img.toolongext", "https://h/img.toolongext", ""},
        {"https://h/a.tar.gz", "https://h/a.tar.gz", ".gz"},
        {"https://h/a.j%24on", "https://h/a.j%24on", ""},
        {"https://h/..%2F..%2Fx.png", "https://h/..%2F..%2Fx.png", ".png"},
    };
    for (const Row &row : rows) {
        const QString hash = hashOf(row.hashed);
        // The first two hex digits of the hash name a subfolder. The extension is the only part of
        // the URL that enters the path unhashed.
        EXPECT_EQ(CVLURLCachedDownload::cacheFilePath(QUrl(QString::fromLatin1(row.url)), root),
                  root + "/CVLURLDownloadManager/CVLURLCachedDownload/" + hash.left(2) + "/" + hash + row.extension)
            << row.url;
    }
}

// The order of the members counts: directory is made from folder, and manager from directory and
// folder, so the manager is also destroyed before its folder is. Objects from make() get callbacks
// that capture this and a pointer to the manager, so a test declares them after the Cache.
struct Cache {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    QUrl directory = QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"));
    CVLURLDownloadManager manager{folder.path() + QStringLiteral("/list.archive"), directory};
    QUrl url;
    int shouldReplaceAsked = 0;
    bool replace = true;
    QList<QByteArray> updates;
    // What getFileContents delivered: the bytes, or "error <code> <status>".
    QList<QByteArray> delivered;

    explicit Cache(const char *path)
    {
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        url = QUrl(server.url(QString::fromLatin1(path)));
    }
    // Creating the object already asks for a download, so the server's reply has to be set before
    // this is called.
    std::shared_ptr<CVLURLCachedDownload> make()
    {
        return CVLURLCachedDownload::cachedDownloadForRemoteURL(
            url,
            [this](CVLURLCachedDownload &, const QUrl &, const QUrl &, const QByteArray &) {
                ++shouldReplaceAsked;
                return replace;
            },
            [this](CVLURLCachedDownload &, const QUrl &, const std::optional<QByteArray> &contents) {
                updates.append(contents.value_or("none"));
            },
            &manager);
    }
    // Without a copy the block is called once, with the outcome of the download. With a copy it is
    // called twice, first with the copy and then with the outcome, so tests wait for one or two
    // entries in delivered.
    void read(CVLURLCachedDownload &cached)
    {
        cached.getFileContentsWithCompletionBlock(
            [this](const std::optional<QByteArray> &bytes, const pf::Error *error) {
                if (error)
                    delivered.append("error " + QByteArray::number(error->code) + " " +
                                     error->userInfo.value("status").toString().toUtf8());
                else
                    delivered.append(bytes.value_or("none"));
            });
    }
    bool idle() { return manager.downloads().empty(); }
    QStringList leftInDownloadFolder() const { return QDir(directory.toLocalFile()).entryList(QDir::Files); }
};

TEST(CachedRemoteFile, FirstUseThenSameBytesThenNewBytes)
{
    Cache c("/partners/list.json");
    c.server.setReply("/partners/list.json", {"200 OK", {}, "[1]"});
    {
        // The inner scope lets go of this object, so the next one has to find the bytes in the
        // stored copy.
        auto cached = c.make();
        EXPECT_FALSE(cached->contents().has_value());
        c.read(*cached);
        ASSERT_TRUE(pftest::spinUntil([&] { return c.delivered.size() == 1 && c.idle(); }));
        // Spins for the full 50 ms on purpose, leaving time for a wrong second call to show.
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(c.delivered, QList<QByteArray>{"[1]"}) << "called once, after the download";
        EXPECT_EQ(c.shouldReplaceAsked, 0);
        EXPECT_EQ(c.updates, QList<QByteArray>{"[1]"});
    }
    // A new object finds the copy; the same bytes again change nothing.
    c.delivered.clear();
    c.updates.clear();
    auto again = c.make();
    EXPECT_EQ(again->contents(), QByteArray("[1]"));
    c.read(*again);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.delivered.size() == 2 && c.idle(); }));
    EXPECT_EQ(c.delivered, (QList<QByteArray>{"[1]", "[1]"}));
    EXPECT_TRUE(c.updates.isEmpty());
    EXPECT_EQ(c.shouldReplaceAsked, 0);

    // New bytes the owner refuses, then new bytes it takes.
    c.server.setReply("/partners/list.json", {"200 OK", {}, "[2]"});
    // A refusal keeps the copy, so the second delivery is [1] again although the server sent [2].
    // The bytes still differ at the next read, so the owner can accept them then.
    c.replace = false;
    c.delivered.clear();
    c.read(*again);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.delivered.size() == 2 && c.idle(); }));
    EXPECT_EQ(c.delivered, (QList<QByteArray>{"[1]", "[1]"}));
    EXPECT_EQ(c.shouldReplaceAsked, 1);
    c.replace = true;
    c.delivered.clear();
    c.read(*again);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.delivered.size() == 2 && c.idle(); }));
    EXPECT_EQ(c.delivered, (QList<QByteArray>{"[1]", "[2]"}));
    EXPECT_EQ(c.updates, QList<QByteArray>{"[2]"});
    EXPECT_TRUE(c.leftInDownloadFolder().isEmpty()) << "the downloaded file was moved or deleted";
}

TEST(CachedRemoteFile, ReadersShareOneDownloadAndHearOfFailure)
{
    Cache c("/partners/lessons.json");
    c.server.setReply("/partners/lessons.json", pftest::HttpsTestServer::Reply{"200 OK", {}, "lessons"});
    auto cached = c.make();
    QList<int> order;
    // The number names the caller and the sign the outcome, so {1, 2} means that both succeeded
    // and were called in the order they registered.
    cached->downloadRemoteFileWithCompletionBlock([&](const auto &, bool ok, bool) { order.append(ok ? 1 : -1); });
    cached->downloadRemoteFileWithCompletionBlock([&](const auto &, bool ok, bool) { order.append(ok ? 2 : -2); });
    ASSERT_TRUE(pftest::spinUntil([&] { return order.size() == 2 && c.idle(); }));
    EXPECT_EQ(order, (QList<int>{1, 2}));
    EXPECT_EQ(c.server.requests().size(), 1) << "one download served the creation's request and both callers";

    c.server.setReply("/partners/lessons.json", {"404 Not Found", {}, "gone"});
    c.read(*cached);
    ASSERT_TRUE(pftest::spinUntil([&] { return c.delivered.size() == 2 && c.idle(); }));
    EXPECT_EQ(c.delivered, (QList<QByteArray>{"lessons", "error -1 Failed Not Found"}));
    EXPECT_EQ(cached->contents(), QByteArray("lessons")) << "the copy stays";
}

} // namespace cvlurlcacheddownloadtest

namespace cvlurlcacheddownloadtest {

// Every file under the home folder (the test's scratch one) and the XDG folders.
QStringList filesUnderHome()
{
    QStringList roots{QDir::homePath()};
    for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        if (!qEnvironmentVariableIsEmpty(name))
            roots.append(qEnvironmentVariable(name));
    QStringList files;
    for (const QString &root : roots) {
        // Hidden files have to be included, since a name such as .profile would otherwise go
        // unnoticed.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QFileInfo(it.next()).absoluteFilePath());
    }
    // An XDG folder may lie inside the home folder, and its files are then found twice.
    files.removeDuplicates();
    return files;
}

TEST(CachedRemoteFile, NothingIsWrittenOutsideTheDownloadAndCacheFolders)
{
    pftest::HttpsTestServer server;
    pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
    // This header and the song's URL below both carry names that would climb out of their folder
    // if taken as paths, one with plain slashes, the other with encoded ones.
    server.setReply("/list.json",
                    {"200 OK", "Content-Disposition: attachment; filename=\"../../../.profile\"\r\n", "[]"});
    server.setReply("/..%2F..%2Fsong.wav", {"200 OK", {}, "song"});
    const QString destination = QDir::homePath() + QStringLiteral("/downloads-here");
    const QString archive = QDir::homePath() + QStringLiteral("/list-here/urlDownloadList.archive");
    QDir().mkpath(QFileInfo(archive).absolutePath());
    // Taken before the manager exists, so what it writes counts as added.
    const QStringList before = filesUnderHome();
    {
        CVLURLDownloadManager manager(archive, QUrl::fromLocalFile(destination));
        auto song = manager.enqueueDownloadWithURL(QUrl(server.url("/..%2F..%2Fsong.wav")), {});
        int delivered = 0;
        auto cached =
            CVLURLCachedDownload::cachedDownloadForRemoteURL(QUrl(server.url("/list.json")), {}, {}, &manager);
        cached->getFileContentsWithCompletionBlock([&](const auto &, const pf::Error *) { ++delivered; });
        ASSERT_TRUE(pftest::spinUntil(
            [&] { return delivered == 1 && song->downloadStatus() == CVLURLDownload::Complete && manager.isIdle(); }));
        // The download list must be on disk before the files are listed again.
        manager.waitForSaves();
    }
    const QString caches = CVLFileManager::sharedCVLFileManager()->cachedDataDirectory() +
                           QStringLiteral("/CVLURLDownloadManager/CVLURLCachedDownload/");
    // Other tests of the run share these folders and write their own files
    // meanwhile: only names that come from what this server sent count.
    const auto ours = [&caches](const QString &file) {
        // The cached copy is named by its hash and so is recognised by its folder. The match is
        // case-sensitive: "list" does not find urlDownloadList, hence the last condition.
        const QString name = QFileInfo(file).fileName();
        return file.startsWith(caches) || name.contains(QLatin1String("profile")) ||
               name.contains(QLatin1String("song.wav")) || name.contains(QLatin1String("list")) ||
               name.contains(QLatin1String("urlDownload"));
    };
    QStringList added;
    for (const QString &file : filesUnderHome())
        if (!before.contains(file) && ours(file))
            added.append(file);
    // Without a new file the loop below would check nothing and pass.
    ASSERT_FALSE(added.isEmpty());
    for (const QString &file : added)
        EXPECT_TRUE(QFileInfo(file).absolutePath() == destination || file == archive || file.startsWith(caches))
            << file.toStdString();
}

} // namespace cvlurlcacheddownloadtest
