// The library search over 20,000 own songs (in the store, with titles,
// artists and albums) and a synced music library of 20,000 items (200
// artists, 2,000 albums, 50 playlists); both built once, untimed.
//
// Each round types the prefixes of a word. For each prefix:
// - the search: the whole background work of one keystroke (the own songs
//   and playlists read from the store, every group filtered and sorted), run
//   here on the main thread, where the store's reads need no hop; the music
//   library's snapshots are the ones the first keystroke took, as in an open
//   popover;
// - the main thread's share: the results installed in the popover's table
//   and one paint of its visible rows;
// - the bare side: a loop of QString::contains(prefix, Qt::CaseInsensitive)
//   over diacritic-stripped copies of the same texts (own titles, artists and
//   albums; own playlist names; the library's titles, playlist names, albums
//   and artists), made once beforehand.
#include "BenchLibrary.h"
#include "BenchMusicLibrary.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "DispatchQueue.h"
#include "MediaSearchViewController.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kSongs = 20000;
constexpr int kItems = 20000;
constexpr int kRounds = 5;
const QString kWord = QStringLiteral("nocturne");
using benchmusiclibrary::Clock;
using benchmusiclibrary::median;
using benchmusiclibrary::msSince;
using benchmusiclibrary::worst;

const char *const kWords[] = {"nocturne", "étude", "waltz", "prelude", "sonata", "ballad",
                              "march",    "rondo", "fugue", "reel",    "blues",  "aria"};

QString phrase(std::mt19937 &rng, int i)
{
    return QStringLiteral("%1 %2 no. %3")
        .arg(QString::fromUtf8(kWords[rng() % 12]), QString::fromUtf8(kWords[rng() % 12]), QString::number(i));
}

struct Texts {
    QStringList own;     // titles, artists, albums, playlist names
    QStringList library; // titles, playlist names, albums, artists
};

QString stripped(const QString &text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out;
}

std::shared_ptr<CVLMediaController> openLibrary(QTemporaryDir &dir, Texts &texts)
{
    auto controller = benchlibrary::open(dir);
    std::mt19937 rng(11);
    const auto m = controller->managedObjectContext();
    const auto config = controller->configData();
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(m, [&] {
        QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
        for (int i = 0; i < kSongs; ++i) {
            auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
                m->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
            const QString title = phrase(rng, i);
            const QString artist = QStringLiteral("Player %1").arg(rng() % 300);
            const QString album = QStringLiteral("Record %1").arg(rng() % 1500);
            song->setTitle(title);
            song->setArtist(artist);
            song->setAlbumTitle(album);
            texts.own << title << artist << album;
            songs.append(song);
        }
        // set-up in a fresh store: nothing to refuse
        (void)config->addMediaItems(songs);
    });
    for (int i = 0; i < 40; ++i) {
        const QString name = phrase(rng, i);
        // only the time of the creation is measured
        (void)controller->mediaPlaylistCreateWithName(name, config->playlists());
        texts.own << name;
    }
    m->processPendingChanges();
    return controller;
}

std::shared_ptr<pf::MusicLibrary> makeMusicLibrary(Texts &texts)
{
    std::mt19937 rng(7);
    QList<pf::MusicLibraryItem> items;
    for (int i = 0; i < kItems; ++i) {
        pf::MusicLibraryItem r;
        r.persistentID = quint64(i + 1);
        r.title = phrase(rng, i);
        r.artist = QStringLiteral("Artist %1").arg(rng() % 200);
        r.album = QStringLiteral("Album %1").arg(rng() % 2000);
        r.totalTime = 120'000 + qint64(i % 200) * 1000;
        r.playbackDuration = double(r.totalTime) / 1000;
        r.filePath = QStringLiteral("/music/%1.flac").arg(i);
        texts.library << r.title << r.album << r.artist;
        items.append(r);
    }
    QList<pf::MusicLibraryPlaylist> playlists;
    for (int i = 0; i < 50; ++i) {
        pf::MusicLibraryPlaylist p;
        p.persistentID = quint64(100000 + i);
        p.name = phrase(rng, i);
        p.kind = pf::MusicPlaylistKind::Regular;
        for (int k = 0; k < 20; ++k)
            p.itemIDs << quint64(1 + (i * 37 + k * 11) % kItems);
        p.filePath = QStringLiteral("/music/%1.m3u").arg(i);
        texts.library << p.name;
        playlists.append(p);
    }
    auto library = std::make_shared<pf::MusicLibrary>(items);
    library->setPlaylists(playlists);
    return library;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Texts texts;
    auto controller = openLibrary(dir, texts);
    if (!benchmusiclibrary::sync(makeMusicLibrary(texts))) {
        std::fprintf(stderr, "the music library did not sync\n");
        return 1;
    }

    auto search = std::make_shared<MediaSearchViewController>(controller);
    search->view()->resize(360, 440);
    search->view()->show();
    QCoreApplication::processEvents();
    // The first keystroke takes the music library's snapshots, as in a newly opened popover.
    (void)search->resultsForFilterString(kWord.left(1));

    QStringList bareTexts;
    for (const QString &text : texts.own + texts.library)
        bareTexts << stripped(text);

    std::vector<double> background, installation, bare;
    qsizetype rows = 0, bareMatches = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int n = 1; n <= kWord.size(); ++n) {
            const QString prefix = kWord.left(n);
            auto start = Clock::now();
            MediaSearchViewController::Rows results = search->resultsForFilterString(prefix);
            background.push_back(msSince(start));
            rows = results.size();

            start = Clock::now();
            search->setFilteredItemsArray(std::move(results));
            search->tableView()->viewport()->repaint();
            installation.push_back(msSince(start));

            start = Clock::now();
            qsizetype matches = 0;
            const QString needle = stripped(prefix);
            for (const QString &text : bareTexts)
                matches += text.contains(needle, Qt::CaseInsensitive) ? 1 : 0;
            bare.push_back(msSince(start));
            bareMatches = matches;
        }
    }

    std::printf("library search over %d own songs and %d music-library items, %d rounds of \"%s\"\n", kSongs, kItems,
                kRounds, qPrintable(kWord));
    const auto line = [](const char *what, const std::vector<double> &v, const char *goal) {
        std::printf("%-40s median %8.2f ms  worst %8.2f ms  %s\n", what, median(v), worst(v), goal);
    };
    line("search, background work", background, "(goal <= 100 ms)");
    line("installation + paint, main thread", installation, "(goal <= 16 ms)");
    line("bare contains loop", bare, "");
    std::printf("ratio search / bare %.1f; last keystroke: %lld rows, bare %lld matching texts\n",
                median(bare) > 0 ? median(background) / median(bare) : 0.0, (long long)rows, (long long)bareMatches);
    search.reset();
    controller->saveContextSync();
    return 0;
}
