// Access to the music library: its status, location and watch, the granted
// folders, the prompts, and the bad values the defaults may hold. Posts are
// recorded on the main queue; every wait spins until a condition holds.
#include "AlertPresenter.h"
#include "CVLIMediaLibrary.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "MusicFolderLibrary.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace medialibraryaccesstest {

// Counts the change posts of one bridge object.
class PostRecorder {
public:
    // Only posts from this sender are counted, so other bridge objects do not disturb the numbers.
    // The callback holds a pointer to this recorder, which must therefore stay in place while it
    // is registered.
    explicit PostRecorder(const CVLIMediaLibrary *sender)
        : m_token(pf::NotificationCenter::defaultCenter().addObserverForName(
              CVLIMediaLibraryDidChangeNotification, sender, {}, [this](const pf::Notification &n) {
                  EXPECT_TRUE(pf::DispatchQueue::isMainThread()) << "posts arrive on the main queue";
                  EXPECT_TRUE(n.userInfo.isEmpty());
                  ++count;
              }))
    {
    }
    // Must run before the recorder goes away, because the registered callback writes to its count.
    ~PostRecorder() { pf::NotificationCenter::defaultCenter().removeObserver(m_token.get()); }
    // Declared before the token, so it is already 0 when the observer is registered.
    int count = 0;

private:
    pf::ObjectRef m_token;
};

// Keeps the log lines written during its lifetime. It has to be created before the call whose
// output is checked. The sink is global, and the destructor sets an empty one, so two recorders
// must not overlap.
class LogRecorder {
public:
    LogRecorder()
    {
        pf::setLogSink([this](const QString &line) {
            // The lock lets a line be logged on one thread while has() searches the list on
            // another.
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~LogRecorder() { pf::setLogSink({}); }
    bool has(const QString &part) const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString &l) { return l.contains(part); });
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Lets every block already on the main queue run.
void drainMainQueue()
{
    bool ran = false;
    // The main queue runs blocks in order, so once this one has run, those queued before it have
    // run too. Tests use this before checking that no further post came, which cannot be waited
    // for directly.
    pf::DispatchQueue::main()->async([&ran] { ran = true; });
    ASSERT_TRUE(pftest::spinUntil([&] { return ran; }));
}

// Each test starts with its own temporary music folder as the folder default, no grants, no
// library object and a scripted presenter, which records alerts and panels until the test answers
// them.
class MediaLibraryAccess : public testing::Test {
protected:
    void SetUp() override
    {
        defaults->removeObjectForKey(CVLIMediaLibraryITunesLibrarySecurityBookmarkKey);
        setFolderDefault(music.path());
        // The library is held statically, so one left by an earlier test would still point to that
        // test's folder.
        CVLIMediaLibrary::setMusicLibrary(nullptr);
        presenter = std::make_shared<pf::ScriptedAlertPresenter>();
        // The presenter is global as well; the earlier one is kept so that TearDown can put it
        // back.
        previous = pf::AlertPresenter::install(presenter);
    }
    void TearDown() override
    {
        pf::AlertPresenter::install(previous);
        CVLIMediaLibrary::setMusicLibrary(nullptr);
        // These are the standard defaults of the whole process, so both keys are removed or a
        // later test would read a temporary folder that no longer exists.
        defaults->removeObjectForKey(pf::MusicFolderLibrary::kFolderPathDefaultsKey);
        defaults->removeObjectForKey(CVLIMediaLibraryITunesLibrarySecurityBookmarkKey);
    }
    // Takes a variant rather than a string so that a test can store any kind of value under the
    // folder key.
    void setFolderDefault(const QVariant &value)
    {
        ASSERT_TRUE(defaults->setObject(value, pf::MusicFolderLibrary::kFolderPathDefaultsKey));
    }
    // A bridge object of the test's own: its fields start empty.
    std::shared_ptr<CVLIMediaLibrary> freshBridge() { return std::make_shared<CVLIMediaLibrary>(); }

    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standardUserDefaults();
    // Deleted with its contents when the fixture is destroyed, which happens after every test.
    QTemporaryDir music;
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter;
    std::shared_ptr<pf::AlertPresenter> previous;
};

TEST_F(MediaLibraryAccess, StatusFollowsTheFolder)
{
    const auto bridge = freshBridge();
    EXPECT_EQ(bridge->iTunesLibraryAccessStatus(), 0) << "a present folder, even before its first reading";
    EXPECT_EQ(bridge->iTunesLibraryFileURL(), QUrl::fromLocalFile(music.path()));

    const QString missing = music.filePath(QStringLiteral("gone"));
    // The same bridge is used throughout, so each new status shows that the folder is looked at
    // again on every call rather than remembered.
    setFolderDefault(missing);
    EXPECT_EQ(bridge->iTunesLibraryAccessStatus(), 1) << "a missing folder";
    EXPECT_EQ(bridge->iTunesLibraryFileURL(), QUrl::fromLocalFile(missing)) << "the location is the folder";
    ASSERT_TRUE(QDir().mkpath(missing));
    EXPECT_EQ(bridge->iTunesLibraryAccessStatus(), 0) << "made again: found";

    // Root can read a folder whatever its permission bits say, so this case only works for an
    // ordinary user.
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(missing, QFileDevice::Permissions()));
        EXPECT_EQ(bridge->iTunesLibraryAccessStatus(), 1) << "an unreadable folder";
        // Gives the owner access again, so that no locked folder is left inside the temporary one
        // when it is cleaned up.
        ASSERT_TRUE(
            QFile::setPermissions(missing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // The long text is a slash plus 1,048,576 letters. The slash makes it an absolute path, so it
    // does not merely repeat the relative case.
    struct Row {
        const char *what;
        QVariant value;
    } rows[] = {
        {"a relative path", QStringLiteral("Music/here")},
        {"a file", QVariant()},
        {"text of 1 MB", QString(1 << 20, QLatin1Char('a')).prepend(QLatin1Char('/'))},
    };
    QFile file(music.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The path is known only once the file has been made, so it is filled in here. The index must
    // follow if rows are added or moved.
    rows[1].value = file.fileName();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        setFolderDefault(row.value);
        EXPECT_EQ(bridge->iTunesLibraryAccessStatus(), 1);
    }
}

TEST_F(MediaLibraryAccess, NoLibraryGivesStatusOneAndTheRootFolder)
{
    setFolderDefault(QDir::homePath()); // refused as a music folder
    const auto bridge = freshBridge();
    LogRecorder log;
    EXPECT_EQ(bridge->sharedLibrary(), nullptr);
    EXPECT_TRUE(log.has(QStringLiteral("iTunesLibrary Error: ")));
    EXPECT_EQ(bridge->iTunesLibraryAccessStatus(), 1);
    EXPECT_EQ(bridge->iTunesCommonRootMusicDirectory(), QStringLiteral("/"));
    EXPECT_TRUE(bridge->iTunesLibraryFileURL().isEmpty());
    // With a usable folder set, the two answers part ways: the root directory keeps the "/" it
    // gave first, while the failed library is tried again and now succeeds.
    setFolderDefault(music.path());
    EXPECT_EQ(bridge->iTunesCommonRootMusicDirectory(), QStringLiteral("/")) << "computed once";
    EXPECT_NE(bridge->sharedLibrary(), nullptr) << "made again while none could be made";
}

TEST_F(MediaLibraryAccess, WatchPostsOnStartOnChangeAndTwiceOnReturn)
{
    const QString folder = music.filePath(QStringLiteral("lib"));
    ASSERT_TRUE(QDir().mkpath(folder));
    setFolderDefault(folder);
    const auto bridge = freshBridge();
    // Must exist before the location is read below, because that first reading opens the library
    // and starts the watch, whose post is the first one counted.
    PostRecorder posts(bridge.get());
    ASSERT_EQ(bridge->iTunesLibraryFileURL(), QUrl::fromLocalFile(folder));
    // The folder-backed type is needed for changeRuns() and canBeRead(), which tell the test what
    // the watch has seen.
    const auto library = std::dynamic_pointer_cast<pf::MusicFolderLibrary>(CVLIMediaLibrary::musicLibrary());
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(pftest::spinUntil([&] { return posts.count == 1; })) << "one post when the watch starts";
    ASSERT_TRUE(library->reloadData());

    // Taken after the start post and a reload, so that only runs caused by the new song are
    // counted from here.
    const int runsBefore = library->changeRuns();
    QFile song(folder + QStringLiteral("/new.mp3"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.close();
    ASSERT_TRUE(pftest::spinUntil([&] { return posts.count == 2; })) << "one post for the change run";
    ASSERT_TRUE(library->reloadData());
    drainMainQueue();
    // Creating and closing a file may be noticed in more than one run, so the total is tied to the
    // runs instead of a fixed number. One run gives 1 + 1 = 2 posts, two runs give 3.
    EXPECT_EQ(posts.count, 1 + library->changeRuns() - runsBefore) << "one post per run, no more";

    const int beforeDelete = posts.count;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The deletion has to be noticed before the silence below means anything.
    ASSERT_TRUE(pftest::spinUntil([&] { return !library->canBeRead(); }));
    // Reads what the watch saw at once: the folder went.
    (void)library->reloadData(); // the posts counted below are the check
    // Without this, a post still waiting in the queue would be missed and the count would look
    // unchanged too early.
    drainMainQueue();
    EXPECT_EQ(posts.count, beforeDelete) << "nothing while the folder is gone";

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(pftest::spinUntil([&] { return posts.count == beforeDelete + 2; })) << "two posts on its return";
    (void)library->reloadData(); // the posts counted below are the check
    // The wait above ends as soon as the second post arrives. Draining once more would bring out a
    // third.
    drainMainQueue();
    EXPECT_EQ(posts.count, beforeDelete + 2);

    // The second argument forces a reset. With false and the same location the watch is left as it
    // is; with true it starts again and posts once, as at the first start.
    bridge->setITunesLibraryFileURL(QUrl::fromLocalFile(folder), false);
    drainMainQueue();
    EXPECT_EQ(posts.count, beforeDelete + 2) << "an unchanged location restarts nothing";
    bridge->setITunesLibraryFileURL(QUrl::fromLocalFile(folder), true);
    ASSERT_TRUE(pftest::spinUntil([&] { return posts.count == beforeDelete + 3; }));
    drainMainQueue();
    EXPECT_EQ(posts.count, beforeDelete + 3) << "a forced reset posts once";
}

TEST_F(MediaLibraryAccess, AChangedFolderDefaultIsReadAndWatched)
{
    const auto bridge = freshBridge();
    PostRecorder posts(bridge.get());
    ASSERT_EQ(bridge->iTunesLibraryFileURL(), QUrl::fromLocalFile(music.path()));
    ASSERT_TRUE(pftest::spinUntil([&] { return posts.count == 1; }));
    QTemporaryDir other;
    // The bridge is not called between this line and the wait, so the post shows that the changed
    // default is noticed by itself and moves the watch to the new folder.
    setFolderDefault(other.path());
    ASSERT_TRUE(pftest::spinUntil([&] { return posts.count == 2; })) << "the new folder's watch posts";
    EXPECT_EQ(CVLIMediaLibrary::musicLibrary()->mediaFolderLocation(), other.path());
    EXPECT_EQ(bridge->iTunesLibraryFileURL(), QUrl::fromLocalFile(other.path()));
}

TEST_F(MediaLibraryAccess, AMissingLocationIsNotWatched)
{
    const QString missing = music.filePath(QStringLiteral("nowhere"));
    setFolderDefault(missing);
    const auto bridge = freshBridge();
    PostRecorder posts(bridge.get());
    EXPECT_EQ(bridge->iTunesLibraryFileURL(), QUrl::fromLocalFile(missing));
    // Even asking for the watch directly must not start one on a missing folder, since a start
    // would post.
    bridge->setupITunesLibraryFileDispatchSource();
    drainMainQueue();
    EXPECT_EQ(posts.count, 0);
}

TEST_F(MediaLibraryAccess, GrantsCoverTheFoldersInside)
{
    const auto bridge = freshBridge();
    const QString granted = music.filePath(QStringLiteral("granted"));
    // The nested folders give the look-up several levels to climb.
    ASSERT_TRUE(QDir().mkpath(granted + QStringLiteral("/deep/er")));
    bridge->createBookmarkFromFileURL(QUrl::fromLocalFile(granted));
    EXPECT_EQ(defaults->dictionaryForKey(CVLIMediaLibraryITunesLibrarySecurityBookmarkKey).value(granted),
              QVariant(granted.toUtf8()))
        << "stored at once, the path as data";

    // The look-up climbs from the path to its parents until it meets a granted one: x.mp3, er,
    // deep, granted. The file itself does not exist and need not. A granted folder also answers
    // for itself, as the next check shows.
    EXPECT_EQ(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(granted + QStringLiteral("/deep/er/x.mp3"))),
              QUrl::fromLocalFile(granted));
    EXPECT_EQ(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(granted)), QUrl::fromLocalFile(granted));
    EXPECT_TRUE(
        bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(music.filePath(QStringLiteral("other/x")))).isEmpty())
        << "none on the way up to /";

    // The same path found nothing a moment ago. With "/" granted, the climb succeeds at its last
    // step.
    bridge->createBookmarkFromFileURL(QUrl::fromLocalFile(QStringLiteral("/")));
    EXPECT_EQ(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(music.filePath(QStringLiteral("other/x")))),
              QUrl::fromLocalFile(QStringLiteral("/")))
        << "/ is looked up too";
    // Taken out again because "/" covers every path: the look-up inside the deleted folder below
    // could end there instead of giving nothing.
    bridge->removeBookmarkForPath(QStringLiteral("/"));

    LogRecorder log;
    // The grant is still stored but its folder is gone, so the next look-up cannot open it. It
    // logs this, answers with an empty URL and removes the entry.
    ASSERT_TRUE(QDir(granted).removeRecursively());
    EXPECT_TRUE(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(granted + QStringLiteral("/x"))).isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("Could not obtain security bookmark for path:") + granted));
    EXPECT_FALSE(bridge->fileToBookmarkDictionary().contains(granted)) << "a grant that fails is dropped";

    // A folder that does not exist cannot be granted in the first place: the failure is logged and
    // no entry is stored.
    bridge->createBookmarkFromFileURL(QUrl::fromLocalFile(music.filePath(QStringLiteral("no such"))));
    EXPECT_TRUE(log.has(QStringLiteral("Could not create security bookmark for fileURL:")));
    EXPECT_FALSE(bridge->fileToBookmarkDictionary().contains(music.filePath(QStringLiteral("no such"))));
}

TEST_F(MediaLibraryAccess, BadGrantsInTheDefaultsAreIgnored)
{
    const QString inside = music.filePath(QStringLiteral("a/b"));
    ASSERT_TRUE(QDir().mkpath(inside));
    // The bad entries sit on parents of the folder looked up, so the climb really meets them. The
    // last row has the right type, bytes, but a relative path inside.
    struct Row {
        const char *what;
        QVariant stored;
    } rows[] = {
        {"not a dictionary", QStringLiteral("junk")},
        {"entries of wrong types",
         QVariantMap{{music.path(), 42}, {music.filePath(QStringLiteral("a")), QVariantList{1}}}},
        {"a relative path as data", QVariantMap{{music.path(), QByteArray("relative/music")}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(defaults->setObject(row.stored, CVLIMediaLibraryITunesLibrarySecurityBookmarkKey));
        // A new bridge for each row has empty fields, so it has to read the value just stored
        // instead of grants kept from the row before.
        const auto bridge = freshBridge();
        LogRecorder log;
        EXPECT_TRUE(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(inside)).isEmpty());
        // Either message will do: a value may be turned down when the grants are read or only when
        // one is opened.
        EXPECT_TRUE(log.has(QStringLiteral("granted folders")) || log.has(QStringLiteral("Could not obtain")));
    }

    QVariantMap many;
    // Odd numbers store an integer and even ones a text, so neither kind is the path bytes a grant
    // consists of.
    for (int i = 0; i < 100'000; ++i)
        many.insert(QStringLiteral("/x/%1").arg(i), i % 2 ? QVariant(i) : QVariant(QStringLiteral("relative")));
    // Stored as UTF-8 bytes of the path, the same form createBookmarkFromFileURL writes. The
    // folder looked up, a/b, is one step below it.
    many.insert(music.filePath(QStringLiteral("a")), music.filePath(QStringLiteral("a")).toUtf8());
    ASSERT_TRUE(defaults->setObject(many, CVLIMediaLibraryITunesLibrarySecurityBookmarkKey));
    const auto bridge = freshBridge();
    EXPECT_EQ(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(inside)),
              QUrl::fromLocalFile(music.filePath(QStringLiteral("a"))))
        << "the good grant still answers among 100,000 bad ones";
    // 7 is odd, so "/x/7" holds the integer 7. The climb from "/x/7/y" meets that entry, cannot
    // use it and ends with nothing.
    EXPECT_TRUE(bridge->bookmarkURLFromFileURL(QUrl::fromLocalFile(QStringLiteral("/x/7/y"))).isEmpty());
}

TEST_F(MediaLibraryAccess, PromptPaths)
{
    const auto bridge = freshBridge();
    // Status -1 stands for "not called yet", which no prompt reports here. The call count shows a
    // callback that comes too early or twice.
    struct Answer {
        int calls = 0;
        int status = -1;
        QUrl location;
    };
    // The returned callback writes into the given Answer by reference, so that Answer must live
    // until the prompt has been answered.
    auto record = [](Answer &answer) {
        return [&answer](int status, const QUrl &location) {
            ++answer.calls;
            answer.status = status;
            answer.location = location;
        };
    };

    Answer readable;
    bridge->promptUserToGainAccessToITunesLibrary(record(readable));
    EXPECT_EQ(readable.calls, 1) << "at once";
    EXPECT_EQ(readable.status, 0);
    EXPECT_TRUE(presenter->shown().empty());

    const QString missing = music.filePath(QStringLiteral("missing"));
    setFolderDefault(missing);
    Answer dismissed;
    bridge->promptUserToGainAccessToITunesLibrary(record(dismissed));
    ASSERT_EQ(presenter->shown().size(), 1u);
    const pf::AlertRequest alert = presenter->shown()[0].request;
    EXPECT_EQ(alert.title, QStringLiteral("Music folder not found"));
    EXPECT_TRUE(alert.message.contains(missing));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Choose Music Folder…")}));
    EXPECT_EQ(dismissed.calls, 0) << "waits for the alert";
    // Buttons are pressed by their place in the list above: 0 is OK, which ends with status 1 as
    // the folder is still missing, and 1 opens the folder panel.
    ASSERT_TRUE(presenter->press(0));
    EXPECT_EQ(dismissed.calls, 1);
    EXPECT_EQ(dismissed.status, 1);
    EXPECT_EQ(dismissed.location, QUrl::fromLocalFile(missing));

    Answer chosen;
    bridge->promptUserToGainAccessToITunesLibrary(record(chosen));
    ASSERT_TRUE(presenter->press(1));
    ASSERT_EQ(presenter->openPanels().size(), 1u);
    EXPECT_TRUE(presenter->openPanels()[0].request.canChooseDirectories);
    EXPECT_FALSE(presenter->openPanels()[0].request.canChooseFiles);
    QTemporaryDir picked;
    // The picked folder becomes the new folder default before the callback reports, so status and
    // location already describe it.
    ASSERT_TRUE(presenter->answerOpenPanel(pf::kModalResponseOK, {QUrl::fromLocalFile(picked.path())}));
    EXPECT_EQ(chosen.calls, 1);
    EXPECT_EQ(chosen.status, 0) << "the chosen folder opens";
    EXPECT_EQ(defaults->stringForKey(pf::MusicFolderLibrary::kFolderPathDefaultsKey), picked.path());
    EXPECT_EQ(chosen.location, QUrl::fromLocalFile(picked.path()));

    // Here a cancelled panel gives 2, which callers can tell apart from the 1 of a dismissed
    // alert.
    struct Row {
        int response;
        int expected;
    } rows[] = {{pf::kModalResponseOK, 0}, {pf::kModalResponseCancel, 2}};
    for (const Row &row : rows) {
        Answer denied;
        bridge->promptUserITunesLibraryPermissionDenied(record(denied));
        // The presenter's list still holds the panel from the earlier prompt, so the newest one is
        // at the end.
        const auto panels = presenter->openPanels();
        EXPECT_EQ(panels.back().request.directory, QFileInfo(picked.path()).absolutePath()) << "the parent folder";
        ASSERT_TRUE(presenter->answerOpenPanel(row.response, row.response == pf::kModalResponseOK
                                                                 ? QList<QUrl>{QUrl::fromLocalFile(picked.path())}
                                                                 : QList<QUrl>{}));
        EXPECT_EQ(denied.calls, 1);
        EXPECT_EQ(denied.status, row.expected);
    }
}

TEST_F(MediaLibraryAccess, AccessPanelTexts)
{
    const QString process = QCoreApplication::applicationName();
    // Starts as a URL that is not empty, so finding it empty later proves that cancelling did call
    // back, and with an empty URL.
    QUrl heard(QStringLiteral("unset:"));
    CVLIMediaLibrary::cvliMediaShowOpenPanelForRightsAccessTo(QUrl::fromLocalFile(music.path()), QStringLiteral("Box"),
                                                              QStringLiteral("First. "),
                                                              [&](const QUrl &url) { heard = url; });
    CVLIMediaLibrary::cvliMediaShowOpenPanelForRightsAccessTo(QUrl::fromLocalFile(music.path()), QString(), QString(),
                                                              [](const QUrl &) {});
    const auto panels = presenter->openPanels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].request.title, QStringLiteral("Allow Access to Box"));
    EXPECT_EQ(panels[1].request.title,
              QStringLiteral("Practyx needs access to the folders that hold your media files."))
        << "without a name, the usage description";
    EXPECT_EQ(panels[0].request.prompt, QStringLiteral("Allow"));
    // The caller's text is put in front exactly as given, which is why it brings its own trailing
    // space. One arg() call replaces both places marked %1 with the application name.
    EXPECT_EQ(panels[0].request.message,
              QStringLiteral("First. Due to system security features that protect your data from malicious attacks\n%1 "
                             "does not have the necessary rights to access your media files.\nTo give %1 access to "
                             "your media files click the \"Allow\" button.")
                  .arg(process));
    EXPECT_TRUE(panels[1].request.message.startsWith(QStringLiteral("Due to system")));
    EXPECT_FALSE(panels[0].request.canCreateDirectories);
    EXPECT_FALSE(panels[0].request.allowsMultipleSelection);
    EXPECT_EQ(panels[0].request.directory, music.path());
    LogRecorder log;
    // Two panels are open. Index 0 answers the first, the one whose callback sets heard.
    ASSERT_TRUE(presenter->answerOpenPanel(pf::kModalResponseCancel, {}, 0));
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("Practyx requested access to")));
}

TEST_F(MediaLibraryAccess, MusicDirectoryAsksWhenItCannotBeRead)
{
    const auto bridge = freshBridge();
    EXPECT_EQ(bridge->iTunesMusicDirectoryFileURL(), QUrl::fromLocalFile(music.path())) << "readable: no panel";
    EXPECT_TRUE(presenter->openPanels().empty());
    // Placed after the readable case, so that part still runs for root and only the locked folder
    // is skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder is readable to root";
    const QString locked = music.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    setFolderDefault(locked);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const auto asking = freshBridge();
    // The call does not wait for the user: it opens the panel and returns an empty URL at once.
    EXPECT_TRUE(asking->iTunesMusicDirectoryFileURL().isEmpty());
    ASSERT_EQ(presenter->openPanels().size(), 1u);
    EXPECT_TRUE(presenter->openPanels()[0].request.message.startsWith(QStringLiteral("Due to system")))
        << "no extra message for a real folder";
    // The pick is the parent of the locked folder, yet the next call returns the locked folder
    // itself. So the pick gives access to what lies inside it and does not change the location.
    ASSERT_TRUE(presenter->answerOpenPanel(pf::kModalResponseOK, {QUrl::fromLocalFile(music.path())}));
    EXPECT_EQ(asking->iTunesMusicDirectoryFileURL(), QUrl::fromLocalFile(locked)) << "the pick serves the next call";
    // Unlocked again so that the temporary folder can be removed with everything in it.
    ASSERT_TRUE(
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

TEST_F(MediaLibraryAccess, FixedAnswersAndLookUps)
{
    const auto bridge = freshBridge();
    EXPECT_TRUE(bridge->allMediaItemsArray().isEmpty());
    EXPECT_TRUE(bridge->allMediaPlaylistsArray().isEmpty());
    EXPECT_TRUE(bridge->playlistItemsForPlaylistPersistentID(1).isEmpty());
    EXPECT_TRUE(bridge->iTunesTracksDictionary().isEmpty());
    EXPECT_EQ(bridge->cachedMediaItemForPersistentID(1), nullptr);
    EXPECT_EQ(bridge->cachedMediaItemWithPersistentID(1), nullptr);
    EXPECT_FALSE(bridge->playlistWithID(1).isValid());
    EXPECT_FALSE(bridge->parentPlaylist(1).isValid());
    EXPECT_TRUE(bridge->trackIndexToMediaItemDictionary().isEmpty());
    EXPECT_FALSE(bridge->itemsForSpecialPlaylistDistinguishedKind(3).isValid());
    EXPECT_FALSE(bridge->allMusicItemsArray().isValid());
    EXPECT_FALSE(bridge->allBooksItemsArray().isValid());
    EXPECT_FALSE(bridge->lastModifiedDate().isValid());
    EXPECT_FALSE(bridge->noArtworkPlaceholderArtwork().isValid());
    EXPECT_TRUE(bridge->supportedUTIs().contains(QStringLiteral("audio/mpeg")));
    EXPECT_TRUE(bridge->supportedUTIs().contains(QStringLiteral("application/x-practyx-settings")));

    auto library = std::make_shared<pf::MusicLibrary>();
    pf::MusicLibraryItem withArt;
    // Read as unsigned this is 18446744073709551613, read as signed it is -3. The look-ups below
    // pass both forms and must find the same item.
    withArt.persistentID = quint64(-3);
    withArt.title = QStringLiteral("A");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        // The buffer writes straight into png. The inner scope ends it before the bytes are handed
        // to the item.
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    withArt.artworkCount = 1;
    withArt.artworkData = png;
    pf::MusicLibraryItem bare;
    bare.persistentID = 8;
    bare.title = QStringLiteral("B");
    library->setItems({withArt, bare});
    pf::MusicLibraryPlaylist list;
    list.persistentID = 50;
    list.name = QStringLiteral("L");
    library->setPlaylists({list});
    // The bridge was made before this library, so finding its items shows that look-ups use the
    // library set at that moment.
    CVLIMediaLibrary::setMusicLibrary(library);

    EXPECT_EQ(bridge->mediaItemWithPersistentID(qint64(-3))->title, QStringLiteral("A")) << "either reading of the ID";
    EXPECT_EQ(bridge->mediaItemWithPersistentID(quint64(-3))->title, QStringLiteral("A"));
    EXPECT_FALSE(bridge->mediaItemWithPersistentID(9).has_value());
    EXPECT_FALSE(bridge->mediaItemWithPersistentID(QStringLiteral("nonsense")).has_value());
    EXPECT_EQ(bridge->artworkForPersistentId(quint64(-3)).size(), QSize(4, 4));
    // Item 8 exists but has no picture and 99 does not exist; both give a null image.
    EXPECT_TRUE(bridge->artworkForPersistentId(8).isNull());
    EXPECT_TRUE(bridge->artworkForPersistentId(99).isNull());
    EXPECT_EQ(bridge->playlist(50)->name, QStringLiteral("L"));
    EXPECT_FALSE(bridge->playlist(51).has_value());
}

TEST_F(MediaLibraryAccess, OpeningAtStartLogsTheFolderAndItsStatus)
{
    const QString missing = music.filePath(QStringLiteral("not there"));
    setFolderDefault(missing);
    // Created first because the line is written while the library opens. A missing folder does not
    // stop that; it is logged with status 1.
    LogRecorder log;
    CVLIMediaLibrary::openMusicFolderLibrary();
    EXPECT_TRUE(log.has(QStringLiteral("Music folder: %1, access status 1").arg(missing)));
    CVLIMediaLibrary::setMusicLibrary(nullptr);
}

} // namespace medialibraryaccesstest
