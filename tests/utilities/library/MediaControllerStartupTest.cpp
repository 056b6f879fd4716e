// Opening the library: the status steps, the configuration every store gets,
// reopening, and the maintenance's one-time passes.
#include "LibraryFixture.h"

#include "CVLAudioMarkLabel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"

using namespace librarytest;
namespace ctx = NSManagedObjectContext_Enhancements;

namespace {

// Counts the records of one entity through a new private context. cvlPerformBlockAndWait returns
// only after the block has run, which is what makes it right to capture count by reference. A
// failed fetch gives -1, so it cannot pass for an empty store, whose count is 0.
qint64 countInStore(CVLMediaController &controller, const QString &entity)
{
    const auto context = controller.createPrivateManagedObjectContext();
    qint64 count = -1;
    ctx::cvlPerformBlockAndWait(
        context, [&] { count = context->countForFetchRequest(pf::FetchRequest{.entityName = entity}).valueOr(-1); });
    return count;
}

} // namespace

class LibraryStartup : public LibraryFixture {};

TEST_F(LibraryStartup, EmptyDirectoryGoesThroughTheStatusesAndGetsAFullConfiguration)
{
    open();
    EXPECT_EQ(recorder->announced(), (std::vector<int>{1, 3, 4}));
    {
        // announced() gives three steps while records holds six entries, two for each status: 0
        // and 1 are status 1, 2 to 5 are statuses 3 and 4. The maintenance queue adds entries too,
        // so they are read under the recorder's mutex, and the inner block gives the mutex up
        // before the configuration is asked for.
        std::lock_guard lock(recorder->mutex);
        ASSERT_EQ(recorder->records.size(), 6u);
        EXPECT_TRUE(recorder->records[0].mainThread && recorder->records[1].mainThread) << "1 on the creating thread";
        for (size_t i = 2; i < 6; ++i)
            EXPECT_FALSE(recorder->records[i].mainThread) << "3 and 4 on the maintenance queue";
    }
    EXPECT_TRUE(controller->databaseWasCreated());

    const auto c = config();
    ASSERT_NE(c, nullptr);
    using P = std::shared_ptr<CVLMediaPlaylist>;
    struct Expected {
        const char *node;
        P playlist;
        const char *name;
        int type;
        P parent;
        qint64 sortIndex;
        qint64 sortOrder; // -1: not set when made
    };
    const Expected expected[] = {
        {"library root", c->tunes(), "Practyx Tunes", 2, nullptr, 1, -1},
        {"all songs", c->mediaPlaylistAllTunesOfType(3), "All Tunes", 3, c->tunes(), 0, 1},
        {"songs with marks", c->mediaPlaylistAllTunesOfType(4), "Marked Tunes", 4, c->tunes(), 1, 1},
        {"playlists root", c->playlists(), "Practyx Playlists", 2, nullptr, 2, -1},
        {"music-library root", c->iTunesLists(), "iTunes", 2, nullptr, 0, -1},
        {"music-library songs", c->mediaPlaylistITunesOfType(5), "Songs", 5, c->iTunesLists(), 5, 1},
        {"music-library playlists", c->mediaPlaylistITunesOfType(6), "Playlists", 6, c->iTunesLists(), 6, 1},
        {"music-library artists", c->mediaPlaylistITunesOfType(7), "Artists", 7, c->iTunesLists(), 7, 1},
        {"music-library albums", c->mediaPlaylistITunesOfType(8), "Albums", 8, c->iTunesLists(), 8, 1},
    };
    EXPECT_EQ(countInStore(*controller, CVLMediaPlaylist::kEntityName), 9);
    for (const Expected &want : expected) {
        SCOPED_TRACE(want.node);
        ASSERT_NE(want.playlist, nullptr);
        EXPECT_EQ(want.playlist->name(), QString::fromUtf8(want.name));
        EXPECT_EQ(want.playlist->playlistTypeAsEnum(), want.type);
        EXPECT_EQ(want.playlist->parent(), want.parent);
        EXPECT_EQ(want.playlist->sortIndex().toLongLong(), want.sortIndex);
        if (want.sortOrder >= 0) {
            EXPECT_EQ(want.playlist->mediaSortOrder().toLongLong(), want.sortOrder);
        }
        EXPECT_TRUE(want.playlist->persistentID().isValid());
    }

    // The view-type table: none, library twice, marks, the four music-library views, videos.
    EXPECT_EQ(controller->persistentIdForMediaItemViewType(1), c->tunes()->persistentID());
    EXPECT_EQ(controller->persistentIdForMediaItemViewType(2), c->tunes()->persistentID());
    EXPECT_EQ(controller->persistentIdForMediaItemViewType(3), c->marksMediaViewPersistentID());
    // Playlist types 5 to 8 stand one place lower among the view types: type 5, the songs, is view
    // type 4, and type 8, the albums, is view type 7.
    for (int type = 5; type <= 8; ++type)
        EXPECT_EQ(controller->persistentIdForMediaItemViewType(type - 1),
                  c->mediaPlaylistITunesOfType(type)->persistentID());
    // Two invalid IDs would compare equal above, so the ID of the marks view is checked for
    // validity as well.
    EXPECT_TRUE(c->marksMediaViewPersistentID().isValid());

    const std::vector<std::pair<const char *, QVariant>> values = {
        {"updatedDefaultsModelVersion5", true},
        {"updatedDefaultsModelVersion6", true},
        {"updatedDefaultsModelVersion8", true},
        {"updatedDefaultsModelVersion10", true},
        {"updatedDefaultsModelVersion11", true},
        {"updatedDefaultsModelVersion12", true},
        {"jumpForwardSeconds", 10.0},
        {"jumpBackwardSeconds", 5.0},
        {"audioQuality", "Best"},
        {"displayAudioMarksDuringPlayback", true},
        {"lyricFontSize", 17.0},
        {"megabytesOfDataToCache", 0.0},
        {"lyricColorScheme", "Black"},
        {"restartPlaylistWhenReachEnd", false},
        {"stopAtEndOfSong", false},
    };
    for (const auto &[key, value] : values) {
        SCOPED_TRACE(key);
        const QVariant stored = c->valueForKey(QString::fromLatin1(key)).valueOr(QVariant());
        ASSERT_TRUE(stored.isValid());
        // Compared as text, so that the numeric type of the stored value does not matter: 10.0
        // reads as 10, just as an integer would. A flag stored as the number 1 would still fail,
        // since true reads as true.
        EXPECT_EQ(stored.toString(), value.toString());
    }
    EXPECT_FALSE(c->updatedDefaultsModelVersion9().isValid()) << "no step reads or writes it";

    ASSERT_NE(c->defaultPlaybackParams(), nullptr);
    ASSERT_NE(c->globalPlaybackParams(), nullptr);
    EXPECT_NE(c->defaultPlaybackParams(), c->globalPlaybackParams());
    ASSERT_NE(c->globalPlaybackEQData(), nullptr);
    ASSERT_NE(c->globalLineEQData(), nullptr);
    EXPECT_TRUE(c->globalPlaybackEQData()->bypass().toBool());
    EXPECT_TRUE(c->globalLineEQData()->bypass().toBool());

    QStringList labels;
    for (const auto &label : c->audioMarkLabels())
        labels << label->label() + QLatin1Char('=') + label->shortLabel();
    EXPECT_EQ(labels,
              (QStringList{"Intro=I", "Verse=V", "Pre-Chorus=PC", "Chorus=C", "Bridge=B", "Solo=S", "Outro=O"}));
    EXPECT_TRUE(c->didAddNewMarkLabelPresets().toBool());
    EXPECT_EQ(c->equalizerPresets().size(), 2);

    // Everything is in the store once the maintenance's save ran.
    controller->saveContextSync();
    EXPECT_EQ(countInStore(*controller, CVLConfigData::kEntityName), 1);
    EXPECT_EQ(countInStore(*controller, CVLAudioMarkLabel::kEntityName), 7);
    EXPECT_TRUE(alerts->shown().empty());
}

// Runs two starts over one directory. The edits in between are not saved explicitly, so they rely
// on close() to bring them to the store; the kept audio quality shows that it did.
TEST_F(LibraryStartup, ReopeningAddsNothingRenamesAChangedRootAndKeepsSetFlags)
{
    open();
    auto c = config();
    const QVariant tunesID = c->tunes()->persistentID();
    const QVariant marksID = c->marksMediaViewPersistentID();
    c->tunes()->setupName(QStringLiteral("Bibliothek"));
    c->setAudioQuality(QStringLiteral("Good")); // its flag is set: kept
    c->setJumpForwardSeconds(3.0);              // its flag is cleared: reset
    c->setUpdatedDefaultsModelVersion5(false);
    c.reset();
    close();

    open();
    EXPECT_EQ(recorder->announced(), (std::vector<int>{1, 3, 4}));
    EXPECT_FALSE(controller->databaseWasCreated());
    c = config();
    EXPECT_EQ(c->tunes()->name(), QStringLiteral("Practyx Tunes"));
    // The root got its name back without being replaced: a newly made root would have another ID.
    EXPECT_EQ(c->tunes()->persistentID(), tunesID);
    EXPECT_EQ(c->marksMediaViewPersistentID(), marksID);
    EXPECT_EQ(c->audioQuality(), QStringLiteral("Good"));
    // The step whose flag was cleared ran again: flag 5 was false, so 3.0 went back to 10.0,
    // whereas Good above outlived the start because its flag stayed true.
    EXPECT_EQ(c->jumpForwardSeconds().toDouble(), 10.0);
    controller->saveContextSync();
    EXPECT_EQ(countInStore(*controller, CVLMediaPlaylist::kEntityName), 9);
    EXPECT_EQ(countInStore(*controller, CVLConfigData::kEntityName), 1);
    EXPECT_EQ(countInStore(*controller, CVLAudioMarkLabel::kEntityName), 7);
    // Two parameter records, the default and the global one, and two equalizer records, playback
    // and line, as after the first start. More would mean that a start made new ones beside the
    // old.
    EXPECT_EQ(countInStore(*controller, CVLPlaybackParams::kEntityName), 2);
    EXPECT_EQ(countInStore(*controller, CVLEqualizerData::kEntityName), 2);
    EXPECT_EQ(c->equalizerPresets().size(), 2);
}

// Eleven songs, one for each status from 0 to 10, go through a start that has the redo still to
// do, then through one that has it behind it.
TEST_F(LibraryStartup, TheFirstMaintenanceRedoesTheAnalysisOfEverySongThatIsNotBusy)
{
    open();
    // Songs with every import status, then a start that has not redone the analysis yet.
    for (unsigned status = 0; status <= 10; ++status) {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        ASSERT_TRUE(config()->addMediaItemsObject(song).ok());
        // The title keeps the status the song began with. It is what links a song to its old
        // status once the store has been reopened and the pass has changed the status itself.
        song->setTitle(QString::number(status));
        CVLMediaItemLocalData_Import::setImportStatus(*song, status);
    }
    close();
    defaults->removeObjectForKey(CVLMediaController::kRedoAnalysisKey);

    const auto statuses = [this] {
        std::map<QString, unsigned> byTitle;
        for (const auto &song : config()->mediaItems())
            byTitle[song->title()] = CVLMediaItemLocalData_Import::importStatus(*song);
        return byTitle;
    };
    open();
    auto after = statuses();
    // Analysing (6) is left alone; a copy (2) was cut off by the last run's
    // end and waits for its import again (1), which no handler takes here.
    for (unsigned status = 0; status <= 10; ++status) {
        SCOPED_TRACE(status);
        // The nine statuses 0, 1, 3, 4, 5, 7, 8, 9 and 10 end at 8, 6 stays 6 and 2 becomes 1.
        EXPECT_EQ(after[QString::number(status)], status == 6 ? 6u : status == 2 ? 1u : 8u);
    }
    EXPECT_EQ(defaults->integerForKey(CVLMediaController::kRedoAnalysisKey), 1);

    // Once done, a later start leaves the statuses alone.
    for (const auto &song : config()->mediaItems())
        CVLMediaItemLocalData_Import::setImportStatus(*song, 7);
    close();
    open();
    // The pass turned 7 into 8 the first time, so finding 7 here proves that it did not run again.
    for (const auto &[title, status] : statuses())
        EXPECT_EQ(status, 7u) << title.toStdString();
    // Every song of the configuration is in All Tunes.
    EXPECT_EQ(config()->mediaPlaylistAllTunesOfType(3)->mediaItems().size(), 11);
}

TEST_F(LibraryStartup, ALargeLibrarysPassLetsTheMainThreadInAndPassesOverSongsDeletedMeanwhile)
{
    // The pass works on the main thread's context; over a whole large library
    // at once it held the main window back until the library was ready.
    constexpr int kSongs = 2400;
    open();
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    for (int i = 0; i < kSongs; ++i) {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        song->setTitle(QString::number(i));
        // The pass turns 7 into 8, so the status of a song tells whether the pass has reached it.
        CVLMediaItemLocalData_Import::setImportStatus(*song, 7);
        songs.append(song);
    }
    ASSERT_TRUE(config()->addMediaItems(songs).ok());
    songs.clear();
    close();
    defaults->removeObjectForKey(CVLMediaController::kRedoAnalysisKey);

    // Work queued for the main thread as a slice of the pass ends runs before
    // the next slice: it finds the pass half done, and deletes a song the pass
    // has not reached yet.
    bool queued = false;
    bool sawThePassHalfway = false;
    QString deletedTitle;
    // Looks at the pass from the main queue. One song at 8 shows that it has begun, one at another
    // status that it has not finished; both together are the halfway state the test waits for.
    const auto halfway = [&] {
        std::shared_ptr<CVLMediaItemLocalData> notReached;
        bool reached = false;
        for (const auto &song : config()->mediaItems()) {
            if (CVLMediaItemLocalData_Import::importStatus(*song) == 8)
                reached = true;
            else
                notReached = song;
        }
        // While no song is at 8 yet, queued falls back to false and the next change queues another
        // look. Once one is, it stays true and no further look is taken.
        queued = reached; // the fetch before the first slice changes nothing
        // With the pass already finished notReached is null, sawThePassHalfway stays false and the
        // check after the start fails.
        if (reached && notReached) {
            sawThePassHalfway = true;
            deletedTitle = notReached->title();
            main()->deleteObject(notReached);
        }
    };
    auto &center = pf::NotificationCenter::defaultCenter();
    const auto observer = center.addObserverForName(
        pf::kManagedObjectContextObjectsDidChangeNotification, nullptr, {}, [&](const pf::Notification &) {
            if (queued || !controller || controller->status() != CVLMediaController::StatusMaintenance ||
                !pf::DispatchQueue::isMainThread())
                return;
            queued = true;
            // Queued rather than called, because the notification arrives in the middle of a
            // change. The check then gets its turn when the main thread is next free, which is
            // between two slices if the pass gives way.
            pf::DispatchQueue::main()->async(halfway);
        });
    open(false);
    ASSERT_TRUE(waitForStatus(CVLMediaController::StatusReady));
    center.removeObserver(observer.get());
    EXPECT_TRUE(sawThePassHalfway) << "the main thread waited for the whole pass";

    const auto all = config()->mediaItems();
    EXPECT_EQ(all.size(), sawThePassHalfway ? kSongs - 1 : kSongs);
    for (const auto &song : all) {
        EXPECT_NE(song->title(), deletedTitle);
        EXPECT_EQ(CVLMediaItemLocalData_Import::importStatus(*song), 8u) << song->title().toStdString();
    }
    EXPECT_EQ(config()->mediaPlaylistAllTunesOfType(3)->mediaItems().size(), all.size());
    close();
    open();
    EXPECT_EQ(countInStore(*controller, CVLMediaItemLocalData::kEntityName), all.size());
}

TEST_F(LibraryStartup, TheFileSystemRecoveryRunsUnlessACleanExitMeetsAnOldStoreAndADoneRecovery)
{
    open(); // a first start makes the store
    close();
    struct Row {
        bool clean;
        bool newStore;
        bool doneForThisHome;
        bool runs;
    };
    // The first row alone meets the three conditions for leaving the recovery out: a clean exit,
    // an old store and a recovery done for this home. Rows two to four break one of them each, in
    // that order, and the last breaks all three.
    const Row rows[] = {
        {true, false, true, false}, {false, false, true, true}, {true, true, true, true},
        {true, false, false, true}, {false, true, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "clean " << row.clean << " new " << row.newStore << " done " << row.doneForThisHome);
        exitedCleanly = row.clean;
        // Removes the store's files while no controller is open, so that the next open() has to
        // create the database; databaseWasCreated() confirms it below.
        if (row.newStore) {
            for (const QString &name : QDir(files->applicationLibraryDirectory()).entryList(QDir::Files))
                QFile::remove(QDir(files->applicationLibraryDirectory()).filePath(name));
        }
        // The key holds a home directory, not a yes or no, so a recovery noted for another home
        // counts as not done.
        if (row.doneForThisHome)
            defaults->setObject(QDir::homePath(), CVLMediaController::kOneTimeFileSystemCleanupKey);
        else
            defaults->setObject(QStringLiteral("/home/someone-else"), CVLMediaController::kOneTimeFileSystemCleanupKey);
        open();
        EXPECT_EQ(controller->databaseWasCreated(), row.newStore);
        EXPECT_EQ(controller->lastStartRanFileSystemRecovery(), row.runs);
        // The recovery notes the home directory it ran for.
        EXPECT_EQ(defaults->stringForKey(CVLMediaController::kOneTimeFileSystemCleanupKey),
                  row.runs || row.doneForThisHome ? QDir::homePath() : QStringLiteral("/home/someone-else"));
        close();
    }
}
