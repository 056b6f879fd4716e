// The library manager over a large library.
// - A sync after one changed file: a music folder of 20,000 tagged MP3 files
//   in 200 folders, each folder also a playlist file of its 100 songs,
//   generated once under the build tree. One file's tag changes, then the
//   time from the request to the end step on the main queue (re-read of the
//   change, item phase, playlist phase, cache replaced) is taken; goal: at
//   most 50 ms. Beside it, the same re-read and a bare loop that builds the
//   same item records into a hash map and looks each playlist entry up once.
// - The recommendation search the song locator runs on the main thread when
//   it opens: 20,000 synced items, all within the duration window, so every
//   text is scored; goal: at most 50 ms. Beside it, a bare loop that splits
//   and lower-cases the same texts and runs the classic two-row edit distance
//   over the same word pairs.
// Both sides of each pair do the same work in the same run; ratios printed.
#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"
#include "IMediaController.h"
#include "MusicFolderLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <fileref.h>
#include <tag.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int kFolders = 200;
constexpr int kPerFolder = 100;
constexpr int kSearchItems = 20000;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString root()
{
    return QStringLiteral(PRACTYX_BENCH_DATA_DIR "/library_sync");
}

QString folder()
{
    return root() + QStringLiteral("/Music");
}

// Makes the tree once; later runs find it complete by its marker.
void prepare()
{
    const QString marker = root() + QStringLiteral("/complete-%1").arg(kFolders * kPerFolder);
    if (QFile::exists(marker))
        return;
    QDir(root()).removeRecursively();
    QDir().mkpath(folder());
    const QString source = root() + QStringLiteral("/source.mp3");
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"), QStringLiteral("-c:a"),
                           QStringLiteral("libmp3lame"), source}) != 0) {
        std::fprintf(stderr, "ffmpeg could not write the source file\n");
        std::abort();
    }
    for (int f = 0; f < kFolders; ++f) {
        const QString name = QStringLiteral("Artist %1").arg(f, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder() + u'/' + name);
        QFile playlist(folder() + QStringLiteral("/%1.m3u").arg(name));
        playlist.open(QIODevice::WriteOnly);
        for (int i = 0; i < kPerFolder; ++i) {
            const QString relative = name + QStringLiteral("/%1 Song.mp3").arg(i, 3, 10, QLatin1Char('0'));
            const QString path = folder() + u'/' + relative;
            QFile::copy(source, path);
            TagLib::FileRef file(QFile::encodeName(path).constData());
            file.tag()->setTitle(TagLib::String(QStringLiteral("Song %1-%2").arg(f).arg(i).toStdString()));
            file.tag()->setArtist(TagLib::String(name.toStdString()));
            file.tag()->setAlbum("Album");
            file.save();
            playlist.write(relative.toUtf8() + '\n');
        }
    }
    QFile(marker).open(QIODevice::WriteOnly);
}

struct NoSongs : IMediaController {
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

// One sync to its end step, the main queue run meanwhile.
void syncOnce(CVLITunesManager &manager)
{
    std::atomic<bool> ended{false};
    manager.syncWithBlock([&] { ended = true; });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void touch(const QByteArray &path, int round)
{
    TagLib::FileRef file(path.constData());
    file.tag()->setComment(TagLib::String(std::to_string(round)));
    file.save();
}

double g_sync = 0, g_bareSync = 0, g_search = 0, g_bareSearch = 0;

void BM_SyncAfterOneChangedFile(benchmark::State &state)
{
    pf::MusicFolderLibrary::Options options;
    options.cacheDirectory = root() + QStringLiteral("/cache");
    options.watch = true;
    const std::shared_ptr<pf::MusicLibrary> library = pf::MusicFolderLibrary::create(folder(), options);
    (void)library->reloadData(); // the first reading is not what is measured
    CVLITunesManager::setLibraryOpener(
        [library]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> { return library; });
    auto &manager = CVLITunesManager::sharedInstance();
    manager.connectWithBlock({}, std::make_shared<NoSongs>());
    syncOnce(manager);
    const QByteArray changed = QFile::encodeName(library->items().at(kFolders * kPerFolder / 2).filePath);
    int round = 0;
    double sync = 0, bare = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touch(changed, ++round);
        state.ResumeTiming();
        double start = now();
        syncOnce(manager);
        sync += now() - start;

        state.PauseTiming();
        touch(changed, ++round);
        state.ResumeTiming();
        start = now();
        // only the time of the reload is measured
        (void)library->reloadData();
        QHash<quint64, std::shared_ptr<CVLMediaItem>> items;
        for (const pf::MusicLibraryItem &record : library->items())
            items.insert(record.persistentID, CVLMediaItem::itemWithRecord(record));
        qsizetype found = 0;
        for (const pf::MusicLibraryPlaylist &playlist : library->allPlaylists())
            for (quint64 id : playlist.itemIDs)
                found += items.contains(id) ? 1 : 0;
        benchmark::DoNotOptimize(found);
        bare += now() - start;
    }
    const double n = double(state.iterations());
    g_sync = sync / n;
    g_bareSync = bare / n;
    state.counters["sync_s_goal_0.05"] = g_sync;
    state.counters["bare_records_s"] = g_bareSync;
    state.counters["items"] = double(manager.mediaItems().size());
    state.counters["playlists"] = double(manager.iTunesCache().playlists().size());
}
BENCHMARK(BM_SyncAfterOneChangedFile)->Iterations(10)->Unit(benchmark::kMillisecond);

// The classic edit distance, two rows, no gain: the least a word pair costs.
qint64 classicDistance(QStringView a, QStringView b)
{
    thread_local std::vector<qint64> previous, current;
    previous.resize(size_t(b.size()) + 1);
    current.resize(size_t(b.size()) + 1);
    for (qsizetype i = 0; i <= b.size(); ++i)
        previous[size_t(i)] = i;
    for (qsizetype j = 1; j <= a.size(); ++j) {
        current[0] = j;
        for (qsizetype i = 1; i <= b.size(); ++i)
            current[size_t(i)] = std::min({previous[size_t(i - 1)] + (a[j - 1] == b[i - 1] ? 0 : 1),
                                           previous[size_t(i)] + 1, current[size_t(i - 1)] + 1});
        std::swap(previous, current);
    }
    return previous[size_t(b.size())];
}

void BM_RecommendationSearch(benchmark::State &state)
{
    auto &manager = CVLITunesManager::sharedInstance();
    CVLITunesManager::ItemIndex index;
    for (int i = 0; i < kSearchItems; ++i) {
        pf::MusicLibraryItem r;
        r.persistentID = 0x9e3779b97f4a7c15ull * quint64(i + 1);
        r.title = QStringLiteral("Song number %1 of the night").arg(i);
        r.artist = QStringLiteral("The Artist %1").arg(i % 3000);
        r.album = QStringLiteral("Album %1 Deluxe").arg(i % 6000);
        r.totalTime = 200000 + (i % 5) * 1000;
        r.filePath = QStringLiteral("/music/%1.mp3").arg(i);
        index.insert(r.persistentID, CVLMediaItem::itemWithRecord(r));
    }
    manager.iTunesCache().replaceAll(index, index, {});
    const auto media = CVLIMediaLibrary::defaultMediaLibrary();
    const QString title = QStringLiteral("Song numbr 123 of the nite");
    const QString artist = QStringLiteral("The Artist 123");
    const QString album = QStringLiteral("Album 123");
    const auto wordsOf = [](const QString &text) { return text.simplified().toLower().split(u' '); };
    double search = 0, bare = 0;
    qsizetype answered = 0;
    for (auto _ : state) {
        double start = now();
        answered = media->findRecommendedMediaItemsWith(title, artist, album, 202).size();
        search += now() - start;

        start = now();
        const QStringList given[] = {wordsOf(title), wordsOf(artist), wordsOf(album)};
        qint64 total = 0;
        for (const auto &item : manager.mediaItems()) {
            const QString texts[] = {item->title(), item->artist(), item->album()};
            for (int t = 0; t < 3; ++t)
                for (const QString &word : wordsOf(texts[t])) {
                    qint64 best = std::numeric_limits<qint64>::max();
                    for (const QString &other : given[t])
                        best = std::min(best, classicDistance(word, other));
                    total += best;
                }
        }
        benchmark::DoNotOptimize(total);
        bare += now() - start;
    }
    const double n = double(state.iterations());
    g_search = search / n;
    g_bareSearch = bare / n;
    state.counters["search_s_goal_0.05"] = g_search;
    state.counters["bare_edit_distance_s"] = g_bareSearch;
    state.counters["answered"] = double(answered);
}
BENCHMARK(BM_RecommendationSearch)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_bareSync > 0)
        std::printf("sync after one changed file: %.1f ms (goal: at most 50), %.2f times the bare records\n",
                    g_sync * 1000.0, g_sync / g_bareSync);
    if (g_bareSearch > 0)
        std::printf("recommendation search: %.1f ms (goal: at most 50), %.2f times the bare edit distances\n",
                    g_search * 1000.0, g_search / g_bareSearch);
    benchmark::Shutdown();
    return 0;
}
