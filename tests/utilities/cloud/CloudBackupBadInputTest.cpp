// Backup files built to hurt: each gives an error or an empty backup, crashes
// nothing, and writes no file but its own cache.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupDocument.h"

#include "NSData_HMAC.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"
#include "Object.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <zlib.h>

#include <map>
#include <string>

namespace {
namespace cloudbackupbadinputtest {

// A gzip stream of `size` zero bytes, made without holding them.
QByteArray gzipOfZeros(qint64 size)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // One block of a mebibyte is fed again and again, so memory use doesn't grow with the size
    // asked for.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray chunk(1 << 16, '\0');
    // The round that takes the remainder also finishes the stream. For a size of 1048577 the first
    // round feeds 1048576 bytes and the second feeds 1 and ends; a size of 0 still gets one round,
    // which writes a valid empty stream.
    for (qint64 left = size; left >= 0; left -= zeros.size()) {
        const bool last = left <= zeros.size();
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(last ? left : zeros.size());
        // A full chunk may mean that more output is waiting, so deflate is called again until it
        // leaves room. Only then is the input used up and the block ready to be fed anew.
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

// The limits apply to the writing here, so a test can raise them to make an archive that the
// reader is expected to refuse.
QByteArray gzipArchive(const QVariant &root, const NSKeyedUnarchiver_CVLEnhancements::Limits &limits = {})
{
    const QByteArray archive = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(root, limits);
    // ASSERT can't be used in a function that returns a value, so a failure is recorded and the
    // function goes on.
    EXPECT_FALSE(archive.isEmpty());
    return *NSData_HMAC::gzipDeflateWithError(archive, nullptr);
}

// Archives laid out as the other platform's archiver lays them out: "$null"
// first, an instance before what it holds (references point forwards),
// mutable classes with their "$classes" chain after first use, equal texts
// once, numbers inline and dates as instances of seconds.
class TheirArchive {
public:
    // Takes entry 0, which keyed archives reserve for null, so the first real object gets entry 1.
    TheirArchive() { append(plist_new_string("$null")); }
    ~TheirArchive() { plist_free(m_objects); }
    // A copy would hold the same node tree, and both destructors would free it.
    TheirArchive(const TheirArchive &) = delete;
    TheirArchive &operator=(const TheirArchive &) = delete;

    // The array takes over the node, so callers must not free it. The index returned is what other
    // entries use as their reference.
    uint64_t append(plist_t node)
    {
        plist_array_append_item(m_objects, node);
        return plist_array_get_size(m_objects) - 1;
    }
    uint64_t classNamed(const char *name, std::initializer_list<const char *> chain)
    {
        // A class is written once per name and then shared; on later calls the chain is ignored,
        // so a name must come with the same chain each time.
        const auto found = m_classes.find(name);
        if (found != m_classes.end())
            return found->second;
        plist_t c = plist_new_dict();
        plist_dict_set_item(c, "$classname", plist_new_string(name));
        plist_t classes = plist_new_array();
        for (const char *n : chain)
            plist_array_append_item(classes, plist_new_string(n));
        plist_dict_set_item(c, "$classes", classes);
        return m_classes[name] = append(c);
    }
    // An instance whose members are filled by `fill` once it has its place.
    uint64_t instance(const std::function<void(plist_t)> &fill, const char *name,
                      std::initializer_list<const char *> chain)
    {
        // A placeholder holds the entry while the members are appended behind it, which is what
        // makes references point forwards. With no class or text used before, a map of title to ok
        // at entry n gives n+1 for the key, n+2 for the value and n+3 for the class.
        const uint64_t at = append(plist_new_bool(0));
        plist_t d = plist_new_dict();
        fill(d);
        // The class is looked up after the members are filled in, so on its first use its entry
        // comes after theirs.
        plist_dict_set_item(d, "$class", plist_new_uid(classNamed(name, chain)));
        // Puts the finished dictionary in the reserved entry; appending it would leave the
        // returned index pointing at the placeholder.
        plist_array_set_item(m_objects, d, uint32_t(at));
        return at;
    }
    // Writes a value and, by recursion, all it holds, and returns its entry. Maps, lists and dates
    // become instances and get a new entry every time, as do numbers; texts are shared.
    uint64_t value(const QVariant &v)
    {
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
            return instance(
                [&](plist_t d) {
                    const QVariantMap map = v.toMap();
                    plist_t keys = plist_new_array(), values = plist_new_array();
                    // Keys and values are matched by position alone, so both arrays must grow
                    // together in the same pass.
                    for (auto it = map.begin(); it != map.end(); ++it) {
                        plist_array_append_item(keys, plist_new_uid(value(it.key())));
                        plist_array_append_item(values, plist_new_uid(value(it.value())));
                    }
                    plist_dict_set_item(d, "NS.keys", keys);
                    plist_dict_set_item(d, "NS.objects", values);
                },
                "NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"});
        case QMetaType::QVariantList:
            return instance(
                [&](plist_t d) {
                    plist_t items = plist_new_array();
                    for (const QVariant &item : v.toList())
                        plist_array_append_item(items, plist_new_uid(value(item)));
                    plist_dict_set_item(d, "NS.objects", items);
                },
                "NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"});
        case QMetaType::QDateTime:
            return instance(
                [&](plist_t d) {
                    // Milliseconds since the Unix epoch become seconds since the later epoch that
                    // NSDate counts from: 1600000000000 gives 1600000000 - 978307200 = 621692800.
                    const double seconds = double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
                    plist_dict_set_item(d, "NS.time", plist_new_real(seconds));
                },
                "NSDate", {"NSDate", "NSObject"});
        case QMetaType::Double:
            return append(plist_new_real(v.toDouble()));
        case QMetaType::Int:
        case QMetaType::LongLong:
            // Written as unsigned, so a negative number would come out as a huge one; the backups
            // built here hold none.
            return append(plist_new_uint(uint64_t(v.toLongLong())));
        default: {
            // Any type without a case above lands here and is written as its text, a bool
            // included.
            const std::string text = v.toString().toStdString();
            const auto found = m_texts.find(text);
            if (found != m_texts.end())
                return found->second;
            return m_texts[text] = append(plist_new_string(text.c_str()));
        }
        }
    }
    // The entry the next object gets.
    uint64_t next() const { return plist_array_get_size(m_objects); }

    QByteArray gzipped(uint64_t root) const
    {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "$version", plist_new_uint(100000));
        plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_t rootDict = plist_new_dict();
        plist_dict_set_item(rootDict, "root", plist_new_uid(root));
        plist_dict_set_item(top, "$top", rootDict);
        // The top dictionary owns what is put into it and is freed below, so it gets a copy;
        // m_objects stays with this class for its destructor.
        plist_dict_set_item(top, "$objects", plist_copy(m_objects));
        char *out = nullptr;
        uint32_t length = 0;
        plist_to_bin(top, &out, &length);
        // Copies the bytes, so the buffer from plist can be freed straight after.
        const QByteArray archive(out, qsizetype(length));
        plist_to_bin_free(out);
        plist_free(top);
        return *NSData_HMAC::gzipDeflateWithError(archive, nullptr);
    }

private:
    // Created before the constructor body runs, which already appends to it.
    plist_t m_objects = plist_new_array();
    std::map<std::string, uint64_t> m_classes;
    std::map<std::string, uint64_t> m_texts;
};

// A backup whose only member, its song list, holds a song and then `last`
// (made by the function given, which may name the root by its entry).
QByteArray backupWithLastSong(const std::function<uint64_t(TheirArchive &, uint64_t root)> &last)
{
    TheirArchive a;
    // Has to be read before the instance is made, since the callback needs the root's entry while
    // the root is still being filled. It is 1 here, as only the null entry exists.
    const uint64_t root = a.next();
    a.instance(
        [&](plist_t d) {
            plist_t keys = plist_new_array(), values = plist_new_array();
            plist_array_append_item(keys, plist_new_uid(a.value(QStringLiteral("trackData"))));
            const uint64_t list = a.instance(
                [&](plist_t items) {
                    plist_t refs = plist_new_array();
                    plist_array_append_item(refs, plist_new_uid(a.value(QVariantMap{{"title", "ok"}})));
                    // The root sits at entry 1, its key at 2, the list at 3 and the good song at 4
                    // to 6, with the song's class at 7. A callback that returns the root therefore
                    // makes the list at 3 point back to 1 and closes a loop.
                    plist_array_append_item(refs, plist_new_uid(last(a, root)));
                    plist_dict_set_item(items, "NS.objects", refs);
                },
                "NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"});
            plist_array_append_item(values, plist_new_uid(list));
            plist_dict_set_item(d, "NS.keys", keys);
            plist_dict_set_item(d, "NS.objects", values);
        },
        "NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"});
    return a.gzipped(root);
}

QVariant nestedLists(int depth)
{
    // The innermost list counts too, so a depth of 300 gives 301 lists inside one another.
    QVariant value = QVariantList{1};
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

// Each row is written to a folder of its own and read through a document. Broken archives must
// fail and leave no cache, while sound archives with senseless contents must read and still offer
// the All Tunes playlist.
TEST(CloudBackupBadInput, HostileFilesFailOrGiveAnEmptyBackup)
{
    NSKeyedUnarchiver_CVLEnhancements::Limits deep;
    // Raised for writing only: the archiver has to let 301 nested lists through so that the
    // reader's own limit is what stops them.
    deep.nestingDepth = 400;
    // The keys are present with null values, which takes a different path from keys that are
    // absent.
    QVariantMap nulls;
    for (const char *key : {"backupName", "hostName", "dateCreated", "configData", "trackData", "playlists",
                            "allTunesMediaSortOrder", "allTunesMediaSortAscending"})
        nulls.insert(QString::fromLatin1(key), pf::nullVariant());
    QVariantMap nullSong;
    for (const char *key : {"title", "artist", "albumTitle", "persistentIDAsString", "persistentID", "audioMarks",
                            "lastAccessedDate", "bpm"})
        nullSong.insert(QString::fromLatin1(key), pf::nullVariant());
    // The first file inflates to one byte more than the cap. Among those that read, entries that
    // are no dictionaries are dropped, so four of them give 0 songs; two songs of nulls count as
    // 1, while two with different unusable IDs stay 2. The longer of those IDs is too large for 64
    // bits.
    struct Row {
        const char *what;
        QByteArray file;
        bool reads;
        qsizetype songs; // when it reads
        int code = 0;    // when it fails, if it matters
    } rows[] = {
        {"a gzip bomb past the cap", gzipOfZeros(PractyxCloudBackupDocument::kMaximumInflatedSize + 1), false, 0},
        {"an archive nested past the limit", gzipArchive(QVariantMap{{"trackData", nestedLists(300)}}, deep), false, 0},
        {"an archive that holds itself", backupWithLastSong([](TheirArchive &, uint64_t root) { return root; }), false,
         0, PractyxCloudBackupDocument::kCouldNotDecompressErrorCode},
        {"an archive naming a class that is no plain value", backupWithLastSong([](TheirArchive &a, uint64_t) {
             // Well formed as an archive, with its class entry in place, so the refusal has to
             // come from the class and not from a broken layout.
             return a.instance(
                 [](plist_t d) { plist_dict_set_item(d, "NS.relative", plist_new_string("file:///etc")); }, "NSURL",
                 {"NSURL", "NSObject"});
         }),
         false, 0, PractyxCloudBackupDocument::kCouldNotDecompressErrorCode},
        {"songs that are no dictionaries",
         gzipArchive(QVariantMap{{"trackData", QVariantList{1, "x", pf::nullVariant(), QVariantList{}}}}), true, 0},
        {"songs not a list", gzipArchive(QVariantMap{{"trackData", "text"}}), true, 0},
        {"null in every field", gzipArchive(nulls), true, 0},
        {"a song of nulls", gzipArchive(QVariantMap{{"trackData", QVariantList{nullSong, nullSong}}}), true, 1},
        {"IDs that are no numbers",
         gzipArchive(
             QVariantMap{{"trackData", QVariantList{QVariantMap{{"persistentIDAsString", "abc"}},
                                                    QVariantMap{{"persistentIDAsString", "99999999999999999999"}}}}}),
         true, 2},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        // The number gives each row a file name of its own, so that no row can meet a cache left
        // by another.
        const QString name = QString("ucb_DavEzor_000000000001.00_hostile%1.pxcfgdata").arg(n++);
        const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.file);
        // Closed before reading, so that buffered bytes are on disk and the document sees the
        // whole file.
        file.close();
        PractyxCloudBackupDocument document(url);
        pf::Error error;
        // Stops the test on a mismatch, because the checks below depend on which way the read
        // went.
        ASSERT_EQ(document.readFromURL(url, &error), row.reads) << error.description().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString(), name.toStdString())
            << "no other file touched";
        EXPECT_FALSE(QFile::exists(document.zipLockFile()));
        if (!row.reads) {
            // Code 0 marks a row where any error will do.
            if (row.code) {
                EXPECT_EQ(error.code, row.code);
            }
            // A cache left by a failed read could be taken for good contents the next time.
            EXPECT_FALSE(QFile::exists(document.decompressedCachedFileURL().toLocalFile()));
            continue;
        }
        const auto data = document.backupData();
        EXPECT_EQ(data->backupItems().size(), row.songs);
        const auto top = data->backupPlaylists();
        // Even a backup without songs has a playlist at the top, and the next line needs one to
        // look at.
        ASSERT_FALSE(top.isEmpty());
        EXPECT_EQ(top.first()->playlistType(), PractyxCloudBackupPlaylist::TypeAllTunes);
        (void)data->backupName();               // read for crashes only: any answer is fine
        (void)data->dateCreated();              // read for crashes only: any answer is fine
        (void)data->numberOfEqualizerPresets(); // read for crashes only: any answer is fine
    }
}

// A backup written by the other platform's archiver reads as ours: the songs
// with their texts, numbers and dates, the playlist tree, and the cache.
TEST(CloudBackupBadInput, BackupsInTheOtherArchiversLayoutRead)
{
    // A whole number of seconds, so the date survives being stored as a floating-point count and
    // can be compared exactly.
    const QDateTime accessed = QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC);
    const QVariantMap song1{{"persistentIDAsString", "1001"}, {"title", "First"},          {"artist", "Band"},
                            {"albumTitle", "Album"},          {"playbackDuration", 181.5}, {"bpm", 96},
                            {"lastAccessedDate", accessed}};
    const QVariantMap song2{{"persistentIDAsString", "1002"},
                            {"title", "Second"},
                            {"artist", "Band"},
                            {"albumTitle", "Album"},
                            {"playbackDuration", 90.0}};
    // The playlist names its songs in the opposite order to the song list, so the check further
    // down can tell which of the two orders was kept.
    const QVariantMap backup{{"backupName", "Theirs"},
                             {"trackData", QVariantList{song1, song2}},
                             {"playlists", QVariantList{QVariantMap{{"name", "Practice"},
                                                                    {"playlistType", 0},
                                                                    {"persistentIDAsString", "5001"},
                                                                    {"sortIndex", 1},
                                                                    {"mediaItems", QVariantList{"1002", "1001"}}}}}};
    TheirArchive a;
    // The IDs in the playlist are the same texts as those in the songs and share their entries, so
    // the reader must accept one entry referred to from several places.
    const uint64_t root = a.value(backup);
    ASSERT_EQ(root, 1u) << "the root comes first, before what it holds";
    QTemporaryDir dir;
    // A name of its own: the cache folder is shared with tests running beside it.
    const QUrl url = QUrl::fromLocalFile(dir.filePath("ucb_DavEzor_000600000000.00_otherlayout.pxcfgdata"));
    {
        // The inner scope closes the file before the first read.
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(a.gzipped(root));
    }
    for (const char *read : {"inflated", "from the cache"}) {
        SCOPED_TRACE(read);
        // A new document for each pass over the same URL, so only the cache file carries over: the
        // first pass has to write it and the second must give the same answers from it.
        PractyxCloudBackupDocument document(url);
        pf::Error error;
        ASSERT_TRUE(document.readFromURL(url, &error)) << error.description().toStdString();
        EXPECT_TRUE(QFile::exists(document.decompressedCachedFileURL().toLocalFile()));
        const auto data = document.backupData();
        EXPECT_EQ(data->backupName(), "Theirs");
        const auto items = data->backupItems();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0]->persistentID(), 1001);
        EXPECT_EQ(items[0]->title(), "First");
        EXPECT_EQ(items[0]->albumTitle(), "Album");
        EXPECT_EQ(items[0]->playbackDuration(), 181.5);
        EXPECT_EQ(items[0]->lastAccessedDate(), accessed);
        EXPECT_EQ(items[1]->title(), "Second");
        const auto top = data->backupPlaylists();
        ASSERT_EQ(top.size(), 2) << "All Tunes and the playlist";
        // The order of the two top playlists is left open, so the one that is not All Tunes is
        // picked.
        const auto practice = top[0]->playlistType() == PractyxCloudBackupPlaylist::TypeAllTunes ? top[1] : top[0];
        EXPECT_EQ(practice->name(), "Practice");
        ASSERT_EQ(practice->backupItems().size(), 2);
        EXPECT_EQ(practice->backupItems()[0]->title(), "Second");
    }
}

// No time is measured: work that grew with the square of a million entries would show as a test
// that hardly ends.
TEST(CloudBackupBadInput, HugePlaylistsCostLinearWork)
{
    QList<PractyxCloudBackupItemRef> items{
        PractyxCloudBackupItem::practyxCloudBackupItemUsingDictionary({{"persistentIDAsString", "5"}})};
    // Even places hold null and odd places the ID 5, so half of the million entries name the one
    // song there is and the other half must be skipped.
    QVariantList many;
    many.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        many.append(i % 2 ? QVariant(QStringLiteral("5")) : pf::nullVariant());
    const auto node = PractyxCloudBackupPlaylist::playlistFromDictionary(
        {{"playlistType", 0}, {"persistentIDAsString", "1"}, {"mediaItems", many}}, nullptr, items);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->backupItems().size(), 500'000) << "the song as often as the list names it";
    // Gathering songs across playlists drops repeats, unlike the playlist itself: 500,000 mentions
    // come down to one song.
    EXPECT_EQ(PractyxCloudBackupPlaylist::backupItemsFromPlaylists({node}).size(), 1);
}

} // namespace cloudbackupbadinputtest
} // namespace
