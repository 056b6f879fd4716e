// Import batches over small generated folder trees: sorting, folders into
// playlist folders, pairing, extra information, progress and the summary;
// one media file with "File Exists" and each of its answers; names from
// outside that try to leave the library's folder.
#include "MusicLibraryFixture.h"

#include "AudioImportController.h"
#include "CVLImportData.h"
#include "CVLMediaPlaylist.h"
#include "CVLTask.h"
#include "Controllers.h"

#include <QScopeGuard>

#include <random>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace librarytest;
namespace ctx = NSManagedObjectContext_Enhancements;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;
using Playlist = CVLMediaController::Playlist;
using Task = std::shared_ptr<CVLTask>;
using C = CVLMediaController;

namespace {

// Base for the batch tests. A test makes source files under `dir`, sends them through run(), then
// reads the outcome from dataOf(task) and from `handed`, which the replacement import handler
// fills.
class Import : public MusicLibraryFixture {
protected:
    // One call of the import handler. The status is copied at the moment of the call, so later
    // changes to the song's import status do not alter what a test compares.
    struct Handed {
        Song song;
        unsigned status;
        QString fileName;
    };

    void SetUp() override
    {
        // The base comes first because the handler installed below works with the fixture's
        // controller and main context. The handler captures `this` and is set on a shared object,
        // so it must not outlive the test; TearDown() puts the previous one back.
        MusicLibraryFixture::SetUp();
        // Stands in for the import controller: records what it is handed and
        // makes the copy at once, as the real one does later.
        m_previousHandler = AudioImportController::sharedAudioImportController().setImportHandler(
            [this](const Song &song, const QString &fileName) {
                QString asset;
                // The song is read inside the main context's block, while the file work further
                // down runs outside it. The source path is therefore carried out in `asset`.
                ctx::cvlPerformBlockAndWait(main(), [&] {
                    handed.push_back({song, import::importStatus(*song), fileName});
                    asset = files::assetURLasURL(*song).toLocalFile();
                });
                const QUrl output = controller->importOutputURL(QUrl::fromLocalFile(asset), 1, fileName);
                QDir().mkpath(QFileInfo(output.toLocalFile()).absolutePath());
                // QFile::copy() refuses to overwrite, so a copy left by an earlier import of the
                // same song, as after "Replace", has to go first or the copy would fail.
                QFile::remove(output.toLocalFile());
                EXPECT_TRUE(QFile::copy(asset, output.toLocalFile()));
                ctx::cvlPerformBlockAndWait(main(),
                                            [&] { files::setCachedAudioDataURLAsPath(*song, output.toLocalFile()); });
                // Reported last, when the copy exists and the song already points at it.
                AudioImportController::sharedAudioImportController().importDidEnd(song);
            });
    }
    void TearDown() override
    {
        // Done before the base tears down what the handler uses.
        AudioImportController::sharedAudioImportController().setImportHandler(m_previousHandler);
        MusicLibraryFixture::TearDown();
    }

    // Makes the parent folders too, so "A/B/y.m4a" works in an empty `dir`. The tests rely on the
    // song's title being the base name: "a.m4a" gives "a".
    QUrl media(const QString &relative)
    {
        QDir().mkpath(QFileInfo(dir.filePath(relative)).absolutePath());
        return QUrl::fromLocalFile(writeM4A(relative));
    }
    QUrl textFile(const QString &relative, const QByteArray &data) { return writeFile(relative, data); }
    QUrl folder(const QString &relative) { return QUrl::fromLocalFile(dir.filePath(relative)); }

    // Gives null if the task carries data of another type. The tests dereference the result
    // directly, so they call this on tasks made by the import methods.
    static CVLImportDataRef dataOf(const Task &task)
    {
        return std::dynamic_pointer_cast<CVLImportData>(pf::objectFromVariant(task->taskData()));
    }

    // Cancelling does not count as an end: the task is still on its way to Cancelled.
    bool finished(const Task &task)
    {
        return task->state() == CVLTask::Completed || task->state() == CVLTask::Cancelled;
    }

    // Starts a batch and returns at whichever comes first, its end or an alert waiting for an
    // answer. The result of the wait is not passed on, so a caller must check finished(task) or
    // press a button and then wait again itself.
    Task run(const QList<QUrl> &urls, const Playlist &target, quint64 flags)
    {
        const Task task = controller->importFileURLs(urls, target, 1, flags, [this](const Task &t) {
            if (t->state() == CVLTask::Cancelling)
                controller->cancelTask(t); // as the shell does
        });
        spinUntil([&] { return finished(task) || alerts->pendingCount() > 0; });
        return task;
    }

    // Null when the parent has no such child, which the tests also use to show that nothing was
    // created.
    Playlist child(const Playlist &parent, const QString &name) { return C::mediaPlaylistWithParent(parent, name); }
    QString lyricsOf(const Song &s)
    {
        QString t;
        ctx::cvlPerformBlockAndWait(main(), [&] { t = s->lyrics(); });
        return t;
    }
    // Keeps the order of the list, so comparing with it checks sorting as well as content.
    static QStringList names(const QList<QUrl> &urls)
    {
        QStringList out;
        for (const QUrl &u : urls)
            out.append(QFileInfo(u.toLocalFile()).fileName());
        return out;
    }

    // Presses the button of the latest alert titled `title`.
    bool press(const QString &title, bool applyToAll = false)
    {
        const auto shown = alerts->shown();
        if (shown.empty())
            return false;
        // Looking the button up by title keeps the tests independent of button order. An unknown
        // title gives -1 and nothing is pressed, so ASSERT_TRUE(press(...)) also proves that the
        // button was offered.
        const int index = int(shown.back().request.buttons.indexOf(title));
        return index >= 0 && alerts->press(index, applyToAll);
    }

    // Grows over the whole test; a test with several imports clears it before the step whose calls
    // it wants to count.
    std::vector<Handed> handed;

private:
    AudioImportController::ImportHandler m_previousHandler;
};

TEST_F(Import, FoldersAndSubfoldersBecomePlaylistFoldersDepthFirst)
{
    // The two names differ only in the case of the extension, so the test needs a case-sensitive
    // file system. They share the base name "x" and so both pair with x.txt.
    media("A/x.m4a");
    media("A/x.M4A");
    textFile("A/x.txt", "la la la");
    media("A/B/y.m4a");
    const QUrl notes = textFile("notes.txt", "no song of this name");
    const QUrl settings = textFile("s.JSON", R"({"trackData": [{"title": "Nobody"}]})");
    // The length is given because the data begins with a NUL byte; taken as a C string it would be
    // empty.
    const QUrl junk = textFile("junk.bin", QByteArray("\x00\x01\x02\x03binary", 10));
    const Playlist group = config()->playlists();
    const Task task = run({folder("A"), notes, settings, junk}, group, C::kImportFlagFoldersAndSubfolders);
    ASSERT_TRUE(finished(task));
    const auto data = dataOf(task);

    // The order within a folder is fixed too, even for names that differ only in case: x.M4A comes
    // before x.m4a. The index lookups further down depend on this order.
    EXPECT_EQ(names(data->mediaURLsOrdered), (QStringList{"y.m4a", "x.M4A", "x.m4a"})) << "subfolders first";
    EXPECT_EQ(names(data->lyricsFiles), QStringList{"notes.txt"}) << "x.txt went with its media files";
    EXPECT_EQ(names(data->configFiles), QStringList{"s.JSON"});
    EXPECT_EQ(names(data->errorFiles), QStringList{"junk.bin"});
    // Three media files, notes.txt, s.JSON and junk.bin make 6. The paired x.txt is not an item of
    // its own.
    EXPECT_EQ(data->numberOfItemsToDo, 6u);
    EXPECT_EQ(data->numberOfItemsDone, 5u) << "an unsupported file is to do but never done";
    // The final progress is not done divided by to do, which would be 5/6 here; a finished batch
    // reports 1 even with unsupported files in it.
    EXPECT_EQ(task->progress(), 1.0f);
    EXPECT_EQ(task->state(), CVLTask::Completed);

    // Dropping A gives a folder "A" that holds a playlist "A" for the songs directly in it and a
    // folder "B" for the subfolder, which again holds its own playlist "B". Hence the same name is
    // looked up twice in a row.
    const Playlist folderA = child(group, "A");
    ASSERT_TRUE(folderA);
    const Playlist playlistA = child(folderA, "A"), folderB = child(folderA, "B");
    ASSERT_TRUE(playlistA && folderB);
    const Playlist playlistB = child(folderB, "B");
    ASSERT_TRUE(playlistB);
    EXPECT_EQ(titlesOf(playlistA), "x x");
    EXPECT_EQ(titlesOf(playlistB), "y");

    // Index 2 is x.m4a, which has a lyrics file beside it. Index 0, checked below, is y.m4a, which
    // has none in its folder and must not get the one from the folder above.
    const QVariantMap info = data->extraInfoPerFile.value(data->mediaURLsOrdered[2]);
    EXPECT_EQ(info.value(CVLImportData::kExtraInfoMildTypeKey).toInt(), 1);
    EXPECT_EQ(info.value(CVLImportData::kExtraInfoLyricsURLKey).toUrl(), folder("A/x.txt"));
    EXPECT_EQ(info.value(CVLImportData::kExtraInfoPlaylistKey), playlistA->persistentID());
    EXPECT_FALSE(
        data->extraInfoPerFile.value(data->mediaURLsOrdered[0]).contains(CVLImportData::kExtraInfoLyricsURLKey));

    ASSERT_EQ(data->mediaItemsOrdered.size(), 3);
    // The loop would pass silently if no song were titled "x"; the playlist check for "x x" above
    // is what guarantees there are two to look at.
    for (const auto &object : data->mediaItemsOrdered)
        if (const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object); song && song->title() == "x") {
            EXPECT_EQ(lyricsOf(song), "la la la") << "one lyrics file serves both media files";
        }
    ASSERT_EQ(handed.size(), 3u);
    for (const Handed &h : handed)
        EXPECT_EQ(h.status, 1u) << "songs reach the import controller not imported";

    EXPECT_EQ(data->mediaErrorCount, 1u);
    EXPECT_EQ(data->lyricsErrorCount, 1u);
    // The settings name a track that no song matches, yet the file counts as imported: being
    // readable is enough, unlike a lyrics file, which fails when it finds no song.
    EXPECT_EQ(data->configErrorCount, 0u);
    EXPECT_EQ(data->resultsTitle, "Import Results");
    // The lyrics count is 1 although x.txt went to two songs, since files are counted and not
    // uses. The reason after junk.bin is FFmpeg's own error text.
    EXPECT_EQ(data->resultsDescription.toStdString(),
              "Successfully imported 3 media files.\n\nFailed to import the following media files:\n    junk.bin "
              "(not a readable audio file: Invalid data found when processing input)"
              "\n\nSuccessfully imported 1 lyrics files.\n\nFailed to import the following lyrics files:\n    notes.txt"
              "\n\nSuccessfully imported 1 configuration files.\nUse iCloud Config Import to restore song settings.");
    EXPECT_TRUE(QFile::exists(junk.toLocalFile())) << "nothing is deleted without the flag";
}

// With this flag the songs directly inside a dropped folder are imported and Sub is passed over,
// so c.m4a shows up neither as a playlist nor in the media list.
TEST_F(Import, FolderOnlyGivesEveryFolderItsPlaylistAndNoSubfolders)
{
    media("F1/a.m4a");
    media("F2/b.m4a");
    media("F2/Sub/c.m4a");
    const Playlist group = config()->playlists();
    const Task task = run({folder("F1"), folder("F2")}, group, C::kImportFlagFolderOnly);
    ASSERT_TRUE(finished(task));
    // The first pair spells out its type to give the list its element type; the second is built
    // from it.
    for (const auto &[name, songs] : {std::pair<QString, QString>{"F1", "a"}, {"F2", "b"}}) {
        SCOPED_TRACE(name.toStdString());
        const Playlist f = child(group, name);
        ASSERT_TRUE(f);
        const Playlist p = child(f, name);
        ASSERT_TRUE(p) << "each folder dropped gets its playlist";
        EXPECT_EQ(titlesOf(p), songs);
        EXPECT_FALSE(child(f, "Sub"));
    }
    EXPECT_EQ(names(dataOf(task)->mediaURLsOrdered), (QStringList{"a.m4a", "b.m4a"}));
}

TEST_F(Import, EveryDroppedItemIsInTheResult)
{
    // Names that are not valid UTF-8 reach the program altered: each must still
    // be reported, dropped alone or found in a dropped folder.
    // The folder's own removal cannot name these files, so the test removes them.
    QList<QByteArray> rawPaths;
    // A guard rather than a call at the end, because a failing ASSERT leaves the test early.
    // `rawPaths` is declared before it and so still exists when the guard runs.
    const auto removeRaw = qScopeGuard([&] {
        for (const QByteArray &path : std::as_const(rawPaths))
            ::unlink(path.constData());
    });
    // Creates the file through POSIX calls, since a QString cannot carry these bytes unchanged.
    // The returned URL is made from the decoded name, as a dropped file's would be, and need not
    // lead back to the file.
    const auto rawFile = [&](const QByteArray &relative) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + relative;
        // Noted before the file is opened, so that clean-up covers it whatever happens next.
        rawPaths.append(path);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << path.toStdString();
        if (fd >= 0)
            ::close(fd);
        return QUrl::fromLocalFile(QFile::decodeName(path));
    };
    QDir(dir.path()).mkpath(QStringLiteral("F"));
    const QUrl loose = rawFile("loose\xff\xfe.m4a");
    (void)rawFile("F/inside\xc3(.m4a"); // only the file must exist: its address is not used
    media("F/other.m4a");
    const QUrl good = media("good.m4a");
    struct Row {
        const char *what;
        QUrl url;
    } rows[] = {
        {"a name that is not UTF-8", loose},
        {"a file gone before the batch", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.m4a")))},
        {"not a file", QUrl(QStringLiteral("https://example.com/remote.m4a"))},
    };
    QList<QUrl> dropped{good, folder(QStringLiteral("F"))};
    for (const Row &row : rows)
        dropped.append(row.url);
    const Task task = run(dropped, config()->playlists(), C::kImportFlagFoldersAndSubfolders);
    ASSERT_TRUE(finished(task));
    const auto data = dataOf(task);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(data->errorFiles.contains(row.url));
    }
    // The three rows plus the file inside F, whose altered address the test does not know and
    // therefore checks through the count alone.
    EXPECT_EQ(data->errorFiles.size(), 4) << "the one inside the folder too";
    EXPECT_EQ(data->mediaErrorCount, 4u);
    // Four failures plus good.m4a and F/other.m4a.
    EXPECT_EQ(data->numberOfItemsToDo, 6u);
    EXPECT_TRUE(data->resultsDescription.startsWith("Successfully imported 2 media files.\n\n"
                                                    "Failed to import the following media files:\n    "))
        << data->resultsDescription.toStdString();
    // A failed file's name stands on its own indented line, so counting the indents counts the
    // names. Four is also the largest number listed in full; a fifth failure would shorten the
    // list.
    EXPECT_EQ(data->resultsDescription.count(QStringLiteral("\n    ")), 4) << "all four named";
}

TEST_F(Import, TargetsByNodeKind)
{
    const QUrl song = media("one.m4a");
    media("Dropped/two.m4a");
    Playlist playlist;
    ctx::cvlPerformBlockAndWait(main(), [&] {
        playlist = controller->doMediaPlaylistCreate(0, "P", config()->playlists(), QVariant(), 0, config());
    });
    ASSERT_TRUE(playlist);
    // Subfolders can be taken in where playlist folders can be made: under the group or with no
    // target, but not in a plain playlist or in All Tunes.
    EXPECT_FALSE(controller->importMayRecurseForImportIntoPlaylist(playlist));
    EXPECT_FALSE(controller->importMayRecurseForImportIntoPlaylist(controller->mediaPlaylistAllTunes()));
    EXPECT_TRUE(controller->importMayRecurseForImportIntoPlaylist(config()->playlists()));
    EXPECT_TRUE(controller->importMayRecurseForImportIntoPlaylist(nullptr));

    // A folder dropped on a playlist is ignored; the file joins it unless bit 3.
    Task task =
        run({folder("Dropped"), song}, playlist, C::kImportFlagFoldersAndSubfolders | C::kImportFlagNoTargetPlaylist);
    ASSERT_TRUE(finished(task));
    // The file is still imported with the no-target flag; it merely stays out of the playlist,
    // which is empty in the next check.
    EXPECT_EQ(names(dataOf(task)->mediaURLsOrdered), QStringList{"one.m4a"});
    EXPECT_EQ(titlesOf(playlist), "");
    task = run({media("three.m4a")}, playlist, 0);
    ASSERT_TRUE(finished(task));
    EXPECT_EQ(titlesOf(playlist), "three");
    // Only folders on a playlist: nothing to do and no results.
    task = run({folder("Dropped")}, playlist, C::kImportFlagFoldersAndSubfolders);
    ASSERT_TRUE(finished(task));
    // With no items there is nothing to report, yet the task still completes and its progress
    // reaches 1 instead of staying at the start.
    EXPECT_TRUE(dataOf(task)->resultsDescription.isEmpty());
    EXPECT_EQ(task->progress(), 1.0f);
}

TEST_F(Import, ResultSectionsListNamesUpToTheirLimit)
{
    // Numbered from 1, so urls(3) ends in f3.mp3. The files need not exist, as their names alone
    // are used.
    const auto urls = [](int n) {
        QList<QUrl> list;
        for (int i = 1; i <= n; ++i)
            list.append(QUrl::fromLocalFile(QStringLiteral("/d/f%1.mp3").arg(i)));
        return list;
    };
    // One call of importAddToResults(): the text so far, the number of successes, the number of
    // failed files and the whole text expected back.
    struct Row {
        const char *what;
        QString before;
        quint64 count;
        int failures;
        std::string expected;
    } rows[] = {
        {"successes only", "", 2, 0, "OK 2"},
        {"after earlier text", "Earlier", 1, 0, "Earlier\n\nOK 1"},
        {"three failures", "", 0, 3, "Failed:\n    f1.mp3\n    f2.mp3\n    f3.mp3"},
        {"four failures are all named", "", 0, 4, "Failed:\n    f1.mp3\n    f2.mp3\n    f3.mp3\n    f4.mp3"},
        {"five: three and the others", "", 1, 5,
         "OK 1\n\nFailed:\n    f1.mp3\n    f2.mp3\n    f3.mp3\n\nand 2 others."},
        {"nothing", "Kept", 0, 0, "Kept"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A blank line separates the sections, and a part with nothing to say is left out: a count
        // of 0 writes no "OK 0". Up to four failures are all named; five give three names and "2
        // others", so the remainder is never a single file.
        EXPECT_EQ(C::importAddToResults(row.before, row.count, "OK %lu", urls(row.failures), "Failed:").toStdString(),
                  row.expected);
    }
}

TEST_F(Import, DeletingSourcesRemovesOnlyWhatWasImported)
{
    // x.m4a and x.txt pair by base name, while notes.txt has no partner. That makes one lyrics
    // file that is used and one that is not.
    const QUrl song = media("x.m4a");
    const QUrl lyrics = textFile("x.txt", "words");
    const QUrl orphanLyrics = textFile("notes.txt", "no song of this name");
    const QUrl settings = textFile("good.pxcfg", R"({"trackData": [{"title": "Nobody"}]})");
    const QUrl badSettings = textFile("bad.json", "{ not json");
    const QUrl junk = textFile("junk.bin", QByteArray("\x00\x01binary", 8));
    const Task task =
        run({song, lyrics, orphanLyrics, settings, badSettings, junk}, nullptr, C::kImportFlagDeleteSources);
    ASSERT_TRUE(finished(task));
    struct Row {
        const char *what;
        QUrl url;
        bool kept;
    } rows[] = {
        {"the media file, still to be copied", song, true}, {"its lyrics, applied to the song", lyrics, false},
        {"lyrics that found no song", orphanLyrics, true},  {"settings read", settings, false},
        {"settings that failed", badSettings, true},        {"an unsupported file", junk, true},
    };
    // The flag removes a lyrics or settings file once it has been used, and leaves failures for
    // the user to look at. The media file stays because the batch ends before the import
    // controller has to have made its copy.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(QFile::exists(row.url.toLocalFile()), row.kept);
    }
}

TEST_F(Import, ACancelFromTheTaskStopsBeforeTheNextFile)
{
    const QList<QUrl> urls{media("1.m4a"), media("2.m4a"), media("3.m4a")};
    // Called directly instead of through run(), which would wait for the end; the cancel has to
    // arrive between the first file and the second.
    const Task task = controller->importFileURLs(urls, nullptr, 1, 0, [this](const Task &t) {
        if (t->state() == CVLTask::Cancelling)
            controller->cancelTask(t);
    });
    // The first file is imported before the call returns; the next waits for its turn.
    task->cancelling();
    // The task is Cancelled at once; the summary follows on the next turn.
    ASSERT_TRUE(spinUntil([&] { return finished(task) && task->progress() == 1.0f; }));
    // The wait above also asks for full progress, because finished() is already true before the
    // summary has been written and the checks below would read it too early.
    EXPECT_EQ(task->state(), CVLTask::Cancelled);
    const auto data = dataOf(task);
    // The files after the cancel have no result at all, not even a cancelled one.
    EXPECT_EQ(data->mediaItemResults.size(), 1);
    EXPECT_EQ(data->resultsDescription, "Successfully imported 1 media files.");
    EXPECT_FALSE(controller->tasks().contains(task));
}

TEST_F(Import, BatchWideExtraInformationIsMergedUnderTheBatchsOwnKeys)
{
    const QUrl song = media("x.m4a");
    const QUrl lyrics = writeFile("x.txt", "words");
    // Creates the task without starting it, which leaves room to set batch-wide information before
    // importSetupData() works out the information per file.
    const Task task = controller->importTaskInitForURLs({song, lyrics}, 0, {});
    // The three keys cover the three cases: one the batch has no value for, one where it has a
    // value of its own that gives way, and one where the paired file prevails.
    dataOf(task)->extraInfo = {{CVLImportData::kExtraInfoSuggestedTitleKey, "Suggested"},
                               {CVLImportData::kExtraInfoLyricsURLKey, QUrl::fromLocalFile("/elsewhere.txt")},
                               {CVLImportData::kExtraInfoMildTypeKey, 4}};
    controller->importSetupData(task, {song, lyrics}, nullptr, 1);
    const QVariantMap info = dataOf(task)->extraInfoPerFile.value(song);
    EXPECT_EQ(info.value(CVLImportData::kExtraInfoSuggestedTitleKey).toString(), "Suggested");
    EXPECT_EQ(info.value(CVLImportData::kExtraInfoMildTypeKey).toInt(), 4) << "merged over the batch's type";
    EXPECT_EQ(info.value(CVLImportData::kExtraInfoLyricsURLKey).toUrl(), lyrics) << "the paired file wins";
}

// Adds helpers for bringing a song into the library first, so that importing the same file again
// raises the "File Exists" question.
class FileExists : public Import {
protected:
    // A song imported from `name` whose copy is in the library folder.
    Song imported(const QString &name, const Playlist &target = nullptr)
    {
        // Expects to finish without a question, so the name must be new to the library.
        const Task task = run({media(name)}, target, 0);
        EXPECT_TRUE(finished(task));
        const auto data = dataOf(task);
        return data->mediaItemsOrdered.isEmpty()
                   ? nullptr
                   : std::dynamic_pointer_cast<CVLMediaItemLocalData>(data->mediaItemsOrdered.first());
    }
    Playlist playlist(const QString &name)
    {
        Playlist p;
        ctx::cvlPerformBlockAndWait(main(), [&] {
            p = controller->doMediaPlaylistCreate(0, name, config()->playlists(), QVariant(), 0, config());
        });
        return p;
    }
};

TEST_F(FileExists, ButtonsAndCheckboxByItemsAndTarget)
{
    imported("a.m4a");
    imported("b.m4a");
    const Playlist p = playlist("P");
    // "Skip" and the checkbox come with more than one file, "Add" with a playlist as target. All
    // Tunes is no such target, so its row has the same buttons as the row without one.
    struct Row {
        const char *what;
        QStringList files;
        Playlist target;
        QStringList buttons;
        bool checkbox;
    } rows[] = {
        {"one file, no target", {"a.m4a"}, nullptr, {"Replace", "Keep Both", "Cancel"}, false},
        {"two files, a playlist", {"a.m4a", "b.m4a"}, p, {"Replace", "Keep Both", "Skip", "Add", "Cancel"}, true},
        {"one file into All Tunes",
         {"a.m4a"},
         controller->mediaPlaylistAllTunes(),
         {"Replace", "Keep Both", "Cancel"},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QList<QUrl> urls;
        for (const QString &f : row.files)
            urls.append(QUrl::fromLocalFile(dir.filePath(f)));
        const Task task = run(urls, row.target, 0);
        ASSERT_EQ(alerts->pendingCount(), 1);
        const auto request = alerts->shown().back().request;
        EXPECT_EQ(request.title, "File Exists");
        // Sorted copies are compared: which buttons are offered matters here, not their order.
        QStringList sorted = request.buttons, expected = row.buttons;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(request.showsSuppression, row.checkbox);
        EXPECT_TRUE(request.message.startsWith("The file 'a.m4a' you are importing already exists with title 'a'."))
            << request.message.toStdString();
        EXPECT_FALSE(finished(task)) << "the batch waits for the answer";
        // Cancelling leaves the library as it was, so the next row meets the same existing songs.
        ASSERT_TRUE(press("Cancel"));
        spinUntil([&] { return finished(task); });
        EXPECT_EQ(task->state(), CVLTask::Cancelled);
        // A cancelled file does get a result, with ECANCELED as its error code, but it is kept out
        // of the failure count.
        EXPECT_EQ(dataOf(task)->mediaItemResults.value(urls.first()).error->code, ECANCELED);
        EXPECT_EQ(dataOf(task)->mediaErrorCount, 0u) << "cancelled is no failure";
        if (urls.size() > 1) {
            EXPECT_FALSE(dataOf(task)->mediaItemResults.contains(urls[1])) << "nothing after a cancel";
        }
    }
}

TEST_F(FileExists, TheQuestionBelongsToTheWindowShowingTheTask)
{
    imported("a.m4a");
    const QUrl source = QUrl::fromLocalFile(dir.filePath("a.m4a"));
    // A progress sheet that is up: the question goes on its window.
    auto sheet = std::make_shared<pf::ui::WindowController>();
    auto *sheetWindow = new QWidget; // the controller's to delete
    sheet->setWindow(sheetWindow);
    // A controller whose window was never built: the default window, and
    // none is built for the question.
    auto unbuilt = std::make_shared<pf::ui::WindowController>();
    // The window is the one the question must carry; null stands for the default window.
    struct Row {
        const char *what;
        std::shared_ptr<pf::ui::WindowController> controller;
        QWidget *window;
    } rows[] = {
        {"the sheet's window", sheet, sheetWindow},
        {"a window not built", unbuilt, nullptr},
        {"no sheet", nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The sheet comes up as the task starts running, as the shell shows it.
        const Task task = controller->importFileURLs({source}, nullptr, 1, 0, [&row](const Task &t) {
            if (t->state() == CVLTask::Running)
                t->setWindowController(row.controller);
        });
        spinUntil([&] { return finished(task) || alerts->pendingCount() > 0; });
        ASSERT_EQ(alerts->pendingCount(), 1);
        EXPECT_EQ(alerts->shown().back().request.window.data(), row.window);
        // Checked after the question has been raised, since asking for the window is the moment at
        // which it could have been built by accident.
        EXPECT_FALSE(unbuilt->isWindowLoaded());
        ASSERT_TRUE(press("Cancel"));
        spinUntil([&] { return finished(task); });
    }
}

TEST_F(FileExists, EachAnswer)
{
    const Song existing = imported("a.m4a");
    ASSERT_TRUE(existing);
    // A marker on the existing song: if "Replace" made a new song or reset this one, the notes
    // would be lost.
    ctx::cvlPerformBlockAndWait(main(), [&] { existing->setNotes("kept settings"); });
    const QVariant id = existing->persistentID();
    const Playlist p = playlist("P");
    const QUrl source = QUrl::fromLocalFile(dir.filePath("a.m4a"));
    const QUrl other = media("other.m4a");

    // Replace: the same song, re-imported, counted as neither.
    handed.clear();
    Task task = run({source}, nullptr, 0);
    ASSERT_TRUE(press("Replace"));
    spinUntil([&] { return finished(task); });
    auto data = dataOf(task);
    // EEXIST marks a replaced file. It has an error code yet is not counted as a failure, and the
    // song is not among the new items either.
    EXPECT_EQ(data->mediaItemResults.value(source).error->code, EEXIST);
    EXPECT_TRUE(data->mediaItemsOrdered.isEmpty());
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].song, existing);
    EXPECT_EQ(handed[0].status, 1u);
    EXPECT_EQ(existing->persistentID(), id);
    EXPECT_EQ(existing->notes(), "kept settings");
    EXPECT_EQ(data->mediaErrorCount, 0u);

    // Add: the existing song joins the playlist, with "apply to all" for the next file.
    task = run({source, other}, p, 0);
    ASSERT_TRUE(press("Add", true));
    spinUntil([&] { return finished(task) || alerts->pendingCount() > 0; });
    // No second question may appear. other.m4a is new to the library, so it is imported in the
    // ordinary way and follows "a" in the playlist.
    EXPECT_TRUE(finished(task));
    data = dataOf(task);
    EXPECT_EQ(data->allOption, C::kImportAllAdd);
    EXPECT_EQ(data->existingMedia.value(source), existing);
    EXPECT_TRUE(data->mediaItemsOrdered.contains(existing));
    EXPECT_EQ(titlesOf(p), "a other");

    // Skip.
    task = run({source, other}, nullptr, 0);
    ASSERT_TRUE(press("Skip"));
    // The previous step brought other.m4a into the library, so both files exist now. The first
    // "Skip" was pressed without "apply to all", and a second question has to follow.
    spinUntil([&] { return finished(task) || alerts->pendingCount() > 0; });
    ASSERT_TRUE(press("Skip"));
    spinUntil([&] { return finished(task); });
    data = dataOf(task);
    // The result code is the same as after "Cancel"; what tells the two apart is the task, which
    // goes on to Completed here.
    EXPECT_EQ(data->mediaItemResults.value(source).error->code, ECANCELED);
    EXPECT_EQ(task->state(), CVLTask::Completed);
    EXPECT_TRUE(data->resultsDescription.isEmpty()) << data->resultsDescription.toStdString();
}

TEST_F(FileExists, KeepBothTwiceGivesDistinctNamesAndTitles)
{
    const Song existing = imported("a.m4a");
    ASSERT_TRUE(existing);
    const QUrl source = QUrl::fromLocalFile(dir.filePath("a.m4a"));
    QStringList titles, fileNames;
    // The first round makes the song "a - Copy 1" with the file a-1.m4a. The second starts from
    // the same source and must step past both names to reach 2.
    for (int i = 0; i < 2; ++i) {
        handed.clear();
        const Task task = run({source}, nullptr, 0);
        ASSERT_TRUE(press("Keep Both"));
        spinUntil([&] { return finished(task); });
        const auto data = dataOf(task);
        ASSERT_EQ(data->mediaItemsOrdered.size(), 1);
        const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(data->mediaItemsOrdered.first());
        ASSERT_TRUE(song && song != existing);
        titles.append(song->title());
        ASSERT_EQ(handed.size(), 1u);
        fileNames.append(handed[0].fileName);
    }
    EXPECT_EQ(titles, (QStringList{"a - Copy 1", "a - Copy 2"}));
    EXPECT_EQ(fileNames, (QStringList{"a-1.m4a", "a-2.m4a"}));
}

TEST_F(FileExists, AFileThatIsTheSongsCopyIsAnalysedAgainNotCopied)
{
    const Song existing = imported("a.m4a");
    ASSERT_TRUE(existing);
    // Set to 7 beforehand so that the 5 found below can only come from this import.
    ctx::cvlPerformBlockAndWait(main(), [&] { import::setImportStatus(*existing, 7); });
    // The source is the library's own file for the song, not the one it was first imported from.
    const QUrl copy = QUrl::fromLocalFile(files::cachedAudioDataURLAsPath(*existing));
    handed.clear();
    const Task task = run({copy}, nullptr, 0);
    ASSERT_TRUE(press("Replace"));
    spinUntil([&] { return finished(task); });
    // The handler would remove the output before copying, which with source and output being the
    // same file would lose the song's audio. It must not be called.
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(import::importStatus(*existing), 5u);
    EXPECT_TRUE(QFile::exists(copy.toLocalFile()));
}

TEST_F(Import, NamesFromOutsideNeverLeaveTheLibraryFolder)
{
    const QUrl source = media("song.m4a");
    // Cleaned so that it can be compared as text with absolutePath().
    const QString offline = QDir::cleanPath(files->offlineDataDirectory());
    // Two outcomes for a bad name: one with path parts, a NUL, only dots or nothing in it is
    // rejected whole and the source's name is used, while other control characters are just
    // dropped. The NUL row passes the length 7, as the string would otherwise end after "a".
    struct Row {
        const char *what;
        QString name;
        QString expectedName; // the copy's file name
    } rows[] = {
        {"a plain name", "Given.m4a", "Given.m4a"},
        {"a path upwards", "../../evil.m4a", "song.m4a"},
        {"two dots", "..", "song.m4a"},
        {"one dot", ".", "song.m4a"},
        {"empty", "", "song.m4a"},
        {"a path", "sub/dir.m4a", "song.m4a"},
        {"a NUL", QString::fromUtf16(u"a\u0000b.m4a", 7), "song.m4a"},
        {"control characters dropped", QString::fromUtf16(u"c\u0001t\u001fl.m4a"), "ctl.m4a"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString safe = C::safeImportFileName(row.name);
        // safeImportFileName() never sees the source, so the fallback to "song.m4a" happens here.
        const QUrl output = controller->importOutputURL(source, 1, safe);
        EXPECT_EQ(QFileInfo(output.toLocalFile()).absolutePath(), offline);
        EXPECT_EQ(QFileInfo(output.toLocalFile()).fileName(), row.expectedName);

        handed.clear();
        // Drives importMediaAtURL() for one file without a batch around it, so the task has to be
        // made and started by hand, and the callback is what tells the end.
        const Task task = controller->importTaskInitForURLs({source}, 0, {});
        task->run();
        bool done = false;
        controller->importMediaAtURL(source, {{CVLImportData::kExtraInfoFileNameKey, row.name}}, task,
                                     [&](const Task &) { done = true; });
        spinUntil([&] { return done || alerts->pendingCount() > 0; });
        // Once a row has imported song.m4a, later rows meet the existing song and get the
        // question; "Replace" hands it over again with that row's name.
        if (alerts->pendingCount() > 0) {
            ASSERT_TRUE(press("Replace"));
            spinUntil([&] { return done; });
        }
        ASSERT_EQ(handed.size(), 1u);
        // The raw name went in with the extra information, so this shows that the import path
        // cleans it itself before handing it on.
        EXPECT_EQ(handed[0].fileName, safe);
    }
    EXPECT_FALSE(QFile::exists(QDir(offline).filePath("../../evil.m4a")));
}

} // namespace

TEST_F(Import, WhatTheDecodersReadIsImportedAndWhatTheyCannotIsRefusedWithItsReason)
{
    // The formats a musician's own files come in, each named as its maker names
    // it, and bytes that only claim to be a song.
    struct Made {
        const char *name;
        const char *encoding;
    } made[] = {
        {"vorbis.ogg", "-c:a libvorbis -q:a 2"}, {"lossless.flac", "-c:a flac"},
        {"voice.opus", "-c:a libopus -b:a 64k"}, {"lame.mp3", "-c:a libmp3lame -b:a 128k"},
        {"deep.wav", "-c:a pcm_s24le"},          {"Lied für Gärten.oga", "-c:a libvorbis -q:a 2"},
    };
    QList<QUrl> urls;
    QStringList songNames;
    for (const Made &m : made) {
        const QString path = dir.filePath(QString::fromUtf8(m.name));
        // Needs the ffmpeg program with these encoders. The path is quoted for the name with
        // spaces, and both values go into one arg() call so that a percent sign in the first is
        // not filled in again.
        const QString command =
            QStringLiteral("ffmpeg -nostdin -v error -f lavfi -i 'sine=frequency=440:duration=1' %1 '%2'")
                .arg(QString::fromLatin1(m.encoding), path);
        ASSERT_EQ(pftest::runCommand(command), 0) << command.toStdString();
        urls.append(QUrl::fromLocalFile(path));
        songNames.append(QString::fromUtf8(m.name));
    }
    QByteArray noise(64 * 1024, '\0');
    // A fixed seed makes the same bytes on each run, so the decoders' verdict does not vary
    // between runs.
    std::mt19937 random(116);
    for (char &c : noise)
        c = char(random());
    const QUrl broken = writeFile(QStringLiteral("noise.mp3"), noise);
    urls.append(broken);

    const Task task = run(urls, nullptr, 0);
    ASSERT_TRUE(finished(task));
    const auto data = dataOf(task);
    // Files dropped directly keep the order in which they were given; the names here are
    // deliberately not in alphabetical order.
    EXPECT_EQ(names(data->mediaURLsOrdered), songNames);
    EXPECT_EQ(names(data->errorFiles), QStringList{"noise.mp3"});
    const QString results = data->resultsDescription;
    EXPECT_TRUE(results.startsWith(QStringLiteral("Successfully imported 6 media files.\n\n"
                                                  "Failed to import the following media files:\n    noise.mp3 (")))
        << results.toStdString();
    EXPECT_EQ(data->mediaErrorCount, 1u);

    // Only the songs reach the import controller: the bytes are never copied into
    // the library, never become a song and so can never become the current one.
    EXPECT_EQ(handed.size(), 6u);
    // Titles come back as one joined string, so a song is looked for by its base name within it.
    const QString titles = titlesOf(controller->mediaPlaylistAllTunes());
    for (const QString &name : songNames)
        EXPECT_TRUE(titles.contains(QFileInfo(name).completeBaseName())) << titles.toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("noise"))) << titles.toStdString();
}
