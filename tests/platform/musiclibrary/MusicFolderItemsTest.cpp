// The music folder read as items: kinds, fields, pictures, order, IDs and the
// choice of the folder.
#include "Log.h"
#include "MusicFileAccess.h"
#include "MusicFolderTestSupport.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QtEndian>

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace musicfoldertest;
using pf::MusicFolderLibrary;
using pf::MusicLibraryItem;

namespace musicfolderitemstest {

// Makes a real PNG of the given size, so that a test can tell by the decoded size which picture it
// was given.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Adds the picture to the tag the file already has, and returns false when the file cannot be
// opened as MPEG or cannot be saved.
bool embedPicture(const QString &path, const QByteArray &picture)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    // The tag takes ownership of the frame in addFrame, so it must not be deleted here.
    auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    frame->setPicture(TagLib::ByteVector(picture.constData(), unsigned(picture.size())));
    // Passing true creates the ID3v2 tag when the file has none, so the pointer is not null.
    file.ID3v2Tag(true)->addFrame(frame);
    return file.save(TagLib::MPEG::File::ID3v2);
}

// One folder of every kind of file, generated once for the whole suite.
class MusicFolderItems : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since encoding the files is slow work. The
    // tests share this folder, so one that needs to change a file copies it elsewhere first.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString root = s_dir->path();
        struct Made {
            const char *path;
            const char *codec;
            Tags tags;
        };
        // An empty title means that no tags are written at all, which is how untagged.flac and
        // ring.m4r stay bare.
        const Made made[] = {
            {"Band/First/01 one.mp3", "libmp3lame", {"One", "Band", "First", "Various", 1}},
            {"Band/First/02 two.m4a", "aac", {"Two", "Band", "First", "", 2}},
            {"Band/First/03 three.flac", "flac", {"Three", "Band", "First", "", 3}},
            {"Band/First/04 four.ogg", "libvorbis", {"Four", "Band", "First", "", 4}},
            {"Loose/five.wav", "pcm_s16le", {"Five", "", "", "", 0}},
            {"Loose/six.aiff", "pcm_s16be", {"Six", "", "", "", 0}},
            {"Loose/untagged.flac", "flac", {}},
            {"Video/clip.mp4", "video", {"Clip", "Band", "", "", 0}},
            {"Books/story.m4b", "aac", {"Story", "Teller", "", "", 0}},
            {"Tones/ring.m4r", "aac", {}},
        };
        for (const Made &m : made) {
            const QString path = root + QLatin1Char('/') + QString::fromUtf8(m.path);
            QString codec = QString::fromLatin1(m.codec);
            // ffmpeg picks its muxer from the extension; write as .m4a and rename.
            const bool renamed = path.endsWith(QLatin1String(".m4b")) || path.endsWith(QLatin1String(".m4r"));
            // Books/story.m4b, for example, is written as Books/story.m4b.m4a and then renamed.
            const QString written = renamed ? path + QStringLiteral(".m4a") : path;
            ASSERT_TRUE(writeMedia(written, codec)) << m.path;
            if (renamed) {
                ASSERT_TRUE(QFile::rename(written, path));
            }
            if (!m.tags.title.isEmpty()) {
                ASSERT_TRUE(writeTags(path, m.tags)) << m.path;
            }
        }
        // The embedded picture is 4 by 3 and the one beside the Loose files is 5 by 5, so the size
        // alone shows where an image came from.
        ASSERT_TRUE(embedPicture(root + QStringLiteral("/Band/First/01 one.mp3"), pngOf(4, 3)));
        // The capitals in the name are on purpose: the files in Loose are expected to have this
        // picture all the same.
        writeBytes(root + QStringLiteral("/Loose/Cover.PNG"), pngOf(5, 5));
        writeBytes(root + QStringLiteral("/Loose/notes.txt"), "not music");
        // Lies one folder above the songs in Band/First, which are expected to have no picture
        // from it.
        writeBytes(root + QStringLiteral("/Band/picture.jpg"), "not a picture either");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString root() { return s_dir->path(); }

    // Static because googletest makes a new fixture object for each test, while the folder has to
    // outlast them all.
    static inline QTemporaryDir *s_dir = nullptr;
};

// Compares every field of the scanned items with a table in path order, then asks a library for
// the pictures themselves.
TEST_F(MusicFolderItems, KindsFieldsTimesAndPicturesFollowTheFiles)
{
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(root());
    ASSERT_TRUE(snapshot.complete);

    // A null text means that the field must be empty. The numbers for kind and media type are the
    // ones expected in the item as they stand.
    struct Expected {
        const char *file;
        int kind;
        qint64 mediaType;
        const char *title, *artist, *album, *albumArtist;
        int track;
        int artworkCount;
    };
    // Nine rows for ten generated files: ring.m4r is missing here because it belongs to the
    // filtered files. notes.txt turns up in neither list.
    const Expected expected[] = {
        {"01 one.mp3", 2, 0x1, "One", "Band", "First", "Various", 1, 1},
        {"02 two.m4a", 2, 0x1, "Two", "Band", "First", nullptr, 2, 0},
        {"03 three.flac", 2, 0x1, "Three", "Band", "First", nullptr, 3, 0},
        {"04 four.ogg", 2, 0x1, "Four", "Band", "First", nullptr, 4, 0},
        {"story.m4b", 5, 0x4, "Story", "Teller", nullptr, nullptr, 0, 0},
        {"five.wav", 2, 0x1, "Five", nullptr, nullptr, nullptr, 0, 1},
        {"six.aiff", 2, 0x1, "Six", nullptr, nullptr, nullptr, 0, 1},
        {"untagged.flac", 2, 0x1, "untagged", nullptr, nullptr, nullptr, 0, 1},
        {"clip.mp4", 7, 0x800, "Clip", "Band", nullptr, nullptr, 0, 0},
    };
    // The loop uses one index for both lists, so a difference in length has to end the test here.
    ASSERT_EQ(snapshot.items.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < snapshot.items.size(); ++i) {
        const MusicLibraryItem &item = snapshot.items[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(e.file);
        // Path order: Band/, Books/, Loose/, Video/.
        EXPECT_EQ(QFileInfo(item.filePath).fileName(), QString::fromUtf8(e.file));
        EXPECT_EQ(item.mediaKind, e.kind);
        EXPECT_EQ(item.mediaType, e.mediaType);
        // A file without a title tag takes its name without the extension, so untagged.flac
        // becomes "untagged".
        EXPECT_EQ(item.title, QString::fromUtf8(e.title));
        EXPECT_EQ(item.artist, e.artist ? QString::fromUtf8(e.artist) : QString());
        EXPECT_EQ(item.album, e.album ? QString::fromUtf8(e.album) : QString());
        EXPECT_EQ(item.albumArtist, e.albumArtist ? QString::fromUtf8(e.albumArtist) : QString());
        EXPECT_EQ(item.trackNumber, e.track);
        // Times are in milliseconds. The margin is there because encoders may pad the sound to
        // whole frames, so the length is not exact.
        EXPECT_NEAR(double(item.totalTime), 1500.0, 30.0);
        EXPECT_DOUBLE_EQ(item.playbackDuration, double(item.totalTime) / 1000.0);
        EXPECT_FALSE(item.isCloudItem);
        EXPECT_FALSE(item.hasProtectedAsset);
        EXPECT_EQ(item.artworkCount, e.artworkCount);
        // Null is stricter than empty: the scan must leave the lyrics unset, not set them to an
        // empty text.
        EXPECT_TRUE(item.lyrics.isNull());
    }
    // Filtered files are given relative to the music folder, unlike the file paths of items.
    EXPECT_EQ(snapshot.filteredFiles, QStringList{QStringLiteral("Tones/ring.m4r")});

    // Pictures are decoded only when asked for: the embedded one, and the one beside.
    const auto library = MusicFolderLibrary::create(root());
    // The library has to be loaded before it is asked for items.
    ASSERT_TRUE(library->reloadData());
    const QList<MusicLibraryItem> items = library->items();
    EXPECT_EQ(library->artworkImage(*itemNamed(items, QStringLiteral("01 one.mp3"))).size(), QSize(4, 3));
    EXPECT_EQ(library->artworkImage(*itemNamed(items, QStringLiteral("five.wav"))).size(), QSize(5, 5));
    EXPECT_TRUE(library->artworkImage(*itemNamed(items, QStringLiteral("02 two.m4a"))).isNull());
}

TEST_F(MusicFolderItems, TextsAreCutAndControlsBecomeSpaces)
{
    struct Case {
        QString in, out;
    };
    const QString longText(5000, QLatin1Char('x'));
    // The note character takes two UTF-16 units, so the text has 1025. A cut at 1024 would split
    // the pair; the half that is left must go as well, which leaves 1023.
    const QString surrogateAtCut = QString(1023, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x8E\xB5");
    // Each control character becomes one space, and the one at the end is not trimmed. The literal
    // is split after \x01 because the d that follows would be read as another hex digit.
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\tb\nc\x01"
                        "d\x1F"),
         QStringLiteral("a b c d ")},
        {longText, longText.left(1024)},
        {surrogateAtCut, QString(1023, QLatin1Char('y'))},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        const QString out = pf::MusicLibrary::cleanText(c.in);
        EXPECT_EQ(out, c.out) << c.in.left(20).toStdString();
        // Qt treats a null string and an empty one as equal, so the comparison above cannot tell
        // them apart and null needs a check of its own.
        EXPECT_EQ(out.isNull(), c.out.isNull());
    }

    // A 10 MB title in a real file reaches the item cut.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.mp3"));
    // Works on a copy, so the folder shared by the suite keeps its tags.
    ASSERT_TRUE(QFile::copy(root() + QStringLiteral("/Band/First/01 one.mp3"), path));
    // The control character lies far beyond the cut at 1024, so no trace of it, not even a space,
    // may reach the item.
    ASSERT_TRUE(writeTags(path, {QString(10 * 1024 * 1024, QLatin1Char('t')) + QStringLiteral("\x07"), {}, {}, {}, 0}));
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(dir.path());
    ASSERT_EQ(snapshot.items.size(), 1);
    EXPECT_EQ(snapshot.items[0].title, QString(1024, QLatin1Char('t')));
}

// The IDs are checked twice: first the hash of the plain text, then the IDs a scan gives to real
// files with those paths.
TEST(MusicFolderIds, PathsKeepTheirPinnedIdsAcrossRunsAndMoves)
{
    // Frozen: stored songs are keyed on these.
    struct Pinned {
        const char *data;
        quint64 id;
    };
    // The hashed text is the kind, a colon and the path relative to the music folder, in UTF-8.
    // The kind keeps an item, a playlist and a folder with the same path apart.
    const Pinned pinned[] = {
        {"item:song.mp3", 0x608771c0b2d44607ULL},
        {"item:Artist/Album/01 Track.flac", 0x0105738d16ccde32ULL},
        {"item:\xC3\x9C"
         "ber/Caf\xC3\xA9.m4a",
         0x57b2e63fee8b8b66ULL},
        {"playlist:Lists/Road.m3u", 0x48da335bafc9dd4dULL},
        {"folder:Lists", 0x397f2e6f4428a603ULL},
    };
    for (const Pinned &p : pinned)
        EXPECT_EQ(pf::musicLibraryHash(QByteArray(p.data)), p.id) << p.data;

    QTemporaryDir parent;
    const QString first = parent.filePath(QStringLiteral("Music"));
    for (const char *file : {"song.mp3", "Artist/Album/01 Track.flac",
                             "\xC3\x9C"
                             "ber/Caf\xC3\xA9.m4a",
                             "Lists/Road.m3u"})
        writeBytes(first + QLatin1Char('/') + QString::fromUtf8(file), QByteArray());
    // Items come first and playlists after them, each in the order of the snapshot.
    const auto idsOf = [](const QString &folder) {
        const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(folder);
        QList<quint64> ids;
        for (const auto &item : snapshot.items)
            ids.append(item.persistentID);
        for (const auto &playlist : snapshot.playlists)
            ids.append(playlist.persistentID);
        return ids;
    };
    // Path order: Artist/…, Lists (folder), Lists/Road.m3u, song.mp3, Über/….
    const QList<quint64> expected{0x0105738d16ccde32ULL, 0x608771c0b2d44607ULL, 0x57b2e63fee8b8b66ULL,
                                  0x397f2e6f4428a603ULL, 0x48da335bafc9dd4dULL};
    // Three songs, then the Lists folder, which has an ID among the playlists, and then the
    // playlist inside it.
    EXPECT_EQ(idsOf(first), expected);
    // A second scan of the unchanged folder must give the same IDs.
    EXPECT_EQ(idsOf(first), expected);
    const QString moved = parent.filePath(QStringLiteral("Elsewhere/Tunes"));
    // A rename does not create missing parents, so Elsewhere has to exist first.
    QDir().mkpath(QFileInfo(moved).absolutePath());
    ASSERT_TRUE(QDir().rename(first, moved));
    // The path of the music folder itself is not part of the hash, so moving the folder changes no
    // ID.
    EXPECT_EQ(idsOf(moved), expected);
}

// Uses a hash that collides on purpose to see which path keeps the plain value and what the others
// are given.
TEST(MusicFolderIds, ACollisionGivesTheLaterPathACountedHash)
{
    QTemporaryDir dir;
    for (const char *file : {"a.mp3", "b.mp3", "c.mp3", "list.m3u"})
        writeBytes(dir.filePath(QString::fromLatin1(file)), QByteArray());
    pf::MusicFolderScanOptions options;
    // Every plain path collides; counted ones hash as usual.
    options.hash = [](const QByteArray &data) {
        // The text for a counted hash has a zero byte before the count, and a plain path has none.
        // This is how the function tells a first attempt from a repeated one.
        return data.contains('\0') ? pf::musicLibraryHash(data) : quint64(42);
    };
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(dir.path(), options);
    ASSERT_EQ(snapshot.items.size(), 3);
    ASSERT_EQ(snapshot.playlists.size(), 1);
    // The first in path order keeps the plain hash.
    EXPECT_EQ(snapshot.items[0].persistentID, 42u);
    // The hashed text is the plain one, a zero byte and the count: 10 + 1 + 1 = 12 bytes. The
    // length must be given, as the constructor would otherwise stop at the zero byte, and the
    // literal is split so that \0 and 1 are not read as one octal escape.
    EXPECT_EQ(snapshot.items[1].persistentID, pf::musicLibraryHash(QByteArray("item:b.mp3\0"
                                                                              "1",
                                                                              12)));
    // The count is 1 again, not 2: it counts the attempts for this path, and the first counted
    // hash is already free.
    EXPECT_EQ(snapshot.items[2].persistentID, pf::musicLibraryHash(QByteArray("item:c.mp3\0"
                                                                              "1",
                                                                              12)));
    // Playlists and items share one set of IDs, so the playlist collides with the 42 of the first
    // song. Its text has 17 + 1 + 1 = 19 bytes.
    EXPECT_EQ(snapshot.playlists[0].persistentID, pf::musicLibraryHash(QByteArray("playlist:list.m3u\0"
                                                                                  "1",
                                                                                  19)));
}

TEST(MusicFolderChoice, SettingThenXdgFolderThenHomeMusicAndNeverHomeOrRoot)
{
    // These defaults are shared by the whole process, so the key is removed again after the loop
    // for the tests that follow.
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    const QString key = MusicFolderLibrary::kFolderPathDefaultsKey;
    const QString home = QDir::homePath();
    const QString xdgMusic = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    struct Case {
        QString setting;
        QString expected;
    };
    // A null setting stands for no setting at all. A trailing slash is dropped, and the home
    // folder, the root and a relative path each give an empty path, with no fallback to the XDG
    // folder.
    const Case cases[] = {
        {QStringLiteral("/srv/tunes"), QStringLiteral("/srv/tunes")},
        {QStringLiteral("/srv/tunes/"), QStringLiteral("/srv/tunes")},
        {QString(), QDir::cleanPath(xdgMusic.isEmpty() ? home + QStringLiteral("/Music") : xdgMusic)},
        {home, QString()},
        {home + QStringLiteral("/"), QString()},
        {QStringLiteral("/"), QString()},
        {QStringLiteral("relative/music"), QString()},
    };
    for (const Case &c : cases) {
        if (c.setting.isNull())
            defaults->removeObjectForKey(key);
        else
            defaults->setObject(c.setting, key);
        EXPECT_EQ(MusicFolderLibrary::configuredFolderPath(), c.expected) << c.setting.toStdString();
    }
    defaults->removeObjectForKey(key);

    // A refused folder makes an unavailable library that reads nothing.
    const auto library = MusicFolderLibrary::create(QStringLiteral("/"));
    // Creating the library still gives an object that can be called; the refusal shows in the
    // failed load and the empty answers.
    EXPECT_FALSE(library->reloadData());
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_TRUE(library->mediaFolderLocation().isEmpty());
}

// Follows one folder through missing, present, deleted and present again, and checks what the
// library says at each point.
TEST(MusicFolderAvailability, OnlyAFinishedReadingOfAPresentFolderIsAvailable)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("Music"));
    const auto missing = MusicFolderLibrary::create(folder);
    // A library may be created for a folder that does not exist; it is the load that reports it.
    EXPECT_FALSE(missing->reloadData());

    writeBytes(folder + QStringLiteral("/a.mp3"), QByteArray());
    const auto library = MusicFolderLibrary::create(folder);
    // A reading stopped by the library's end leaves no partial snapshot behind.
    ASSERT_TRUE(library->reloadData());
    EXPECT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->mediaFolderLocation(), folder);

    // The folder gone: no items, which callers must not take for songs gone.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The loss is noticed without a reload in between.
    EXPECT_FALSE(library->isAvailable());
    EXPECT_TRUE(library->items().isEmpty());
    writeBytes(folder + QStringLiteral("/a.mp3"), QByteArray());
    // The library is available again as soon as the folder is back, while the new item is checked
    // after a reload.
    EXPECT_TRUE(library->isAvailable());
    EXPECT_TRUE(library->reloadData());
    EXPECT_EQ(library->items().size(), 1);
}

TEST(MusicFolderNames, NamesThatAreNotUtf8AreSkippedCountedAndLogged)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // Creates the file through the system call, because a QString cannot carry bytes that are not
    // UTF-8 unchanged to the file system.
    const auto touch = [](const QByteArray &path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    };
    touch(root + "/good.mp3");
    touch(root + "/bad\xFF.mp3");
    ASSERT_EQ(::mkdir((root + "/dir\xFE").constData(), 0755), 0);
    // A well-formed name inside a folder whose own name is not: it must not become an item.
    touch(root + "/dir\xFE/inner.mp3");

    QStringList lines;
    // The sink refers to the local list, so it has to be reset while that list still exists. This
    // is done right after the scan, before an assertion could leave the test.
    pf::setLogSink([&](const QString &line) { lines.append(line); });
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(dir.path());
    pf::setLogSink({});
    // Qt cannot name these to remove them.
    ::unlink((root + "/dir\xFE/inner.mp3").constData());
    ::rmdir((root + "/dir\xFE").constData());
    ::unlink((root + "/bad\xFF.mp3").constData());

    ASSERT_EQ(snapshot.items.size(), 1);
    EXPECT_TRUE(snapshot.items[0].filePath.endsWith(QLatin1String("/good.mp3")));
    // The file and the folder count as one each. inner.mp3 adds nothing, because the folder is
    // skipped as a whole.
    EXPECT_EQ(snapshot.skippedNames, 2);
    // Two skipped names, but a single line in the log for the scan.
    EXPECT_EQ(lines.filter(QStringLiteral("not UTF-8")).size(), 1);
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QLatin1String("bad\\xff.mp3")));
}

// An MP4 atom: its 32-bit size (the payload's, or `claimed` when given) and type.
QByteArray mp4Atom(const char *type, const QByteArray &payload, quint32 claimed = 0)
{
    // The size of an atom includes its own 8 header bytes, so a payload of 4 bytes gives 12. It is
    // stored big-endian, as MP4 requires. A claimed size of 0 means that the real one is used.
    QByteArray header(4, '\0');
    qToBigEndian(claimed ? claimed : quint32(8 + payload.size()), header.data());
    return header + QByteArray(type, 4) + payload;
}

// An .m4a of one title tag and a cover whose atom claims `coverSize` bytes; the
// file is grown with holes to hold them, so that the claim is true and costs no disk.
void writeClaimedCoverM4a(const QString &path, quint32 coverSize)
{
    const QByteArray title = mp4Atom("\xA9nam", mp4Atom("data", QByteArray("\0\0\0\1\0\0\0\0", 8) + "Claimed"));
    const QByteArray coverHeader = mp4Atom("covr", {}, coverSize);
    // Each parent has to count the claimed cover, not just the bytes written here. The title atom
    // has 31 bytes, so ilst is 8 + 31 + coverSize.
    const quint32 ilst = 8 + quint32(title.size()) + coverSize;
    // Each level adds its header of 8 bytes, and meta has 4 more for version and flags. With a
    // cover of 0x80000000 bytes moov comes to 2147483715, which still fits into 32 unsigned bits.
    const quint32 meta = 8 + 4 + ilst, udta = 8 + meta, moov = 8 + udta;
    QByteArray bytes = mp4Atom("ftyp", "M4A \0\0\0\0M4A " + QByteArray("isom"));
    // The parents are written as bare headers with claimed sizes, and their children simply follow
    // in the stream.
    bytes += mp4Atom("moov", {}, moov) + mp4Atom("udta", {}, udta) + mp4Atom("meta", {}, meta) + QByteArray(4, '\0') +
             mp4Atom("ilst", {}, ilst) + title + coverHeader;
    // The cover's own data atom claims all of it as a JPEG.
    bytes += mp4Atom("data", QByteArray("\0\0\0\x0D\0\0\0\0", 8), coverSize - 8);
    // The last 24 bytes written are the cover's header, the data header and its 8 bytes of type
    // and locale. They are already part of coverSize, so they are taken off to make the file end
    // exactly where the cover does.
    const qint64 end = qint64(bytes.size()) - 24 + qint64(coverSize);
    writeBytes(path, bytes);
    QFile file(path);
    // Opened for reading and writing, because opening a QFile for writing alone would empty it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(end));
}

// A file of the given size made of holes after `head`.
void writeSparse(const QString &path, const QByteArray &head, qint64 size)
{
    // With an empty head the whole file reads as zeros.
    writeBytes(path, head);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(size));
}

// Files whose tags claim or hide gigabytes (all sparse): each costs the scan
// its read bounds at most, is listed, and the scan goes on to the next file.
TEST(MusicFileBounds, HugeClaimsAndHugeFilesEndWithinTheirBounds)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // The letters at the start of the names fix the order of the scan, so the ordinary file comes
    // after all the huge ones.
    writeClaimedCoverM4a(root + QStringLiteral("/a cover of 2 GB.m4a"), 0x80000000u);
    // An ID3v2.4 header whose size field holds 7 bits per byte: four times 0x7F gives 28 one bits,
    // or 268435455 bytes.
    QByteArray id3("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10);
    // 300 MB is more than the tag claims, so the claim does not run past the end of the file.
    writeSparse(root + QStringLiteral("/b tag of 256 MB.mp3"), id3, qint64(300) << 20);
    // The cast comes before the shift because 64 << 30 does not fit into an int.
    writeSparse(root + QStringLiteral("/c zeros.mp3"), {}, qint64(64) << 30);
    writeSparse(root + QStringLiteral("/d zeros.m4a"), {}, qint64(16) << 30);
    // An ordinary file at the end shows that the scan gets past the others and still reads tags
    // and length.
    ASSERT_TRUE(writeMedia(root + QStringLiteral("/e after.mp3"), QStringLiteral("libmp3lame")));
    ASSERT_TRUE(writeTags(root + QStringLiteral("/e after.mp3"), {"After", "Band", "", "", 1}));

    QStringList lines;
    pf::setLogSink([&](const QString &line) { lines.append(line); });
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(root);
    pf::setLogSink({});
    const QString log = lines.join(QLatin1Char('\n'));
    ASSERT_TRUE(snapshot.complete);

    struct Row {
        const char *file;
        const char *title;
        bool logged; // as unreadable, or for a part left out
    };
    // The first file keeps its title although its cover is too large. The second loses its tag as
    // a whole and falls back to the file name, as do the two files of zeros.
    const Row rows[] = {
        {"a cover of 2 GB.m4a", "Claimed", true}, {"b tag of 256 MB.mp3", "b tag of 256 MB", true},
        {"c zeros.mp3", "c zeros", true},         {"d zeros.m4a", "d zeros", false},
        {"e after.mp3", "After", false},
    };
    ASSERT_EQ(snapshot.items.size(), qsizetype(std::size(rows)));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const MusicLibraryItem *item = itemNamed(snapshot.items, QString::fromUtf8(row.file));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, QString::fromUtf8(row.title));
        EXPECT_EQ(log.contains(QString::fromUtf8(row.file)), row.logged) << log.toStdString();
    }
    EXPECT_NEAR(double(itemNamed(snapshot.items, QStringLiteral("e after.mp3"))->totalTime), 1500.0, 30.0);
    // The log has to give the reason too: this file was unreadable, not merely short of one part.
    EXPECT_TRUE(log.contains(QLatin1String("Unreadable c zeros.mp3"))) << log.toStdString();
}

// The bounds themselves, shrunk to reach them with small files: a block
// past its bound is left out, a file past its total is unreadable.
TEST(MusicFileBounds, ABlockPastItsBoundIsLeftOutAFilePastItsTotalIsUnreadable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    ASSERT_TRUE(writeMedia(path, QStringLiteral("libmp3lame")));
    ASSERT_TRUE(writeTags(path, {"Song", "Band", "", "", 1}));
    // The bytes after the PNG bring the picture above 200000 bytes, well past the shrunk bounds of
    // 100000 and within the defaults.
    ASSERT_TRUE(embedPicture(path, pngOf(400, 400) + QByteArray(200000, 'p')));
    // The bounds apply to the whole process, so the old ones are kept to be put back after each
    // row.
    const pf::MusicFileReadBounds defaults = pf::musicFileReadBounds();
    struct Row {
        const char *name;
        pf::MusicFileReadBounds bounds;
        const char *title;
        int artworkCount;
        bool timed;
    };
    // The tag says "Song" and the file name gives "song", so the first letter shows whether the
    // tag was read. With a small block the tag goes, picture and title together, but the length is
    // still found; an unreadable file has no length either.
    const Row rows[] = {
        {"the defaults", defaults, "Song", 1, true},
        {"a block of 100 kB: the tag with its picture left out",
         {100000, defaults.totalBytes, defaults.searchSteps, defaults.time},
         "song",
         0,
         true},
        {"a total of 100 kB: unreadable",
         {defaults.blockBytes, 100000, defaults.searchSteps, defaults.time},
         "song",
         0,
         false},
        {"no search step: unreadable", {defaults.blockBytes, defaults.totalBytes, 0, defaults.time}, "song", 0, false},
        {"no time at all: unreadable",
         {defaults.blockBytes, defaults.totalBytes, defaults.searchSteps, std::chrono::milliseconds(-1)},
         "song",
         0,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The bounds are changed for this one read and restored before the assertion below, so a
        // failing row cannot leave them shrunk for other tests.
        pf::setMusicFileReadBounds(row.bounds);
        const std::optional<MusicLibraryItem> item = pf::readMusicFile(QFile::encodeName(path));
        pf::setMusicFileReadBounds(defaults);
        // Even an unreadable file gives an item, with its name as the title, no picture and a
        // length of zero.
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->title, QString::fromUtf8(row.title));
        EXPECT_EQ(item->artworkCount, row.artworkCount);
        EXPECT_EQ(item->totalTime > 0, row.timed);
    }
}

} // namespace musicfolderitemstest
