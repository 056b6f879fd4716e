// The library manager's name lists over a large synced library: 20,000 items
// by 3,000 artists on 6,000 albums. `artists` and `albums` each walk the
// cached items, take one name per item and keep each name once, in order,
// making a record per name. Against them, the same walk over the same cache
// that only puts each item's name into a QSet: the least any distinct pass
// can cost. Both sides read the same items in the same run; the ratios of the
// mean times are printed beside their goal (at most 1.5). The playlist list
// (1,000 playlists, filtered and sorted by name ignoring case) is timed and
// printed alone.
#include "CVLITunesManager.h"

#include <QSet>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kItems = 20000;
constexpr int kArtists = 3000;
constexpr int kAlbums = 6000;
constexpr int kPlaylists = 1000;

CVLITunesManager &manager()
{
    static const std::shared_ptr<CVLITunesManager> shared = [] {
        auto m = CVLITunesManager::create();
        ITunesCache::ItemDictionary items;
        for (int i = 0; i < kItems; ++i) {
            const quint64 id = 0x9e3779b97f4a7c15ull * quint64(i + 1);
            auto item = std::make_shared<CVLMediaItem>(id, QStringLiteral("Song %1").arg(i));
            item->setArtist(QStringLiteral("Artist %1").arg((i * 7) % kArtists));
            // Every tenth item has no album: those count as "Unknown Album".
            if (i % 10)
                item->setAlbum(QStringLiteral("Album %1").arg((i * 13) % kAlbums));
            items.insert(id, item);
        }
        m->iTunesCache().setMediaItems(items);
        ITunesCache::PlaylistDictionary playlists;
        for (int i = 0; i < kPlaylists; ++i) {
            const quint64 id = 0x51afd7ed558ccd1dull * quint64(i + 1);
            auto playlist = std::make_shared<CVLPlaylist>(
                id, (i % 2 ? QStringLiteral("practice %1") : QStringLiteral("Practice %1")).arg((i * 37) % kPlaylists));
            playlist->setDistinguishedKind(i % 50 == 0 ? 4 : 0);
            playlists.insert(id, playlist);
        }
        m->iTunesCache().setPlaylists(playlists);
        return m;
    }();
    return *shared;
}

double g_bareArtists = 0, g_artists = 0, g_bareAlbums = 0, g_albums = 0, g_playlists = 0;

// The thread's CPU time, so that a busy machine stretches both sides alike.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class Work> double timed(benchmark::State &state, Work &&work)
{
    double total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        work();
        const double seconds = threadSeconds() - start;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    return total / double(state.iterations());
}

void BM_BareArtistSet(benchmark::State &state)
{
    auto &m = manager();
    g_bareArtists = timed(state, [&] {
        QSet<QString> names;
        for (const auto &item : m.iTunesCache().mediaItems())
            if (!item->artist().isNull())
                names.insert(item->artist());
        benchmark::DoNotOptimize(names.size());
    });
}
BENCHMARK(BM_BareArtistSet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Artists(benchmark::State &state)
{
    auto &m = manager();
    g_artists = timed(state, [&] {
        const auto artists = m.artists();
        benchmark::DoNotOptimize(artists.size());
    });
    state.counters["artists"] = double(m.artists().size());
}
BENCHMARK(BM_Artists)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_BareAlbumSet(benchmark::State &state)
{
    auto &m = manager();
    const QString unknown = QStringLiteral("Unknown Album");
    g_bareAlbums = timed(state, [&] {
        QSet<QString> names;
        for (const auto &item : m.iTunesCache().mediaItems())
            names.insert(item->album().isNull() ? unknown : item->album());
        benchmark::DoNotOptimize(names.size());
    });
}
BENCHMARK(BM_BareAlbumSet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Albums(benchmark::State &state)
{
    auto &m = manager();
    g_albums = timed(state, [&] {
        const auto albums = m.albums();
        benchmark::DoNotOptimize(albums.size());
    });
    state.counters["albums"] = double(m.albums().size());
}
BENCHMARK(BM_Albums)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Playlists(benchmark::State &state)
{
    auto &m = manager();
    g_playlists = timed(state, [&] {
        const auto playlists = m.playlists();
        benchmark::DoNotOptimize(playlists.size());
    });
    state.counters["playlists"] = double(m.playlists().size());
}
BENCHMARK(BM_Playlists)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_bareArtists > 0)
        std::printf("artists / bare set: %.2f (goal: at most 1.5)\n", g_artists / g_bareArtists);
    if (g_bareAlbums > 0)
        std::printf("albums / bare set: %.2f (goal: at most 1.5)\n", g_albums / g_bareAlbums);
    if (g_playlists > 0)
        std::printf("playlists over %d: %.3f ms\n", kPlaylists, g_playlists * 1000.0);
    benchmark::Shutdown();
    return 0;
}
