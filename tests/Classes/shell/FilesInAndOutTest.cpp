// Songs and settings in and out through the window's controller: which
// imports a batch of URLs starts, what the end of each import does, the open
// panel and drops on the window; the settings and audio exports with their
// names and termination guards; the copy of the original file that keeps the
// old one when it fails.
#include "AlertPresenter.h"
#include "AppController.h"
#include "AtomicFile.h"
#include "CVLConfigData.h"
#include "CVLImportData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLTask.h"
#include "LibraryFixture.h"
#include "MenuItems.h"
#include "MusicFolderLibrary.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
namespace filesinandouttest {

using playbacktest::StandInPlayerController;

// One call of the import starter, kept so that a test can end that import later. stateChange is
// the callback the controller handed over with the URLs: finish() puts data and state on task and
// then calls it, so the end of an import can be played through without a library import running.
struct StartedImport {
    QList<QUrl> urls;
    int mildType = 0;
    quint64 flags = 0;
    std::shared_ptr<CVLTask> task;
    AppController::TaskStateBlock stateChange;
};

// The controller under test stands over a library opened by LibraryFixture, with its outward steps
// replaced. Imports are recorded in started instead of being run, folder questions are noted in
// askedFor and answered at once, restore sheets are only counted, and alerts and file panels go to
// the scripted presenter, where the test answers them.
class FilesInAndOut : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        // A fatal failure here returns from SetUp, and GoogleTest then skips the test body, so no
        // test works on a library that did not open.
        ASSERT_TRUE(open());
        playback = StandInPlayerController::make(config());
        playback->library = controller;
        app->setAudioPlaybackController(playback);
        app->setCvlMediaController(controller);
        // The starter runs once per import, so started.size() is the number of imports a batch was
        // split into. The task is both stored and returned: the object that finish() changes is
        // the same one the controller received.
        app->setImportStarter([this](const QList<QUrl> &urls, const std::shared_ptr<CVLMediaPlaylist> &, int type,
                                     quint64 flags, AppController::TaskStateBlock stateChange) {
            auto task = CVLTask::taskWithName(QStringLiteral("Importing"), {}, {}, {});
            started.push_back({urls, type, flags, task, stateChange});
            return task;
        });
        // done() is called before the asker returns, as if the question had been answered at once.
        // The import of an unreadable folder therefore starts in its turn, and the tests can check
        // started by index.
        app->setAccessAsker([this](const QUrl &folder, std::function<void()> done) {
            askedFor << folder.toLocalFile();
            done();
        });
        app->setRestoreSheetOpener([this] { ++restoreSheets; });
        // The presenter is shared by the whole process. install() hands back the one that was in
        // place, and TearDown puts it back so that later tests do not send alerts to this
        // fixture's list.
        previousPresenter = pf::AlertPresenter::install(alerts);
    }
    void TearDown() override
    {
        pf::AlertPresenter::install(previousPresenter);
        // Only the tests that call loadWindow() have a window to delete. It goes while the
        // controller still exists, before the registered pointer is cleared and the last
        // references are dropped.
        if (app->isWindowLoaded())
            delete app->mainWindow();
        // loadWindow() registers the controller as a raw pointer. Clearing it before app.reset()
        // keeps the action chain from holding an address whose object may just have been
        // destroyed.
        pf::ui::setApplicationController(nullptr);
        app.reset();
        // The controller's reference to playback was given in SetUp, so app is let go first;
        // teardown() then runs while the fixture still owns the object, and only after that is the
        // last reference here dropped.
        playback->teardown();
        playback.reset();
    }
    // Ends import `index` in `state` with that data, as the library reports it.
    void finish(size_t index, quint64 state, const CVLImportDataRef &data)
    {
        // A failed ASSERT in a helper leaves the helper only, and the test goes on. An index
        // without an import is therefore reported and nothing is read past the end of started.
        ASSERT_LT(index, started.size());
        // The callback is given the task and nothing else, so the data and the state have to be on
        // it before stateChange is called. With the order reversed the controller would see the
        // old state.
        auto &import = started[index];
        import.task->setTaskData(pf::toVariant(data));
        import.task->setState(state);
        import.stateChange(import.task);
        drain();
    }
    static void drain()
    {
        // The result handling runs on the main queue.
        QCoreApplication::processEvents();
        // Handling one event can post another. This call sends what the first pass left behind,
        // and the last processEvents() takes what that brought up, so results that need more than
        // one turn of the queue have arrived when drain() returns.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Creation and both values happen inside one performAndWait on the main context, so the song
    // is complete when it is returned. The persistent ID is chosen by the caller and must differ
    // between songs of one test, because the playback queue is compared by these IDs.
    std::shared_ptr<CVLMediaItemLocalData> newSong(qint64 persistentID, const QString &title)
    {
        std::shared_ptr<CVLMediaItemLocalData> song;
        main()->performAndWait([&] {
            song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            EXPECT_TRUE(song->setValueForKey(QStringLiteral("persistentID"), persistentID).ok());
            EXPECT_TRUE(song->setValueForKey(QStringLiteral("title"), title).ok());
        });
        return song;
    }
    // The name may contain a subfolder, such as "library/song.wav": missing parents are made
    // first. An existing file is emptied by WriteOnly. The QFile is closed when it goes out of
    // scope, so the bytes are written out before a caller uses the path.
    QString file(const QString &name, const QByteArray &bytes = "data")
    {
        const QString path = scratch.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Called at the start of the tests that need widgets, not from SetUp, so the others run
    // without a window. TearDown finds out through isWindowLoaded() whether this was done.
    void loadWindow()
    {
        pf::ui::setApplicationController(app.get());
        app->awakeFromNib();
        pf::MessageBoxAlertPresenter::setMainWindow(app->mainWindow());
    }

    // The folder is removed with its contents when the fixture is destroyed. Tests that take
    // permissions away from a folder inside it give them back at the end, since a folder without
    // them cannot be emptied by an ordinary user.
    QTemporaryDir scratch;
    std::shared_ptr<StandInPlayerController> playback;
    std::shared_ptr<AppController> app = std::make_shared<AppController>();
    std::vector<StartedImport> started;
    QStringList askedFor;
    int restoreSheets = 0;
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previousPresenter;
};

// The same four URLs go through five pairs of type and flags. Splitting needs both type 6 and flag
// 2 or 4: type 6 with flags 0 and type 1 with flag 2 each start a single import holding all four,
// and those rows ask nothing about the locked folder.
TEST_F(FilesInAndOut, ScreeningSplitsOnlyDropsAndAsksOnlyAboutUnreadableFolders)
{
    const QString song = file(QStringLiteral("a.wav"));
    const QString readable = scratch.filePath(QStringLiteral("readable"));
    QDir().mkpath(readable);
    const QString locked = scratch.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const QString link = scratch.filePath(QStringLiteral("link.wav"));
    ASSERT_TRUE(QFile::link(song, link));
    // A process running as root can read a folder of mode 0, so no question would come up for it.
    // The expected number of questions is then 0 for every row instead of the one in the table.
    const bool rootReadsAnything = QFileInfo(locked).isReadable();

    struct Row {
        const char *what;
        int type;
        quint64 flags;
        size_t imports;
        int asked;
    };
    // The order counts, because split imports are checked by index: the locked folder is the third
    // URL and so started[2], the link is the fourth and so started[3].
    const QList<QUrl> urls{QUrl::fromLocalFile(song), QUrl::fromLocalFile(readable), QUrl::fromLocalFile(locked),
                           QUrl::fromLocalFile(link)};
    const Row rows[] = {
        {"opened files go together", 1, 0, 1, 0},           {"a drop without folder flags goes together", 6, 0, 1, 0},
        {"flags without a drop go together", 1, 2, 1, 0},   {"a drop with flag 2 goes one by one", 6, 2, 4, 1},
        {"a drop with flag 4 goes one by one", 6, 4, 4, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        started.clear();
        askedFor.clear();
        int completions = 0;
        // Bit 1 is added to the flags of each row on the way in. A drop with flag 4 goes in as 5
        // and must come out at the starter as 4, while the type passes through unchanged.
        app->handleImportFromURLs(urls, nullptr, row.type, row.flags | 1, [&](const auto &) { ++completions; });
        // A fatal check, because the lines below read started[2] and started[3], which exist only
        // if the split really made four imports.
        ASSERT_EQ(started.size(), row.imports);
        for (const auto &import : started) {
            EXPECT_EQ(import.mildType, row.type);
            EXPECT_EQ(import.flags, row.flags) << "the delete-sources bit never reaches the library";
        }
        EXPECT_EQ(askedFor.size(), rootReadsAnything ? 0 : row.asked);
        if (row.imports == 4) {
            // The link is resolved; the unreadable folder still imports after the question.
            EXPECT_EQ(started[3].urls, QList<QUrl>{QUrl::fromLocalFile(song)});
            EXPECT_EQ(started[2].urls, QList<QUrl>{QUrl::fromLocalFile(locked)});
        }
        // Ending the imports with empty data is enough to bring the completions: 1 for a row that
        // goes together, 4 for a split one. It also leaves nothing open before the next row clears
        // started.
        for (size_t i = 0; i < started.size(); ++i)
            finish(i, CVLTask::Completed, std::make_shared<CVLImportData>());
        EXPECT_EQ(completions, int(row.imports)) << "one completion per import";
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

// Each row starts one import, ends it with the given state and data, and compares four effects:
// completion calls, alerts, restore sheets and the playback queue. Not started, running and
// cancelling have no effect although songs and texts are already on the task. Cancelled with songs
// still hands them over and queues them, as Completed does.
TEST_F(FilesInAndOut, TheEndOfAnImportByStateAndResult)
{
    const auto first = newSong(7001, QStringLiteral("First"));
    const auto second = newSong(7002, QStringLiteral("Second"));
    const QUrl settingsURL = QUrl::fromLocalFile(file(QStringLiteral("s.pxcfg")));
    struct Row {
        const char *what;
        quint64 state;
        bool songs;
        // 1 stands for a settings file that was read, 0 for none, and -1 for one that failed. The
        // failed one is still entered in configResults; what sets it apart is configErrorCount,
        // which becomes 1 and must hold back the restore.
        int settingsTaken; // settings files read, of one
        bool texts;
        int completions, alerts, restores;
        bool queued;
    };
    const Row rows[] = {
        {"not started", CVLTask::NotStarted, true, 0, true, 0, 0, 0, false},
        {"running", CVLTask::Running, true, 0, true, 0, 0, 0, false},
        {"cancelling", CVLTask::Cancelling, true, 0, true, 0, 0, 0, false},
        {"cancelled with a song", CVLTask::Cancelled, true, 0, false, 1, 0, 0, true},
        {"songs, no texts: no alert", CVLTask::Completed, true, 0, false, 1, 0, 0, true},
        {"songs and texts", CVLTask::Completed, true, 0, true, 1, 1, 0, true},
        {"song and settings: no restore", CVLTask::Completed, true, 1, false, 1, 0, 0, true},
        {"settings only, no texts: restore at once", CVLTask::Completed, false, 1, false, 1, 0, 1, false},
        {"settings only with texts: restore after OK", CVLTask::Completed, false, 1, true, 1, 1, 1, false},
        {"a settings file that failed: no restore", CVLTask::Completed, false, -1, true, 1, 1, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        started.clear();
        restoreSheets = 0;
        // The presenter keeps the alerts of the earlier rows, so a row counts only what was added
        // after this point.
        const size_t alertsBefore = alerts->shown().size();
        // An earlier row leaves its two songs in the queue. Emptying it here is what lets the rows
        // with queued == false prove that the import put nothing in.
        playback->setPlaybackItemsPersistentIDArray({}, nullptr, nullptr, QString(), -1, {});
        int completions = 0;
        QList<pf::ObjectRef> handed;
        app->handleImportFromURLs({settingsURL}, nullptr, 1, 0, [&](const QList<pf::ObjectRef> &songs) {
            ++completions;
            handed = songs;
        });
        ASSERT_EQ(started.size(), 1u);
        auto data = std::make_shared<CVLImportData>();
        if (row.songs) {
            data->addMediaItemOrdered(first);
            data->addMediaItemOrdered(second);
        }
        if (row.settingsTaken != 0) {
            data->configResults.insert(settingsURL, CVLImportData::Result::null());
            data->configErrorCount = row.settingsTaken < 0 ? 1 : 0;
        }
        if (row.texts) {
            data->resultsTitle = QStringLiteral("Import Results");
            data->resultsDescription = QStringLiteral("2 songs imported.");
        }
        finish(0, row.state, data);
        // Checked before any alert is answered, so the completion must not wait for the user: with
        // "songs and texts" it has already run once while the result alert is still up.
        EXPECT_EQ(completions, row.completions);
        ASSERT_EQ(alerts->shown().size() - alertsBefore, size_t(row.alerts));
        if (row.alerts) {
            EXPECT_EQ(alerts->shown().back().request.title, QStringLiteral("Import Results"));
            EXPECT_EQ(restoreSheets, 0) << "the restore waits for the alert";
            // Pressing the first button releases a restore that waited for the alert, and drain()
            // runs it. "Settings only with texts" goes from 0 to 1 restore sheets here, while the
            // row with the failed settings file stays at 0.
            ASSERT_TRUE(alerts->press(0));
            drain();
        }
        EXPECT_EQ(restoreSheets, row.restores);
        // The queue changes inside the first song's context.
        bool settled = false;
        // This block is queued on the same context behind the change of the queue, so once it has
        // run that change has been made too. The rows that expect an empty queue need the wait as
        // much as the others, or they would pass by looking too early.
        first->cvlPerformBlock([&] { settled = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return settled; }));
        if (row.queued) {
            EXPECT_EQ(playback->playbackItemsPersistentIDList(), (QList<qint64>{7001, 7002}));
            EXPECT_EQ(playback->playbackPlaylistName(), QStringLiteral("Imported Song"));
            EXPECT_EQ(playback->currentItemIndex(), 0);
            // Fatal, because the next line reads the second entry. The summaries must follow the
            // order in which addMediaItemOrdered received the songs, so "Second" is at index 1.
            ASSERT_EQ(playback->playbackItemSummaryArray().size(), 2);
            EXPECT_EQ(playback->playbackItemSummaryArray().at(1).toMap().value(QStringLiteral("title")),
                      QStringLiteral("Second"));
            EXPECT_EQ(handed.size(), 2);
        } else {
            EXPECT_TRUE(playback->playbackItemsPersistentIDList().isEmpty());
        }
    }
}

// One counter serves both calls. It is 1 at the end, which shows that the accepted file reported
// once and that the refused web address did not call its completion at all.
TEST_F(FilesInAndOut, OpeningAFileRaisesTheWindowAndRefusesOtherAddresses)
{
    loadWindow();
    // The window is hidden on purpose, so that its visibility afterwards tells whether
    // openFileFromURL brought it up or left it alone.
    app->mainWindow()->hide();
    int completions = 0;
    EXPECT_FALSE(app->openFileFromURL(QUrl(QStringLiteral("https://example.com/a.mp3")), [&](auto) { ++completions; }));
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(app->mainWindow()->isVisible()) << "a refused address leaves the window alone";

    const QUrl song = QUrl::fromLocalFile(file(QStringLiteral("b.wav")));
    EXPECT_TRUE(app->openFileFromURL(song, [&](auto) { ++completions; }));
    EXPECT_TRUE(app->mainWindow()->isVisible()) << "the window comes up before the import starts";
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].urls, QList<QUrl>{song});
    EXPECT_EQ(started[0].mildType, 1);
    finish(0, CVLTask::Completed, std::make_shared<CVLImportData>());
    EXPECT_EQ(completions, 1);
}

TEST_F(FilesInAndOut, TheOpenPanelOffersSongsLyricsAndSettingsAndImportsWhatIsChosen)
{
    loadWindow();
    // With an empty configured path the later comparison with request.directory could pass on two
    // empty strings and prove nothing.
    ASSERT_FALSE(pf::MusicFolderLibrary::configuredFolderPath().isEmpty());
    ASSERT_TRUE(QDir().mkpath(pf::MusicFolderLibrary::configuredFolderPath()));
    int completions = 0;
    app->importFileFromOpenPanelIntoPlaylist(nullptr, [&](auto) { ++completions; });
    ASSERT_EQ(alerts->openPanels().size(), 1u);
    // A copy, because a second panel is opened further down and the presenter's list grows with
    // it.
    const pf::OpenPanelRequest request = alerts->openPanels()[0].request;
    EXPECT_TRUE(request.allowsMultipleSelection);
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_TRUE(request.allowedMimeTypes.contains(QStringLiteral("text/plain")));
    // Every type the decoders read is listed, each by a name the file dialog finds its files by.
    const QMimeDatabase database;
    // The panel is given MIME types, but a user sees files by name. A type that the MIME database
    // does not know yields no patterns at all, so a misspelt type shows up here as a missing
    // "*.opus" or the like.
    QStringList patterns;
    for (const QString &type : request.allowedMimeTypes)
        patterns += database.mimeTypeForName(type).globPatterns();
    for (const char *pattern : {"*.wav", "*.flac", "*.ogg", "*.opus", "*.mp3", "*.m4a", "*.aiff"})
        EXPECT_TRUE(patterns.contains(QString::fromLatin1(pattern))) << pattern;
    EXPECT_TRUE(request.allowedExtensions.contains(QStringLiteral("pxcfg")));
    // It opens where songs are kept, not where the program was started from.
    EXPECT_EQ(request.directory, pf::MusicFolderLibrary::configuredFolderPath());
    EXPECT_NE(request.directory, QDir::currentPath());
    ASSERT_TRUE(request.accessory);
    // The check box is found by its object name, which is the same string as the key of the
    // setting it writes. Switching it off again below leaves the shared default off for later
    // tests.
    auto *link = request.accessory->findChild<QCheckBox *>(QStringLiteral("linkToAddToPractyxSongs"));
    ASSERT_TRUE(link);
    link->setChecked(true);
    EXPECT_TRUE(pf::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("linkToAddToPractyxSongs")));
    link->setChecked(false);

    // Cancel imports nothing; OK imports the chosen files together as opened files.
    ASSERT_TRUE(alerts->answerOpenPanel(pf::kModalResponseCancel));
    EXPECT_TRUE(started.empty());
    app->importFileFromOpenPanelIntoPlaylist(nullptr, [&](auto) { ++completions; });
    // A song and a text file are chosen together and must stay in one import, in the chosen order.
    // The completion count of 1 at the end also shows that the cancelled panel did not call its
    // completion.
    const QList<QUrl> chosen{QUrl::fromLocalFile(file(QStringLiteral("c.wav"))),
                             QUrl::fromLocalFile(file(QStringLiteral("c.txt")))};
    ASSERT_TRUE(alerts->answerOpenPanel(pf::kModalResponseOK, chosen));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].urls, chosen);
    EXPECT_EQ(started[0].mildType, 1);
    finish(0, CVLTask::Completed, std::make_shared<CVLImportData>());
    EXPECT_EQ(completions, 1);
}

// The drag is built by hand: an enter event and then a drop in the middle of the window, both
// carrying three local files and a web address. The imports must arrive with type 6 and flags 2,
// the pair for which the screening splits a batch.
TEST_F(FilesInAndOut, ThreeFilesDroppedOnTheWindowAreThreeImports)
{
    loadWindow();
    QMainWindow *window = app->mainWindow();
    window->show();
    QMimeData data;
    const QList<QUrl> files{
        QUrl::fromLocalFile(file(QStringLiteral("1.wav"))), QUrl::fromLocalFile(file(QStringLiteral("2.wav"))),
        QUrl::fromLocalFile(file(QStringLiteral("3.wav"))), QUrl(QStringLiteral("https://example.com/not-a-file.wav"))};
    data.setUrls(files);
    const QPointF at(window->width() / 2.0, window->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(started.size(), 3u) << "each local file alone; the web address is ignored";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(started[i].urls, QList<QUrl>{files[int(i)]});
        EXPECT_EQ(started[i].mildType, 6);
        EXPECT_EQ(started[i].flags, 2u);
    }

    // Only web addresses: the window does not take the drop.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/x.wav"))});
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    // The flag is cleared before sending, so an accepted event could only mean that the window had
    // accepted it.
    refused.setAccepted(false);
    QApplication::sendEvent(window, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Opening a FIFO for reading blocks until a writer appears, and a loop of links has no final
// target. If the screening opened the first the test would hang, and if it dropped what it cannot
// resolve the count of imports would fall short of the count of URLs.
TEST_F(FilesInAndOut, HostileFilesReachTheImportWithoutHangingTheScreening)
{
    // Odd kinds of files are the library's to report; the screening must
    // neither block on them nor lose one.
    const QString fifo = scratch.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socketPath = scratch.filePath(QStringLiteral("s.wav"));
    // Binding a UNIX socket to a path creates an entry of socket type there. The descriptor stays
    // open until the screening is over and is then closed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the array is copied at most, and the structure was zeroed, so the path
    // stays terminated.
    std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    const QString loopA = scratch.filePath(QStringLiteral("loopA.wav"));
    const QString loopB = scratch.filePath(QStringLiteral("loopB.wav"));
    // The first argument is the target and the second the new link. loopA is made while loopB does
    // not exist yet, and loopB then closes the circle.
    ASSERT_TRUE(QFile::link(loopB, loopA));
    ASSERT_TRUE(QFile::link(loopA, loopB));
    QList<QUrl> urls{QUrl::fromLocalFile(fifo),
                     QUrl::fromLocalFile(socketPath),
                     QUrl::fromLocalFile(QStringLiteral("/dev/null")),
                     QUrl::fromLocalFile(loopA),
                     QUrl::fromLocalFile(file(QStringLiteral("new\nline.wav"))),
                     QUrl::fromLocalFile(file(QStringLiteral("empty.wav"), QByteArray()))};
    // The folder "many" is not made, so these 5000 paths name nothing on disk. Missing files are
    // passed on too, which makes 5006 imports together with the six above.
    for (int i = 0; i < 5000; ++i)
        urls.append(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("many/%1.wav").arg(i))));
    app->handleImportFromURLs(urls, nullptr, 6, 2, {});
    EXPECT_EQ(started.size(), size_t(urls.size()));
    EXPECT_EQ(started[3].urls, QList<QUrl>{QUrl::fromLocalFile(loopA)}) << "a link loop goes on as given";
    ::close(fd);
}

TEST_F(FilesInAndOut, HostileSettingsFilesEndInAResultAlertThroughTheRealImport)
{
    // An empty starter replaces the recording one from SetUp, so the controller goes through the
    // library's own import and started is not filled.
    app->setImportStarter({});
    // Ten thousand arrays nested in one another, opened and closed correctly. Depth is the
    // difficulty here: a reader that calls itself for each level would go that deep.
    QByteArray deep(10000, '[');
    deep += QByteArray(10000, ']');
    // Correct JSON whose only entry in trackData is a string of 50 MiB. Here the size and the
    // wrong kind of entry are the difficulty, not the syntax.
    QByteArray huge = "{\"trackData\": [\"";
    huge += QByteArray(50 * 1024 * 1024, 'a');
    huge += "\"]}";
    const QList<QUrl> files{
        QUrl::fromLocalFile(file(QStringLiteral("deep.pxcfg"), deep)),
        QUrl::fromLocalFile(file(QStringLiteral("types.json"), "{\"trackData\": 5, \"version\": \"one\"}")),
        QUrl::fromLocalFile(file(QStringLiteral("huge.pxcfg"), huge)),
        QUrl::fromLocalFile(file(QStringLiteral("noise.wav"), QByteArray(4096, '\x11'))),
        QUrl::fromLocalFile(file(QStringLiteral("zero.mp3"), QByteArray())),
    };
    int completions = 0;
    app->handleImportFromURLs(files, nullptr, 1, 0, [&](const QList<pf::ObjectRef> &) { ++completions; });
    // The import does real work away from this thread, hence the long limit. Five files bring one
    // completion, because files of type 1 go together as one import.
    ASSERT_TRUE(pftest::spinUntil([&] { return completions == 1; }, std::chrono::seconds(60)));
    drain();
    ASSERT_FALSE(alerts->shown().empty()) << "the failures are reported";
    EXPECT_FALSE(alerts->shown().back().request.message.isEmpty());
    EXPECT_EQ(restoreSheets, 0) << "no settings file was taken";
}

// ---- exports ----

TEST_F(FilesInAndOut, SettingsExportNamesAndGuards)
{
    loadWindow();
    // A fixed day makes the default name the same on every run: it has to end in 2024-03-05.
    app->setToday([] { return QDate(2024, 3, 5); });
    const auto song = newSong(7100, QStringLiteral("Tune"));

    // No current song: no panel, and no guard left held.
    app->exportConfigAll(false);
    EXPECT_TRUE(alerts->savePanels().empty());
    EXPECT_TRUE(app->heldTerminationReasons().isEmpty());

    struct Row {
        const char *what;
        bool all;
        // Where this name is stored depends on the kind of export: sharingFileName on the
        // configuration for all songs, shareOriginalFileName on the song for one. An empty string
        // in the table is written as a null value.
        QString remembered;
        QString expectedName;
        int response;
    };
    // The expected name comes from the same function the library offers, without the date, so the
    // row checks that the panel uses this name and not how the name is built. It is read in the
    // song's context.
    const QString songDefault = [&] {
        QString name;
        song->cvlPerformBlockAndWait(
            [&] { name = CVLMediaItemLocalData_Files::fileNameForExportBypassProcessingIncludeDate(*song, false); });
        return name;
    }();
    const Row rows[] = {
        {"all songs, the dated default", true, QString(), QStringLiteral("practyx-export-2024-03-05"),
         pf::kModalResponseOK},
        {"all songs, the remembered name", true, QStringLiteral("mine"), QStringLiteral("mine"),
         pf::kModalResponseCancel},
        {"one song, its default", false, QString(), songDefault, pf::kModalResponseOK},
        {"one song, its remembered name", false, QStringLiteral("tune-mine"), QStringLiteral("tune-mine"),
         pf::kModalResponseCancel},
    };
    main()->performAndWait([&] { EXPECT_TRUE(song->setConfigData(config()).ok()); });
    playback->setCurrentItemLocalData(song, false);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto config = this->config();
        config->cvlPerformBlockAndWait([&] {
            // The name is written only for the row it belongs to and set to null otherwise.
            // Without that, "mine" from the second row would still be stored when the third row
            // expects its default.
            EXPECT_TRUE(config
                            ->setValueForKey(QStringLiteral("sharingFileName"), row.all && !row.remembered.isEmpty()
                                                                                    ? QVariant(row.remembered)
                                                                                    : QVariant())
                            .ok());
        });
        song->cvlPerformBlockAndWait([&] {
            EXPECT_TRUE(
                song->setValueForKey(QStringLiteral("shareOriginalFileName"),
                                     !row.all && !row.remembered.isEmpty() ? QVariant(row.remembered) : QVariant())
                    .ok());
        });
        app->exportConfigAll(row.all);
        ASSERT_FALSE(alerts->savePanels().empty());
        const auto panel = alerts->savePanels().back().panel;
        EXPECT_EQ(panel->title, QStringLiteral("Practyx Config Export"));
        EXPECT_EQ(panel->nameFieldValue, row.expectedName);
        // The guard against quitting is held from the moment the panel is up, and it must be gone
        // after the answer, whether that was OK or Cancel. One entry exactly also shows that the
        // row before left nothing behind.
        EXPECT_EQ(app->heldTerminationReasons(), QStringList{QStringLiteral("Exporting Config")});
        // Named after the expected name, so the rows do not share a file: after a Cancel, an
        // existing target could not be mistaken for one that an earlier row wrote.
        const QString target = scratch.filePath(QStringLiteral("%1.pxcfg").arg(row.expectedName));
        ASSERT_TRUE(alerts->answerSavePanel(row.response, QUrl::fromLocalFile(target)));
        EXPECT_TRUE(app->heldTerminationReasons().isEmpty());
        EXPECT_EQ(QFile::exists(target), row.response == pf::kModalResponseOK);
        if (row.response == pf::kModalResponseOK) {
            QFile written(target);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QVariantMap map = QJsonDocument::fromJson(written.readAll()).toVariant().toMap();
            EXPECT_EQ(map.value(QStringLiteral("version")).toInt(), 1);
            // The export of one song must contain that song alone; for the export of all songs the
            // number of entries is left open.
            if (!row.all) {
                EXPECT_EQ(map.value(QStringLiteral("trackData")).toList().size(), 1);
            }
        }
    }
}

TEST_F(FilesInAndOut, TheOriginalSongIsCopiedWholeOrTheOldFileStays)
{
    loadWindow();
    // 300004 bytes in all. The failing writer below gets 150002 of them out before it reports its
    // error, so a copy written straight over the target would have damaged it by then.
    const QByteArray audio = QByteArray("RIFF") + QByteArray(300000, '\x5a');
    const QString source = file(QStringLiteral("library/song.wav"), audio);
    const auto song = newSong(7200, QStringLiteral("Original"));
    // Ties the song to the file on disk. The suggested name comes from this path and not from the
    // title: the panel must offer "song.wav" although the song is called "Original".
    song->cvlPerformBlockAndWait([&] { CVLMediaItemLocalData_Files::setCachedAudioDataURLAsPath(*song, source); });
    const QString target = file(QStringLiteral("out/old.wav"), "the user's old file");

    struct Row {
        const char *what;
        int response;
        bool failMidway;
        QByteArray expected;
        bool alert;
    };
    // The order is needed, because the target is made once before the loop. The two rows that must
    // keep the old file come first, and the one that replaces it comes last.
    const Row rows[] = {
        {"Cancel writes nothing", pf::kModalResponseCancel, false, "the user's old file", false},
        {"a writer failing midway keeps the old file", pf::kModalResponseOK, true, "the user's old file", true},
        {"OK copies byte for byte", pf::kModalResponseOK, false, audio, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The copier can be exchanged. The replacement writes half of the source and then returns
        // ENOSPC, like a disk that fills up; an empty FileCopier brings back the ordinary copy.
        app->setFileCopier(row.failMidway ? AppController::FileCopier([](QFile &from, pf::AtomicFileWriter &to) {
            const QByteArray half = from.read(from.size() / 2);
            if (pf::Status s = to.write(half.constData(), half.size()); !s.ok())
                return s;
            return pf::Status(pf::Error::make(pf::kPOSIXErrorDomain, ENOSPC, QStringLiteral("No space left")));
        })
                                          : AppController::FileCopier());
        const size_t alertsBefore = alerts->shown().size();
        app->exportOriginalSongFromMild(song);
        const auto panel = alerts->savePanels().back().panel;
        EXPECT_EQ(panel->title, QStringLiteral("Export Original Song"));
        EXPECT_EQ(panel->nameFieldValue, QStringLiteral("song.wav"));
        EXPECT_EQ(app->heldTerminationReasons(), QStringList{QStringLiteral("Exporting Original Song")});
        ASSERT_TRUE(alerts->answerSavePanel(row.response, QUrl::fromLocalFile(target)));
        EXPECT_TRUE(app->heldTerminationReasons().isEmpty());
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll() == row.expected);
        ASSERT_EQ(alerts->shown().size() - alertsBefore, size_t(row.alert));
        if (row.alert) {
            EXPECT_EQ(alerts->shown().back().request.title, QStringLiteral("File Save Failed"));
        }
        // The target has a folder of its own, so one entry means that a cancelled, failed or
        // finished export left no temporary file. Hidden entries are counted as well, in case such
        // a file has a name with a leading dot.
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "nothing is left beside the file";
    }

    // An unwritable folder: the error is said and nothing is made.
    const QString locked = scratch.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    // Root may write into a folder of mode 0500, so the check runs only where the mode really
    // locks the folder.
    if (!QFileInfo(locked).isWritable()) {
        // copyFileKeepingOld answers with the text of the error, and an empty text means success.
        EXPECT_FALSE(AppController::copyFileKeepingOld(source, locked + QStringLiteral("/x.wav")).isEmpty());
        EXPECT_FALSE(QFile::exists(locked + QStringLiteral("/x.wav")));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

TEST_F(FilesInAndOut, TheTunedExportPausesAndReleasesItsGuardOnEveryAnswer)
{
    loadWindow();
    for (const int response : {pf::kModalResponseCancel, pf::kModalResponseOK}) {
        playback->commands.clear();
        app->exportTunedSongMenuItemSelected();
        ASSERT_FALSE(alerts->savePanels().empty());
        const auto panel = alerts->savePanels().back().panel;
        EXPECT_EQ(panel->title, QStringLiteral("Export Tuned Song"));
        EXPECT_TRUE(panel->accessory);
        EXPECT_FALSE(panel->allowedMimeTypes().isEmpty());
        // Exactly one guard in both rounds: the second panel would show two entries if Cancel had
        // left the first one held.
        EXPECT_EQ(app->heldTerminationReasons(), QStringList{QStringLiteral("Exporting Tuned Song")});
        ASSERT_TRUE(alerts->answerSavePanel(response, QUrl::fromLocalFile(scratch.filePath(QStringLiteral("t.m4a")))));
        EXPECT_TRUE(app->heldTerminationReasons().isEmpty());
    }
    // A quit with a panel up lets its guard go.
    app->exportTunedSongMenuItemSelected();
    // The panel opened just above has not been answered. The guard has to go without an answer, or
    // the exporting reason would go on standing against the quit.
    app->cancelExportsForQuit();
    EXPECT_TRUE(app->heldTerminationReasons().isEmpty());
}

} // namespace filesinandouttest
} // namespace
