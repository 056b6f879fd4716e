// Side files: pairing by the path without extension, lyrics from text, rich
// text and web pages (and what is refused), lyrics for the song of the same
// name, and exported settings applied to the song they describe.
#include "MusicLibraryFixture.h"

#include "CVLLyricsDocument.h"
#include "NSString_CVLDrawing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

using namespace librarytest;
namespace files = CVLMediaItemLocalData_Files;
namespace ctx = NSManagedObjectContext_Enhancements;

namespace {

// A web page of `depth` opening tags around one word, each closed after it.
QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    // An empty closing tag leaves all the elements open: with "<b>", "" and 2 the body is <b><b>x.
    return "<html><body>" + open.repeated(depth) + "x" + close.repeated(depth) + "</body></html>";
}

// UTF-16 with its byte-order mark, code units as given (halves and all).
QByteArray utf16(std::initializer_list<char16_t> units, bool bigEndian)
{
    // The mark is U+FEFF in the byte order of the data. The length is given because these bytes
    // are data and not a terminated string.
    QByteArray data = bigEndian ? QByteArray("\xfe\xff", 2) : QByteArray("\xff\xfe", 2);
    for (const char16_t u : units) {
        // For u'a', 0x0061, high is 00 and low is 61: big-endian appends 00 61, little-endian 61
        // 00. Surrogate halves pass unchecked, which the refusal tests depend on.
        const char high = char(u >> 8), low = char(u & 0xff);
        data.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return data;
}

// Writes side files, hands them to the controller and reads back what the song holds. Lyrics and
// notes are read inside a block on the main context.
class SideFiles : public MusicLibraryFixture {
protected:
    QUrl write(const QString &name, const QByteArray &data) { return writeFile(name, data); }

    QString lyricsOf(const Song &s)
    {
        // The block fills this local by reference, which works because the call waits for the
        // block to end before returning.
        QString text;
        ctx::cvlPerformBlockAndWait(main(), [&] { text = s->lyrics(); });
        return text;
    }
    QString notesOf(const Song &s)
    {
        QString text;
        ctx::cvlPerformBlockAndWait(main(), [&] { text = s->notes(); });
        return text;
    }

    // Builds a settings file in the shape the tests feed to readConfig: an object with the songs
    // under trackData and an empty configData. The extension comes from the caller, as both pxcfg
    // and json are tried.
    QUrl settingsFile(const QString &name, const QJsonArray &tracks)
    {
        return write(name, QJsonDocument(QJsonObject{{"trackData", tracks}, {"configData", QJsonObject{}}}).toJson());
    }
};

TEST_F(SideFiles, PairedByThePathWithoutExtensionInExactCase)
{
    // Nothing is created at these paths, so the pairing is tested on the URLs alone.
    const auto u = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    struct Row {
        const char *what;
        QUrl media;
        QList<QUrl> sides;
        // An empty URL stands for no pair.
        QUrl expected;
    } rows[] = {
        {"same name", u("/m/Song.mp3"), {u("/m/Song.txt")}, u("/m/Song.txt")},
        {"another case does not pair", u("/m/Song.mp3"), {u("/m/song.txt")}, {}},
        {"another folder does not pair", u("/m/Song.mp3"), {u("/n/Song.txt")}, {}},
        {"a longer name does not pair", u("/m/Song.mp3"), {u("/m/Song.live.txt")}, {}},
        {"the first of two", u("/m/Song.mp3"), {u("/m/x.txt"), u("/m/Song.rtf"), u("/m/Song.txt")}, u("/m/Song.rtf")},
        {"a media file without extension", u("/m/Song"), {u("/m/Song.txt")}, u("/m/Song.txt")},
        {"a dot in a folder name is no extension", u("/m.d/Song"), {u("/m.txt")}, {}},
        {"nothing to pair with", u("/m/Song.mp3"), {}, {}},
    };
    // Lyrics and settings files follow the same pairing rule, so each row is put to both
    // functions. Where two side files fit, the order of the list decides: Song.rtf stands before
    // Song.txt and wins. Cutting "/m.d/Song" at its last dot would give "/m" and wrongly pair it
    // with /m.txt.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(CVLMediaController::lyricFileURLforMediaFile(row.media, row.sides), row.expected);
        EXPECT_EQ(CVLMediaController::configFileURLforMediaFile(row.media, row.sides), row.expected);
    }
    // One side file serves every media file of its name.
    const QList<QUrl> lyrics{u("/m/x.txt")};
    EXPECT_EQ(CVLMediaController::lyricFileURLforMediaFile(u("/m/x.mp3"), lyrics), u("/m/x.txt"));
    EXPECT_EQ(CVLMediaController::lyricFileURLforMediaFile(u("/m/x.m4a"), lyrics), u("/m/x.txt"));
}

TEST_F(SideFiles, LyricsFromTextRichTextAndWebPages)
{
    // The two accented or special characters tell the encodings apart: é is one byte in code page
    // 1252 and two in UTF-8, while € takes three bytes in UTF-8.
    const QString words = QStringLiteral("Première ligne\nSecond line €");
    QByteArray utf16le("\xff\xfe", 2), utf16be("\xfe\xff", 2);
    // Each character here is a single UTF-16 unit. For é, U+00E9, the little-endian array gets E9
    // 00 and the big-endian one 00 E9.
    for (const QChar c : words) {
        const char16_t u = c.unicode();
        utf16le.append(char(u & 0xff)).append(char(u >> 8));
        utf16be.append(char(u >> 8)).append(char(u & 0xff));
    }
    // The numbers in the rich text rows are UTF-16 units in decimal. 55357 is D83D and 56832 is
    // DE00, which together make U+1F600. A negative number counts back from 65536, so -10240 is
    // 55296, or D800, a high half on its own. The question mark after a number is the substitute
    // for readers without Unicode, and must not reach the lyrics.
    struct Row {
        const char *what;
        QByteArray data;
        QString expected;
    } rows[] = {
        {"UTF-8", words.toUtf8(), words},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + words.toUtf8(), words},
        {"UTF-16 little-endian", utf16le, words},
        {"UTF-16 big-endian", utf16be, words},
        {"rich text",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl\f0\fswiss Helvetica;}{\colortbl;\red255\green0\blue0;})"
         R"({\*\generator Writer;}\f0\fs24 Premi\'e8re ligne\par Second line \u8364?})",
         words},
        {"rich text keeps escaped braces", R"({\rtf1 a \{b\} c\\d})", QStringLiteral("a {b} c\\d")},
        {"a web page, nothing it names loaded",
         "<!DOCTYPE html><html><head><title>T</title></head><body><p>Premi&egrave;re ligne</p>"
         "<img src=\"file:///nonexistent/x.png\"><p>Second line &euro;</p></body></html>",
         words},
        // Escapes that name half a surrogate pair or NUL: the pair is one
        // character, a half alone is U+FFFD, NUL is left out.
        {"rich text: a pair of escapes", R"({\rtf1 a\u55357?\u56832?b})", QStringLiteral("a\U0001F600b")},
        {"rich text: a lone high half", R"({\rtf1 a\u55296?b})", QStringLiteral("a\uFFFDb")},
        {"rich text: a half as a negative number", R"({\rtf1 a\u-10240?b})", QStringLiteral("a\uFFFDb")},
        {"rich text: a reversed pair", R"({\rtf1 a\u56832?\u55357?b})", QStringLiteral("a\uFFFD\uFFFDb")},
        {"rich text: NUL by hex and by number", R"({\rtf1 a\'00b\u0?c})", QStringLiteral("abc")},
        {"a web page nested within the limit", nested("<div>", "</div>", 200), QStringLiteral("x")},
        {"a web page of unclosed paragraphs", "<html><body>" + QByteArray("<p>x").repeated(3000),
         QStringLiteral("x\n").repeated(3000).trimmed()},
    };
    // Rich text and web pages are also written under the name lyrics.txt, so their format has to
    // be recognised from the bytes. A new song for each row keeps the lyrics of an earlier row
    // from passing for this one's.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Song s = newSong(QStringLiteral("S"));
        pf::Error error;
        EXPECT_TRUE(controller->addLyricsFromURL(write(QStringLiteral("lyrics.txt"), row.data), s, &error))
            << error.description().toStdString();
        // Line breaks at either end are left out of the comparison. The 3,000 unclosed paragraphs
        // pass because in HTML a new p ends the one before: they lie side by side and do not nest.
        EXPECT_EQ(lyricsOf(s).trimmed(), row.expected);
    }
}

TEST_F(SideFiles, StoredLyricsAreValidUnicodeWithoutNulWhateverTheReader)
{
    const QByteArray pages[] = {
        "<html><body>a&#0;b&#xD800;c&#xDC00;&#xD83D;d&#65533;</body></html>",
        R"({\rtf1\uc0 \u55296\u0\'00\u-9216 x\u56320})",
        R"({\rtf1 {\u55357?}\u56832?})", // the pair split by a group
    };
    for (const QByteArray &page : pages) {
        SCOPED_TRACE(page.toStdString());
        const Song s = newSong(QStringLiteral("S"));
        pf::Error error;
        EXPECT_TRUE(controller->addLyricsFromURL(write(QStringLiteral("lyrics.txt"), page), s, &error));
        // The exact text is left open here. What must hold for any reader is that no NUL is stored
        // and that cleaning the text once more changes nothing.
        const QString text = lyricsOf(s);
        EXPECT_FALSE(text.contains(QChar(u'\0')));
        EXPECT_EQ(text, NSString_CVLDrawing::validUnicodeText(text)) << "no surrogate without its other half";
    }
}

TEST_F(SideFiles, LyricsRefusedLeaveTheSongAlone)
{
    // One byte over the limit, and plain ASCII, so the size is the one thing wrong with it.
    QByteArray big(CVLLyricsDocument::kMaximumSize + 1, 'a');
    const QString notText = QStringLiteral("not text");
    // Data with a NUL inside is given with its length, as a plain literal would end at the first
    // NUL: 16 bytes for the picture header, 11 for the rich text. The bytes ED A0 80 spell the
    // surrogate D800, which UTF-8 does not allow; the literal is split after them because the b
    // would otherwise be read as a further hex digit.
    struct Row {
        const char *what;
        QByteArray data; // null: no file
        bool withSong;
        qint64 code;
        QString reason; // part of the error's description; null: not checked
    } rows[] = {
        {"over 1 MiB", big, true, EINVAL, {}},
        {"binary data", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true, EINVAL, notText},
        {"bytes that are no UTF-8", QByteArray("caf\xe9 au lait"), true, EINVAL, notText},
        {"UTF-8 of a surrogate",
         QByteArray("a\xed\xa0\x80"
                    "b"),
         true, EINVAL, notText},
        {"rich text with NUL bytes", QByteArray("{\\rtf1 a\0b}", 11), true, EINVAL, QStringLiteral("NUL")},
        {"UTF-16 LE, a lone high half", utf16({u'a', 0xD800, u'b'}, false), true, EINVAL, notText},
        {"UTF-16 LE, a lone low half at the end", utf16({u'a', 0xDC00}, false), true, EINVAL, notText},
        {"UTF-16 BE, a reversed pair", utf16({u'a', 0xDE00, 0xD83D, u'b'}, true), true, EINVAL, notText},
        {"UTF-16 LE, NUL", utf16({u'a', 0, u'b'}, false), true, EINVAL, notText},
        {"a web page nested 100,000 deep", nested("<div>", "", 100000), true, EINVAL, QStringLiteral("levels deep")},
        {"nested lists", nested("<ul><li>", "", 50000), true, EINVAL, QStringLiteral("levels deep")},
        {"nested tables", nested("<table><tr><td>", "", 20000), true, EINVAL, QStringLiteral("levels deep")},
        {"nested inline elements, unclosed", nested("<b>", "", 100000), true, EINVAL, QStringLiteral("levels deep")},
        {"a web page of 100,000 paragraphs", "<html><body>" + QByteArray("<p>x</p>").repeated(100000), true, EINVAL,
         QStringLiteral("elements")},
        {"1,000 pictures in one line", "<html><body>" + QByteArray("<img src=a>").repeated(1000), true, EINVAL,
         QStringLiteral("pictures")},
        {"no such file", QByteArray(), true, ENOENT, {}},
        {"no song", QByteArray("words"), false, EINVAL, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Song s = newSong(QStringLiteral("S"));
        // Lyrics are set beforehand so that a refusal which had already cleared or partly replaced
        // them would show at the end of the row.
        ctx::cvlPerformBlockAndWait(main(), [&] { s->setLyrics(QStringLiteral("old")); });
        // A null array, unlike an empty one, means that no file is written, and the URL then names
        // a path that does not exist.
        const QUrl url = row.data.isNull() ? QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.txt")))
                                           : write(QStringLiteral("bad.txt"), row.data);
        pf::Error error;
        // In the row without a song the controller gets a null pointer and must still answer with
        // an error; the unused song s keeps its old lyrics there too.
        EXPECT_FALSE(controller->addLyricsFromURL(url, row.withSong ? s : nullptr, &error));
        EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
        EXPECT_EQ(error.code, row.code);
        // Rows without a reason check just the domain and the code. The others also check the
        // text, since EINVAL alone would not tell a page nested too deep from one with too many
        // elements.
        if (!row.reason.isNull()) {
            EXPECT_TRUE(error.description().contains(row.reason)) << error.description().toStdString();
        }
        EXPECT_EQ(lyricsOf(s), QStringLiteral("old"));
    }
}

TEST_F(SideFiles, StandAloneLyricsGoToTheSongOfTheSameSourceName)
{
    // The song that does not match is created first, so simply taking the first song would fail
    // the test.
    const Song other = newSong(QStringLiteral("Other"));
    const Song song = newSong(QStringLiteral("Song"));
    ctx::cvlPerformBlockAndWait(main(), [&] {
        // The asset URLs are all that is set up: neither audio file is written, so the match goes
        // by the name in the URL.
        files::setAssetURLasURL(*other, QUrl::fromLocalFile(dir.filePath(QStringLiteral("other.mp3"))));
        files::setAssetURLasURL(*song, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Song.mp3"))));
    });
    pf::Error error;
    // The answer is the song that received the lyrics, or null when none matches.
    EXPECT_EQ(controller->addLyricsFromMatchingAssetURL(write(QStringLiteral("Song.txt"), "la la"), &error), song);
    EXPECT_EQ(lyricsOf(song), QStringLiteral("la la"));
    EXPECT_TRUE(lyricsOf(other).isEmpty());

    // The name differs from Song.mp3 by case alone. That is no match: the error is EINVAL and the
    // lyrics stored before stay.
    EXPECT_FALSE(controller->addLyricsFromMatchingAssetURL(write(QStringLiteral("song.txt"), "lower"), &error));
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_EQ(lyricsOf(song), QStringLiteral("la la"));
}

TEST_F(SideFiles, SettingsApplyTheFirstEntryOfTheSong)
{
    // Both songs have the same album, artist and length, so only the title and the ID tell their
    // entries apart.
    const Song a = newSong(QStringLiteral("A"), 1, QStringLiteral("Al"), QStringLiteral("Ar"), 100);
    const Song b = newSong(QStringLiteral("B"), 1, QStringLiteral("Al"), QStringLiteral("Ar"), 100);
    a->setPersistentID(qint64(11));
    b->setPersistentID(qint64(12));
    // Two entries describe B: the second by its ID and the third by title and artist. Applying the
    // last match would leave "B second", and applying the first entry of the file would leave "for
    // A".
    const QUrl file = settingsFile(QStringLiteral("several.pxcfg"),
                                   {QJsonObject{{"persistentIDAsString", "11"}, {"title", "A"}, {"notes", "for A"}},
                                    QJsonObject{{"persistentIDAsString", "12"}, {"title", "B"}, {"notes", "B first"}},
                                    QJsonObject{{"title", "B"}, {"artist", "Ar"}, {"notes", "B second"}}});
    pf::Error error;
    EXPECT_TRUE(controller->readConfig(file, b, QUrl(), &error));
    EXPECT_EQ(notesOf(b), QStringLiteral("B first"));
    EXPECT_TRUE(notesOf(a).isEmpty()) << "only the given song changes";

    // A file describing no song of ours answers yes and changes nothing.
    const QUrl none = settingsFile(QStringLiteral("none.json"),
                                   {QJsonObject{{"persistentIDAsString", "99"}, {"title", "Z"}, {"notes", "z"}}});
    // An unknown song is no error here, in contrast to an empty trackData list, which is refused
    // with EINVAL in the test of unreadable settings.
    EXPECT_TRUE(controller->readConfig(none, b, QUrl(), &error));
    EXPECT_EQ(notesOf(b), QStringLiteral("B first"));
}

TEST_F(SideFiles, SettingsNeverGiveASongAnIDHeldByAnother)
{
    const Song a = newSong(QStringLiteral("A"));
    const Song b = newSong(QStringLiteral("B"));
    a->setPersistentID(qint64(11));
    b->setPersistentID(qint64(12));
    // Found by title (its own ID is unknown here), the entry carries A's ID.
    const QUrl file = settingsFile(
        QStringLiteral("taken.pxcfg"),
        {QJsonObject{{"persistentIDAsString", "99"}, {"persistentID", 11}, {"title", "B"}, {"notes", "applied"}}});
    pf::Error error;
    EXPECT_TRUE(controller->readConfig(file, b, QUrl(), &error));
    // The notes prove that the entry was matched and applied, so the unchanged ID below is not
    // just the result of a skipped entry.
    EXPECT_EQ(notesOf(b), QStringLiteral("applied"));
    // B keeps 12: it takes neither 11, which A holds, nor the unknown 99 that the entry was looked
    // up by.
    EXPECT_EQ(b->persistentID().toLongLong(), 12);
    EXPECT_EQ(a->persistentID().toLongLong(), 11);
}

TEST_F(SideFiles, UnreadableSettingsAnswerNoWithTheirError)
{
    // All rows share this song, so notes written by any one of them would also be noticed in the
    // rows after it.
    const Song s = newSong(QStringLiteral("S"));
    // The rows fail at successive stages: opening the file, parsing it, finding an object at the
    // top, and finding songs in its list. A missing file alone gives ENOENT.
    struct Row {
        const char *what;
        QUrl url;
        qint64 code;
    } rows[] = {
        {"no such file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.pxcfg"))), ENOENT},
        {"not JSON", write(QStringLiteral("broken.pxcfg"), "{ not json"), EINVAL},
        {"JSON but not an object", write(QStringLiteral("list.json"), "[1, 2]"), EINVAL},
        {"no songs in it", write(QStringLiteral("empty.json"), "{\"trackData\": []}"), EINVAL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pf::Error error;
        EXPECT_FALSE(controller->readConfig(row.url, s, QUrl(), &error));
        EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
        EXPECT_EQ(error.code, row.code);
        EXPECT_TRUE(notesOf(s).isEmpty());
    }
}

} // namespace
