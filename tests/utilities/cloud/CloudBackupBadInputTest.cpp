// Backup files built to hurt: each gives an error or an empty backup, crashes
// nothing, and writes no file but its own cache.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupDocument.h"

#include "NSData_HMAC.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "Object.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zlib.h>

namespace {
namespace cloudbackupbadinputtest {

// A gzip stream of `size` zero bytes, made without holding them.
QByteArray gzipOfZeros(qint64 size)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, '\0');
    for (qint64 left = size; left >= 0; left -= zeros.size()) {
        const bool last = left <= zeros.size();
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(last ? left : zeros.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(chunk.constData(), chunk.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
        if (last)
            break;
    }
    deflateEnd(&stream);
    return out;
}

QByteArray gzipArchive(const QVariant &root, const NSKeyedUnarchiver_CVLEnhancements::Limits &limits = {})
{
    const QByteArray archive = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(root, limits);
    EXPECT_FALSE(archive.isEmpty());
    return *NSData_HMAC::gzipDeflateWithError(archive, nullptr);
}

QVariant nestedLists(int depth)
{
    QVariant value = QVariantList{1};
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

TEST(CloudBackupBadInput, HostileFilesFailOrGiveAnEmptyBackup)
{
    NSKeyedUnarchiver_CVLEnhancements::Limits deep;
    deep.nestingDepth = 400;
    QVariantMap nulls;
    for (const char *key : {"backupName", "hostName", "dateCreated", "configData", "trackData", "playlists",
                            "allTunesMediaSortOrder", "allTunesMediaSortAscending"})
        nulls.insert(QString::fromLatin1(key), pf::nullVariant());
    QVariantMap nullSong;
    for (const char *key : {"title", "artist", "albumTitle", "persistentIDAsString", "persistentID", "audioMarks",
                            "lastAccessedDate", "bpm"})
        nullSong.insert(QString::fromLatin1(key), pf::nullVariant());
    struct Row {
        const char *what;
        QByteArray file;
        bool reads;
        qsizetype songs; // when it reads
    } rows[] = {
        {"a gzip bomb past the cap", gzipOfZeros(PractyxCloudBackupDocument::kMaximumInflatedSize + 1), false, 0},
        {"an archive nested past the limit", gzipArchive(QVariantMap{{"trackData", nestedLists(300)}}, deep), false, 0},
        {"songs that are no dictionaries",
         gzipArchive(QVariantMap{{"trackData", QVariantList{1, "x", pf::nullVariant(), QVariantList{}}}}), true, 0},
        {"songs not a list", gzipArchive(QVariantMap{{"trackData", "text"}}), true, 0},
        {"null in every field", gzipArchive(nulls), true, 0},
        {"a song of nulls", gzipArchive(QVariantMap{{"trackData", QVariantList{nullSong, nullSong}}}), true, 1},
        {"IDs that are no numbers",
         gzipArchive(QVariantMap{{"trackData", QVariantList{QVariantMap{{"persistentIDAsString", "abc"}},
                                                            QVariantMap{{"persistentIDAsString", "99999999999999999999"}}}}}),
         true, 2},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString name = QString("ucb_DavEzor_000000000001.00_hostile%1.pxcfgdata").arg(n++);
        const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.file);
        file.close();
        PractyxCloudBackupDocument document(url);
        pf::Error error;
        ASSERT_EQ(document.readFromURL(url, &error), row.reads) << error.description().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString(), name.toStdString())
            << "no other file touched";
        EXPECT_FALSE(QFile::exists(document.zipLockFile()));
        if (!row.reads) {
            EXPECT_FALSE(QFile::exists(document.decompressedCachedFileURL().toLocalFile()));
            continue;
        }
        const auto data = document.backupData();
        EXPECT_EQ(data->backupItems().size(), row.songs);
        const auto top = data->backupPlaylists();
        ASSERT_FALSE(top.isEmpty());
        EXPECT_EQ(top.first()->playlistType(), PractyxCloudBackupPlaylist::TypeAllTunes);
        (void)data->backupName();
        (void)data->dateCreated();
        (void)data->numberOfEqualizerPresets();
    }
}

TEST(CloudBackupBadInput, HugePlaylistsCostLinearWork)
{
    QList<PractyxCloudBackupItemRef> items{PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary(
        {{"persistentIDAsString", "5"}})};
    QVariantList many;
    many.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        many.append(i % 2 ? QVariant(QStringLiteral("5")) : pf::nullVariant());
    const auto node = PractyxCloudBackupPlaylist::playlistFromDictionary(
        {{"playlistType", 0}, {"persistentIDAsString", "1"}, {"mediaItems", many}}, nullptr, items);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->backupItems().size(), 500'000) << "the song as often as the list names it";
    EXPECT_EQ(PractyxCloudBackupPlaylist::backupItemsFromPlaylists({node}).size(), 1);
}

} // namespace cloudbackupbadinputtest
} // namespace
