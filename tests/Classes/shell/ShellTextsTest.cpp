// What the window says when the playback controller, the music-folder sync
// and the account change; the backup prompt after a store made anew; the
// account refresh on activation.
#include "AlertPresenter.h"
#include "AppController.h"
#include "AppDelegate.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLITunesManager.h"
#include "CVLMediaItem.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLStoreStack.h"
#include "CVLSyncEvent.h"
#include "DispatchQueue.h"
#include "MusicLibrarySync.h"
#include "NotificationCenter.h"
#include "PlaybackControllerFixture.h"
#include "SyncResult.h"
#include "UserDefaults.h"

#include <QMainWindow>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace shelltextstest {

// The application controller wired to a playback controller, with each status text it reports kept
// in order. A test makes a change and then compares what take() hands back.
struct Texts {
    playbacktest::ControllerFixture f;
    std::shared_ptr<AppController> controller = std::make_shared<AppController>();
    QStringList shown;

    // The observer is set before awakeFromNib, so texts reported while the controller wakes are
    // caught too. They are then drained and dropped, which lets a test's first take() start from
    // an empty list.
    Texts()
    {
        controller->setAudioPlaybackController(f.controller);
        controller->setStatusTextObserver([this](const QString &text) { shown.append(text); });
        pf::ui::setApplicationController(controller.get());
        controller->awakeFromNib();
        drain();
        shown.clear();
    }
    // The controller is withdrawn as the application's controller while it still exists, so the
    // global pointer never dangles. The window is deleted here by hand, before the members go.
    ~Texts()
    {
        pf::ui::setApplicationController(nullptr);
        delete controller->mainWindow();
    }
    // The predicate is never true, so each spin runs its full 20 ms, about 60 ms in all. Several
    // rounds let work queued by earlier queued work run as well. This is a fixed wait, not a
    // condition: a text that arrives later falls into the next take().
    void drain()
    {
        for (int i = 0; i < 3; ++i)
            pftest::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Returns the texts since the last call and leaves the list empty, so each expectation sees
    // just what its own step caused.
    QStringList take()
    {
        drain();
        return std::exchange(shown, {});
    }
};

TEST(ShellTexts, FuseboxAndMarkSelection)
{
    Texts t;
    // With the song's settings summary, its input part follows.
    const auto summary = t.f.controller->settingsSummary();
    ASSERT_TRUE(summary);
    const QString enabled = QStringLiteral("Fusebox Input Enabled; Settings: ") + summary->inputSettingsSummary();
    // The expected text was built from the summary beforehand, so the test follows whatever the
    // input settings say rather than fixing their wording.
    t.f.controller->setMode(CVLPlayerMode::Fusebox);
    EXPECT_EQ(t.take(), QStringList{enabled});
    // Leaving mode 3 says so before anything else.
    t.f.controller->setMode(CVLPlayerMode::PlaybackAlwaysOn);
    // Both changes are made before one take(): leaving Fusebox gives the first text and entering
    // it again the second. Entering PlaybackAlwaysOn adds no text of its own.
    t.f.controller->setMode(CVLPlayerMode::Fusebox);
    EXPECT_EQ(t.take(), (QStringList{QStringLiteral("Fusebox Input Disabled"), enabled}));
    t.f.controller->setMode(CVLPlayerMode::Playback);
    EXPECT_EQ(t.take(), QStringList{QStringLiteral("Fusebox Input Disabled")});

    // The text depends on the mode entered and the mode left: 1 from 0 reads as AutoPlay enabled,
    // 0 from 1 as disabled, while 2 and 3 take their wording from CVLConfigData.
    struct Row {
        quint64 mode, old;
        QString expected;
    };
    const Row rows[] = {
        {1, 0, QStringLiteral("Audiomark Selection: Audiomark AutoPlay - Enabled")},
        {0, 1, QStringLiteral("Audiomark Selection: Audiomark AutoPlay - Disabled")},
        {2, 0, QStringLiteral("Audiomark Selection: ") + CVLConfigData::localizedStringForMarkSelectionMode(2)},
        {3, 1, QStringLiteral("Audiomark Selection: ") + CVLConfigData::localizedStringForMarkSelectionMode(3)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(AppController::markSelectionText(row.mode, row.old), row.expected) << row.mode << " from " << row.old;
    // Through the controller: the old value is the one it had.
    t.f.controller->setMarkSelectionMode(0);
    // Discards whatever setting mode 0 said, so the next take() holds the step from 0 to 1 alone.
    t.take();
    t.f.controller->setMarkSelectionMode(1);
    EXPECT_EQ(t.take(), QStringList{QStringLiteral("Audiomark Selection: Audiomark AutoPlay - Enabled")});
}

TEST(ShellTexts, UpNextNamesTheMarkAndNoneSaysNothing)
{
    Texts t;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    playbacktest::loadSong(t.f, 60, {{10}, {20}}, &marks);
    // Loading the song may report texts of its own; they are dropped here.
    t.take();
    QString label;
    // The label is read inside the mark's own block, since managed objects are to be used on their
    // context's queue. The call waits, so label is filled before it is compared.
    marks.at(1)->cvlPerformBlockAndWait(
        [&] { label = marks.at(1)->valueForKey(QStringLiteral("audioMarkLongLabel")).valueOr({}).toString(); });
    t.f.controller->setAudioMarkUpNext(marks.at(1));
    // Looks for the text among the others instead of comparing the whole list, so further texts
    // from the same change do no harm.
    EXPECT_TRUE(t.take().contains(QStringLiteral("Play Next: ") + label));
    t.f.controller->setAudioMarkUpNext(nullptr);
    // Clearing the mark may still report something else; the loop rules out just the "Play Next"
    // prefix, and passes on an empty list.
    for (const QString &text : t.take())
        EXPECT_FALSE(text.startsWith(QStringLiteral("Play Next"))) << text.toStdString();
}

TEST(ShellTexts, MusicFolderSyncTexts)
{
    Texts t;
    using Names = CVLITunesManager::NotificationName;
    auto &center = pf::NotificationCenter::defaultCenter();
    QProgressBar *indicator = t.controller->generalLoadingIndicator();
    ASSERT_TRUE(indicator);
    // Builds the user info of a sync that ended with the given number of errors, coded 0 to count
    // - 1. Start and end are the same moment.
    const auto errors = [](int count) {
        QList<pf::Error> list;
        for (int i = 0; i < count; ++i)
            list.append(pf::Error::make(QStringLiteral("music"), i));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return QVariantMap{{CVLITunesManager::NotificationUserInfo::SyncResult(),
                            pf::toVariant(std::make_shared<SyncResult>(now, now, list))}};
    };
    // The total comes before the current count here, while the text shows them the other way
    // round: total 5 and current 2 read as (2/5).
    const auto event = [](const QString &name, qint64 total, qint64 current) {
        return QVariantMap{
            {QStringLiteral("event"), pf::toVariant(std::make_shared<CVLSyncEvent>(name, total, current))}};
    };
    struct Row {
        const char *what;
        QString name;
        QVariantMap userInfo;
        QStringList expected;
        // Whether the loading indicator shows after the row. It carries over from row to row: the
        // event without an event changes nothing and so finds it still shown from the start, and
        // the state change finds it hidden by the stop.
        bool indicatorShown;
    };
    // The order matters, as all rows are posted to one controller. Texts are compared exactly,
    // spaces included: a named event has a space before the dots, a nameless one has none, and a
    // total of 0 leaves out the counts.
    const Row rows[] = {
        {"start", Names::SyncStart(), {}, {QStringLiteral("Syncing the music folder")}, true},
        {"event with progress",
         Names::SyncEvent(),
         event(QStringLiteral("Songs"), 5, 2),
         {QStringLiteral("Syncing the music folder  (2/5)...")},
         true},
        {"event with total 0",
         Names::SyncEvent(),
         event(QStringLiteral("Songs"), 0, 0),
         {QStringLiteral("Syncing the music folder ...")},
         true},
        {"event without a name",
         Names::SyncEvent(),
         event(QString(), 0, 0),
         {QStringLiteral("Syncing the music folder...")},
         true},
        {"event without an event", Names::SyncEvent(), {}, {}, true},
        {"stop with two errors",
         Names::SyncStop(),
         errors(2),
         {QStringLiteral("Music folder sync complete with 2 errors")},
         false},
        {"stop", Names::SyncStop(), errors(0), {QStringLiteral("Music folder sync complete")}, false},
        {"state change", Names::StateChanged(), {}, {}, false},
    };
    for (const Row &row : rows) {
        center.post(row.name, nullptr, row.userInfo);
        EXPECT_EQ(t.take(), row.expected) << row.what;
        // isHidden() reads the indicator's own flag. isVisible() would also depend on its window
        // being shown, which this test never does.
        EXPECT_EQ(!indicator->isHidden(), row.indicatorShown) << row.what;
    }
    // With auto sync off, a date as second argument turns "disabled" into "paused for now".
    EXPECT_EQ(AppController::autoSyncMessage(true, {}), QStringLiteral("Automatic music folder sync enabled"));
    EXPECT_EQ(AppController::autoSyncMessage(false, QDateTime::currentDateTimeUtc()),
              QStringLiteral("Automatic music folder sync paused for now"));
    EXPECT_EQ(AppController::autoSyncMessage(false, {}), QStringLiteral("Automatic music folder sync disabled"));
    // The manager is a shared instance that outlives this test; ending on true leaves auto sync
    // enabled behind it.
    CVLITunesManager::sharedInstance().setIsAutoSyncEnabled(false);
    EXPECT_EQ(t.take(), QStringList{QStringLiteral("Automatic music folder sync disabled")});
    CVLITunesManager::sharedInstance().setIsAutoSyncEnabled(true);
    EXPECT_EQ(t.take(), QStringList{QStringLiteral("Automatic music folder sync enabled")});
}

// The program's controller as the sync meets it; a song whose look-up throws.
struct ThrowingSongs : IMediaController {
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &id) override
    {
        // Of the two songs in the sync test, 1 is simply not cached and 2 throws, which is where
        // the single error in its final text comes from.
        if (id.toULongLong() == 2)
            throw std::runtime_error("the store went away");
        return nullptr;
    }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

TEST(ShellTexts, ARealSyncIsShownFromStartToItsErrors)
{
    // Made before the library is installed, so the observer is already listening when the first
    // sync starts.
    Texts t;
    auto library = std::make_shared<pf::MusicLibrary>();
    QList<pf::MusicLibraryItem> items;
    // The IDs match ThrowingSongs: 1 looks up without trouble, 2 throws.
    for (quint64 id : {1, 2}) {
        pf::MusicLibraryItem item;
        item.persistentID = id;
        item.title = QStringLiteral("Song %1").arg(id);
        item.filePath = QStringLiteral("/music/%1.mp3").arg(id);
        items.append(item);
    }
    library->setItems(items);
    ASSERT_TRUE(pftest::installSyncedMusicLibrary(library, std::make_shared<ThrowingSongs>()));
    const QStringList shown = t.take();
    ASSERT_FALSE(shown.isEmpty());
    // Just the first and last texts are fixed; progress texts may come between them.
    EXPECT_EQ(shown.first(), QStringLiteral("Syncing the music folder"));
    EXPECT_EQ(shown.last(), QStringLiteral("Music folder sync complete with 1 errors"));
    EXPECT_EQ(CVLITunesManager::sharedInstance().mediaItems().size(), 2) << "the song whose status failed is kept";

    // The command runs another sync, which the window shows the same way.
    ASSERT_TRUE(pf::ui::sendAction(QStringLiteral("synchronizeWithMusicApp:"), t.controller.get(), {}));
    // take() empties the list at each poll, so the texts are gathered here; otherwise the start
    // would be lost by the time the completion arrives.
    QStringList again;
    ASSERT_TRUE(pftest::spinUntil([&] {
        again += t.take();
        return again.contains(QStringLiteral("Music folder sync complete with 1 errors"));
    }));
    EXPECT_EQ(again.first(), QStringLiteral("Syncing the music folder"));
    // The library and its songs were installed globally, so they are taken out again for the tests
    // that follow.
    pftest::removeSyncedMusicLibrary();
}

TEST(ShellTexts, BackupPromptOnceAfterAStoreMadeAnew)
{
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    auto previous = pf::AlertPresenter::install(presenter);
    auto defaults = pf::UserDefaults::standardUserDefaults();
    auto delegate = std::make_shared<AppDelegate>();

    // With the flag off, the call must stay silent.
    defaults->setBool(false, CVLStoreStack::kMigrationImportLastBackupRequiredKey);
    delegate->showMigrationImportRequiredIfNeededPrompt();
    EXPECT_TRUE(presenter->shown().empty());

    defaults->setBool(true, CVLStoreStack::kMigrationImportLastBackupRequiredKey);
    delegate->showMigrationImportRequiredIfNeededPrompt();
    ASSERT_EQ(presenter->shown().size(), 1u);
    const pf::AlertRequest request = presenter->shown().front().request;
    EXPECT_EQ(request.title, QStringLiteral("Your song settings were not imported automatically"));
    EXPECT_TRUE(request.message.contains(QStringLiteral("backup folder")));
    EXPECT_TRUE(request.buttons.contains(QStringLiteral("Import from Backup Folder")));
    EXPECT_TRUE(request.buttons.contains(QStringLiteral("Ignore")));
    // Checked before a button is pressed: showing the prompt clears the flag, whatever the answer.
    EXPECT_FALSE(defaults->boolForKey(CVLStoreStack::kMigrationImportLastBackupRequiredKey));
    // The button is pressed by index, looked up by its title so that the order of the buttons may
    // change.
    EXPECT_TRUE(presenter->press(int(request.buttons.indexOf(QStringLiteral("Ignore")))));
    delegate->showMigrationImportRequiredIfNeededPrompt();
    // The presenter keeps answered alerts in its list, so a size still at 1 means no second
    // prompt.
    EXPECT_EQ(presenter->shown().size(), 1u) << "asked once";
    pf::AlertPresenter::install(previous);
}

// An account whose answers come from real threads, while the test decides when they have all
// arrived.
struct FakeAccount : AccountUser {
    bool verified = true;
    bool succeeds = true;
    int refreshes = 0;
    std::vector<std::thread> answers;
    // Destroying a std::thread that is still joinable ends the process, so remaining threads are
    // joined first.
    ~FakeAccount() override { settle(); }
    // Every answer given: their completions are queued on the main queue by then.
    void settle()
    {
        for (auto &answer : answers)
            answer.join();
        answers.clear();
    }
    bool isEmailVerified() const override { return verified; }
    void refreshUserInBackgroundWithBlock(std::function<void(bool)> completion) override
    {
        // Counted on the calling thread, before the answer starts, so the test can read it without
        // a lock.
        ++refreshes;
        // As the service would: from another thread.
        answers.emplace_back([completion, ok = succeeds] { completion(ok); });
    }
};

TEST(ShellTexts, AccountRefreshOnActivation)
{
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    auto previous = pf::AlertPresenter::install(presenter);
    auto delegate = std::make_shared<AppDelegate>();
    double now = 1'000'000;
    // The clock reads now by reference: moving time forward is a plain assignment, with no
    // waiting.
    delegate->setClock([&] { return now; });
    auto account = std::make_shared<FakeAccount>();
    bool signedIn = true;
    delegate->setAccountUserProvider([&]() -> std::shared_ptr<AccountUser> { return signedIn ? account : nullptr; });
    // Captures by reference, so it acts on whichever delegate the loop below has put in place.
    // First the answering threads are joined, then a marker is queued behind their completions;
    // once the marker has run, the result of the refresh can be checked.
    auto activate = [&] {
        delegate->applicationDidBecomeActive();
        account->settle();
        // The main queue runs in order: once this has run, so have the answers.
        bool drained = false;
        pf::DispatchQueue::main()->async([&drained] { drained = true; });
        ASSERT_TRUE(pftest::spinUntil([&drained] { return drained; }));
    };

    // The first activation always refreshes.
    activate();
    EXPECT_EQ(account->refreshes, 1);
    EXPECT_EQ(delegate->lastAccountRefreshTime(), now);
    const double refreshed = now;

    struct Row {
        double after;
        bool verified, signedIn;
        bool refreshes;
    };
    // A verified account refreshes again when more than 1200 s have passed: 1200 does not, 1201
    // does. An unverified one refreshes at all three times, and with nobody signed in nothing is
    // refreshed, however late.
    const Row rows[] = {
        {1199, true, true, false},  {1200, true, true, false},  {1201, true, true, true},
        {1199, false, true, true},  {1200, false, true, true},  {1201, false, true, true},
        {1199, true, false, false}, {1201, true, false, false}, {1201, false, false, false},
    };
    for (const Row &row : rows) {
        // Each row starts from a successful refresh at `refreshed`.
        delegate = std::make_shared<AppDelegate>();
        // A new delegate has no refresh behind it, so its first activation refreshes and sets its
        // time to 1,000,000. A row of 1201 then activates at 1,001,201.
        delegate->setClock([&] { return now; });
        delegate->setAccountUserProvider(
            [&]() -> std::shared_ptr<AccountUser> { return signedIn ? account : nullptr; });
        now = refreshed;
        signedIn = true;
        account->verified = true;
        activate();
        ASSERT_EQ(delegate->lastAccountRefreshTime(), refreshed);
        now = refreshed + row.after;
        account->verified = row.verified;
        signedIn = row.signedIn;
        // The account is shared by all rows and its count keeps growing, so each row looks at the
        // difference.
        const int before = account->refreshes;
        activate();
        EXPECT_EQ(account->refreshes - before == 1, row.refreshes)
            << row.after << " s, verified " << row.verified << ", signed in " << row.signedIn;
    }
    EXPECT_TRUE(presenter->shown().empty());

    // A refused session: the alert, and the time stays, so the next activation tries again.
    signedIn = true;
    account->verified = true;
    account->succeeds = false;
    // The last row was signed out, so its delegate's refresh time is still 1,000,000. The clock
    // moves from 1,001,201 to 1,006,201, well past the 1200 s.
    now += 5000;
    const double kept = delegate->lastAccountRefreshTime();
    activate();
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown().front().request.title, QStringLiteral("An error occurred"));
    EXPECT_EQ(presenter->shown().front().request.message,
              QStringLiteral("You have been logged out of your Practyx account. Please log-in again."));
    EXPECT_EQ(presenter->shown().front().request.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(delegate->lastAccountRefreshTime(), kept);
    const int count = account->refreshes;
    // The clock has not moved since the refusal; the refresh happens again because the old time
    // was kept.
    activate();
    EXPECT_EQ(account->refreshes, count + 1);
    pf::AlertPresenter::install(previous);
}

} // namespace shelltextstest

TEST(ShellTexts, ALibrarySongShowsItsItemsArtworkOnlyWhenTheLibrarySaysItHasSome)
{
    EXPECT_TRUE(AppController::artworkOfLibraryItem(nullptr).isNull());
    pf::MusicLibraryItem record;
    record.persistentID = 7;
    record.title = QStringLiteral("Tune");
    // The item's own placeholder is not shown for an item without artwork.
    EXPECT_TRUE(AppController::artworkOfLibraryItem(std::make_shared<CVLMediaItem>(record)).isNull());
    record.artworkCount = 1;
    const auto item = std::make_shared<CVLMediaItem>(record);
    // Checked before the comparison, since two null images could otherwise pass as equal.
    EXPECT_FALSE(AppController::artworkOfLibraryItem(item).isNull());
    EXPECT_EQ(AppController::artworkOfLibraryItem(item), item->getArtwork());
}
