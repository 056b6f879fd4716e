// The controller's core: status announcements, one configuration object per
// context, the persistent-ID cache, library statuses and their texts, the
// view-type table and the answer to a failed save.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"

using namespace librarytest;
namespace ctx = NSManagedObjectContext_Enhancements;

class LibraryCore : public LibraryFixture {
protected:
    std::shared_ptr<CVLMediaItemLocalData> addSong(const QString &title, const QVariant &persistentID)
    {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        song->setTitle(title);
        song->setPersistentID(persistentID);
        // The song joins the library after its ID is set. The cache test also changes an ID
        // afterwards, so both orders are covered.
        EXPECT_TRUE(config()->addMediaItemsObject(song).ok());
        return song;
    }
    // A missing song becomes the text "(none)", so a miss can be compared like any title and no
    // null pointer is followed.
    QString titleFor(const QVariant &persistentID)
    {
        const auto song = controller->songCachedForPersistentID(persistentID);
        return song ? song->title() : QStringLiteral("(none)");
    }
};

TEST_F(LibraryCore, StatusAnnouncesOnlyRealChanges)
{
    open();
    {
        // Opening the library announces statuses of its own. They are cleared under the recorder's
        // mutex, so that what follows holds just this test's changes.
        std::lock_guard lock(recorder->mutex);
        recorder->records.clear();
    }
    // The library is already ready after open(), so setting the same status again must announce
    // nothing.
    controller->setStatus(CVLMediaController::StatusReady);
    EXPECT_TRUE(recorder->announced().empty());
    controller->setStatus(CVLMediaController::StatusMaintenance);
    EXPECT_EQ(recorder->announced(), std::vector<int>{3});
    controller->setStatus(CVLMediaController::StatusReady);
}

// The maintenance queue changes the status while the main thread may be
// starting to watch it. An observer that joins once an announcement has begun
// is not told of its end, so its first look must already see the new status:
// otherwise it waits for a ready library that never comes.
TEST_F(LibraryCore, AnObserverJoiningDuringAnAnnouncementSeesTheNewStatus)
{
    open();
    // Registered with the initial option, it gets its first value from inside addObserver, before
    // that call returns. The test reads the last value seen.
    struct Latecomer : pf::Object {
        std::vector<int> seen;
        void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &change, void *) override
        {
            seen.push_back(change.value(pf::kKeyValueChangeNewKey).toInt());
        }
    };
    struct Doorman : pf::Object {
        std::function<void()> onFirstPrior;
        void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &change, void *) override
        {
            // The prior option brings one call before the change and another after it; only the
            // first is of use here. std::exchange empties the closure before running it, so it
            // cannot run a second time, even if it causes another notification.
            if (change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool() && onFirstPrior)
                std::exchange(onFirstPrior, {})();
        }
    };
    const auto latecomer = std::make_shared<Latecomer>();
    const auto doorman = std::make_shared<Doorman>();
    const QString key = QStringLiteral("status");
    // This runs in the middle of setStatus: the doorman hears the prior notice and adds the
    // latecomer there. The latecomer's initial value must already be Maintenance, so the
    // controller has to store the new status before it begins to announce it.
    doorman->onFirstPrior = [&] {
        EXPECT_TRUE(
            controller
                ->addObserver(latecomer.get(), key, pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew)
                .ok());
    };
    ASSERT_TRUE(controller->addObserver(doorman.get(), key, pf::KeyValueObservingOptionPrior).ok());
    controller->setStatus(CVLMediaController::StatusMaintenance);
    // back() on an empty vector is undefined, so a latecomer that saw nothing has to stop the test
    // here.
    ASSERT_FALSE(latecomer->seen.empty());
    EXPECT_EQ(latecomer->seen.back(), CVLMediaController::StatusMaintenance);
    EXPECT_EQ(controller->status(), CVLMediaController::StatusMaintenance);
    // Observers are registered by raw pointer. Both are removed while still alive, and before the
    // last status change, so that change reaches neither.
    controller->removeObserver(doorman.get(), key);
    controller->removeObserver(latecomer.get(), key);
    controller->setStatus(CVLMediaController::StatusReady);
}

TEST_F(LibraryCore, OneStoredConfigurationAndAnInstanceOfItPerContext)
{
    open();
    const auto mainConfig = config();
    EXPECT_EQ(controller->configData(), mainConfig);
    // A temporary ID is good only within its own context. Other contexts can find the stored
    // configuration through this ID only once it is permanent.
    EXPECT_FALSE(controller->configDataObjectID().isTemporaryID()) << "saved during start-up";

    const auto other = controller->createPrivateManagedObjectContext();
    const auto otherConfig = controller->configDataForManagedObjectContext(other);
    ASSERT_NE(otherConfig, nullptr);
    // The two are separate instances of one stored object: the pointers differ and the object IDs
    // agree. Asking again for the same context must give the same instance, which the last check
    // of this group covers.
    EXPECT_NE(otherConfig, mainConfig);
    EXPECT_EQ(otherConfig->objectID(), mainConfig->objectID());
    EXPECT_EQ(controller->configDataForManagedObjectContext(other), otherConfig);

    const auto third = controller->createPrivateManagedObjectContext();
    const auto thirdConfig = controller->configDataForManagedObjectContext(third);
    EXPECT_NE(thirdConfig, otherConfig);
    EXPECT_EQ(thirdConfig->objectID(), mainConfig->objectID());

    // Had the lookup inserted a new configuration instead of finding the stored one, this save
    // would write it and the count below would be 2.
    ctx::cvlPerformBlockAndWait(other, [&] { ctx::cvlSaveContext(other); });
    const auto count = controller->createPrivateManagedObjectContext();
    // The start value and the fallback are both -1, so a count that failed or did not run cannot
    // pass for a real number of configurations.
    qint64 configurations = -1;
    ctx::cvlPerformBlockAndWait(count, [&] {
        configurations =
            count->countForFetchRequest(pf::FetchRequest{.entityName = CVLConfigData::kEntityName}).valueOr(-1);
    });
    EXPECT_EQ(configurations, 1);
}

TEST_F(LibraryCore, AnEntryDiesWithItsContextAndIsNeverServedForAnother)
{
    open();
    // Contexts made and dropped one after another often reuse an address.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Both locals go at the end of each turn, so the next context may land on the same
        // address. An entry that outlived its context would then be handed out for the new one,
        // and its managedObjectContext() would not match.
        const auto context = controller->createPrivateManagedObjectContext();
        const auto config = controller->configDataForManagedObjectContext(context);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->managedObjectContext(), context);
    }
}

TEST_F(LibraryCore, PersistentIDCacheFollowsTheSongsAndTheirIDs)
{
    open();
    addSong(QStringLiteral("first"), qint64(42));
    // Two songs share ID 42, and the one added later is the one the cache answers with.
    addSong(QStringLiteral("later duplicate"), qint64(42));
    // As a signed number this is -9223372036854775803, as an unsigned one 9223372036854775813.
    // Both readings have the same bits and must lead to the same song.
    const qint64 high = qint64(0x8000000000000005ull); // unsigned reading at or above 2^63
    addSong(QStringLiteral("high"), high);
    const auto moving = addSong(QStringLiteral("moving"), qint64(7));
    addSong(QStringLiteral("without id"), QVariant());

    EXPECT_EQ(titleFor(qint64(42)), QStringLiteral("later duplicate"));
    EXPECT_EQ(titleFor(quint64(0x8000000000000005ull)), QStringLiteral("high"));
    EXPECT_EQ(titleFor(high), QStringLiteral("high"));
    EXPECT_EQ(titleFor(QVariant()), QStringLiteral("(none)"));
    EXPECT_EQ(titleFor(QStringLiteral("not a number")), QStringLiteral("(none)"));
    EXPECT_EQ(titleFor(qint64(7)), QStringLiteral("moving"));
    // Five songs give three entries: 42 is shared by two, the high ID and 7 have one each, and the
    // song without an ID has none. The failed lookups above leave no entries behind.
    EXPECT_EQ(controller->persistentIDCacheForCurrentQueue()->size(), 3);

    // The cache has been used by now, so the change of ID has to reach it: the new ID answers and
    // the old one must stop answering.
    moving->setPersistentID(qint64(8));
    EXPECT_EQ(titleFor(qint64(8)), QStringLiteral("moving"));
    EXPECT_EQ(titleFor(qint64(7)), QStringLiteral("(none)"));

    addSong(QStringLiteral("added"), qint64(9));
    EXPECT_EQ(titleFor(qint64(9)), QStringLiteral("added"));
    // The bridge's entry answers the same song.
    EXPECT_EQ(controller->mediaItemLocalDataCachedForPersistentID(qint64(9)),
              std::shared_ptr<CVLIMILD>(controller->songCachedForPersistentID(qint64(9))));
}

TEST_F(LibraryCore, LibraryStatusOfASongAndItsText)
{
    struct Row {
        unsigned importStatus, reason, type;
        qint64 status;
    };
    // Columns are import status, reason, type and result. With import status 4 the reason decides:
    // 3 gives 1, 2 gives 2, 4 gives 5, while 0 and 5 give 8. For reason 1 the type matters too:
    // type 2 gives 6, types 1 and 4 give 7. With 7 and 9 the reason changes nothing in these rows.
    const Row rows[] = {
        {4, 3, 1, 1}, {4, 2, 1, 2}, {9, 0, 1, 4}, {9, 3, 2, 4}, {4, 4, 1, 5}, {3, 0, 1, 5}, {4, 1, 2, 6}, {4, 1, 1, 7},
        {4, 1, 4, 7}, {4, 0, 1, 8}, {4, 5, 1, 8}, {7, 0, 1, 0}, {7, 3, 2, 0}, {0, 0, 0, 0}, {8, 1, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "import " << row.importStatus << " reason " << row.reason << " type " << row.type);
        EXPECT_EQ(CVLMediaController::statusForImportState(row.importStatus, row.reason, row.type), row.status);
    }

    open();
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    song->setTitle(QStringLiteral("Tune"));
    song->setArtist(QStringLiteral("Band"));
    song->setAlbumTitle(QStringLiteral("Record"));
    ASSERT_TRUE(config()->addMediaItemsObject(song).ok());
    // Import status 7 maps to library status 0, which has no text. The check is for a null string,
    // so an empty but non-null one would fail.
    CVLMediaItemLocalData_Import::setImportStatus(*song, 7);
    EXPECT_EQ(controller->statusForMILD(song.get()), 0);
    EXPECT_TRUE(controller->localizedStatusTextForMILD(*song).isNull());
    // Import status 4 with reason 1 gives 7 for this song, as in the table above for type 1; for
    // type 2 it would be 6.
    CVLMediaItemLocalData_Import::setImportStatus(*song, 4, 1);
    EXPECT_EQ(controller->statusForMILD(song.get()), 7);
    EXPECT_EQ(
        controller->localizedStatusTextForMILD(*song),
        QStringLiteral("The file of this song is missing from this computer. It may have been moved or deleted."));
    // No row of the table yields status 3, so its text is asked for directly. Title, artist and
    // album must all appear in it, while the wording around them is left open.
    const QString duplicate = CVLMediaController::localizedStatusText(3, song.get());
    EXPECT_TRUE(duplicate.contains(QStringLiteral("Tune")) && duplicate.contains(QStringLiteral("Band")) &&
                duplicate.contains(QStringLiteral("Record")))
        << duplicate.toStdString();
    EXPECT_TRUE(CVLMediaController::localizedStatusText(9, nullptr).isNull());
}

TEST_F(LibraryCore, ViewTypesAndTheirPersistentIDs)
{
    open();
    const auto c = config();
    const QVariant tunes = c->tunes()->persistentID();
    // These numbers have no persistent ID of their own. toLongLong() turns an invalid variant into
    // 0 as well, so the check does not tell a stored 0 from no value.
    for (int type : {-1, 0, 8, 9, 1000}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(controller->persistentIdForMediaItemViewType(type).toLongLong(), 0);
    }
    EXPECT_EQ(controller->mediaItemViewTypeForPersistentID(tunes), 1) << "never 2";
    EXPECT_EQ(controller->mediaItemViewTypeForPersistentID(c->marksMediaViewPersistentID()), 3);
    // Playlist types and view types are numbered differently: the list of type 8 belongs to view
    // type 7.
    EXPECT_EQ(controller->mediaItemViewTypeForPersistentID(c->mediaPlaylistITunesOfType(8)->persistentID()), 7);
    EXPECT_EQ(controller->mediaItemViewTypeForPersistentID(qint64(123456789)), 0);
}

TEST_F(LibraryCore, TwoSaveFailuresGiveOneAlertWhoseOKEndsTheProgram)
{
    open();
    const QVariantMap userInfo{{kCVLCoreDataManagerErrorMessageKey, QStringLiteral("disk full")}};
    // Posted twice before the event loop runs, so the second failure arrives while the first is
    // still unanswered. It must not bring up a second alert.
    pf::NotificationCenter::defaultCenter().post(kCVLCoreDataManagerContextSaveError, nullptr, userInfo);
    pf::NotificationCenter::defaultCenter().post(kCVLCoreDataManagerContextSaveError, nullptr, userInfo);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.title, QStringLiteral("An error occurred"));
    EXPECT_EQ(shown[0].request.message,
              QStringLiteral("There was a problem saving, but it was not your fault. An error log will be sent to "
                             "the developer. Practyx will now cleanup and exit."));
    EXPECT_EQ(shown[0].request.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(exitReasons.isEmpty()) << "nothing ends before the press";
    ASSERT_TRUE(alerts->press(0));
    // The message from the notification comes out as the exit reason, and once only, although two
    // failures were posted.
    EXPECT_EQ(exitReasons, QStringList{QStringLiteral("disk full")});
}

TEST_F(LibraryCore, OnlyTheOwnStoresSaveFailuresAreAnswered)
{
    // A context of a store closed before, still saving after its files went.
    open();
    // Holding this pointer keeps the context alive across the second open(), so it can still
    // report a failure after its library has been replaced.
    const auto stale = controller->createPrivateManagedObjectContext();
    ASSERT_TRUE(stale);
    open();
    const pf::Error readonly = pf::Error::make(QStringLiteral("SQLite"), 8, QStringLiteral("readonly database"));
    CVLCoreDataManager::reportSaveError(stale, readonly);
    // The missing alert needs time to show up if it were coming, so the event loop runs for a
    // while before the check.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(alerts->shown().empty()) << "another store's failure is not this library's";
    EXPECT_TRUE(exitReasons.isEmpty());

    // The same failure from a context of the open store is answered.
    const auto own = controller->createPrivateManagedObjectContext();
    ASSERT_TRUE(own);
    CVLCoreDataManager::reportSaveError(own, readonly);
    ASSERT_TRUE(spinUntil([&] { return alerts->shown().size() == 1; }));
    EXPECT_EQ(alerts->shown()[0].request.title, QStringLiteral("An error occurred"));
}

TEST_F(LibraryCore, HooksAreInstalledForTheControllersLifeAndPutBack)
{
    open();
    EXPECT_EQ(CVLPlaybackParams::defaultValueForType(0, true).toDouble(), 0.0);
    // Kept to compare with after close(). By then it is used as an address and not followed.
    const auto services = CVLMediaItemLocalData_Files::libraryServices();
    ASSERT_NE(services, nullptr);
    addSong(QStringLiteral("by id"), qint64(77));
    const auto found = services->mediaItemLocalDataCachedForPersistentID(qint64(77));
    ASSERT_NE(found, nullptr);
    // The addresses are compared because it has to be the same lock: two separate ones would not
    // keep their holders apart.
    EXPECT_EQ(&services->mpMediaLibraryLock(), &controller->mpMediaLibraryLock());
    close();
    EXPECT_NE(CVLMediaItemLocalData_Files::libraryServices(), services);
}
