/*
 * Gives each test a browser wired to a playback controller, so that it can fill playlists, select
 * rows and read back what was queued. SetUp installs the music library, opens the test's own
 * library, supplies the playback controller with its services and only then builds the browser on
 * top. Tests usually call song(), then playlist(), then select that playlist in the browser, and
 * compare titles, rows or ids through the reading helpers. The music library and the application
 * controller are set globally, so TearDown clears both.
 */
#pragma once
// A library browser over a library of its own, with its song table shown and
// a playback controller whose library, import and player are stand-ins, so
// that what the table hands over can be read back from the controller.
#include "LibraryFixture.h"

#include "AudioPlaybackController.h"
#include "CVLIMediaLibrary.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLSongTableModel.h"
#include "DozUduzoOutlineViewController.h"
#include "QtPrinters.h"
#include "Responder.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

namespace songtabletest {

using Browser = DozUduzoOutlineViewController;
using Song = std::shared_ptr<CVLMediaItemLocalData>;
using Playlist = std::shared_ptr<CVLMediaPlaylist>;

class StandInPlayback : public AudioPlaybackController {
public:
    static std::shared_ptr<StandInPlayback> make(const std::shared_ptr<CVLConfigData> &config)
    {
        // construct() runs once a shared_ptr holds the object, so instances should come from
        // make() and not from the bare constructor.
        auto c = std::make_shared<StandInPlayback>();
        c->construct(config);
        return c;
    }
    // Left empty so that a test does not run the base's silence mode set-up.
    void setupSilenceMode() override {}
};

// Counts the play and pause commands that reach the end of the chain.
class PlayPauseCounter : public pf::ui::Responder {
public:
    PlayPauseCounter()
    {
        // The handler captures this, so the counter must stay in place for as long as the handler
        // can be called.
        setActionHandler(QStringLiteral("playPauseMenuItemSelected:"), [this](const QVariant &) { ++count; });
    }
    int count = 0;
};

class SongTableFixture : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        // The browser stores header sorts under this key, and one left by an earlier test would
        // change the order that the next one starts with.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(
            Browser::kTunesMediaItemsSortDescriptorsUserDefaultsKey);
        // A music library that can be read, so its pages show rather than the page that says otherwise.
        CVLIMediaLibrary::setMusicLibrary(std::make_shared<pf::MusicLibrary>());
        open();
        playback = StandInPlayback::make(config());
        AudioPlaybackController::QueueServices s;
        // The lambdas read the fixture's controller when they are called, not now, which is why
        // this one copes with its being null.
        s.songForPersistentID = [this](const QVariant &pid) {
            return controller ? controller->mediaItemLocalDataForPersistentID(pid) : nullptr;
        };
        s.importSong = [](const auto &) {};
        s.analyzeSong = [](const auto &) {};
        s.promptToReplace = [](const auto &) {};
        s.matchLibraryItem = [](const auto &) { return std::shared_ptr<CVLIMediaItem>(); };
        s.openInPlayer = [](const QUrl &, const QUrl &) { return 0; };
        s.allTunes = [this] { return controller->mediaPlaylistAllTunes(); };
        s.objectsMovingInContainer = [this](const auto &p) { return controller->objectsMovingInContainer(p); };
        s.appendSupportText = [](const QString &) {};
        s.waveformFileForAudioPath = [](const QString &) { return QString(); };
        playback->setQueueServices(std::move(s));
        // Only a raw pointer to the member is handed over, so TearDown has to withdraw it before
        // the fixture goes.
        pf::ui::setApplicationController(&playPause);
        browser = std::make_shared<Browser>(controller);
        browser->setAudioPlaybackController(playback);
        browser->setShowTunesList = [this](bool show) { shownTunesList.append(show); };
        browser->setViewIsVisible(true);
        browser->view()->resize(900, 500);
        // Borrowed pointers: they must not be used after TearDown has released the browser.
        table = browser->mediaItemsTableView();
        model = browser->mediaItemsTableModel();
    }
    void TearDown() override
    {
        pf::ui::setApplicationController(nullptr);
        browser.reset();
        // teardown() runs while the library is still open, and before the last reference here is
        // dropped.
        playback->teardown();
        playback.reset();
        close();
        CVLIMediaLibrary::setMusicLibrary(nullptr);
    }

    // An empty artist or a tempo of 0 is not written at all, so the song keeps that attribute
    // unset.
    Song song(const QString &title, const QString &artist = {}, float bpm = 0, unsigned type = 1)
    {
        auto s = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        s->setTitle(title);
        if (!artist.isEmpty()) {
            s->setArtist(artist);
        }
        if (bpm > 0) {
            s->setBpm(bpm);
        }
        s->setMildType(qint64(type));
        // The queue refers to songs by persistent ID, so a song that has none yet gets one before
        // it joins the library.
        if (!s->persistentID().isValid())
            CVLMediaItemLocalData_Enhancements::getUniquePersistentID(*s);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(config()->addMediaItems({s}).ok());
        return s;
    }
    Playlist playlist(const QString &name, const QList<Song> &songs)
    {
        auto p = controller->mediaPlaylistCreateWithName(name, config()->playlists());
        EXPECT_TRUE(p->addMediaItems(songs).ok());
        // Shown in its own order, first song first (an absent direction reads descending).
        p->setMediaSortAscending(true);
        // The pending changes have to be processed before the tree is rearranged, so that tests
        // can select the new playlist there.
        main()->processPendingChanges();
        browser->playlistTreeController()->rearrangeObjects();
        return p;
    }
    QStringList shownTitles() const
    {
        QStringList out;
        // Reads the displayed text row by row, hence after sort and filter.
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, CVLSongTableModel::TitleColumn).data().toString();
        return out;
    }
    QStringList titlesOf(const QList<Song> &songs) const
    {
        QStringList out;
        for (const auto &s : songs)
            out << s->title();
        return out;
    }
    void selectRow(int row)
    {
        table->selectionModel()->setCurrentIndex(model->index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &i : table->selectionModel()->selectedRows())
            rows << i.row();
        // The selection model promises no order for its rows; sorting lets tests compare against a
        // plain ascending list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QList<qint64> idsOf(const QList<Song> &songs) const
    {
        QList<qint64> out;
        for (const auto &s : songs)
            out << s->persistentID().toLongLong();
        return out;
    }

    std::shared_ptr<StandInPlayback> playback;
    std::shared_ptr<Browser> browser;
    CVLSongTableView *table = nullptr;
    CVLSongTableModel *model = nullptr;
    PlayPauseCounter playPause;
    QList<bool> shownTunesList;
};

} // namespace songtabletest
