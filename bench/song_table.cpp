// The song table of the library browser on 20,000 songs (built once, untimed).
// Measured on both sides, with one paint of the visible rows after each step:
// the keystrokes of a typed filter word, one at a time, then clearing it; a
// click on the Title header; one page of scrolling. The bare side is a
// QTableView over a QSortFilterProxyModel (case-insensitive fixed-string
// filter over every column) over a QStandardItemModel holding the same ten
// columns of text; the browser filters title, artist, album and notes with the
// library's predicate and sorts through the store's order.
#include "BenchLibrary.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaPlaylist.h"
#include "CVLSongTableModel.h"
#include "DozUduzoOutlineViewController.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int kSongs = 20000;
constexpr int kRounds = 5;
const QString kWord = QStringLiteral("nocturne");

using Clock = std::chrono::steady_clock;

struct Timings {
    std::vector<double> keystroke, clear, sort, scroll;
};

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void paint(QTableView *view)
{
    view->viewport()->repaint();
}

// Typing the word, clearing it, one header click and one page down, each
// followed by a paint; `filter` and `sortByTitle` are the side's own calls.
void runRounds(QTableView *view, const std::function<void(const QString &)> &filter,
               const std::function<void(bool ascending)> &sortByTitle, Timings &t)
{
    for (int round = 0; round < kRounds; ++round) {
        for (int n = 1; n <= kWord.size(); ++n) {
            const auto start = Clock::now();
            filter(kWord.left(n));
            paint(view);
            t.keystroke.push_back(msSince(start));
        }
        auto start = Clock::now();
        filter(QString());
        paint(view);
        t.clear.push_back(msSince(start));
        start = Clock::now();
        sortByTitle(round % 2 == 0 ? false : true);
        paint(view);
        t.sort.push_back(msSince(start));
        QScrollBar *bar = view->verticalScrollBar();
        start = Clock::now();
        bar->setValue(bar->value() + bar->pageStep());
        paint(view);
        t.scroll.push_back(msSince(start));
    }
}

QString titleOf(int i)
{
    return i % 97 == 0 ? QStringLiteral("Nocturne in E %1").arg(i) : QStringLiteral("Étude %1").arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QTemporaryDir dir;
    auto library = benchlibrary::open(dir);

    // The songs, in one playlist, and the same texts for the bare side.
    const auto context = library->managedObjectContext();
    const auto config = library->configData();
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    auto *standard = new QStandardItemModel(kSongs, CVLSongTableModel::ColumnCount);
    for (int i = 0; i < kSongs; ++i) {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        const QString title = titleOf(i), artist = QStringLiteral("Artist %1").arg(i % 500),
                      album = QStringLiteral("Album %1").arg(i % 2000);
        song->setTitle(title);
        song->setArtist(artist);
        song->setAlbumTitle(album);
        song->setPlaybackDuration(180.0 + i % 120);
        song->setBpm(float(60 + i % 120));
        song->setMildType(1);
        songs.append(song);
        const QStringList row{QString::number(i + 1),
                              title,
                              QString(),
                              QStringLiteral("3:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                              artist,
                              album,
                              QString(),
                              QString(),
                              QString::number(60 + i % 120),
                              QString()};
        for (int c = 0; c < row.size(); ++c)
            standard->setItem(i, c, new QStandardItem(row.at(c)));
    }
    // set-up in a fresh store: nothing to refuse
    (void)config->addMediaItems(songs);
    auto playlist = library->mediaPlaylistCreateWithName(QStringLiteral("Bench"), config->playlists());
    // set-up in a fresh store: nothing to refuse
    (void)playlist->addMediaItems(songs);
    context->processPendingChanges();
    // a fresh store: nothing to refuse
    (void)context->save();

    auto browser = std::make_shared<DozUduzoOutlineViewController>(library);
    QWidget *browserView = browser->view();
    browserView->resize(1200, 700);
    browserView->show();
    browser->setSelectedPlaylist(playlist);
    QTableView *table = browser->mediaItemsTableView();
    QCoreApplication::processEvents();

    QTableView bare;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(standard);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(-1);
    bare.setModel(&proxy);
    bare.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    bare.verticalHeader()->setDefaultSectionSize(table->verticalHeader()->defaultSectionSize());
    bare.resize(table->size());
    bare.show();
    QCoreApplication::processEvents();

    Timings ours, theirs;
    runRounds(
        table, [&](const QString &text) { browser->setMediaItemsFilterText(text); },
        [&](bool ascending) {
            browser->tableViewSortDescriptorsDidChange({pf::SortDescriptor(QStringLiteral("title"), ascending)});
        },
        ours);
    runRounds(
        &bare, [&](const QString &text) { proxy.setFilterFixedString(text); },
        [&](bool ascending) { proxy.sort(1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder); }, theirs);

    const auto line = [](const char *what, const std::vector<double> &a, const std::vector<double> &b,
                         const char *goal) {
        std::printf("%-34s song table median %8.2f ms worst %8.2f ms | bare proxy median %8.2f ms worst %8.2f ms | "
                    "ratio %6.2f %s\n",
                    what, median(a), worst(a), median(b), worst(b), median(b) > 0 ? median(a) / median(b) : 0.0, goal);
    };
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QString load = loadFile.open(QIODevice::ReadOnly)
                             ? QString::fromLatin1(loadFile.readAll()).section(QLatin1Char(' '), 0, 2)
                             : QString();
    std::printf("song table over %d songs, %d rounds (load average %s)\n", kSongs, kRounds, qPrintable(load));
    line("filter keystroke + paint", ours.keystroke, theirs.keystroke, "(goal <= 30 ms each)");
    line("clearing the filter + paint", ours.clear, theirs.clear, "");
    line("header sort by title + paint", ours.sort, theirs.sort, "");
    line("one page of scrolling + paint", ours.scroll, theirs.scroll, "");

    browserView->hide();
    browser.reset();
    library->saveContextSync();
    std::weak_ptr<CVLMediaController> gone = library;
    library.reset();
    while (!gone.expired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    delete standard;
    return 0;
}
