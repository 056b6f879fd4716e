// A store of an older model opens through the migration status, and library
// changes are acted on once after a quiet time.
#include "LibraryFixture.h"

#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "ManagedObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <QElapsedTimer>

using namespace librarytest;

namespace {

// A model from before parameter sets and mark labels: a configuration and its songs.
std::shared_ptr<const pf::ManagedObjectModel> olderModel()
{
    // Each relationship names the other entity and the relationship that leads back, so the two
    // entities form a matched pair. A song's configData can stay unset, which the migration test
    // relies on for its second song.
    auto model = std::make_shared<pf::ManagedObjectModel>();
    model->addEntity(CVLConfigData::kEntityName)
        .addAttribute({QStringLiteral("audioQuality"), pf::AttributeType::String})
        .addRelationship(pf::RelationshipDescription(QStringLiteral("mediaItems"), CVLMediaItemLocalData::kEntityName,
                                                     QStringLiteral("configData"), true, true));
    model->addEntity(CVLMediaItemLocalData::kEntityName)
        .addAttribute({QStringLiteral("title"), pf::AttributeType::String})
        .addRelationship(pf::RelationshipDescription(QStringLiteral("configData"), CVLConfigData::kEntityName,
                                                     QStringLiteral("mediaItems"), false));
    return model;
}

} // namespace

class LibraryMigration : public LibraryFixture {};

TEST_F(LibraryMigration, AnOlderStoreIsMigratedWithProgressAndKeepsItsSongs)
{
    const auto older = olderModel();
    const QString path = QDir(files->applicationLibraryDirectory()).filePath(QStringLiteral("Sonoverse.sqlite"));
    {
        // The coordinator and the context live only in this block. Their local handles are gone
        // before open() works on the same file, so the songs it finds later come from the saved
        // store, not from objects still held here.
        auto coordinator = pf::PersistentStoreCoordinator::create(older);
        ASSERT_TRUE(coordinator->addStore(path).ok());
        auto context =
            pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        context->performAndWait([&] {
            auto config = context->insertNewObjectForEntityForName(CVLConfigData::kEntityName);
            for (const char *title : {"Listed", "Unlisted"}) {
                auto song = context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName);
                EXPECT_TRUE(song->setPrimitiveValueForKey(QStringLiteral("title"), QString::fromLatin1(title)).ok());
                // "Listed" joins the configuration while "Unlisted" is saved with no configuration
                // at all. That difference is what the title and count checks at the end of the
                // test depend on.
                if (QLatin1String(title) == QLatin1String("Listed")) {
                    EXPECT_TRUE(config->addObjectForKey(QStringLiteral("mediaItems"), song).ok());
                }
            }
            EXPECT_TRUE(context->save().ok());
        });
    }
    olderModels = {older};
    QList<double> progress;
    // The callback writes to a local list by reference, so it is unregistered right after open()
    // and before the first ASSERT that could leave the test early. Progress reported after open()
    // returns is therefore not recorded.
    const auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLMediaControllerMigrationProgressNotificationKey, nullptr, {},
        [&](const pf::Notification &n) { progress.append(n.userInfo.value(pf::kKeyValueChangeNewKey).toDouble()); });
    open();
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
    // The whole vector is compared, so a skipped, repeated or reordered status fails the test.
    EXPECT_EQ(recorder->announced(), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    // The flag is expected to be true even though a store file was already on disk before open().
    EXPECT_TRUE(controller->databaseWasCreated());
    QStringList titles;
    for (const auto &song : config()->mediaPlaylistAllTunesOfType(3)->mediaItems())
        titles << song->title();
    // Sorting takes the order of the playlist out of the check; only which songs are present
    // matters here.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Listed", "Unlisted"})) << "a song outside the configuration joins it";
    EXPECT_EQ(config()->mediaItems().size(), 2);
}

TEST_F(LibraryMigration, LibraryChangesAreActedOnOnceAfterTheQuietTime)
{
    auto s = setup();
    // The quiet time has to be set before the setup is moved into create(). 150 ms is longer than
    // the 40 ms pauses below, so each new change arrives while the previous wait is still running.
    s.libraryChangeDebounce = std::chrono::milliseconds(150);
    controller = CVLMediaController::create(std::move(s));
    ASSERT_TRUE(waitForStatus(CVLMediaController::StatusReady));
    int changes = 0;
    const auto observer = pf::NotificationCenter::defaultCenter().addObserverForName(
        kCVLiPodLibraryChangedNotification, controller.get(), {}, [&](const pf::Notification &) { ++changes; });
    QElapsedTimer sinceLast;
    for (int i = 0; i < 3; ++i) {
        controller->mediaLibraryDidChangeNotificationDebounce(
            pf::Notification{QStringLiteral("changed"), nullptr, {}, {}});
        // start() also restarts a running timer, so after the loop sinceLast measures from the
        // third call.
        sinceLast.start();
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 40)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(changes, 0) << "nothing while changes keep coming";
    // The five second limit turns a notification that never comes into a failed check below
    // instead of an endless loop.
    while (changes == 0 && sinceLast.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(changes, 1);
    // The calls come at about 0, 40 and 80 ms. A wait counted from the first would end at 150,
    // only 70 ms after the last, and fail this check; a wait counted from the last ends about 150
    // ms after it. The bound of 100 leaves room for timer inaccuracy.
    EXPECT_GE(sinceLast.elapsed(), 100) << "counted from the last change, not the first";
    for (int i = 0; i < 40; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(changes, 1);
    // The callback holds a reference to the local counter. The checks made since it was registered
    // are EXPECTs, which do not return early, so this removal is reached when one of them fails.
    pf::NotificationCenter::defaultCenter().removeObserver(observer.get());
}
