// The download queue: who starts and who waits, the archive of the list
// (read back as a property list to see its keys and kinds), and the restart
// at launch of what quitting cut short.
#include "CVLURLDownloadManager.h"
#include "HttpsTestServer.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "NetworkAccess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <gtest/gtest.h>

namespace cvlurldownloadmanagertest {

using Reply = pftest::HttpsTestServer::Reply;

// One test's surroundings: a loopback server, a temporary folder and a queue whose archive lies in
// that folder. Member order matters: archive and directory are built from the folder's path, so
// folder is declared before them, and manager, declared later still, is destroyed before the
// folder is removed and the server goes.
struct Queue {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    QString archive = folder.path() + QStringLiteral("/urlDownloadList.archive");
    QUrl directory = QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"));
    std::unique_ptr<CVLURLDownloadManager> manager;
    QList<QString> defaultCompletions;

    Queue()
    {
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        // The last flag makes the server stop half-way: of these 1000 bytes 500 arrive and the
        // transfer then hangs. Tests wait for exactly that count to know the download is running
        // and will stay so.
        server.setReply("/a/song.wav", Reply{"200 OK", {}, QByteArray(1000, 'a'), false, -1, true});
        server.setReply("/b/song.wav", {"200 OK", {}, "b-song"});
        server.setReply("/other.wav", {"200 OK", {}, "other"});
        launch();
    }
    ~Queue()
    {
        if (manager)
            manager->waitForSaves();
    }
    // A new queue over the same archive, as at the next launch.
    void launch()
    {
        // The next manager reads the same file, so the old one must finish writing before it is
        // dropped.
        if (manager)
            manager->waitForSaves();
        // Assigning the new manager directly would construct it while the old one still existed,
        // with both working on one archive.
        manager.reset();
        manager = std::make_unique<CVLURLDownloadManager>(archive, directory);
        manager->setDefaultCompletionBlock([this](const auto &download) {
            // Each call adds its path and numeric status, such as "/other.wav:6" for a complete
            // download, so a single list comparison checks the count, the order and the outcome of
            // completions.
            defaultCompletions.append(download->downloadURL().path() + QLatin1Char(':') +
                                      QString::number(download->downloadStatus()));
        });
    }
    std::shared_ptr<CVLURLDownload> enqueue(const char *path, QVariantMap info = {})
    {
        return manager->enqueueDownloadWithURL(QUrl(server.url(QString::fromLatin1(path))), info);
    }
    // Spins the event loop for the full 100 ms, because the condition is never true. Tests call it
    // before checking that something did not happen, so that a late event has had time to arrive.
    void settle()
    {
        pftest::spinUntil([] { return false; }, std::chrono::milliseconds(100));
    }
};

TEST(DownloadQueue, SameFileNameWaitsOthersRun)
{
    Queue q;
    auto first = q.enqueue("/a/song.wav"); // stalls half-way
    auto second = q.enqueue("/b/song.wav");
    auto other = q.enqueue("/other.wav");
    ASSERT_TRUE(pftest::spinUntil([&] { return other->downloadStatus() == CVLURLDownload::Complete; }));
    // 500 of the 1000 bytes is where the server stalls, so first holds the name song.wav from here
    // until it is cancelled.
    ASSERT_TRUE(pftest::spinUntil([&] { return first->currentLength() == 500; }));
    q.settle();
    EXPECT_EQ(second->downloadStatus(), CVLURLDownload::None) << "held back by its rival";
    // first is stalled and second has not started, which makes two; other has ended and no longer
    // counts.
    EXPECT_EQ(q.manager->numActiveDownloads(), 2) << "the waiting one counts";
    EXPECT_FALSE(q.server.requests().contains("/b/song.wav"));

    // Queuing it again changes nothing.
    q.manager->enqueueDownload(second);
    EXPECT_EQ(q.manager->downloads().size(), 3u);

    // Ending first frees the name song.wav, and that alone lets second start; nothing else prompts
    // it here.
    q.manager->cancelDownload(first);
    ASSERT_TRUE(pftest::spinUntil([&] { return second->downloadStatus() == CVLURLDownload::Complete; }));
    q.settle();
    // second was queued twice but appears once. The cancelled download reports too, with status 4,
    // and comes before second because second could not start until it had ended.
    EXPECT_EQ(q.defaultCompletions, (QList<QString>{"/other.wav:6", "/a/song.wav:4", "/b/song.wav:6"}))
        << "each once, in the order they ended";
    EXPECT_EQ(q.manager->numActiveDownloads(), 0);

    // An ended download is not cancelled again.
    q.manager->cancelDownload(second);
    EXPECT_EQ(second->downloadStatus(), CVLURLDownload::Complete);
    EXPECT_EQ(second->statusString(), QStringLiteral("Complete"));

    q.manager->clearAllDownloads();
    EXPECT_TRUE(q.manager->downloads().empty());
}

TEST(DownloadQueue, FirstOfTwoWaitingStarts)
{
    Queue q;
    // Both addresses end in song.wav, so the two are rivals for one name. They are not handed to
    // q.manager: the static check is called directly, and statuses are forced instead of running
    // transfers.
    auto a = CVLURLDownload::downloadWithURL(QUrl(q.server.url("/a/song.wav")), q.directory, {}, {});
    auto b = CVLURLDownload::downloadWithURL(QUrl(q.server.url("/b/song.wav")), q.directory, {}, {});
    const CVLURLDownloadManager::DownloadList snapshot{a, b};
    // The array holds the downloads already found ahead of this one. It is empty and nothing in
    // the snapshot is running, so a is free to start.
    EXPECT_FALSE(CVLURLDownloadManager::isDownloadInArrayOrAlreadyDownloadingInArray(*a, {}, snapshot));
    // a has not started either, but being in the array is enough to hold b back. This is what
    // keeps two waiting rivals from starting together.
    EXPECT_TRUE(CVLURLDownloadManager::isDownloadInArrayOrAlreadyDownloadingInArray(*b, {a}, snapshot));
    a->forceDownloadStatusTo(CVLURLDownload::Downloading);
    // Now the array is empty and only the running status of a in the snapshot blocks b; once a has
    // failed, the same call lets b through.
    EXPECT_TRUE(CVLURLDownloadManager::isDownloadInArrayOrAlreadyDownloadingInArray(*b, {}, snapshot));
    a->forceDownloadStatusTo(CVLURLDownload::Failed);
    EXPECT_FALSE(CVLURLDownloadManager::isDownloadInArrayOrAlreadyDownloadingInArray(*b, {}, snapshot));
}

// The archive as a property list: the record of each download, by key, with
// the kind of each value ("uid" for a reference to an object).
QList<QMap<QString, QString>> recordKinds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // root stays null if the bytes cannot be parsed, and the caller then gets an empty list, as it
    // does for a file that cannot be opened.
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    QList<QMap<QString, QString>> records;
    if (!root)
        return records;
    // A keyed archive keeps its objects in one flat array under this key, where they refer to each
    // other by index. Records are therefore found by scanning, not by walking down from the root.
    plist_t objects = plist_dict_get_item(root, "$objects");
    const uint32_t n = objects ? plist_array_get_size(objects) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        plist_t object = plist_array_get_item(objects, i);
        // Strings, class descriptions and other dictionaries share the array; only a dictionary
        // with a downloadURL is taken for a download's record.
        if (plist_get_node_type(object) != PLIST_DICT || !plist_dict_get_item(object, "downloadURL"))
            continue;
        QMap<QString, QString> record;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(object, &it);
        char *key = nullptr;
        plist_t value = nullptr;
        // The iterator signals the end with a null key. Each key is a copy the caller must free,
        // while value still belongs to the tree and must not be freed here.
        for (plist_dict_next_item(object, it, &key, &value); key; plist_dict_next_item(object, it, &key, &value)) {
            const plist_type type = plist_get_node_type(value);
            QString kind = type == PLIST_UID ? "uid" : type == PLIST_UINT ? "integer" : "other";
            if (type == PLIST_UINT) {
                uint64_t number = 0;
                plist_get_uint_val(value, &number);
                // The property list hands the number back as unsigned 64-bit. The cast restores
                // the sign, so a stored -1 reads "integer -1" and not 18446744073709551615.
                kind += QLatin1Char(' ') + QString::number(qint64(number));
            }
            record.insert(QString::fromUtf8(key), kind);
            free(key);
            key = nullptr;
        }
        free(it);
        records.append(record);
    }
    // Frees the whole tree, including the objects and values borrowed from it above; records holds
    // only its own strings by now.
    plist_free(root);
    return records;
}

TEST(DownloadQueue, ArchiveKeepsTheListAcrossLaunches)
{
    Queue q;
    auto done = q.enqueue("/other.wav");
    auto cached = q.enqueue("/b/song.wav", {{kCVLURLDownloadManagerDoNotRestartDownloadExtraInfoKey, true}});
    // It shares the name song.wav with cached, which was queued earlier, so it starts only after
    // cached has completed.
    auto cut = q.enqueue("/a/song.wav");
    ASSERT_TRUE(pftest::spinUntil([&] {
        return done->downloadStatus() == CVLURLDownload::Complete &&
               cached->downloadStatus() == CVLURLDownload::Complete && cut->currentLength() == 500;
    }));
    q.settle();
    // The archive is read straight from disk next, so the save of the latest statuses has to be
    // finished.
    q.manager->waitForSaves();

    const auto records = recordKinds(q.archive);
    ASSERT_EQ(records.size(), 2) << "the do-not-restart download is never archived";
    const QMap<QString, QString> completed = records.at(0);
    EXPECT_EQ(completed.value("$class"), "uid");
    // Strings, addresses and maps are stored as references into the object array, whereas the
    // numbers checked below sit in the record itself.
    for (const char *key : {"downloadURL", "extraInfo", "statusString", "destinationDirectory", "suggestedFilename"})
        EXPECT_EQ(completed.value(key), "uid") << key;
    EXPECT_EQ(completed.value("downloadStatus"), "integer 6");
    EXPECT_EQ(completed.value("expectedLength"), "integer -1");
    // Five is the length of the body "other". The expected length is back at -1 once a download
    // has ended.
    EXPECT_EQ(completed.value("currentLength"), "integer 5");
    // The stalled download is archived as still running, and this status is what makes the next
    // launch start it again.
    EXPECT_EQ(records.at(1).value("downloadStatus"), "integer 2");

    // Quit while the stalled one runs; at the next launch it starts again
    // from its first byte, with the default completion, in place of its
    // partial file, and without asking the server for the other.
    q.server.setReply("/a/song.wav", {"200 OK", {}, "whole"});
    // Taken before the relaunch, so that mid(asked) below yields only the requests the new manager
    // makes.
    const qsizetype asked = q.server.requests().size();
    q.manager->waitForSaves();
    // Drops the test's own shared pointers, so that they do not keep the old download objects
    // alive once launch() destroys their manager.
    cut.reset();
    done.reset();
    cached.reset();
    q.defaultCompletions.clear();
    q.launch();
    ASSERT_EQ(q.manager->downloads().size(), 2u);
    auto restarted = q.manager->downloads().at(1);
    ASSERT_TRUE(pftest::spinUntil([&] { return restarted->downloadStatus() == CVLURLDownload::Complete; }));
    EXPECT_EQ(q.defaultCompletions, QList<QString>{"/a/song.wav:6"});
    EXPECT_EQ(q.manager->downloads().at(0)->downloadStatus(), CVLURLDownload::Complete);
    EXPECT_EQ(q.server.requests().mid(asked), QList<QByteArray>{"/a/song.wav"});
    // The other song of that name (queued first, so it ran first) keeps its file.
    QStringList files = QDir(q.directory.toLocalFile()).entryList(QDir::Files);
    // Gives a fixed order to compare with: "song 2.wav" comes before "song.wav" because a space
    // sorts before a dot.
    files.sort();
    EXPECT_EQ(files, (QStringList{"other.wav", "song 2.wav", "song.wav"}));
    const auto read = [&](const char *name) {
        QFile file(q.directory.toLocalFile() + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(read("song.wav"), "b-song");
    EXPECT_EQ(read("song 2.wav"), "whole") << "the partial file was replaced";
}

TEST(DownloadQueue, DamagedOrForeignArchivesStartEmpty)
{
    Queue q;
    auto good = CVLURLDownload::downloadWithURL(QUrl("https://example.org/a.wav"), q.directory, {}, {});
    // A finished status keeps this record from being restarted when it is read back, so the rows
    // that keep it cause no traffic.
    good->forceDownloadStatusTo(CVLURLDownload::Complete);
    const QByteArray valid = CVLURLDownloadManager::archiveData({good});
    ASSERT_FALSE(valid.isEmpty());

    // Moves the status from the numbers to the objects as the text "6": the key is present and the
    // value looks right, but its kind is wrong.
    CVLKeyedInstance wrongKind = good->archiveRecord();
    wrongKind.objects.insert(QStringLiteral("downloadStatus"), QStringLiteral("6"));
    wrongKind.scalars.remove(QStringLiteral("downloadStatus"));
    CVLKeyedInstance foreign = good->archiveRecord();
    foreign.className = QStringLiteral("NSTask");
    CVLKeyedInstance relativeDirectory = good->archiveRecord();
    relativeDirectory.objects.insert(QStringLiteral("destinationDirectory"), QUrl("https://example.org/"));
    // Archives hand-made records directly, since archiveData takes downloads and could not produce
    // these altered ones.
    auto withRecords = [](const QList<CVLKeyedInstance> &list) {
        QVariantList items;
        for (const auto &record : list)
            items.append(QVariant::fromValue(record));
        return NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(items);
    };
    // A forced status 0..2 with the do-not-restart key reads back failed, not restarted.
    auto marked = CVLURLDownload::downloadWithURL(QUrl(q.server.url("/other.wav")), q.directory,
                                                  {{kCVLURLDownloadManagerDoNotRestartDownloadExtraInfoKey, true}}, {});
    marked->forceDownloadStatusTo(CVLURLDownload::Downloading);

    struct Row {
        const char *what;
        QByteArray bytes;
        size_t kept;
    };
    // One byte in the middle is overwritten and the last three are cut off, where a binary
    // property list has its trailer.
    QByteArray damaged = valid;
    damaged[damaged.size() / 2] = char(0xFF);
    damaged.truncate(damaged.size() - 3);
    const Row rows[] = {
        {"valid", valid, 1},
        {"damaged", damaged, 0},
        {"100 MB", QByteArray(100 * 1024 * 1024, 'x'), 0},
        {"a record of the wrong kind among good ones", withRecords({wrongKind, good->archiveRecord()}), 1},
        {"an unknown class", withRecords({foreign}), 0},
        {"a directory that is not a folder", withRecords({relativeDirectory}), 0},
        {"a root that is not a list",
         NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariantMap{{"a", 1}}), 0},
        {"marked do-not-restart", CVLURLDownloadManager::archiveData({marked}), 1},
    };
    for (const Row &row : rows) {
        // The old manager must be finished and gone before the file is overwritten, or a save of
        // its own could replace the row's bytes. launch() then finds no manager to wait for.
        q.manager->waitForSaves();
        q.manager.reset();
        QFile file(q.archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.bytes);
        file.close();
        q.launch();
        EXPECT_EQ(q.manager->downloads().size(), row.kept) << row.what;
    }
    q.settle();
    // The manager of the last row is still loaded, so the marked download has to stay last in the
    // table for these checks to concern it.
    ASSERT_EQ(q.manager->downloads().size(), 1u);
    EXPECT_EQ(q.manager->downloads().at(0)->downloadStatus(), CVLURLDownload::Failed);
    EXPECT_FALSE(q.server.requests().contains("/other.wav"));
}

TEST(DownloadQueue, ManyDownloadsAndLongAddresses)
{
    Queue q;
    // A URL of 100 KB and one of 10,000 segments: fetched (and refused by
    // the server) without harm, and archived like any other.
    const QString longPath = QStringLiteral("/") + QString(100 * 1024, QLatin1Char('p'));
    // 10,000 times "/s" gives 20,000 characters before the file name: many segments, where the
    // other address is one very long one.
    const QString deepPath = QStringLiteral("/s").repeated(10'000) + QStringLiteral("/x.wav");
    auto wide = q.manager->enqueueDownloadWithURL(QUrl(q.server.url(longPath)), {});
    auto deep = q.manager->enqueueDownloadWithURL(QUrl(q.server.url(deepPath)), {});
    ASSERT_TRUE(pftest::spinUntil([&] { return q.manager->isIdle(); }));
    // Cancelled is the lowest of the ended statuses (4, 5 and 6), so this asks only that the
    // download has ended. The empty folder checked below shows that no file was kept.
    EXPECT_GE(wide->downloadStatus(), CVLURLDownload::Cancelled);
    EXPECT_GE(deep->downloadStatus(), CVLURLDownload::Cancelled);
    q.manager->waitForSaves();
    // Reads the archive without building a second manager, so nothing in it can be restarted by
    // the check.
    EXPECT_EQ(CVLURLDownloadManager::downloadsFromArchiveFile(q.archive).size(), 2u);
    EXPECT_TRUE(QDir(q.directory.toLocalFile()).entryList(QDir::Files).isEmpty());
}

} // namespace cvlurldownloadmanagertest
