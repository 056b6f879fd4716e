// Playlist files of the music folder, and what a hostile folder cannot make
// the library do.
#include "Log.h"
#include "MusicFileAccess.h"
#include "MusicFolderTestSupport.h"
#include "PlaylistFile.h"

#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

using namespace musicfoldertest;
using pf::MusicLibraryPlaylist;

namespace musicfolderplayliststest {

// A playlist of one track (a.mp3) beside an extension `levels` elements
// deep: the deepest element is levels + 1 down.
QByteArray xspfNested(qsizetype levels)
{
    // The track list comes before the nested elements, so the one track is already complete when
    // the nesting starts. A refusal must still yield no entries.
    QByteArray bytes = "<playlist><trackList><track><location>a.mp3</location></track></trackList>";
    // Each level costs seven bytes, three for the opening tag and four for the closing one. The
    // extra 16 cover the closing playlist tag.
    bytes.reserve(bytes.size() + levels * 7 + 16);
    // All tags open before any closes, which nests them instead of making siblings. With levels =
    // 2 the playlist is at depth 1 and the inner e at depth 3.
    for (qsizetype i = 0; i < levels; ++i)
        bytes += "<e>";
    for (qsizetype i = 0; i < levels; ++i)
        bytes += "</e>";
    return bytes + "</playlist>";
}

// A playlist of one track (a.mp3) whose track element has `count` attributes.
QByteArray xspfWithAttributes(qsizetype count)
{
    QByteArray bytes = "<playlist><trackList><track";
    // Names are numbered (a0, a1, ...) because XML forbids a repeated attribute. A repeat would
    // make the file malformed for a reason other than the count.
    for (qsizetype i = 0; i < count; ++i)
        bytes += " a" + QByteArray::number(i) + "=\"1\"";
    return bytes + "><location>a.mp3</location></track></trackList></playlist>";
}

// googletest builds a new fixture for each test, so links, FIFOs and playlists made by one test
// are not seen by another.
class MusicFolderPlaylists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Music and Outside are siblings, so a scan of root meets Outside only through a playlist
        // entry or a link.
        root = dir.filePath(QStringLiteral("Music"));
        outside = dir.filePath(QStringLiteral("Outside"));
        // The media files are empty: these tests need only their names and places, not tags or
        // sound.
        for (const char *file : {"a.mp3", "Sub/b.mp3", "Sub/Deeper/c.flac", "Caf\xC3\xA9/d.mp3"})
            writeBytes(root + QLatin1Char('/') + QString::fromUtf8(file), QByteArray());
        writeBytes(outside + QStringLiteral("/far.mp3"), QByteArray());
        // A file without a media name, which the hostile test reaches through a link and expects
        // to be left out.
        writeBytes(outside + QStringLiteral("/notes.txt"), QByteArray("text"));
    }

    // The file names of a playlist's items, in its order.
    QStringList entriesOf(const pf::MusicFolderSnapshot &snapshot, const MusicLibraryPlaylist &playlist) const
    {
        // Walks the IDs rather than the items, so playlist order and repeated entries survive. An
        // ID with no matching item adds nothing, which shows up as a shorter list.
        QStringList names;
        for (quint64 id : playlist.itemIDs) {
            for (const auto &item : snapshot.items) {
                // Paths below root lose root and the slash, so expectations can be written
                // relative. Others stay absolute, which tells an outside file from an inside one.
                if (item.persistentID == id)
                    names.append(item.filePath.startsWith(root + QLatin1Char('/')) ? item.filePath.mid(root.size() + 1)
                                                                                   : item.filePath);
            }
        }
        return names;
    }

    QTemporaryDir dir;
    QString root;
    QString outside;
};

// Writes all playlists into one tree, scans once, then checks entries, the outside item, folder
// parents and overall order against that single snapshot.
TEST_F(MusicFolderPlaylists, EachFormatResolvesRelativeAbsoluteAndUrlEntries)
{
    const QString far = outside + QStringLiteral("/far.mp3");
    // The encoded form is a file URL with é as %C3%A9, so the entry matches only if the URL is
    // decoded before lookup.
    const QByteArray cafeUrl = QUrl::fromLocalFile(root + QStringLiteral("/Caf\u00E9/d.mp3")).toEncoded();
    struct Case {
        const char *file;
        QByteArray contents;
        QString name;
        QStringList entries;
    };
    // Entries resolve against the playlist's own folder: ../a.mp3 in Lists/one.m3u is root's
    // a.mp3. Missing files and the http stream drop out. In two.pls File1 comes first although
    // File2 is written first, and NumberOfEntries=3 does not force a third entry. The XSPF title
    // replaces the file name, and d.mp3 named twice stays twice. The byte order mark is a separate
    // literal because the C of Caf is a hex digit and would join the \xBF escape.
    const Case cases[] = {
        {"Lists/one.m3u",
         "#EXTM3U\n#EXTINF:1,A\n../a.mp3\r\n" + QFile::encodeName(root) + "/Sub/b.mp3\n" + cafeUrl +
             "\nmissing.mp3\nhttp://example.invalid/stream.mp3\n../Sub/Deeper/c.flac\n",
         QStringLiteral("one"),
         {QStringLiteral("a.mp3"), QStringLiteral("Sub/b.mp3"), QStringLiteral("Caf\u00E9/d.mp3"),
          QStringLiteral("Sub/Deeper/c.flac")}},
        // Not UTF-8: read as Latin-1.
        {"latin.m3u", "Caf\xE9/d.mp3\n", QStringLiteral("latin"), {QStringLiteral("Caf\u00E9/d.mp3")}},
        {"utf8.m3u8",
         "\xEF\xBB\xBF"
         "Caf\xC3\xA9/d.mp3\n" +
             QFile::encodeName(far) + "\n",
         QStringLiteral("utf8"),
         {QStringLiteral("Caf\u00E9/d.mp3"), far}},
        {"Lists/Deep/two.pls",
         "[playlist]\nFile2=../../Sub/b.mp3\nTitle2=B\nFile1=" +
             QUrl::fromLocalFile(root + QStringLiteral("/a.mp3")).toEncoded() +
             "\nFile3=nowhere.mp3\nNumberOfEntries=3\n",
         QStringLiteral("two"),
         {QStringLiteral("a.mp3"), QStringLiteral("Sub/b.mp3")}},
        {"three.xspf",
         "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><title>Road &amp; Rail</title>"
         "<trackList><track><location>Sub/Deeper/c.flac</location></track>"
         "<track><location>" +
             cafeUrl +
             "</location></track>"
             "<track><location>Caf%C3%A9/d.mp3</location></track>"
             "<track><location>gone.mp3</location></track></trackList></playlist>",
         QStringLiteral("Road & Rail"),
         {QStringLiteral("Sub/Deeper/c.flac"), QStringLiteral("Caf\u00E9/d.mp3"), QStringLiteral("Caf\u00E9/d.mp3")}},
    };
    for (const Case &c : cases)
        writeBytes(root + QLatin1Char('/') + QString::fromUtf8(c.file), c.contents);

    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(root);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const MusicLibraryPlaylist *playlist = playlistNamed(snapshot.playlists, c.name);
        // Stops the test on a missing playlist, since the next lines dereference it. The parentID
        // checks on two, one and latin further down rely on this too.
        ASSERT_NE(playlist, nullptr);
        EXPECT_EQ(entriesOf(snapshot, *playlist), c.entries);
        EXPECT_EQ(playlist->kind, pf::MusicPlaylistKind::Regular);
        EXPECT_EQ(playlist->distinguishedKind, 0);
        EXPECT_TRUE(playlist->isVisible);
    }
    // The outside file named by a playlist is an item, keyed on its absolute path.
    const auto *farItem = itemNamed(snapshot.items, QStringLiteral("far.mp3"));
    ASSERT_NE(farItem, nullptr);
    EXPECT_EQ(farItem->persistentID, pf::musicLibraryHash("item:" + QFile::encodeName(far)));
    // The outside file stands last, after the items found under root.
    EXPECT_EQ(snapshot.items.constLast().filePath, far);

    // Folders holding playlists at any depth are playlist folders, their parents.
    const MusicLibraryPlaylist *lists = playlistNamed(snapshot.playlists, QStringLiteral("Lists"));
    const MusicLibraryPlaylist *deep = playlistNamed(snapshot.playlists, QStringLiteral("Deep"));
    ASSERT_TRUE(lists && deep);
    EXPECT_EQ(lists->kind, pf::MusicPlaylistKind::Folder);
    EXPECT_EQ(deep->kind, pf::MusicPlaylistKind::Folder);
    // A parentID of 0 marks the top level.
    EXPECT_EQ(lists->parentID, 0u);
    EXPECT_EQ(deep->parentID, lists->persistentID);
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("two"))->parentID, deep->persistentID);
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("one"))->parentID, lists->persistentID);
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("latin"))->parentID, 0u);
    // Folders with songs but no playlists are no playlist folders.
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("Sub")), nullptr);
    QStringList order;
    for (const auto &playlist : snapshot.playlists)
        order.append(playlist.name);
    // The order is depth first: Lists is followed by its whole contents, and Deep by two, before
    // one. Folders precede playlists, as Lists before latin shows. Playlists then go by name
    // without capitals first, since latin precedes Road & Rail.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Lists"), QStringLiteral("Deep"), QStringLiteral("two"),
                                  QStringLiteral("one"), QStringLiteral("latin"), QStringLiteral("Road & Rail"),
                                  QStringLiteral("utf8")}));
}

// Runs one scan over a tree of traps while recording both the opened paths and the log, then
// checks that only allowed files were opened, that the right entries survived and that each loss
// was logged.
TEST_F(MusicFolderPlaylists, HostileEntriesAndFilesOpenNothingButNamedMedia)
{
    const QByteArray rootBytes = QFile::encodeName(root);
    const QByteArray outsideBytes = QFile::encodeName(outside);
    // A FIFO with a media name, inside and outside.
    ASSERT_EQ(::mkfifo((rootBytes + "/fifo.mp3").constData(), 0644), 0);
    ASSERT_EQ(::mkfifo((outsideBytes + "/pipe.mp3").constData(), 0644), 0);
    // Links: a cycle, one out of the folder, one to a non-media file dressed as one.
    ASSERT_EQ(::symlink("..", (rootBytes + "/Sub/loop").constData()), 0);
    ASSERT_EQ(::symlink(outsideBytes.constData(), (rootBytes + "/out").constData()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (rootBytes + "/passwd.mp3").constData()), 0);

    struct Case {
        const char *file;
        QByteArray contents;
        QStringList entries;
    };
    // A single line of 100 MiB without a line break, for a file that must be skipped as a whole.
    QByteArray longLine(100 * 1024 * 1024, 'x');
    // The full text is about 25 MB and is cut below to one byte under 16 MiB. That leaves roughly
    // 993,000 entries, so the entry cap decides the result, and the half line at the cut does not
    // matter.
    QByteArray manyEntries = "[playlist]\n";
    for (int i = 1; i <= 1500000; ++i)
        manyEntries += "File" + QByteArray::number(i) + "=a.mp3\n";
    QStringList capped;
    for (qsizetype i = 0; i < pf::kPlaylistEntryLimit; ++i)
        capped.append(QStringLiteral("a.mp3"));
    // Of the twelve lines in escape.m3u three survive: out/far.mp3 becomes the real path in
    // Outside, Sub/loop/a.mp3 becomes the same item as a.mp3, and a.mp3 itself follows. Playlists
    // named by playlists are not followed. In long-lines.m3u only the 70 KiB line is lost and the
    // next is still read. The entities in laughs.xspf expand to a mere 36 copies of lol, so size
    // is not what refuses it.
    const Case cases[] = {
        {"escape.m3u",
         "../../../../etc/passwd\n/dev/zero\n/proc/self/mem\nfifo.mp3\n" + outsideBytes +
             "/pipe.mp3\nescape.m3u\nother.m3u\nout/far.mp3\nout/notes.txt\npasswd.mp3\nSub/loop/a.mp3\na.mp3\n",
         {outside + QStringLiteral("/far.mp3"), QStringLiteral("a.mp3"), QStringLiteral("a.mp3")}},
        {"other.m3u",
         "escape.m3u\n" + QUrl::fromLocalFile(root + QStringLiteral("/escape.m3u")).toEncoded() + "\n",
         {}},
        {"huge.m3u", longLine, {}},
        {"long-lines.m3u", QByteArray(70 * 1024, 'y') + "\na.mp3\n", {QStringLiteral("a.mp3")}},
        {"many.pls", manyEntries.left(16 * 1024 * 1024 - 1), capped},
        // Past the XSPF bounds: refused whole, however well its tracks are formed.
        {"deep.xspf", xspfNested(100000), {}},
        {"wide.xspf", xspfWithAttributes(20000), {}},
        {"laughs.xspf",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
         "<playlist><title>&lol3;</title><trackList><track><location>a.mp3</location></track></trackList></playlist>",
         {}},
    };
    for (const Case &c : cases)
        writeBytes(root + QLatin1Char('/') + QString::fromUtf8(c.file), c.contents);

    QStringList lines;
    pf::setLogToStderr(false);
    // The sink holds a reference to the local list. It is removed right after the scan, before the
    // first ASSERT that could leave the test early.
    pf::setLogSink([&](const QString &line) { lines.append(line); });
    // Must exist before the scan starts, because only opens during its lifetime are recorded.
    OpenedPaths opened;
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(root);
    pf::setLogSink({});
    pf::setLogToStderr(true);
    ASSERT_TRUE(snapshot.complete);

    // Opened: the folder's media and playlist files and the one named outside media file; nothing else.
    for (const QByteArray &path : opened.paths()) {
        // Files reached through a link must be opened by their resolved path, so a path still
        // containing /out/ or /loop/ counts as wrong even though it starts with root.
        const bool inside = path.startsWith(rootBytes + '/') && !path.contains("/out/") && !path.contains("/loop/");
        const bool namedMedia = path == outsideBytes + "/far.mp3";
        EXPECT_TRUE(inside || namedMedia) << path.constData();
        // This also matches passwd.mp3, so the link may not be opened under its own name either.
        EXPECT_FALSE(path.contains("passwd") || path.contains("/dev/") || path.contains("/proc/")) << path.constData();
    }
    // A FIFO was at most tried, never read: the scan ended.
    EXPECT_EQ(itemNamed(snapshot.items, QStringLiteral("fifo.mp3")), nullptr);
    EXPECT_EQ(itemNamed(snapshot.items, QStringLiteral("pipe.mp3")), nullptr);
    EXPECT_EQ(itemNamed(snapshot.items, QStringLiteral("passwd.mp3")), nullptr);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Only the last suffix is cut, so long-lines.m3u is looked up as long-lines.
        const QString name = QFileInfo(QString::fromUtf8(c.file)).completeBaseName();
        const MusicLibraryPlaylist *playlist = playlistNamed(snapshot.playlists, name);
        QStringList names;
        // A missing playlist compares as an empty list. An empty expectation therefore passes for
        // refused and for merely empty files; the nullptr checks after the loop tell them apart.
        if (playlist) {
            for (quint64 id : playlist->itemIDs) {
                for (const auto &item : snapshot.items)
                    if (item.persistentID == id)
                        names.append(item.filePath.startsWith(root) ? item.filePath.mid(root.size() + 1)
                                                                    : item.filePath);
            }
        }
        EXPECT_EQ(names, c.entries);
    }
    // Files over the caps are skipped and logged; the DTD refused.
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("huge")), nullptr);
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("laughs")), nullptr);
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("deep")), nullptr);
    EXPECT_EQ(playlistNamed(snapshot.playlists, QStringLiteral("wide")), nullptr);
    const QString log = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QLatin1String("deep.xspf"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("wide.xspf")));
    EXPECT_TRUE(log.contains(QLatin1String("huge.m3u"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("laughs.xspf")));
    // The last two files are read in part, and that partial loss has to be logged as well.
    EXPECT_TRUE(log.contains(QLatin1String("long-lines.m3u")));
    EXPECT_TRUE(log.contains(QLatin1String("many.pls")));
}

// Nesting and attributes up to their limits are read; one more refuses the
// file before the XML reader sees it, with the reason for the log.
TEST(PlaylistFileParsing, XspfBoundsOnNestingAndAttributes)
{
    struct Row {
        const char *name;
        QByteArray bytes;
        bool refused;
    };
    // Since xspfNested(n) reaches depth n + 1, limit - 1 is the deepest accepted and limit is one
    // too deep. The 8 MB row divides by the seven bytes a level takes. In the last row the
    // brackets and equals signs sit in a comment or in quotes, where XML gives them no markup
    // meaning, so it must read as an ordinary list of one track.
    const Row rows[] = {
        {"nested to the limit", xspfNested(pf::kXspfDepthLimit - 1), false},
        {"nested one past", xspfNested(pf::kXspfDepthLimit), true},
        {"nested 8 MB deep", xspfNested(8 * 1024 * 1024 / 7), true},
        {"attributes to the limit", xspfWithAttributes(pf::kXspfAttributeLimit), false},
        {"attributes one past", xspfWithAttributes(pf::kXspfAttributeLimit + 1), true},
        {"500,000 attributes", xspfWithAttributes(500000), true},
        {"brackets and equals in quotes and comments",
         "<playlist><!-- <a><b><c> x=1 y=2 --><trackList a='>>' b=\"==&lt;\"><track>"
         "<location><![CDATA[a.mp3]]></location></track></trackList></playlist>",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const pf::PlaylistFileContents contents = pf::parsePlaylistFile(pf::PlaylistFormat::XSPF, row.bytes);
        EXPECT_EQ(contents.refused, row.refused) << contents.refusal.toStdString();
        // Refusal is all or nothing: the valid track ahead of the nesting must not come through.
        EXPECT_EQ(contents.entries, row.refused ? QStringList() : QStringList{QStringLiteral("a.mp3")});
        // The reason is filled exactly when the file is refused, so it can serve as the log text.
        EXPECT_EQ(contents.refusal.isEmpty(), !row.refused);
    }
}

TEST(PlaylistFileParsing, EntryCapAndPlsNumbering)
{
    QByteArray m3u;
    // Ten entries more than the limit; the surplus is dropped and truncated reports it.
    for (int i = 0; i < int(pf::kPlaylistEntryLimit) + 10; ++i)
        m3u += "x.mp3\n";
    const pf::PlaylistFileContents capped = pf::parsePlaylistFile(pf::PlaylistFormat::M3U, m3u);
    EXPECT_EQ(capped.entries.size(), pf::kPlaylistEntryLimit);
    EXPECT_TRUE(capped.truncated);

    // Keys sort as numbers, so File10 follows file2, where a text sort would put 10 before 2. The
    // key's case does not matter, and FileX and Length1 yield no entry.
    const pf::PlaylistFileContents pls =
        pf::parsePlaylistFile(pf::PlaylistFormat::PLS, "[playlist]\nFile10=c\nfile2=b\nFile1=a\nFileX=z\nLength1=3\n");
    EXPECT_EQ(pls.entries, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(MusicFolderChangesMidScan, FilesDeletedOrTurnedIntoFifosAreDropped)
{
    QTemporaryDir dir;
    // Every file gets the same text, but it matters only in list.m3u. The media files just need to
    // exist.
    for (const char *file : {"a.mp3", "b.mp3", "c.mp3", "Sub/d.mp3", "list.m3u"})
        writeBytes(dir.filePath(QString::fromLatin1(file)), "b.mp3\nc.mp3\na.mp3\n");
    pf::MusicFolderScanOptions options;
    // The hook runs before a file is read, when its name is already known to the scan. Changing
    // the tree here hits the gap between listing and reading.
    options.beforeRead = [&](const QByteArray &relative) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + relative;
        // The name stays but now belongs to a FIFO, so a check made at listing time would no
        // longer hold and a blocking open would hang.
        if (relative == "b.mp3") {
            ::unlink(path.constData());
            ::mkfifo(path.constData(), 0644);
        } else if (relative == "c.mp3") {
            ::unlink(path.constData());
        } else if (relative == "Sub/d.mp3") {
            // Removes the parent folder too, so the path itself no longer resolves.
            QDir(dir.filePath(QStringLiteral("Sub"))).removeRecursively();
        }
    };
    const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(dir.path(), options);
    // Files that vanish on the way do not make the scan incomplete.
    ASSERT_TRUE(snapshot.complete);
    ASSERT_EQ(snapshot.items.size(), 1);
    EXPECT_TRUE(snapshot.items[0].filePath.endsWith(QLatin1String("/a.mp3")));
    ASSERT_EQ(snapshot.playlists.size(), 1);
    // The list names b, c and a; the two lost files leave no dangling IDs behind.
    EXPECT_EQ(snapshot.playlists[0].itemIDs, QList<quint64>{snapshot.items[0].persistentID});
}

TEST(MusicFileOpening, OnlyRegularFilesOpenAndNoneBlocks)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("song.mp3")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("real.mp3")));
    writeBytes(QFile::decodeName(file), "data");
    struct Case {
        QByteArray path;
        bool opens;
    };
    // A FIFO, a device and a folder all exist yet must be refused, beside a missing path and the
    // one regular file that opens.
    const Case cases[] = {{fifo, false},
                          {"/dev/zero", false},
                          {QFile::encodeName(dir.path()), false},
                          {file, true},
                          {file + ".missing", false}};
    for (const Case &c : cases) {
        // A negative result means refused. A valid descriptor belongs to the caller, who has to
        // close it.
        const int fd = pf::openMusicFile(c.path);
        EXPECT_EQ(fd >= 0, c.opens) << c.path.constData();
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_FALSE(pf::readMusicFile(fifo).has_value());
    // The limit is inclusive: the four bytes of data fit a limit of 4. With 3 nothing comes back,
    // rather than a cut-off part.
    EXPECT_EQ(pf::readSmallFile(file, 4), std::optional<QByteArray>("data"));
    EXPECT_FALSE(pf::readSmallFile(file, 3).has_value());
}

} // namespace musicfolderplayliststest
