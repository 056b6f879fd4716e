// The save-backup sheet and the restore window over a real catalogue and
// library: what the sheet proposes and writes, and what the restore window's
// outline, songs table, buttons, alerts and filters do when clicked and typed.
#include "CloudSyncFixture.h"

#include "AlertPresenter.h"
#include "CVLMediaItemLocalData.h"
#include "CVLSplitView.h"
#include "CVLTableViews.h"
#include "CloudBackupWindowController.h"
#include "CloudRestoreWindowController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using namespace cloudtest;

namespace cloudbackupwindowstest {

using Restore = CloudRestoreWindowController;
using Playlist = PractyxCloudBackupPlaylist;

// Puts a scripted presenter in place of the current one for as long as the object lives, so that
// tests can read alerts and press their buttons in code. The destructor puts the earlier presenter
// back.
struct Presenter {
    std::shared_ptr<pf::ScriptedAlertPresenter> scripted = std::make_shared<pf::ScriptedAlertPresenter>();
    // Uses the member above in its initializer, so the order of these two declarations matters.
    // Installing returns the presenter that was active before.
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(scripted);
    ~Presenter() { pf::AlertPresenter::install(previous); }
    // The latest alert not answered yet.
    std::optional<pf::AlertRequest> pending() const
    {
        // One local list serves both ends of the reverse loop; separate calls to shown() could
        // give iterators into different lists.
        const auto shown = scripted->shown();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (!it->answered)
                return it->request;
        return std::nullopt;
    }
    // Returns the index of the button pressed, or -1 when no alert is waiting, no button has that
    // title or the press is not accepted. Tests therefore check for a result of at least 0.
    int pressTitled(const QString &title)
    {
        const auto request = pending();
        if (!request)
            return -1;
        const int index = int(request->buttons.indexOf(title));
        return index >= 0 && scripted->press(index) ? index : -1;
    }
};

// The number becomes a string because playlists name their songs by that string: the "1" in a
// playlist's songs means track(1, ...).
QVariantMap track(int id, const QString &title, const QString &artist = {})
{
    return {{"persistentIDAsString", QString::number(id)}, {"title", title}, {"artist", artist}};
}

// Builds a plain playlist, type 0, whose songs are a list of track identifiers. A folder has type
// 1 and holds children instead, so writeCatalogue() spells its map out.
QVariantMap playlist(const QString &name, qint64 id, const QVariantList &songs, quint64 sortIndex)
{
    return {{"name", name},
            {"playlistType", 0},
            {"persistentIDAsString", QString::number(id)},
            {"sortIndex", sortIndex},
            {"mediaItems", songs}};
}

// The helpers write backup files, open a restore window on the catalogue and drive it with real
// mouse and key events. Many reactions of the window are deferred, so a helper that clicks a row
// also calls settle() before the test looks at the result.
class CloudBackupWindows : public CloudSyncFixture {
protected:
    void TearDown() override
    {
        // The window goes first, while the catalogue it works on still exists. Objects handed to
        // deleteLater() are then deleted explicitly, before the base class takes down the rest.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloudSyncFixture::TearDown();
    }

    // Writes a backup file of this computer with the given content.
    QString writeContent(const QString &name, double date, QVariantMap content)
    {
        BackupSpec spec;
        spec.prefix = PractyxCloudBackupDocument::kUserBackupPrefix;
        spec.date = date;
        spec.name = name;
        QVariantMap d = dictionaryFor(spec);
        // The caller's entries replace the defaults from dictionaryFor(), so a test names only the
        // keys it cares about; an empty map leaves the defaults as they are.
        for (auto it = content.cbegin(); it != content.cend(); ++it)
            d.insert(it.key(), it.value());
        const QString file = fileNameFor(spec);
        const QUrl url = QUrl::fromLocalFile(localFolder() + QLatin1Char('/') + file);
        QDir().mkpath(localFolder());
        PractyxCloudBackupDocument document(url);
        document.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(file, d));
        pf::Error error;
        // The document only supplies the compressed bytes, which are then written with a plain
        // QFile. The catalogue learns of the file at the next scan.
        const auto bytes = document.contentsForType(PractyxCloudBackupDocument::kCompressedType, &error);
        QFile out(url.toLocalFile());
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.value_or(QByteArray()));
        return file;
    }

    // Three backups: one with three equalizer presets and a playlist, one
    // with neither, one with a folder of two playlists.
    void writeCatalogue()
    {
        QVariantList presets;
        for (const char *name : {"One", "Two", "Three"})
            presets.append(QVariantMap{{"name", name}, {"modifiable", true}});
        const QVariantList songs{track(1, "Étude in Blue", "Ann"), track(2, "Scales", "Bob"),
                                 track(3, "Warm Up", "Cleo")};
        // The dates fall by 100 seconds from one backup to the next, so the list shows Presets,
        // Plain and Folders in that order. Tests that name "the first" backup rely on it.
        writeContent("Presets", kStartTime + 300,
                     {{"trackData", songs},
                      {"configData", QVariantMap{{"equalizerPresets", presets}}},
                      {"playlists", QVariantList{playlist("Lesson", 100, {"1", "2"}, 0)}}});
        writeContent("Plain", kStartTime + 200, {{"trackData", QVariantList{track(4, "Only One")}}});
        QVariantMap folder{
            {"name", "Term"},
            {"playlistType", 1},
            {"persistentIDAsString", "300"},
            {"sortIndex", 0},
            {"children", QVariantList{playlist("Week 1", 301, {"5"}, 0), playlist("Week 2", 302, {"6"}, 1)}}};
        writeContent("Folders", kStartTime + 100,
                     {{"trackData", QVariantList{track(5, "Minuet"), track(6, "Gavotte")}},
                      {"playlists", QVariantList{folder}}});
        scan();
        // A fatal assertion only returns from the function it stands in, which must return void.
        // The calling test goes on after a failure here.
        ASSERT_EQ(cloud->availableConfigBackups().size(), 3);
    }

    // Replaces any window still held by the fixture. The reference returned is valid until window
    // is reset or open() is called again.
    Restore &open()
    {
        window = std::make_shared<Restore>(cloud);
        window->window()->resize(900, 600);
        window->window()->show();
        // This function returns a value, so the check cannot be an ASSERT, which needs a void
        // function.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        return *window;
    }

    // Looks the backup up afresh in the current catalogue and returns null when none has that
    // name. With equal names the first in the list wins.
    PractyxCloudBackupDataRef backupNamed(const QString &name)
    {
        for (const auto &backup : cloud->availableConfigBackups())
            if (backup->backupName() == name)
                return backup;
        return nullptr;
    }

    // Clicks the outline's rows (Ctrl held for every row after the first)
    // and waits until the deferred steps have run.
    void click(const QList<QModelIndex> &rows)
    {
        auto *outline = window->backupsOutlineView();
        for (int i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(rows[i].isValid());
            // A row outside the visible part has no place in the viewport that a mouse click could
            // hit, so it is scrolled into view before its rectangle is read.
            outline->scrollTo(rows[i]);
            const QRect rect = outline->visualRect(rows[i]);
            // The first click has no modifier and so replaces the old selection; each further one
            // adds its row with Ctrl.
            QTest::mouseClick(outline->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier,
                              rect.center());
        }
        settle();
    }
    void clickBackup(const QString &name) { click({window->indexOfBackup(backupNamed(name))}); }
    void settle()
    {
        // Handling one event may post another, so a single pass is not enough. Four passes of up
        // to 5 milliseconds each let such chains run out.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    PractyxCloudBackupPlaylistRef childNamed(const PractyxCloudBackupDataRef &backup, const QString &name)
    {
        // A lambda cannot name itself, so the search is held in a std::function that it captures
        // by reference. Each node is tried before its children, and the first match is returned.
        std::function<PractyxCloudBackupPlaylistRef(const QList<PractyxCloudBackupPlaylistRef> &)> find =
            [&](const QList<PractyxCloudBackupPlaylistRef> &nodes) -> PractyxCloudBackupPlaylistRef {
            for (const auto &node : nodes) {
                if (node->name() == name)
                    return node;
                if (auto below = find(node->children()))
                    return below;
            }
            return nullptr;
        };
        return find(backup->backupPlaylists());
    }
    // The backup must already be open when this is called, since a closed one has no playlist rows
    // in the outline.
    QModelIndex rowOf(const QString &backup, const QString &playlist)
    {
        return window->indexOfPlaylist(childNamed(backupNamed(backup), playlist));
    }
    QStringList listedTitles()
    {
        // Read from the table's model, so a filter's effect and the order of the rows are part of
        // what is compared.
        QStringList titles;
        auto *model = window->backupItemsTableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            titles.append(model->index(row, 0).data().toString());
        return titles;
    }
    // A box takes clicks on its mark and title only.
    static void tick(QCheckBox *box)
    {
        // The box may be wider than its text, and a click in the middle could then miss. Eight
        // pixels from the left edge hits the mark.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }
    void clickSong(int row)
    {
        auto *table = window->backupItemsTableView();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        settle();
    }

    // Declared before the window, so it is destroyed after it: the scripted presenter is still
    // installed when the window goes away.
    Presenter alerts;
    std::shared_ptr<Restore> window;
};

// ---- the save-backup sheet ----

TEST_F(CloudBackupWindows, TheSaveSheetProposesANamePerChoiceAndSwitchingReplacesTheTypedOne)
{
    start();
    const Song song = librarySong("Nocturne");
    // The song's attributes are set inside its own block, as its context requires. The sheet then
    // builds its line from title, artist and album.
    song->cvlPerformBlockAndWait([&] {
        EXPECT_TRUE(song->setValueForKey("artist", "Chopin").ok());
        EXPECT_TRUE(song->setValueForKey("albumTitle", "Night").ok());
    });
    struct Row {
        const char *what;
        Song current;
        QString songLine, songProposal;
    } rows[] = {
        {"a song loaded", song, "Nocturne - Chopin - Night", "Nocturne"},
        {"no song", nullptr, "No Song Selected", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The song is copied into the function the sheet asks for its current song. The second row
        // gives it a null song.
        CloudBackupWindowController sheet([current = row.current] { return current; }, cloud);
        sheet.loadWindowIfNeeded();
        EXPECT_EQ(sheet.saveAsTextField()->text(), "Save As:");
        EXPECT_EQ(sheet.whereTextField()->text(), "Where:");
        EXPECT_EQ(sheet.iCloudTextField()->text(), "This computer");
        EXPECT_TRUE(sheet.saveButton()->isDefault());
        EXPECT_EQ(sheet.exportTypeButton(CloudBackupWindowController::ExportType::CurrentSong)->text(), row.songLine);
        EXPECT_EQ(sheet.saveNameTextField()->text(), "Linux User Backup #1");
        // Typed text must not survive a change of choice. It is entered before each switch, so the
        // comparison after it shows that the new proposal replaced the field as a whole.
        QTest::keyClicks(sheet.saveNameTextField(), "typed");
        QTest::mouseClick(sheet.exportTypeButton(CloudBackupWindowController::ExportType::CurrentSong), Qt::LeftButton);
        EXPECT_EQ(sheet.saveNameTextField()->text(), row.songProposal);
        QTest::keyClicks(sheet.saveNameTextField(), "more");
        QTest::mouseClick(sheet.exportTypeButton(CloudBackupWindowController::ExportType::AllSettings), Qt::LeftButton);
        // Nothing has been saved, so the count is still 0 and the proposal is again number 1.
        EXPECT_EQ(sheet.saveNameTextField()->text(), "Linux User Backup #1");
    }
    // With a sync folder the sheet says where the backup goes.
    const QString folder = makeFolder("Sync");
    chooseSyncFolder(folder);
    // A new sheet is made after the folder has been chosen, and its text shows the absolute path
    // with the platform's separators.
    CloudBackupWindowController synced([] { return Song(); }, cloud);
    synced.loadWindowIfNeeded();
    EXPECT_EQ(synced.iCloudTextField()->text(), QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
}

TEST_F(CloudBackupWindows, SavingWritesTheChosenBackupAndCancelOrNoSongWritesNothing)
{
    start();
    const Song song = librarySong("Nocturne");
    controller->saveContextSync();
    using Type = CloudBackupWindowController::ExportType;
    // The rows build on each other, since files and counts add up. Cancelling and saving without a
    // song leave both at 0, all settings make it 1 and 1, and the song's backup adds a file but
    // leaves the count at 1.
    struct Row {
        const char *what;
        Type type;
        bool withSong;
        bool cancel;
        int files; // backup files after the sheet
        qint64 count;
    } rows[] = {
        {"cancel", Type::AllSettings, true, true, 0, 0},
        {"the current song without one", Type::CurrentSong, false, false, 0, 0},
        {"all settings", Type::AllSettings, true, false, 1, 1},
        {"the current song", Type::CurrentSong, true, false, 2, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CloudBackupWindowController sheet([s = row.withSong ? song : Song()] { return s; }, cloud);
        sheet.window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.window()));
        sheet.setExportType(row.type);
        sheet.saveNameTextField()->setText(QStringLiteral("Before lesson"));
        if (row.cancel)
            QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(sheet.saveNameTextField(), Qt::Key_Return);
        // Return in the name field works through the sheet's default button, which is Save. The
        // file may appear a little later, so its arrival is waited for.
        EXPECT_TRUE(waitForFileCount(localFolder(), row.files));
        EXPECT_EQ(cloud->numUserConfigBackups(), row.count);
    }
    // The next proposal counts the sheet's saves through the shared store.
    CloudBackupWindowController next([] { return Song(); }, cloud);
    next.loadWindowIfNeeded();
    // One save raised the count to 1, and the proposal is the count plus one.
    EXPECT_EQ(next.saveNameTextField()->text(), "Linux User Backup #2");
    bool named = false;
    for (const auto &backup : cloud->availableConfigBackups())
        named = named || backup->backupName() == "Before lesson";
    EXPECT_TRUE(named);
}

// ---- the restore window ----

TEST_F(CloudBackupWindows, SelectingBackupsOpensAtMostOneAndListsItsSongs)
{
    start();
    writeCatalogue();
    Restore &w = open();
    // These checks describe the window before any click: nothing can be restored, no reason is
    // given and the songs table is covered.
    EXPECT_FALSE(w.openButton()->isEnabled()) << "nothing chosen, presets off";
    EXPECT_FALSE(w.restoreAllButton()->isEnabled()) << "no backup open";
    EXPECT_TRUE(w.restoreMessage().isEmpty());
    EXPECT_TRUE(w.backupItemsObscuringView()->isVisible());

    clickBackup("Presets");
    const auto presets = backupNamed("Presets");
    EXPECT_EQ(w.backupData(), presets);
    // The window registers its interest in the restorable status while a backup is open. It must
    // fall back to 0 on closing, as checked below, or the status would stay requested for a backup
    // nobody shows.
    EXPECT_EQ(presets->needRestorableStatus(), 1);
    EXPECT_TRUE(w.backupsOutlineView()->isExpanded(w.indexOfBackup(presets)));
    // Opening a backup selects its All Tunes entry without a further click, which is why the table
    // lists every track at once.
    ASSERT_EQ(w.selectedPlaylists().size(), 1);
    EXPECT_EQ(w.selectedPlaylists().first()->playlistType(), Playlist::TypeAllTunes);
    EXPECT_EQ(listedTitles(), QStringList({"Étude in Blue", "Scales", "Warm Up"}));
    EXPECT_TRUE(w.backupItemsAllowSelection());
    EXPECT_FALSE(w.backupItemsObscuringView()->isVisible());
    EXPECT_EQ(w.equalizerPresetRestoreTitle(), "3 Equalizer Presets");
    EXPECT_TRUE(w.canDeleteBackups());

    // Two backups: deletable, neither open, the first one closed again.
    click({w.indexOfBackup(backupNamed("Plain")), w.indexOfBackup(backupNamed("Folders"))});
    EXPECT_EQ(w.backupData(), nullptr);
    EXPECT_EQ(presets->needRestorableStatus(), 0);
    EXPECT_TRUE(w.selectedPlaylists().isEmpty());
    EXPECT_TRUE(listedTitles().isEmpty());
    EXPECT_TRUE(w.canDeleteBackups());
    // Closing also takes the playlist rows out of the model, so an index into them must not be
    // used afterwards.
    EXPECT_EQ(w.backupsOutlineView()->model()->rowCount(w.indexOfBackup(presets)), 0);

    // A backup without presets clears the box and its number.
    clickBackup("Plain");
    EXPECT_EQ(w.backupData(), backupNamed("Plain"));
    // Plain has no presets, so the number 3 from the earlier title must not remain.
    EXPECT_EQ(w.equalizerPresetRestoreTitle(), "Equalizer Presets");
    EXPECT_FALSE(w.restoreEqualizerPresets());
    EXPECT_FALSE(w.equalizerPresetRestoreCheckBox()->isChecked());
}

// A folder and a selection of several playlists list the songs of all their playlists, but they
// can only be restored as a whole.
TEST_F(CloudBackupWindows, FoldersAndSeveralPlaylistsListSongsButRefuseChoosingThem)
{
    start();
    writeCatalogue();
    Restore &w = open();
    clickBackup("Folders");
    // The filter is set before the first row so that choosing another node has something to clear.
    // Of the two songs only "Minuet" contains "min".
    QTest::keyClicks(w.songsFilterSearchField(), "min");
    settle();
    EXPECT_EQ(listedTitles(), QStringList({"Minuet"}));

    struct Row {
        const char *what;
        QStringList nodes;
        bool folder;
        QStringList titles;
        QString name;
    } rows[] = {
        {"a folder", {"Term"}, true, {"Minuet", "Gavotte"}, "Term"},
        {"two playlists", {"Week 1", "Week 2"}, false, {"Minuet", "Gavotte"}, "(Multiple)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QList<QModelIndex> indexes;
        for (const QString &node : row.nodes)
            indexes.append(rowOf("Folders", node));
        click(indexes);
        EXPECT_EQ(w.folderIsSelected(), row.folder);
        EXPECT_TRUE(w.songsFilterSearchField()->text().isEmpty()) << "the filter is cleared";
        EXPECT_EQ(listedTitles(), row.titles);
        EXPECT_EQ(w.selectedPlaylistName(), row.name);
        EXPECT_FALSE(w.backupItemsAllowSelection());
        EXPECT_TRUE(w.backupItemsObscuringView()->isVisible());
        // The click goes to a visible row of the table, yet the selection has to stay empty. The
        // restore button is enabled all the same, since the playlists themselves are chosen.
        clickSong(0);
        EXPECT_TRUE(w.selectedBackupItems().isEmpty()) << "songs cannot be chosen";
        EXPECT_TRUE(w.openButton()->isEnabled());
        EXPECT_FALSE(w.hideRemoveExtraSongs());
        EXPECT_TRUE(w.removeExtraSongsCheckBox()->isVisibleTo(w.window()));
    }
}

TEST_F(CloudBackupWindows, TheRestoreButtonFollowsPlaylistsSongsAndPresets)
{
    start();
    writeCatalogue();
    Restore &w = open();
    const QString all = "All songs listed above will be restored into the selected playlist(s).";
    // Each row is a combination of node, song and presets. A playlist can be restored without any
    // song chosen, while All Tunes needs a song or the presets. Removing extra songs is offered
    // only when whole playlists are restored.
    struct Row {
        const char *what;
        QString node; // empty: the backup alone (All Tunes)
        bool song;
        bool presets;
        bool enabled;
        QString message;
        bool hide;
    } rows[] = {
        {"playlist, no song", "Lesson", false, false, true, all, false},
        {"playlist, a song", "Lesson", true, false, true, "Restore the selected songs and their playlists.", true},
        {"All Tunes, a song", "", true, false, true, "Restore the selected song(s).", true},
        {"All Tunes, presets only", "", false, true, true, "Restore the equalizer presets only.", true},
        {"All Tunes, nothing", "", false, false, false, "", true},
    };
    // The backup has to be open before the rows start, because rowOf() needs the playlist rows to
    // exist.
    clickBackup("Presets");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        click({row.node.isEmpty() ? w.indexOfBackup(backupNamed("Presets")) : rowOf("Presets", row.node)});
        // Songs chosen in the row before would otherwise carry over into this one.
        w.selectNoneBackupItemsButtonPressed();
        if (row.song)
            clickSong(0);
        // A click toggles the box, so it is ticked only when its state differs from the wanted
        // one. The last row relies on this to undo the tick of the row before.
        if (w.equalizerPresetRestoreCheckBox()->isChecked() != row.presets)
            tick(w.equalizerPresetRestoreCheckBox());
        EXPECT_EQ(w.openButton()->isEnabled(), row.enabled);
        EXPECT_EQ(w.restoreMessage(), row.message);
        EXPECT_EQ(w.hideRemoveExtraSongs(), row.hide);
    }
}

TEST_F(CloudBackupWindows, TheFiltersIgnoreCaseAndAccents)
{
    start();
    writeCatalogue();
    Restore &w = open();
    // "PLA" fits the start of "Plain" regardless of case, while "Presets" shares only its first
    // letter.
    QTest::keyClicks(w.backupsFilterSearchField(), "PLA");
    settle();
    ASSERT_EQ(w.backupsTreeContent().size(), 1);
    EXPECT_EQ(w.backupsTreeContent().first()->backupName(), "Plain");
    w.backupsFilterSearchField()->clear();
    settle();
    EXPECT_EQ(w.backupsTreeContent().size(), 3);

    clickBackup("Presets");
    // "BOB" finds "Scales" through its artist, so the filter looks beyond the title. "etude" has
    // to match the accented capital, "zz" empties the table, and an empty filter brings all three
    // songs back.
    const struct {
        const char *typed;
        QStringList titles;
    } rows[] = {
        {"etude", {"Étude in Blue"}}, {"BOB", {"Scales"}}, {"zz", {}}, {"", {"Étude in Blue", "Scales", "Warm Up"}}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        w.songsFilterSearchField()->clear();
        QTest::keyClicks(w.songsFilterSearchField(), row.typed);
        settle();
        EXPECT_EQ(listedTitles(), row.titles);
    }
}

TEST_F(CloudBackupWindows, TheTriangleOfAClosedBackupSelectsItAndTheOpenOneStaysOpen)
{
    start();
    writeCatalogue();
    Restore &w = open();
    clickBackup("Presets");
    const auto plain = backupNamed("Plain");
    // Expanding the row by code takes the way of a click on its triangle. The window answers by
    // selecting and opening that backup in deferred steps, so the events are run twice.
    w.backupsOutlineView()->expand(w.indexOfBackup(plain));
    settle();
    settle();
    EXPECT_EQ(w.backupData(), plain);
    EXPECT_TRUE(w.backupsOutlineView()->isExpanded(w.indexOfBackup(plain)));
    // The view does collapse at first; the window expands the open backup again once the events
    // have run.
    w.backupsOutlineView()->collapse(w.indexOfBackup(plain));
    settle();
    EXPECT_TRUE(w.backupsOutlineView()->isExpanded(w.indexOfBackup(plain)));
}

TEST_F(CloudBackupWindows, DeletingAsksNamesTheBackupsAndClosesTheOpenOneFirst)
{
    start();
    writeCatalogue();
    Restore &w = open();
    // Plain is the newer of the two and so is the one named in the question, with the other
    // counted as "1 more".
    click({w.indexOfBackup(backupNamed("Plain")), w.indexOfBackup(backupNamed("Folders"))});
    QTest::mouseClick(w.deleteBackupButton(), Qt::LeftButton);
    ASSERT_TRUE(alerts.pending());
    EXPECT_EQ(alerts.pending()->title, "Deleting Backup");
    EXPECT_EQ(alerts.pending()->message, "Do you want to delete 'Plain' and 1 more?");
    EXPECT_GE(alerts.pressTitled("Cancel"), 0);
    EXPECT_EQ(cloud->availableConfigBackups().size(), 3);

    clickBackup("Presets");
    QTest::mouseClick(w.deleteBackupButton(), Qt::LeftButton);
    ASSERT_TRUE(alerts.pending());
    EXPECT_EQ(alerts.pending()->message, "Do you want to delete 'Presets'?");
    EXPECT_GE(alerts.pressTitled("Delete"), 0);
    // Checked before any event is run: the open backup is closed as part of pressing Delete, while
    // its row and its file may go later.
    EXPECT_EQ(w.backupData(), nullptr);
    // The condition runs the events itself, so the deferred rebuild of the tree can happen while
    // it is being waited for.
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return w.backupsTreeContent().size() == 2;
    }));
    EXPECT_TRUE(waitForFileCount(localFolder(), 2));
}

TEST_F(CloudBackupWindows, ABackupRemovedElsewhereWhileOpenIsClosed)
{
    start();
    writeCatalogue();
    Restore &w = open();
    clickBackup("Plain");
    // This reference keeps the backup's object alive after the catalogue has dropped it, so that
    // its status count can still be read at the end.
    const auto plain = backupNamed("Plain");
    // The path comes from the backup's own dictionary. The file is removed behind the catalogue's
    // back, and only the scan makes it notice.
    ASSERT_TRUE(QFile::remove(plain->backupDictionary().value("compressedFileURL").toUrl().toLocalFile()));
    scan();
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return w.backupsTreeContent().size() == 2;
    }));
    EXPECT_EQ(w.backupData(), nullptr);
    EXPECT_EQ(plain->needRestorableStatus(), 0);
    EXPECT_TRUE(listedTitles().isEmpty());
}

TEST_F(CloudBackupWindows, RestoreAllEndsInOneResultsAlertWithThePresetsWhenChosen)
{
    start();
    writeCatalogue();
    // Both passes restore the same backup in a window of their own. With presets the result has a
    // further line for them, so the count and the line break must appear together or not at all.
    for (const bool presets : {true, false}) {
        SCOPED_TRACE(presets ? "with presets" : "without");
        Restore &w = open();
        clickBackup("Presets");
        if (presets)
            tick(w.equalizerPresetRestoreCheckBox());
        QTest::mouseClick(w.restoreAllButton(), Qt::LeftButton);
        // The flag and the disabled button are checked straight after the click, before any event
        // is run, so a second restore cannot be started in between.
        EXPECT_TRUE(w.restoreInProgress());
        EXPECT_FALSE(w.restoreAllButton()->isEnabled());
        ASSERT_TRUE(spinUntil([&] { return alerts.pending().has_value(); }));
        const auto alert = *alerts.pending();
        EXPECT_EQ(alert.title, "Practyx Config Import Results");
        EXPECT_EQ(alert.message.contains("Equalizer Presets: 3"), presets) << qPrintable(alert.message);
        EXPECT_EQ(alert.message.contains('\n'), presets);
        EXPECT_FALSE(w.restoreInProgress());
        EXPECT_FALSE(w.progressIndicator()->isVisible()) << "hidden at the end";

        // Continue keeps the sheet and empties the song selection.
        clickSong(0);
        ASSERT_EQ(w.selectedBackupItems().size(), 1);
        EXPECT_GE(alerts.pressTitled("Continue"), 0);
        EXPECT_TRUE(w.selectedBackupItems().isEmpty());
        EXPECT_EQ(w.backupData(), backupNamed("Presets"));
        window.reset();
        settle();
    }
    // Both windows are gone by now, and each must have given up its interest in the status.
    EXPECT_EQ(backupNamed("Presets")->needRestorableStatus(), 0) << "closing lowers the interest";
}

TEST_F(CloudBackupWindows, DoneClosesAndAWindowClosedDuringARestoreLetsItFinish)
{
    start();
    // The identifiers 1 to 3 and the titles equal those of the tracks in Presets, so the library
    // already holds the songs that the backup speaks of.
    for (int i = 1; i <= 3; ++i) {
        const Song s = newSong(QStringList{"Étude in Blue", "Scales", "Warm Up"}.at(i - 1));
        s->setPersistentID(qint64(i));
    }
    controller->saveContextSync();
    writeCatalogue();
    Restore &w = open();
    clickBackup("Presets");
    QTest::mouseClick(w.restoreAllButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return alerts.pending().has_value(); }));
    EXPECT_GE(alerts.pressTitled("Done"), 0);
    // Done must close the backup at once, while the window object itself still exists.
    EXPECT_EQ(w.backupData(), nullptr) << "Done ends the sheet and closes the backup";

    // A second window goes away while its restore runs: the reports find
    // nothing, the restore still saves its songs.
    window.reset();
    Restore &again = open();
    clickBackup("Presets");
    // Alerts already answered stay in the list, so the test compares with the number shown so far
    // instead of with zero.
    const int before = int(alerts.scripted->shown().size());
    QTest::mouseClick(again.restoreAllButton(), Qt::LeftButton);
    // The window is destroyed right after the click, before the test runs the event loop again, so
    // reports delivered there no longer have a window.
    window.reset();
    EXPECT_TRUE(spinUntil([&] {
        // Identifier 100 is the playlist "Lesson", whose songs "1" and "2" have the titles joined
        // below. The playlist is read inside the main context's block and may be null until it has
        // been saved.
        CVLMediaController::Playlist lesson;
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(
            main(), [&] { lesson = controller->doMediaPlaylistForPersistentID(100, main()); });
        return lesson && titlesOf(lesson) == "Étude in Blue Scales";
    }));
    settle();
    EXPECT_EQ(int(alerts.scripted->shown().size()), before) << "no alert for a gone window";
}

TEST_F(CloudBackupWindows, TheStatusColumnFollowsTheStatusPass)
{
    start();
    writeCatalogue();
    Restore &w = open();
    auto *model = w.backupItemsTableView()->model();
    // The spy is attached before the backup is opened, so that repaints from the very start of the
    // pass are recorded too.
    QSignalSpy repainted(model, &QAbstractItemModel::dataChanged);
    clickBackup("Presets");
    const int status = model->columnCount() - 1;
    // Waits for both conditions, since the pass reaching 1 does not by itself mean that the table
    // has been told.
    EXPECT_TRUE(spinUntil(
        [&] { return backupNamed("Presets")->restorableStatusUpdateProgress() == 1.0f && !repainted.isEmpty(); }));
    bool statusColumn = false;
    // The first argument of dataChanged is the top left index of the changed area, and its column
    // is compared with the last one, where the status is shown.
    for (const auto &change : repainted)
        statusColumn = statusColumn || change.at(0).toModelIndex().column() == status;
    EXPECT_TRUE(statusColumn) << "the status images are repainted as the pass goes";
}

TEST_F(CloudBackupWindows, TheOptionBoxesShowAndWriteTheCataloguesOptions)
{
    start();
    Restore &w = open();
    // Each row pairs a box with the functions that read and write its option in the catalogue, so
    // that both directions can be tested by the same steps.
    struct Row {
        const char *what;
        QCheckBox *box;
        std::function<bool()> read;
        std::function<void(bool)> write;
    } rows[] = {
        {"auto import", w.autoImportCheckBox(), [&] { return cloud->autoImportIfNecessary(); },
         [&](bool on) { cloud->setAutoImportIfNecessary(on); }},
        {"remove extra songs", w.removeExtraSongsCheckBox(), [&] { return cloud->removeExtraSongsFromPlaylists(); },
         [&](bool on) { cloud->setRemoveExtraSongsFromPlaylists(on); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.box->isChecked(), row.read());
        // The value is remembered because the option is written back to it below. That tests the
        // way from the catalogue to the box and leaves the option as it was found.
        const bool before = row.read();
        row.box->click();
        EXPECT_TRUE(spinUntil([&] { return row.read() != before; })) << "the click reaches the catalogue";
        row.write(before);
        EXPECT_TRUE(spinUntil([&] { return row.box->isChecked() == before; })) << "the catalogue's change shows";
    }
}

TEST_F(CloudBackupWindows, TheProgressBarShowsOnlyBetweenTheEnds)
{
    start();
    Restore &w = open();
    // The bar is hidden at exactly 0 and 1 and shown in between. Its value follows in any case:
    // 0.5 gives 50, and 1 gives 100 although the bar is hidden.
    const struct {
        float done;
        bool shown;
    } rows[] = {{0.0f, false}, {0.01f, true}, {0.5f, true}, {0.99f, true}, {1.0f, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.done);
        w.updateProgressIndicatorWithPercentDone(row.done);
        EXPECT_EQ(w.progressIndicator()->isVisible(), row.shown);
        EXPECT_EQ(w.progressIndicator()->value(), int(row.done * 100));
    }
}

TEST_F(CloudBackupWindows, OddBackupNamesAndManyBackupsStayUsable)
{
    start();
    const QString longName(10000, QLatin1Char('x'));
    // The names test length, markup, format specifiers, a line break and characters that switch
    // the writing direction. None of them may be interpreted when the name is put into the
    // question.
    const QStringList names{longName, "<b>bold</b> & more %ld %@", "line\nbreak",
                            QString::fromUtf8("\u202Eevil\u202C name")};
    for (int i = 0; i < names.size(); ++i)
        writeContent(names[i], kStartTime + i, {{"trackData", QVariantList{track(i + 1, "t")}}});
    // With the four names above this makes 500 backups. The bulk ones are newer, so the odd names
    // stand at the far end of the list and have to be scrolled to.
    for (int i = 0; i < 496; ++i)
        writeContent(QStringLiteral("Bulk %1").arg(i), kStartTime + 1000 + i, {});
    scan();
    ASSERT_EQ(cloud->availableConfigBackups().size(), 500);
    Restore &w = open();
    EXPECT_EQ(w.backupsTreeContent().size(), 500);
    for (const QString &name : names) {
        SCOPED_TRACE(name.left(20).toStdString());
        clickBackup(name);
        EXPECT_EQ(w.backupData(), backupNamed(name));
        QTest::mouseClick(w.deleteBackupButton(), Qt::LeftButton);
        ASSERT_TRUE(alerts.pending());
        const QString message = alerts.pending()->message;
        // The first 60 characters must appear literally, with a line break turned into a space.
        // For the longest name, 10000 characters, the message as a whole still has to stay below
        // 200.
        EXPECT_TRUE(message.contains(name.left(60).replace('\n', ' '))) << "the name as written";
        EXPECT_LT(message.size(), 200) << "a long name is cut";
        EXPECT_FALSE(message.contains('\n')) << "one line";
        // Cancelling keeps the backup, so the later names find the catalogue unchanged and the
        // alert does not stay pending.
        EXPECT_GE(alerts.pressTitled("Cancel"), 0);
    }
    // The window keeps its size whatever the names.
    EXPECT_LE(w.window()->width(), 2000);
}

TEST_F(CloudBackupWindows, TheSyncFolderRowChoosesAndStops)
{
    start();
    Restore &w = open();
    EXPECT_EQ(w.syncFolderField()->text(), "This computer");
    EXPECT_FALSE(w.stopSyncingButton()->isEnabled());
    const QString folder = makeFolder("Sync");
    // Stands in for the folder dialog, which would otherwise wait for a user.
    w.setFolderChooser([folder] { return folder; });
    QTest::mouseClick(w.chooseSyncFolderButton(), Qt::LeftButton);
    // The setting and the text in the window change with the click itself. The catalogue follows
    // the setting later, so its container is waited for.
    EXPECT_EQ(defaults->objectForKey(Cloud::kSyncFolderPathDefaultsKey).toString(), folder);
    EXPECT_EQ(w.syncFolderField()->text(), QDir::toNativeSeparators(folder));
    EXPECT_TRUE(spinUntil([&] { return cloud->ubiquityContainerURL() == QUrl::fromLocalFile(folder); }));
    QTest::mouseClick(w.stopSyncingButton(), Qt::LeftButton);
    // An invalid value means that the key is gone, not that an empty path is stored.
    EXPECT_FALSE(defaults->objectForKey(Cloud::kSyncFolderPathDefaultsKey).isValid());
    EXPECT_TRUE(spinUntil([&] { return cloud->ubiquityContainerURL().isEmpty(); }));
    EXPECT_EQ(w.syncFolderField()->text(), "This computer");
}

} // namespace cloudbackupwindowstest
