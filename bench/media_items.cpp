// Building the bridge's media items from 20,000 library records, as a sync
// does: each item made from its record (texts, file URL, flags, the media
// type classified from the file's extension) and given its status by a
// stand-in program controller. Against it, the same 20,000 records turned
// into plain records of the same fields in a vector (texts, file URL, flags,
// the type the record states, the status from the same controller): what a
// sync would pay without the model objects. Both sides get the same records
// in the same run; the ratio of their mean times is printed beside its goal
// (at most 2).
#include "CVLIMILD.h"
#include "CVLMILDStatus.h"
#include "CVLMediaItem.h"
#include "IMediaController.h"

#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kItems = 20000;

const QList<pf::MusicLibraryItem> &records()
{
    static const QList<pf::MusicLibraryItem> list = [] {
        static const char *const extensions[] = {"mp3", "m4a", "flac", "m4v", "ogg"};
        QList<pf::MusicLibraryItem> l;
        for (int i = 0; i < kItems; ++i) {
            pf::MusicLibraryItem r;
            r.persistentID = 0x9e3779b97f4a7c15ull * quint64(i + 1);
            r.title = QStringLiteral("Song %1").arg(i);
            r.artist = QStringLiteral("Artist %1").arg(i % 300);
            r.album = QStringLiteral("Album %1").arg(i % 1500);
            r.albumArtist = r.artist;
            r.trackNumber = i % 12;
            r.totalTime = 180000 + i;
            r.playbackDuration = double(r.totalTime) / 1000.0;
            r.filePath = QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 Song %4.%5")
                             .arg(i % 300)
                             .arg(i % 1500)
                             .arg(i % 12)
                             .arg(i)
                             .arg(QLatin1String(extensions[i % 5]));
            r.mediaKind = i % 5 == 3 ? 7 : 2;
            r.isVideo = i % 5 == 3;
            r.artworkCount = i % 2;
            l.append(r);
        }
        return l;
    }();
    return list;
}

class BenchSong : public CVLIMILD {
public:
    QVariant importStatus() const override { return {}; }
};

// Answers as the program's library does from its cache: a song for every
// other item, its status from the ID.
class StandInController : public IMediaController {
public:
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &id) override
    {
        return id.toULongLong() % 2 ? m_song : nullptr;
    }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return ++m_calls % 9; }

private:
    std::shared_ptr<CVLIMILD> m_song = std::make_shared<BenchSong>();
    qint64 m_calls = 0;
};

struct PlainItem {
    quint64 persistentID = 0;
    QString title, album, artist, albumArtist;
    qint64 playbackDuration = 0;
    QUrl location;
    bool isCloud = false;
    bool isProtected = false;
    QVariant trackNumber;
    qint64 mediaType = 1;
    quint32 status = 0;
};

// Mean seconds per iteration of each side.
double bareSeconds = 0;
double itemSeconds = 0;

void BM_PlainRecords(benchmark::State &state)
{
    const auto &source = records();
    StandInController controller;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<PlainItem> plain;
        plain.reserve(size_t(source.size()));
        for (const pf::MusicLibraryItem &r : source) {
            PlainItem p;
            p.persistentID = r.persistentID;
            p.title = r.title;
            p.album = r.album;
            p.artist = r.artist;
            p.albumArtist = r.albumArtist;
            p.playbackDuration = r.totalTime;
            p.location = r.filePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(r.filePath);
            p.isCloud = r.isCloudItem || p.location.isEmpty();
            p.isProtected = r.hasProtectedAsset;
            if (r.trackNumber != 0)
                p.trackNumber = QVariant(qint64(r.trackNumber));
            p.mediaType = r.mediaType;
            const auto song = controller.mediaItemLocalDataCachedForPersistentID(QVariant(p.persistentID));
            p.status = song ? quint32(controller.statusForMILD(song.get()) + 1) : 0;
            plain.push_back(std::move(p));
        }
        benchmark::DoNotOptimize(plain.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    bareSeconds = total / double(state.iterations());
}
BENCHMARK(BM_PlainRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MediaItems(benchmark::State &state)
{
    const auto &source = records();
    StandInController controller;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<CVLMediaItem>> items;
        items.reserve(source.size());
        for (const pf::MusicLibraryItem &r : source) {
            auto item = std::make_shared<CVLMediaItem>(r);
            item->setStatus(CVLStatusCodeForItem(*item, &controller));
            items.push_back(std::move(item));
        }
        benchmark::DoNotOptimize(items.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    itemSeconds = total / double(state.iterations());
    if (bareSeconds > 0)
        state.counters["ratio_to_plain_records"] = itemSeconds / bareSeconds;
}
BENCHMARK(BM_MediaItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bareSeconds > 0)
        std::printf("media items / plain records: %.2f (goal: at most 2)\n", itemSeconds / bareSeconds);
    benchmark::Shutdown();
    return 0;
}
