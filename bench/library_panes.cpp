// The music-library panes over a synced in-memory library of 20,000 songs
// (200 artists, 2,000 albums; built and synced once, untimed).
//
// Filter keystrokes: the songs pane, shown, receives the letters of a word
// one at a time in its filter field and then an empty field; each step is
// timed on the main thread up to and including one paint of the visible rows
// (the pane arranges on the main thread; loads are not involved). The bare
// side is a QTableView over a QSortFilterProxyModel (case-insensitive fixed
// string over the title, artist and album columns) over a QStandardItemModel
// holding the same four columns of text, given the same strings.
//
// Albums source list: the albums pane's build of its source list (query,
// sort of the album groups by album then artist, one node each), as the
// background queue runs it, beside a bare std::sort of the same items' texts
// by album then artist cut into groups.
#include "BenchMusicLibrary.h"
#include "DispatchQueue.h"
#include "ITunesPanes.h"

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kSongs = 20000;
constexpr int kRounds = 5;
const QString kWord = QStringLiteral("nocturne");
using benchmusiclibrary::Clock;
using benchmusiclibrary::median;
using benchmusiclibrary::msSince;
using benchmusiclibrary::worst;

QList<pf::MusicLibraryItem> makeItems()
{
    static const char *words[] = {"nocturne", "etude", "waltz", "prelude", "sonata", "ballad",
                                  "march",    "rondo", "fugue", "reel",    "blues",  "aria"};
    std::mt19937 rng(7);
    QList<pf::MusicLibraryItem> items;
    items.reserve(kSongs);
    for (int i = 0; i < kSongs; ++i) {
        pf::MusicLibraryItem r;
        r.persistentID = quint64(i + 1);
        r.title = QStringLiteral("%1 %2 no. %3")
                      .arg(QString::fromLatin1(words[rng() % 12]), QString::fromLatin1(words[rng() % 12]),
                           QString::number(i));
        r.artist = QStringLiteral("Artist %1").arg(rng() % 200);
        r.album = QStringLiteral("Album %1").arg(rng() % 2000);
        r.trackNumber = int(i % 12) + 1;
        r.totalTime = 120'000 + qint64(i % 200) * 1000;
        r.playbackDuration = double(r.totalTime) / 1000;
        r.filePath = QStringLiteral("/music/%1.flac").arg(i);
        items.append(r);
    }
    return items;
}

void settle(ITunesBaseViewController &pane)
{
    for (int quiet = 0; quiet < 6;) {
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->sync([] {});
        QCoreApplication::processEvents();
        quiet = pane.isLoading() ? 0 : quiet + 1;
    }
}

// Each prefix of the word, then the empty text, each followed by a paint.
void typeRounds(QTableView *view, const std::function<void(const QString &)> &filter, std::vector<double> &keys,
                std::vector<double> &clears)
{
    for (int round = 0; round < kRounds; ++round) {
        for (int n = 1; n <= kWord.size(); ++n) {
            const auto start = Clock::now();
            filter(kWord.left(n));
            view->viewport()->repaint();
            keys.push_back(msSince(start));
        }
        const auto start = Clock::now();
        filter(QString());
        view->viewport()->repaint();
        clears.push_back(msSince(start));
    }
}

// The bare grouping: the items' texts sorted by album then artist (the
// locale's order, ignoring case) and cut where either changes.
size_t bareGroups(const QList<pf::MusicLibraryItem> &items)
{
    struct Row {
        QString album, artist;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(items.size()));
    for (const auto &r : items)
        rows.push_back({r.album, r.artist});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        const int album = collator.compare(a.album, b.album);
        return album != 0 ? album < 0 : collator.compare(a.artist, b.artist) < 0;
    });
    size_t groups = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i].album != rows[i - 1].album || rows[i].artist != rows[i - 1].artist)
            ++groups;
    return groups;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<pf::MusicLibraryItem> items = makeItems();
    auto library = std::make_shared<pf::MusicLibrary>(items);
    if (!benchmusiclibrary::sync(library)) {
        std::fprintf(stderr, "the library did not sync\n");
        return 1;
    }

    // Ours: the songs pane, shown.
    auto songs = std::make_shared<ITunesSongsViewController>(nullptr, nullptr);
    songs->view()->resize(900, 500);
    songs->view()->show();
    songs->setViewIsVisible(true);
    settle(*songs);
    std::vector<double> oursKeys, oursClears;
    typeRounds(
        songs->itemsTableView(),
        [&](const QString &text) {
            songs->filterSearchField()->setText(text);
            // The pane's own follow-ups of the new arrangement, queued on the main queue.
            QCoreApplication::processEvents();
        },
        oursKeys, oursClears);

    // Bare: a proxy model over the same texts.
    QStandardItemModel model(int(items.size()), 4);
    for (int i = 0; i < items.size(); ++i) {
        const auto &r = items.at(i);
        model.setItem(i, 0, new QStandardItem(r.title));
        model.setItem(i, 1, new QStandardItem(r.artist));
        model.setItem(i, 2, new QStandardItem(r.album));
        model.setItem(i, 3,
                      new QStandardItem(QStringLiteral("%1:%2")
                                            .arg(r.totalTime / 60000)
                                            .arg((r.totalTime / 1000) % 60, 2, 10, QLatin1Char('0'))));
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(-1);
    proxy.sort(0);
    QTableView bare;
    bare.setModel(&proxy);
    bare.resize(900, 500);
    bare.show();
    QCoreApplication::processEvents();
    std::vector<double> bareKeys, bareClears;
    typeRounds(
        &bare, [&](const QString &text) { proxy.setFilterFixedString(text); }, bareKeys, bareClears);

    // The albums pane's source-list build, as the background queue runs it.
    auto albums = std::make_shared<ITunesAlbumsViewController>(nullptr, nullptr);
    std::vector<double> oursAlbums, bareAlbums;
    size_t nodes = 0, groups = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        nodes = size_t(albums->itemsForSourceListItemsArray().value_or(ITunesSourceNodes()).size());
        oursAlbums.push_back(msSince(start));
        start = Clock::now();
        groups = bareGroups(items);
        bareAlbums.push_back(msSince(start));
    }

    std::printf("music-library panes over %d songs, %d rounds\n", kSongs, kRounds);
    const auto line = [](const char *what, const std::vector<double> &a, const std::vector<double> &b,
                         const char *goal) {
        std::printf(
            "%-32s pane median %8.2f ms worst %8.2f ms | bare median %8.2f ms worst %8.2f ms | ratio %6.2f %s\n", what,
            median(a), worst(a), median(b), worst(b), median(b) > 0 ? median(a) / median(b) : 0.0, goal);
    };
    line("filter keystroke + paint", oursKeys, bareKeys, "(goal <= 30 ms each)");
    line("filter cleared + paint", oursClears, bareClears, "");
    line("albums source list build", oursAlbums, bareAlbums, "(background queue)");
    std::printf("albums: %zu nodes, bare groups %zu\n", nodes, groups);
    return 0;
}
