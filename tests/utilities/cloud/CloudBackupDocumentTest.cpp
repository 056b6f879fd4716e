// Backup files: their names, writing and reading back, the decompressed
// cache, the inflation lock and the errors of damaged files.
#include "PractyxCloudBackupDocument.h"

#include "CVLFileManager.h"
#include "NSData_HMAC.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {
namespace cloudbackupdocumenttest {

// Mixes whole numbers, fractions, text, nested maps and an empty list, so a round trip shows that
// each kind survives. It has no compressedFileURL, because reading adds that.
QVariantMap sampleDictionary()
{
    return {{"version", 1},
            {"dateCreated", 600000000.0},
            {"hostName", "Johns-MacBook-Pro-2019"},
            {"backupName", "Before the concert"},
            {"trackData", QVariantList{QVariantMap{{"title", "A"}, {"persistentIDAsString", "11"}},
                                       QVariantMap{{"title", "B"}, {"bpm", 96.5}}}},
            {"configData", QVariantMap{{"equalizerPresets", QVariantList{QVariantMap{{"name", "Warm"}}}}}},
            {"playlists", QVariantList()}};
}

// A file that cannot be opened gives the same empty result as an empty one, so the tests check for
// existence separately.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites the file in place and reports success only if every byte was accepted.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A backup file written through a document, in a folder of its own.
struct Fixture {
    // The backup file disappears with the fixture, so documents must finish reading it before
    // then.
    QTemporaryDir dir;
    QUrl url;
    explicit Fixture(const QString &name, const QVariantMap &dictionary = sampleDictionary())
    {
        url = QUrl::fromLocalFile(dir.filePath(name));
        PractyxCloudBackupDocument writer(url);
        writer.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(name, dictionary));
        pf::Error error;
        EXPECT_TRUE(writer.writeToURL(url, &error)) << error.description().toStdString();
    }
    // Both paths are worked out from the location alone; neither file has to exist and the backup
    // is not read.
    QString cachePath() const { return PractyxCloudBackupDocument::cloudURLToCachedFileURL(url).toLocalFile(); }
    QString lockPath() const { return PractyxCloudBackupDocument(url).zipLockFile(); }
};

// Every case keeps the decompressed copies and the inflation locks in folders
// of its own: the shared ones outlive a run, so a case repeated (or run beside
// another of the same file names) would find the copies and locks of the last.
class CloudBackupDocument : public ::testing::Test {
protected:
    // The file manager is shared by the whole process, so its folders are remembered before they
    // are replaced; the other order would save the temporary ones.
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.isValid());
        CVLFileManager *files = CVLFileManager::sharedCVLFileManager().get();
        m_previousCache = files->cachedDataDirectory();
        m_previousCritical = files->criticalDataDirectory();
        files->setCachedDataDirectory(m_folders.filePath(QStringLiteral("cache")));
        files->setCriticalDataDirectory(m_folders.filePath(QStringLiteral("critical")));
    }
    // Runs while m_folders still exists. Without it, later tests in the process would be sent to a
    // folder that has been deleted.
    void TearDown() override
    {
        CVLFileManager *files = CVLFileManager::sharedCVLFileManager().get();
        files->setCachedDataDirectory(m_previousCache);
        files->setCriticalDataDirectory(m_previousCritical);
    }

private:
    // Each test gets its own fixture object and therefore an empty pair of folders, deleted
    // together with it.
    QTemporaryDir m_folders;
    QString m_previousCache;
    QString m_previousCritical;
};

TEST_F(CloudBackupDocument, FileNames)
{
    const QString automatic = PractyxCloudBackupDocument::backupKeyForKeyPrefix("acb2_");
    const QString user = PractyxCloudBackupDocument::backupKeyForKeyPrefix("ucb_");
    struct Row {
        // The first part of the name, built from a prefix such as "ucb_".
        QString stem;
        // Written with two decimals and padded with zeros to 15 characters, so names with the same
        // stem sort by date: 5.5 becomes 000000000005.50. The value 600000000.125 lies exactly
        // between two results and has to round up to .13, where rounding half to even would give
        // .12.
        double date;
        // A ".local" ending is dropped and then at most the last 16 characters are kept.
        // "Johns-MacBook-Pro-2019" becomes "MacBook-Pro-2019", the 20 letters from a to t lose
        // their first four, and a name of exactly 16 stays whole.
        QString host;
        const char *name;
    } rows[] = {
        {automatic, 600000000.0, "Johns-MacBook-Pro-2019.local",
         "acb2_DavEzor_000600000000.00_MacBook-Pro-2019.pxcfgdata"},
        {automatic, 600000000.0, "Johns-MacBook-Pro-2019", "acb2_DavEzor_000600000000.00_MacBook-Pro-2019.pxcfgdata"},
        {user, 5.5, "studio", "ucb_DavEzor_000000000005.50_studio.pxcfgdata"},
        {user, 600000000.125, "abcdefghijklmnopqrst", "ucb_DavEzor_000600000000.13_efghijklmnopqrst.pxcfgdata"},
        {user, 0, "sixteen-chars-ok", "ucb_DavEzor_000000000000.00_sixteen-chars-ok.pxcfgdata"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(PractyxCloudBackupDocument::backupFileName(row.stem, row.date, row.host).toStdString(), row.name);
    // The key is the last part of the path, taken without touching the file.
    EXPECT_EQ(PractyxCloudBackupDocument(QUrl::fromLocalFile("/x/y/" + QString(rows[0].name))).key(),
              QString(rows[0].name));
}

TEST_F(CloudBackupDocument, WrittenBackupsReadBackThroughTheCache)
{
    Fixture f("ucb_DavEzor_000600000000.00_roundtrip.pxcfgdata");
    QVariantMap expected = sampleDictionary();
    // Reading adds the location of the file to the dictionary, so the result is the written one
    // plus this entry.
    expected.insert("compressedFileURL", f.url);
    EXPECT_FALSE(QFile::exists(f.cachePath())) << "writing makes no cache";

    PractyxCloudBackupDocument first(f.url);
    pf::Error error;
    ASSERT_TRUE(first.readFromURL(f.url, &error)) << error.description().toStdString();
    EXPECT_EQ(*first.backupDictionary(), expected);
    EXPECT_EQ(first.backupDictionary()->value("hostName"), QVariant("Johns-MacBook-Pro-2019")) << "kept uncut";
    EXPECT_EQ(first.localizedName(), QStringLiteral("Before the concert"));
    ASSERT_TRUE(QFile::exists(f.cachePath()));
    const QByteArray cacheBytes = readAll(f.cachePath());
    // The cache file has bytes of its own ahead of the archive. The archive is a binary property
    // list, which begins with "bplist", so decoding starts there. It is compared with the sample
    // without its location, as that entry must not get into the cache.
    const QVariant cached =
        NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(cacheBytes.mid(cacheBytes.indexOf("bplist")));
    EXPECT_EQ(cached, QVariant(sampleDictionary())) << "the cache holds plain values only";
    EXPECT_FALSE(QFile::exists(f.lockPath()));

    // The same file reads through its cache, which stays as it was.
    const QByteArray good = readAll(f.url.toLocalFile());
    PractyxCloudBackupDocument second(f.url);
    // Passing a queue must not change the outcome: the dictionary is there as soon as the call
    // returns.
    ASSERT_TRUE(second.readFromURL(f.url, &error, pf::DispatchQueue::global(pf::DispatchQueue::Priority::Background)));
    EXPECT_EQ(*second.backupDictionary(), expected);
    EXPECT_EQ(readAll(f.cachePath()), cacheBytes);

    // Without it, the file is inflated again and the cache made again.
    ASSERT_TRUE(writeAll(f.url.toLocalFile(), good));
    ASSERT_TRUE(QFile::remove(f.cachePath()));
    PractyxCloudBackupDocument third(f.url);
    ASSERT_TRUE(third.readFromURL(f.url, &error));
    EXPECT_EQ(*third.backupDictionary(), expected);
    EXPECT_TRUE(QFile::exists(f.cachePath()));
    EXPECT_EQ(third.backupData()->key(), third.key());
}

// The cache answers only for the file it was made from: a backup written
// again under its name, or damaged since its last read, is read again (and
// the damage shows) instead of answering the old dictionary.
TEST_F(CloudBackupDocument, TheCacheAnswersOnlyForTheFileItWasMadeFrom)
{
    // Twenty tracks against the sample's two, so the count tells which of the two dictionaries was
    // answered.
    QVariantMap twenty = sampleDictionary();
    QVariantList tracks;
    for (int i = 0; i < 20; ++i)
        tracks.append(QVariantMap{{"title", QString::number(i)}});
    twenty.insert("trackData", tracks);
    // Sets the access and the modification time to the same value, with nanoseconds, so that a
    // saved time can be put back exactly.
    const auto setTime = [](const QString &path, const struct timespec &time) {
        const struct timespec times[2] = {time, time};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    struct Row {
        const char *name;
        // Alters the backup file after its first read has made the cache. It returns nothing
        // because the ASSERT macros inside need a void function.
        std::function<void(Fixture &)> change;
        bool readable;
        // Looked at only when the second read is expected to succeed.
        qsizetype tracks;
    };
    const Row rows[] = {
        {"written again under its name",
         [&](Fixture &f) {
             // Written in another folder and then copied over the first file, so the name stays
             // the same while the content is a complete, different backup.
             Fixture other(QStringLiteral("other.pxcfgdata"), twenty);
             ASSERT_TRUE(writeAll(f.url.toLocalFile(), readAll(other.url.toLocalFile())));
         },
         true, 20},
        {"damaged after the read", [](Fixture &f) { ASSERT_TRUE(writeAll(f.url.toLocalFile(), "damaged")); }, false, 0},
        {"damaged in its head, size and time kept",
         [&](Fixture &f) {
             const QString path = f.url.toLocalFile();
             // Taken before the write, which would change the modification time.
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
             QByteArray bytes = readAll(path);
             // XOR with a value other than zero is certain to change the byte, and the length
             // stays the same. With the time restored afterwards, size and time cannot reveal the
             // damage; only the content can.
             bytes[20] = char(bytes[20] ^ 0x5A);
             ASSERT_TRUE(writeAll(path, bytes));
             // Has to follow the write, or the write would set a new time again.
             ASSERT_TRUE(setTime(path, before.st_mtim));
         },
         false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(QStringLiteral("ucb_DavEzor_000600000000.00_identity.pxcfgdata"));
        pf::Error error;
        PractyxCloudBackupDocument first(f.url);
        ASSERT_TRUE(first.readFromURL(f.url, &error, nullptr));
        ASSERT_TRUE(QFile::exists(f.cachePath()));
        row.change(f);
        // A new document, so that nothing the first one holds in memory can answer for the file.
        PractyxCloudBackupDocument second(f.url);
        ASSERT_EQ(second.readFromURL(f.url, &error, nullptr), row.readable);
        if (row.readable) {
            EXPECT_EQ(second.backupDictionary()->value("trackData").toList().size(), row.tracks);
        } else {
            EXPECT_FALSE(QFile::exists(f.cachePath())) << "the cache of another file is dropped";
        }
        // The rounds share one file name, so a cache left here could be met by the next round.
        QFile::remove(f.cachePath());
    }
}

TEST_F(CloudBackupDocument, BackupFilesAreStandardGzipOfAStandardArchive)
{
    Fixture f("ucb_DavEzor_000600000000.00_exchange.pxcfgdata");
    const QByteArray compressed = readAll(f.url.toLocalFile());
    ASSERT_GE(compressed.size(), 2);
    // A gzip file starts with the bytes 1f 8b.
    EXPECT_EQ(quint8(compressed[0]), 0x1f);
    EXPECT_EQ(quint8(compressed[1]), 0x8b);
    z_stream stream{};
    // Adding 16 to the window size tells zlib to expect a gzip header instead of its own, so the
    // backup is unpacked here without the project's code.
    ASSERT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    // With Z_FINISH the whole archive has to fit into this buffer. A sample that unpacks to more
    // than one megabyte would need a larger one, or the check for Z_STREAM_END fails.
    QByteArray archive(1 << 20, '\0');
    // zlib only reads its input, but the field may be declared without const, hence the cast.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(archive.data());
    stream.avail_out = uInt(archive.size());
    ASSERT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes really produced, so the parser does not see the zeros after
    // them.
    archive.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    plist_t parsed = nullptr;
    plist_from_bin(archive.constData(), uint32_t(archive.size()), &parsed);
    ASSERT_NE(parsed, nullptr);
    char *archiver = nullptr;
    // The text is a copy that the caller has to free, while the items looked up belong to parsed
    // and go with plist_free.
    plist_get_string_val(plist_dict_get_item(parsed, "$archiver"), &archiver);
    ASSERT_NE(archiver, nullptr);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    free(archiver);
    // In a keyed archive the entry "root" under "$top" leads to the archived object.
    EXPECT_NE(plist_dict_get_item(plist_dict_get_item(parsed, "$top"), "root"), nullptr);
    plist_free(parsed);

    // And a file made by others the same way reads as ours.
    const QByteArray theirs = *NSData_HMAC::gzipDeflateWithError(archive, nullptr);
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath("ucb_DavEzor_000600000000.00_theirs.pxcfgdata"));
    ASSERT_TRUE(writeAll(url.toLocalFile(), theirs));
    PractyxCloudBackupDocument document(url);
    ASSERT_TRUE(document.readFromURL(url, nullptr));
    // Only the tracks are compared, since reading has added the location to the dictionary.
    EXPECT_EQ(document.backupDictionary()->value("trackData"), sampleDictionary().value("trackData"));
}

TEST_F(CloudBackupDocument, InflationLocks)
{
    // A process that certainly runs and is not this one, and one that certainly ended.
    const qint64 live = qint64(::getppid());
    QProcess ended;
    // Starts a process that ends at once, which gives an ID that is no longer in use.
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForFinished());
    // QProcess reports 0 once the process has ended. The fallback is above the highest process ID
    // Linux hands out, so it cannot belong to a running process.
    const qint64 dead = ended.processId() > 0 ? ended.processId() : 0x7ffffff0;
    QFile bootFile("/proc/sys/kernel/random/boot_id");
    ASSERT_TRUE(bootFile.open(QIODevice::ReadOnly));
    // Trimmed because the rows add the line break themselves.
    const QByteArray boot = bootFile.readAll().trimmed();
    struct Row {
        const char *what;
        // The process ID and the boot ID, one on each line. The process ID counts only together
        // with the current boot ID, since numbers are given out anew after a restart; that is why
        // a live ID with another boot ID does not block. An empty lock and this process's own do
        // not block either.
        QByteArray lock;
        // Whether the backup is read once before the lock is placed, so that a decompressed copy
        // exists.
        bool cached;
        bool reads;
    } rows[] = {
        {"a live process's lock", QByteArray::number(live) + "\n" + boot + "\n", false, false},
        {"a lock of an ended process", QByteArray::number(dead) + "\n" + boot + "\n", false, true},
        {"a lock from an earlier boot", QByteArray::number(live) + "\nnot-this-boot\n", false, true},
        {"an empty lock", QByteArray(), false, true},
        {"this process's own lock", QByteArray::number(qint64(::getpid())) + "\n" + boot + "\n", false, true},
        {"a live lock, cache present", QByteArray::number(live) + "\n" + boot + "\n", true, true},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The counter gives each row its own file name and so its own cache and lock.
        Fixture f(QString("ucb_DavEzor_000600000000.00_lock%1.pxcfgdata").arg(n++));
        if (row.cached) {
            PractyxCloudBackupDocument warm(f.url);
            ASSERT_TRUE(warm.readFromURL(f.url, nullptr));
        }
        // Comes after the warming read, which would otherwise meet the lock itself.
        ASSERT_TRUE(writeAll(f.lockPath(), row.lock));
        PractyxCloudBackupDocument document(f.url);
        pf::Error error;
        EXPECT_EQ(document.readFromURL(f.url, &error), row.reads);
        if (row.reads) {
            EXPECT_EQ(document.backupDictionary()->value("backupName"), QVariant("Before the concert"));
            // A read that inflates takes over the stale lock and removes it at the end. A read
            // answered by the cache needs no lock and leaves the one it finds, so the lock
            // survives exactly when the copy was there.
            EXPECT_EQ(QFile::exists(f.lockPath()), row.cached) << "a stale lock is gone after the inflation";
        } else {
            // A busy lock is reported in the document's own domain, unlike damage, which uses the
            // POSIX one, so callers can tell a file in use from a broken one.
            EXPECT_EQ(error.domain, PractyxCloudBackupDocument::kErrorDomain);
            EXPECT_EQ(error.code, 5723);
            EXPECT_EQ(error.userInfo.value(PractyxCloudBackupDocument::kFilePathErrorKey),
                      QVariant(f.url.toLocalFile()));
            EXPECT_TRUE(QFile::exists(f.lockPath())) << "another process's lock is left alone";
            EXPECT_FALSE(QFile::exists(f.cachePath()));
            EXPECT_FALSE(document.backupDictionary());
        }
        QFile::remove(f.lockPath());
    }
}

TEST_F(CloudBackupDocument, DamagedFilesFailAndLeaveNothingBehind)
{
    // A proper archive whose root is a list. It decodes without trouble and must still be refused,
    // because a backup has to be a dictionary.
    const QByteArray arrayArchive = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariantList{1, 2});
    struct Row {
        const char *what;
        QByteArray content;
        QString domain;
        qint64 code; // 0: whatever the inflation reports
    } rows[] = {
        {"not gzip", "plain text, no compression at all", pf::kPOSIXErrorDomain, 0},
        {"gzip of an array archive", *NSData_HMAC::gzipDeflateWithError(arrayArchive, nullptr), pf::kPOSIXErrorDomain,
         96},
        {"gzip of bytes that are no archive", *NSData_HMAC::gzipDeflateWithError("garbage", nullptr),
         pf::kPOSIXErrorDomain, 96},
        {"truncated gzip", NSData_HMAC::gzipDeflateWithError(QByteArray(5000, 'x') + arrayArchive, nullptr)->left(20),
         pf::kPOSIXErrorDomain, 0},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QUrl url =
            QUrl::fromLocalFile(dir.filePath(QString("ucb_DavEzor_000000000001.00_bad%1.pxcfgdata").arg(n++)));
        ASSERT_TRUE(writeAll(url.toLocalFile(), row.content));
        PractyxCloudBackupDocument document(url);
        pf::Error error;
        EXPECT_FALSE(document.readFromURL(url, &error));
        EXPECT_EQ(error.domain, row.domain);
        // The rows with 0 leave the code to the inflation, but the check below still demands that
        // it is not 0.
        if (row.code) {
            EXPECT_EQ(error.code, row.code);
        }
        EXPECT_NE(error.code, 0);
        EXPECT_FALSE(document.backupDictionary());
        // The lock taken for the inflation has to go on failure too, or it would keep other
        // processes from the file while this one runs.
        EXPECT_FALSE(QFile::exists(document.zipLockFile()));
        EXPECT_FALSE(QFile::exists(document.decompressedCachedFileURL().toLocalFile()));
    }
}

TEST_F(CloudBackupDocument, ContentErrors)
{
    // loadFromContents works on the value it is given, so the path matters only for the last read
    // of this test.
    PractyxCloudBackupDocument document(QUrl::fromLocalFile("/nonexistent/ucb_x.pxcfgdata"));
    struct Row {
        const char *what;
        QVariant contents;
        // Decides what the contents must be: "uncompressed" takes a dictionary and "compressed"
        // takes bytes. The first two rows swap them, and the third has valid bytes under a type
        // that does not exist.
        QString type;
        qint64 code;
        const char *description;
    } rows[] = {
        {"bytes as a dictionary", QByteArray("x"), "uncompressed", 22, "Expected NSDictionary type."},
        {"a dictionary as bytes", QVariantMap(), "compressed", 22, "Expected NSData type."},
        {"an unknown type", QByteArray("x"), "zipped", 22, "Unexpected input typeName"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pf::Error error;
        EXPECT_FALSE(document.loadFromContents(row.contents, row.type, &error));
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.localizedDescription(), QString(row.description));
    }
    pf::Error error;
    EXPECT_FALSE(document.readFromURL(QUrl(), &error));
    EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
    // Code 2 is ENOENT, so a null location is reported like a file that is not there.
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not read from nil URL"));
    EXPECT_FALSE(document.readFromURL(document.fileURL(), &error)) << "a missing file";
    EXPECT_EQ(error.code, 2);
}

TEST_F(CloudBackupDocument, WritingNeverLeavesAHalfWrittenFile)
{
    Fixture f("ucb_DavEzor_000600000000.00_write.pxcfgdata");
    // Kept to show that each failed write below leaves the existing file byte for byte as it was.
    const QByteArray before = readAll(f.url.toLocalFile());

    PractyxCloudBackupDocument empty(f.url);
    EXPECT_FALSE(empty.contentsForType("compressed", nullptr));
    // Starts as true, so the check fails both when the handler reports success and when it is not
    // called. The handler has to run before saveToURL returns.
    bool saved = true;
    empty.saveToURL(f.url, [&](bool ok) { saved = ok; });
    EXPECT_FALSE(saved) << "no backup data: nothing written";
    EXPECT_EQ(readAll(f.url.toLocalFile()), before);

    // A QPoint has no form in the archive, so the write fails while preparing the data, before the
    // old file is replaced.
    PractyxCloudBackupDocument unarchivable(f.url);
    unarchivable.setBackupData(
        PractyxCloudBackupData::practyxCloudBackupDataWithKey(unarchivable.key(), {{"odd", QPoint(1, 2)}}));
    pf::Error error;
    EXPECT_FALSE(unarchivable.writeToURL(f.url, &error));
    EXPECT_EQ(error.code, 12);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not compress data."));
    EXPECT_EQ(readAll(f.url.toLocalFile()), before) << "the old file stays whole";

    const QString newName = QDir(f.dir.path()).filePath("ucb_DavEzor_000600000001.00_write.pxcfgdata");
    PractyxCloudBackupDocument fresh(QUrl::fromLocalFile(newName));
    // The dictionary carries a location that is not where it will be saved. Writing has to leave
    // it out, and the read below has to supply the real one.
    fresh.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(
        fresh.key(), {{"backupName", "n"}, {"compressedFileURL", QUrl::fromLocalFile("/elsewhere")}}));
    // Reset to false, so that only a call of the handler can make the next check pass.
    saved = false;
    fresh.saveToURL(fresh.fileURL(), [&](bool ok) { saved = ok; });
    EXPECT_TRUE(saved) << "a location in memory is never written";
    PractyxCloudBackupDocument reread(fresh.fileURL());
    ASSERT_TRUE(reread.readFromURL(reread.fileURL(), nullptr));
    EXPECT_EQ(reread.backupDictionary()->value("compressedFileURL"), QVariant(fresh.fileURL()));
}

} // namespace cloudbackupdocumenttest
} // namespace
