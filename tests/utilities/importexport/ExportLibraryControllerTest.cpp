/*
 * Exercises the export of a song library into a folder of CSV files. createFiles takes just the
 * target folder; the songs come from a global contents provider and the finished folder goes to a
 * global reveal hook, so ExportScope has to set both before the call and clear them afterwards. It
 * also installs a scripted presenter, whose recorded alerts tell how failures were reported. The
 * tests compare the files on disk byte for byte with expected text, then put obstacles in the way
 * to see which parts of the export still go ahead.
 */
#include "ExportLibraryController.h"

#include "AlertPresenter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace exportlibrarytest {

namespace {

// Must outlive the export it surrounds: the reveal hook points back into this object, and the
// destructor clears it before the list it fills is gone.
struct ExportScope {
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    QList<QUrl> revealed;

    explicit ExportScope(ExportLibraryContents library)
    {
        // Captures the contents by value, so the provider does not depend on the constructor's
        // argument, which ends with the constructor.
        ExportLibraryController::setContentsProvider([library] { return library; });
        ExportLibraryController::setRevealHook([this](const QUrl &url) { revealed << url; });
    }
    ~ExportScope()
    {
        ExportLibraryController::setContentsProvider({});
        ExportLibraryController::setRevealHook({});
        pf::AlertPresenter::install(previous);
    }
    // Joins title and message with a bar, so that one list comparison covers the number, order and
    // full text of the alerts.
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const auto &shown : presenter->shown())
            messages << shown.request.title + QLatin1Char('|') + shown.request.message;
        return messages;
    }
};

// Returns a marker with the path when the file cannot be opened, so a missing file is not mistaken
// for an empty one and the failed comparison names it.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

ExportLibraryItem item(const QString &title, const QString &artist, const QString &album)
{
    ExportLibraryItem i;
    i.title = title;
    i.artist = artist;
    i.album = album;
    return i;
}

// Two songs, one with everything (a lyric over two lines, a quoted title),
// one with only a title; playlists covering the skipped kinds and a name
// clash after the file-name rules.
ExportLibraryContents fixtureLibrary()
{
    ExportLibraryItem full = item(QStringLiteral("Say \"Hi\""), QStringLiteral("Band, The"), QStringLiteral("First"));
    full.genre = QStringLiteral("Rock");
    full.composer = QStringLiteral("Someone");
    full.lyrics = QStringLiteral("line one\nline two");
    full.isCloud = true;
    full.playbackDuration = 215;
    full.assetURL = QUrl(QStringLiteral("ipod-library://item/item.mp3?id=42"));
    // The strings that are not set stay null, which the files show as "(null)"; an empty string
    // would give an empty cell.
    ExportLibraryItem bare;
    bare.title = QStringLiteral("Plain");
    bare.playbackDuration = 3;

    ExportLibraryContents library;
    library.mediaItems = {full, bare};
    library.filteredMediaItems = {bare};
    // Each entry is a name, a kind number and its items. The last two names differ here but become
    // the same file name, My_List.
    library.playlists = {
        {QStringLiteral("Library"), 2, {full, bare}},
        {QStringLiteral("Smart"), 3, {full}},
        {QStringLiteral("My List"), 0, {bare}},
        {QStringLiteral("My/_List"), 0, {full}},
    };
    // The counts are set by hand and written as given; the export does not derive them from the
    // items.
    library.artistCount = 1;
    library.albumCount = 2;
    return library;
}

} // namespace

// Commas become semicolons, so a comma alone needs no quoting. A quote or a line break puts the
// whole cell in quotes, with inner quotes doubled. In the forged cell, a", "b first loses its
// comma, then has both quotes doubled and is wrapped, so it stays one cell. A null string gives
// "(null)" while an empty one stays empty.
TEST(ExportLibraryController, SafeTextKeepsEveryCellAndRowWhole)
{
    struct Row {
        const char *name;
        QString text;
        QString safe;
    } rows[] = {
        {"plain", QStringLiteral("Plain Title"), QStringLiteral("Plain Title")},
        {"empty", QStringLiteral(""), QStringLiteral("")},
        {"missing", QString(), QStringLiteral("(null)")},
        {"commas", QStringLiteral("a, b,c"), QStringLiteral("a; b;c")},
        {"quote", QStringLiteral("Say \"Hi\""), QStringLiteral("\"Say \"\"Hi\"\"\"")},
        {"comma and quote", QStringLiteral("x, \"y\""), QStringLiteral("\"x; \"\"y\"\"\"")},
        {"line feed", QStringLiteral("one\ntwo"), QStringLiteral("\"one\ntwo\"")},
        {"carriage return", QStringLiteral("one\r\ntwo, three"), QStringLiteral("\"one\r\ntwo; three\"")},
        {"forged cell", QStringLiteral("a\", \"b"), QStringLiteral("\"a\"\"; \"\"b\"")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExportLibraryController::getSafeCSV(row.text), row.safe);
    }
}

TEST(ExportLibraryController, FileAndFolderNames)
{
    // The two spaces come out as underscores and the two slashes leave nothing behind, so the name
    // cannot point into another folder.
    EXPECT_EQ(ExportLibraryController::getSafeFileName(QStringLiteral("My /Play list/")),
              QStringLiteral("My_Play_list"));
    // Only the shape is checked, since the clock moves on. The time is written with dashes because
    // a colon is not allowed in file names on every platform.
    const QRegularExpression dated(QStringLiteral("^Library_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$"));
    EXPECT_TRUE(dated.match(ExportLibraryController::getNameWithDate(QStringLiteral("Library"))).hasMatch());
}

TEST(ExportLibraryController, WritesEveryFileOfTheFixtureLibrary)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Neither level exists yet, so the export has to create the parent as well.
    const QString folder = temp.filePath(QStringLiteral("nested/Export"));
    ExportScope scope(fixtureLibrary());

    ExportLibraryController::createFiles(QUrl::fromLocalFile(folder));

    EXPECT_TRUE(scope.alertMessages().isEmpty()) << scope.alertMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(scope.revealed, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_EQ(readAll(folder + QStringLiteral("/General.csv")),
              QStringLiteral("Key, Value  \nNumber of media items, 2 \nNumber of playlists, 4 \n"
                             "Number of artists, 1 \nNumber of albums, 2 \n"));
    const QString header =
        QStringLiteral("Title, Artist, Album, Cloud, Duration, Genre, Composer, Lyrics, Asset URL \n");
    // The comma in the artist turns into a semicolon, the cloud flag is written as 1, and the
    // lyrics keep their line break inside quotes, so this one record spans two lines of the file.
    const QString fullLine = QStringLiteral("\"Say \"\"Hi\"\"\", Band; The, First, 1, 215, Rock, Someone, "
                                            "\"line one\nline two\", ipod-library://item/item.mp3?id=42 \n");
    const QString bareLine = QStringLiteral("Plain, (null), (null), 0, 3, (null), (null), (null), (null) \n");
    EXPECT_EQ(readAll(folder + QStringLiteral("/Library.csv")), header + fullLine + bareLine);
    EXPECT_EQ(readAll(folder + QStringLiteral("/Filtered.csv")), header + bareLine);
    // The list names all four playlists, including those that get no file of their own, and keeps
    // the slash in the last name because the file-name rules do not apply to cells.
    EXPECT_EQ(readAll(folder + QStringLiteral("/Playlist.csv")),
              QStringLiteral("Name, Kind, Number of media items \nLibrary, 2, 2 \nSmart, 3, 1 \n"
                             "My List, 0, 1 \nMy/_List, 0, 1 \n"));

    // The library playlist and kind 3 get no file; the clash of "My List"
    // and "My/_List" gives the second one the duplicate-name form.
    const QDir playlists(folder + QStringLiteral("/Playlist"));
    // Sorted by name, the duplicate comes first, because a dash sorts before the dot of
    // My_List.csv.
    const QStringList files = playlists.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    // The number in the name is left open, and the pattern allows a minus sign before it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^My_List-duplicate-name-?\\d+\\.csv$")).match(files[0]).hasMatch())
        << files[0].toStdString();
    EXPECT_EQ(files[1], QStringLiteral("My_List.csv"));
    const QString entryHeader = QStringLiteral("Title, Artist, Album \n");
    // Plain belongs to the playlist listed first, so the first one keeps the simple name and the
    // later one gets the longer form.
    EXPECT_EQ(readAll(playlists.filePath(files[1])), entryHeader + QStringLiteral("Plain, (null), (null) \n"));
    EXPECT_EQ(readAll(playlists.filePath(files[0])),
              entryHeader + QStringLiteral("\"Say \"\"Hi\"\"\", Band; The, First \n"));
}

TEST(ExportLibraryController, ReusesAFolderAndWritesWithoutPlaylists)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ExportLibraryContents library;
    library.mediaItems = {item(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"))};
    ExportScope scope(library);
    QFile stale(temp.filePath(QStringLiteral("General.csv")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Longer than the new content, so a file that was overwritten but not cut to length would show
    // leftover text at its end.
    stale.write("old content that is longer than the new one, and then some more, and more\n");
    stale.close();

    ExportLibraryController::createFiles(QUrl::fromLocalFile(temp.path()));

    EXPECT_TRUE(scope.alertMessages().isEmpty());
    EXPECT_EQ(readAll(temp.filePath(QStringLiteral("General.csv"))),
              QStringLiteral("Key, Value  \nNumber of media items, 1 \nNumber of playlists, 0 \n"
                             "Number of artists, 0 \nNumber of albums, 0 \n"));
    EXPECT_EQ(readAll(temp.filePath(QStringLiteral("Playlist.csv"))),
              QStringLiteral("Name, Kind, Number of media items \n"));
    // With no playlists, the list file still gets its header, but the folder for the single
    // playlists is not created.
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("Playlist"))));
}

TEST(ExportLibraryController, AFileThatCannotBeWrittenAlertsAndTheOthersAreWritten)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ExportScope scope(fixtureLibrary());
    // A folder where the all-items file belongs cannot be replaced by a file.
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("Library.csv/inside")));

    ExportLibraryController::createFiles(QUrl::fromLocalFile(temp.path()));

    // One alert with the full path of the failed file; the files written after it, checked below,
    // show that the export carries on.
    EXPECT_EQ(scope.alertMessages(), QStringList{QStringLiteral("An error occurred|Failed to create file\n") +
                                                 temp.filePath(QStringLiteral("Library.csv"))});
    for (const char *name : {"General.csv", "Filtered.csv", "Playlist.csv", "Playlist/My_List.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFileInfo(temp.filePath(QString::fromLatin1(name))).isFile());
    }
    // The folder is still revealed once, although one of its files is missing.
    EXPECT_EQ(scope.revealed.size(), 1);
}

TEST(ExportLibraryController, AFolderThatCannotBeMadeAlertsAndWritesNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ExportScope scope(fixtureLibrary());
    // A plain file in the middle of the path makes creating the folder fail without relying on
    // access rights.
    QFile blocker(temp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = temp.filePath(QStringLiteral("file/Export"));

    ExportLibraryController::createFiles(QUrl::fromLocalFile(folder));

    EXPECT_EQ(scope.alertMessages(),
              QStringList{QStringLiteral("An error occurred|Failed to create folder\n") + folder});
    EXPECT_TRUE(scope.revealed.isEmpty());
    // Nothing but the blocking file is left, so the export stopped at the folder and wrote no
    // files elsewhere in it.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("file")});
}

} // namespace exportlibrarytest
} // namespace
