// The save-backup sheet and the restore window: the sheet with a proposal,
// the restore window with a backup open and songs chosen, and again while a
// restore runs. The catalogue is a controller of its own over a scratch
// folder, filled with three backup files before the page is built.
#include "Gallery.h"

#include "CVLFileManager.h"
#include "CloudBackupWindowController.h"
#include "CloudRestoreWindowController.h"
#include "PractyxCloudBackupDocument.h"
#include "PractyxCloudSyncController.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QTemporaryDir>

namespace gallery {

namespace {
namespace backupwindowspage {

// One catalogue for both sides, for the life of the program.
struct Catalogue {
    QTemporaryDir dir;
    std::shared_ptr<PractyxCloudSyncController> cloud;
};

// The id is kept as text because playlists name their songs by that string. Each id is one hour
// later than the one before: id 1 gets 700003600, id 2 gets 700007200.
QVariantMap song(int id, const char *title, const char *artist)
{
    // Decoding as UTF-8 matters for titles such as "Étude in Blue", which has a character outside
    // ASCII.
    return {{"persistentIDAsString", QString::number(id)},
            {"title", QString::fromUtf8(title)},
            {"artist", QString::fromUtf8(artist)},
            {"lastAccessedDate", 700000000.0 + id * 3600}};
}

// Goes through the document class, so the file's name and its compressed bytes come from the same
// code that defines the format. The folder must exist already, since QFile does not create one.
void writeBackup(const QString &folder, const QString &name, double date, const QVariantMap &content)
{
    // The name is made first because it is used twice: as the last part of the path, and as the
    // key under which the data is handed to the document. The date goes into the name and into the
    // dictionary, from the same argument.
    const QString file = PractyxCloudBackupDocument::backupFileName(
        PractyxCloudBackupDocument::backupKeyForKeyPrefix(PractyxCloudBackupDocument::kUserBackupPrefix), date,
        QStringLiteral("studio"));
    QVariantMap d{
        {"version", 1}, {"dateCreated", date}, {"hostName", "studio"}, {"shortUUID", "AB12CD34"}, {"backupName", name}};
    // Content is merged after the header fields, and insert replaces an existing value, so a
    // content key named "version" or "backupName" would override the header.
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        d.insert(it.key(), it.value());
    const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + file);
    PractyxCloudBackupDocument document(url);
    document.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(file, d));
    pf::Error error;
    QFile out(url.toLocalFile());
    // The file is opened after the compressed bytes exist, so a conversion that yields nothing
    // leaves no empty file in the folder for the scan to find.
    if (const auto bytes = document.contentsForType(PractyxCloudBackupDocument::kCompressedType, &error);
        bytes && out.open(QIODevice::WriteOnly))
        out.write(*bytes);
}

// Builds the catalogue on the first call and returns the same one afterwards. The order inside
// counts: the setup is filled before the controller is created, the identity check ends before its
// folder is asked for, and the files are written before the scan. The object is on the heap and is
// not deleted, so neither the controller nor the scratch folder is torn down by static destruction
// at exit.
Catalogue &catalogue()
{
    static Catalogue *made = [] {
        auto *c = new Catalogue;
        const QString base = c->dir.path();
        // The documents' decompressed copies go to the scratch folder too.
        CVLFileManager::sharedCVLFileManager()->setCachedDataDirectory(base + QStringLiteral("/cache"));
        // A file manager apart from the shared one, with its settings and offline folder under the
        // scratch folder, so the page does not use the user's own.
        auto files = std::make_shared<CVLFileManager>(pf::UserDefaults::create(base + QStringLiteral("/files.plist")));
        files->setOfflineDataDirectory(base + QStringLiteral("/offline"));
        PractyxCloudSyncController::Setup setup;
        // Answers with a null media controller, so the backup controller runs here without a song
        // library.
        setup.library = [] { return std::shared_ptr<CVLMediaController>(); };
        setup.fileManager = files;
        setup.defaults = pf::UserDefaults::create(base + QStringLiteral("/defaults.plist"));
        // A fixed time, 10000 seconds after the newest backup's 700090000, keeps whatever is
        // derived from the clock the same from run to run.
        setup.clock = [] { return 700100000.0; };
        setup.hostName = QStringLiteral("studio");
        setup.shortUUID = QStringLiteral("AB12CD34");
        setup.batchingInterval = std::chrono::hours(1);
        setup.settleTime = std::chrono::milliseconds(0);
        c->cloud = PractyxCloudSyncController::create(setup);
        // Spins for up to ten seconds until the controller reports its identity check done; the
        // documents folder is read from it just after.
        GALLERY_REQUIRE(pftest::spinUntil([c] { return c->cloud->identityChecked(); }, std::chrono::seconds(10)));
        const QString folder = c->cloud->localURLForDocuments().toLocalFile();
        // Creates missing parent folders as well, and succeeds when the folder is already there.
        QDir().mkpath(folder);
        QVariantList presets;
        for (const char *name : {"Bright", "Warm", "Flat"})
            presets.append(QVariantMap{{"name", name}, {"modifiable", true}});
        // The fullest of the three backups, with songs, equalizer presets and a playlist. The
        // playlist's "1" and "2" are the ids of the first two songs above, so "Warm Up", id 3, is
        // in the backup but in no playlist.
        writeBackup(folder, QStringLiteral("Before lesson"), 700090000,
                    {{"trackData", QVariantList{song(1, "Étude in Blue", "Ann Lee"), song(2, "Scales in Thirds", "Bob"),
                                                song(3, "Warm Up", "Cleo")}},
                     {"configData", QVariantMap{{"equalizerPresets", presets}}},
                     {"playlists", QVariantList{QVariantMap{{"name", "Lesson 12"},
                                                            {"playlistType", 0},
                                                            {"persistentIDAsString", "100"},
                                                            {"sortIndex", 0},
                                                            {"mediaItems", QVariantList{"1", "2"}}}}}});
        writeBackup(folder, QStringLiteral("Linux User Backup #3 with a long name that does not fit the row"),
                    700080000, {{"trackData", QVariantList{song(4, "Minuet", "Dee")}}});
        writeBackup(folder, QStringLiteral("studio Automatic Backup"), 700070000,
                    {{"trackData", QVariantList{song(5, "Gavotte", "Eve")}}});
        // Starts the scan once the three files are on disk, then waits for the loading flag to
        // drop, so a window built on this controller finds a finished list.
        c->cloud->updateAvailableConfigBackups();
        GALLERY_REQUIRE(
            pftest::spinUntil([c] { return !c->cloud->loadingAvailableConfigBackups(); }, std::chrono::seconds(10)));
        // Delivers events still queued when the flag dropped, before the first window uses the
        // controller.
        QCoreApplication::processEvents();
        return c;
    }();
    return *made;
}

// A child of the page, so the controllers in it are released when the page is deleted.
class Keeper : public QObject {
public:
    using QObject::QObject;
    std::vector<std::shared_ptr<pf::ui::WindowController>> controllers;
};

// Shows a controller's window as a labelled cell of the page instead of a window of its own.
QWidget *inPlace(Keeper *keeper, const QString &text, const std::shared_ptr<pf::ui::WindowController> &controller)
{
    QWidget *sheet = controller->window();
    // Replaces the window type with that of a plain widget, so the sheet can sit in a layout as a
    // child.
    sheet->setWindowFlags(Qt::Widget);
    // The callers' own pointers end with the statement or the function, so this copy keeps the
    // controller alive behind its window.
    keeper->controllers.push_back(controller);
    return cell(text, sheet);
}

// Each call makes a new window controller, but both work on the one shared catalogue.
std::shared_ptr<CloudRestoreWindowController> restoreWindow(bool running)
{
    auto window = std::make_shared<CloudRestoreWindowController>(catalogue().cloud);
    QWidget *w = window->window();
    w->setFixedSize(820, 520);
    const auto backups = catalogue().cloud->availableConfigBackups();
    // first() must not be called on an empty list; with no backups the window is shown with
    // nothing opened.
    if (!backups.isEmpty()) {
        window->selectNodes({window->indexOfBackup(backups.first())});
        // The deferred rebuild that opens the backup.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Row 1 is the second row, so at least two rows are needed; with fewer the selection is left
    // as it is.
    if (auto *table = window->backupItemsTableView(); table && table->model()->rowCount() > 1)
        table->selectRow(1);
    // Set last, so the backup is opened and the song chosen before the window shows a restore at
    // 40 percent.
    if (running)
        window->updateProgressIndicatorWithPercentDone(0.4f);
    return window;
}

} // namespace backupwindowspage
} // namespace

QWidget *backupWindowsPage()
{
    using namespace backupwindowspage;
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    auto *keeper = new Keeper(page);
    // The callback returns a null song, which is the state with no song loaded. This statement
    // also makes the page's first call to catalogue(), so the waits happen here.
    auto save = std::make_shared<CloudBackupWindowController>(
        CloudBackupWindowController::CurrentSong([] { return std::shared_ptr<CVLMediaItemLocalData>(); }),
        catalogue().cloud);
    grid->addWidget(inPlace(keeper, QStringLiteral("save backup, no song loaded"), save), 0, 0);
    grid->addWidget(inPlace(keeper, QStringLiteral("restore, a backup open and a song chosen"), restoreWindow(false)),
                    1, 0);
    grid->addWidget(inPlace(keeper, QStringLiteral("restore running"), restoreWindow(true)), 2, 0);
    return page;
}

} // namespace gallery
