// The restore window over a backup of 20,000 songs, in one run:
// - filtering the songs at each keystroke of "song title 1999" (the window's
//   filter field, its proxy refiltered and the table laid out) against a bare
//   QSortFilterProxyModel over a plain table model of the same texts whose
//   row test is the same predicate (title, artist or album containing the
//   text, case and accents ignored); the worst keystroke of each side and their ratio are printed,
//   the goals being at most 30 ms and at most 1.5;
// - opening the backup from the list to its painted All Tunes list.
#include "CVLFileManager.h"
#include "CloudRestoreWindowController.h"
#include "PractyxCloudBackupDocument.h"
#include "PractyxCloudSyncController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int kSongs = 20000;
constexpr int kRounds = 3;
// Fifteen characters, so fifteen timed keystrokes per round. The complete text matches 11 titles:
// number 1999 and numbers 19990 to 19999.
const QString kTyped = QStringLiteral("song title 1999");

QString title(int i)
{
    // The accented í is deliberate data: kTyped has a plain i, so a title matches only if the
    // filter ignores accents as well as case.
    return QStringLiteral("Song títle %1").arg(i);
}
QString artist(int i)
{
    // The remainder makes 700 artists with 28 or 29 songs each; the albums below get 13 or 14
    // songs each.
    return QStringLiteral("Artist %1").arg(i % 700);
}
QString album(int i)
{
    return QStringLiteral("Album %1").arg(i % 1500);
}

// Polls a condition while running the event loop, since main never enters exec() and queued events
// are delivered only by explicit calls such as this one. The condition is tested first, so one
// that already holds returns at once; false means the time ran out.
bool waitFor(const std::function<bool()> &done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void writeBackup(const QString &folder)
{
    QVariantList tracks;
    for (int i = 0; i < kSongs; ++i)
        tracks.append(QVariantMap{{"persistentIDAsString", QString::number(1000000 + i)},
                                  {"title", title(i)},
                                  {"artist", artist(i)},
                                  {"albumTitle", album(i)},
                                  {"lastAccessedDate", 600000000.0 + i}});
    // One value goes into both the file name and dateCreated, so the two agree.
    const double date = 700000000;
    const QString file = PractyxCloudBackupDocument::backupFileName(
        PractyxCloudBackupDocument::backupKeyForKeyPrefix(PractyxCloudBackupDocument::kUserBackupPrefix), date,
        QStringLiteral("bench"));
    const QVariantMap d{{"version", 1},     {"dateCreated", date}, {"hostName", "bench"},
                        {"shortUUID", "B"}, {"backupName", "Big"}, {"trackData", tracks}};
    const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + file);
    PractyxCloudBackupDocument writer(url);
    writer.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(file, d));
    pf::Error error;
    // Nothing can be measured without the backup, so a failed write ends the process here.
    if (!writer.writeToURL(url, &error)) {
        std::fprintf(stderr, "cannot write the backup: %s\n", qPrintable(error.description()));
        std::exit(1);
    }
}

// The bare side: the same predicate over the same three texts, read from a
// plain table model.
class BareFilter : public QSortFilterProxyModel {
public:
    // The predicate is built once per text and then applied to all rows. It must be replaced
    // before invalidateRowsFilter, which runs filterAcceptsRow again.
    void setText(const QString &text)
    {
        m_predicate = PractyxCloudBackupData::backupItemFilterPredicateForString(text);
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (!m_predicate)
            return true;
        const QAbstractItemModel *model = sourceModel();
        // The keys are the field names the predicate looks up, and the column numbers must match
        // the order in which main fills the plain model: title, artist, album.
        const QVariantMap fields{{QStringLiteral("title"), model->index(row, 0, parent).data()},
                                 {QStringLiteral("artist"), model->index(row, 1, parent).data()},
                                 {QStringLiteral("albumTitle"), model->index(row, 2, parent).data()}};
        return m_predicate->evaluateWithObject(fields);
    }

private:
    // Empty until the first setText, and every row passes while it is.
    std::optional<pf::Predicate> m_predicate;
};

// The worst keystroke of typing `kTyped` one character at a time into `type`,
// best of the rounds; `clear` empties the filter between rounds.
double worstKeystroke(const std::function<void(const QString &)> &type, const std::function<void()> &settle)
{
    // The result is the smallest of the rounds' worst keystrokes: rounds with worst times of 12, 9
    // and 10 ms give 9 ms. A single disturbance by the machine therefore does not decide the
    // figure.
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // Clearing the filter is settled before the clock runs, so each round starts from the
        // unfiltered list and its first letter has all rows to test.
        type(QString());
        settle();
        double worst = 0;
        for (qsizetype n = 1; n <= kTyped.size(); ++n) {
            // Typing and settling are timed together, so layout and painting count as part of the
            // keystroke.
            const auto start = std::chrono::steady_clock::now();
            type(kTyped.left(n));
            settle();
            worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        best = std::min(best, worst);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The caches, offline data and defaults all go under the temporary directory, and this happens
    // before the controller is created, so the run keeps apart from the user's own data.
    CVLFileManager::sharedCVLFileManager()->setCachedDataDirectory(dir.filePath(QStringLiteral("cache")));
    auto files = std::make_shared<CVLFileManager>(pf::UserDefaults::create(dir.filePath(QStringLiteral("f.plist"))));
    files->setOfflineDataDirectory(dir.filePath(QStringLiteral("offline")));
    PractyxCloudSyncController::Setup setup;
    // The controller gets a null library: the bench needs only the backups, not a media store.
    setup.library = [] { return std::shared_ptr<CVLMediaController>(); };
    setup.fileManager = files;
    setup.defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("d.plist")));
    setup.hostName = QStringLiteral("bench");
    setup.shortUUID = QStringLiteral("B");
    setup.batchingInterval = std::chrono::hours(1);
    setup.settleTime = std::chrono::milliseconds(0);
    auto cloud = PractyxCloudSyncController::create(setup);
    // The documents folder is asked for only after the identity check has finished.
    if (!waitFor([&] { return cloud->identityChecked(); }))
        return 1;
    const QString folder = cloud->localURLForDocuments().toLocalFile();
    QDir().mkpath(folder);
    writeBackup(folder);
    // The listing is requested after the file has been written, so that it can find it.
    cloud->updateAvailableConfigBackups();
    // Both conditions matter: not loading might also be true before the listing has begun, and
    // only a non-empty list gives first() something to return.
    if (!waitFor([&] { return !cloud->loadingAvailableConfigBackups() && !cloud->availableConfigBackups().isEmpty(); }))
        return 1;

    // Exit code: 0 when all is well, 1 when the filters disagree, 2 when a goal is missed. A
    // missed goal replaces a 1 set earlier; a timeout also returns 1.
    int result = 0;
    {
        // The window belongs to this block, so it is gone before the controller and the
        // application are destroyed.
        auto window = std::make_shared<CloudRestoreWindowController>(cloud);
        QWidget *w = window->window();
        w->resize(900, 600);
        w->show();
        // Showing the window is finished off here, before the clock for the opening starts.
        QCoreApplication::processEvents();
        auto *table = window->backupItemsTableView();

        // Opening: from choosing the backup to its All Tunes list painted.
        const auto backup = cloud->availableConfigBackups().first();
        const auto start = std::chrono::steady_clock::now();
        window->selectNodes({window->indexOfBackup(backup)});
        if (!waitFor([&] { return table->model()->rowCount() == kSongs; }))
            return 1;
        // repaint() draws at once, whereas update() would only queue it, so the painting falls
        // inside the measured time.
        table->viewport()->repaint();
        const double opening = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // After painting, pending events are run too, so work the new text has queued and that is
        // due is charged to its keystroke.
        const auto settleTable = [&] {
            table->viewport()->repaint();
            QCoreApplication::processEvents();
        };
        const double ours =
            worstKeystroke([&](const QString &text) { window->songsFilterSearchField()->setText(text); }, settleTable);
        // worstKeystroke ends on the complete kTyped, so the field still holds it here, and the
        // row count can be compared with the bare proxy's below.
        const qsizetype oursRows = table->model()->rowCount();

        QStandardItemModel plain(kSongs, 3);
        for (int i = 0; i < kSongs; ++i) {
            // setItem takes ownership of the items, so the model frees them.
            plain.setItem(i, 0, new QStandardItem(title(i)));
            plain.setItem(i, 1, new QStandardItem(artist(i)));
            plain.setItem(i, 2, new QStandardItem(album(i)));
        }
        // The order of declaration matters: the view goes first at the end of the block, then the
        // proxy, then the plain model it reads from.
        BareFilter bare;
        bare.setSourceModel(&plain);
        QTableView bareTable;
        bareTable.setModel(&bare);
        bareTable.resize(900, 600);
        bareTable.show();
        const double bareWorst = worstKeystroke([&](const QString &text) { bare.setText(text); },
                                                [&] {
                                                    bareTable.viewport()->repaint();
                                                    QCoreApplication::processEvents();
                                                });
        // The ratio means something only if both sides did the same filtering, so they must keep
        // the same number of rows for the complete text.
        if (bare.rowCount() != oursRows) {
            std::fprintf(stderr, "the two filters disagree: %lld against %d rows\n", (long long)oursRows,
                         bare.rowCount());
            result = 1;
        }
        const double ratio = ours / bareWorst;
        std::printf("opening the 20,000-song backup to its painted list: %.1f ms\n", opening * 1e3);
        std::printf("worst keystroke filtering 20,000 songs: window %.2f ms, bare proxy %.2f ms, ratio %.2f "
                    "(goals: at most 30 ms and 1.5)\n",
                    ours * 1e3, bareWorst * 1e3, ratio);
        // Times are held in seconds, so 0.030 is the 30 ms goal. At 12 ms against 10 ms the ratio
        // is 1.2 and both goals are met.
        if (ours > 0.030 || ratio > 1.5)
            result = 2;
    }
    return result;
}
