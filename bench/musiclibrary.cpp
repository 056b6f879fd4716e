// The music folder library over 20,000 tagged MP3 files (200 folders of 100),
// generated once under the build tree and read once before timing, so that
// the page cache is warm for both sides of every comparison:
// - a first reading (no cache) against bare TagLib FileRef reads of the same
//   files in the same style, one thread each (goal: at most 1.2 times);
// - a start with the cache, to the first full snapshot (goal: at most 1 s),
//   and its stat walk beside a bare fstatat walk of the same tree;
// - one changed file, from its change run to the new snapshot (goal: at most
//   50 ms), beside a bare TagLib read of that file.
#include "MusicFolderLibrary.h"
#include "MusicFolderScan.h"
#include "MusicLibraryCache.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fileref.h>
#include <tag.h>
#include <tpropertymap.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kFolders = 200;
constexpr int kPerFolder = 100;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString root()
{
    return QStringLiteral(PRACTYX_BENCH_DATA_DIR "/musiclibrary");
}

QString folder()
{
    return root() + QStringLiteral("/Music");
}

QString cacheDirectory()
{
    return root() + QStringLiteral("/cache");
}

std::vector<QByteArray> g_files;

// Makes the tree once; later runs find it complete by its marker.
void prepare()
{
    const QString marker = root() + QStringLiteral("/complete-%1").arg(kFolders * kPerFolder);
    if (!QFile::exists(marker)) {
        QDir(root()).removeRecursively();
        QDir().mkpath(folder());
        const QString source = root() + QStringLiteral("/source.mp3");
        if (QProcess::execute(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"),
                               QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), source}) != 0) {
            std::fprintf(stderr, "ffmpeg could not write the source file\n");
            std::abort();
        }
        for (int f = 0; f < kFolders; ++f) {
            const QString dir = folder() + QStringLiteral("/Artist %1/Album").arg(f, 3, 10, QLatin1Char('0'));
            QDir().mkpath(dir);
            for (int i = 0; i < kPerFolder; ++i) {
                const QString path = dir + QStringLiteral("/%1 Song.mp3").arg(i, 3, 10, QLatin1Char('0'));
                QFile::copy(source, path);
                TagLib::FileRef file(QFile::encodeName(path).constData());
                file.tag()->setTitle(TagLib::String(QStringLiteral("Song %1-%2").arg(f).arg(i).toStdString()));
                file.tag()->setArtist(TagLib::String(QStringLiteral("Artist %1").arg(f).toStdString()));
                file.tag()->setAlbum("Album");
                file.tag()->setTrack(unsigned(i + 1));
                file.save();
            }
        }
        QFile(marker).open(QIODevice::WriteOnly);
    }
    const pf::MusicFolderSnapshot warm = pf::scanMusicFolder(folder()); // reads every file: page cache warm
    g_files.clear();
    for (const auto &item : warm.items)
        g_files.push_back(QFile::encodeName(item.filePath));
    std::printf("%zu files, page cache warm for both sides\n", g_files.size());
}

void bareTagLibRead(const QByteArray &path)
{
    TagLib::FileRef file(path.constData(), true, TagLib::AudioProperties::Fast);
    if (file.isNull())
        return;
    benchmark::DoNotOptimize(file.tag()->title().size());
    benchmark::DoNotOptimize(file.tag()->artist().size());
    benchmark::DoNotOptimize(file.file()->properties().size());
    benchmark::DoNotOptimize(file.audioProperties()->lengthInMilliseconds());
}

// Every entry of the tree by fstatat, without following links.
size_t bareStatWalk(const QByteArray &path)
{
    size_t count = 0;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR *dir = ::fdopendir(fd);
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++count;
        if (S_ISDIR(st.st_mode))
            count += bareStatWalk(path + '/' + entry->d_name);
    }
    ::closedir(dir);
    return count;
}

void BM_FirstReadingAgainstBareTagLib(benchmark::State &state)
{
    double scan = 0, bare = 0;
    for (auto _ : state) {
        double start = now();
        const pf::MusicFolderSnapshot snapshot = pf::scanMusicFolder(folder());
        scan += now() - start;
        benchmark::DoNotOptimize(snapshot.items.size());
        start = now();
        for (const QByteArray &path : g_files)
            bareTagLibRead(path);
        bare += now() - start;
    }
    state.counters["scan_s"] = scan / double(state.iterations());
    state.counters["bare_taglib_s"] = bare / double(state.iterations());
    state.counters["ratio_goal_1.2"] = scan / bare;
}

void BM_StartWithTheCache(benchmark::State &state)
{
    {
        // The cache as a finished earlier run left it.
        pf::MusicFolderLibrary::Options options;
        options.cacheDirectory = cacheDirectory();
        options.watch = false;
        const auto library = pf::MusicFolderLibrary::create(folder(), options);
        // only the time of the reload is measured
        (void)library->reloadData();
    }
    double firstSnapshot = 0, statWalk = 0, bareWalk = 0;
    for (auto _ : state) {
        pf::MusicFolderLibrary::Options options;
        options.cacheDirectory = cacheDirectory();
        options.watch = false;
        double start = now();
        const auto library = pf::MusicFolderLibrary::create(folder(), options);
        while (!library->isAvailable())
            std::this_thread::yield();
        firstSnapshot += now() - start;
        start = now();
        (void)library->reloadData(); // a stat walk: nothing changed
        statWalk += now() - start;
        start = now();
        benchmark::DoNotOptimize(bareStatWalk(QFile::encodeName(folder())));
        bareWalk += now() - start;
    }
    const double n = double(state.iterations());
    state.counters["first_snapshot_s_goal_1"] = firstSnapshot / n;
    state.counters["stat_walk_s"] = statWalk / n;
    state.counters["bare_fstatat_walk_s"] = bareWalk / n;
}

void BM_OneChangedFile(benchmark::State &state)
{
    pf::MusicFolderLibrary::Options options;
    options.cacheDirectory = cacheDirectory();
    // Watched: the reload takes the change run in hand at once rather than after the quiet time.
    options.watch = true;
    const auto library = pf::MusicFolderLibrary::create(folder(), options);
    // only the time of the reload is measured
    (void)library->reloadData();
    const QByteArray changed = g_files[g_files.size() / 2];
    double reading = 0, bare = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (void)library->reloadData(); // what earlier runs left to the queue (freeing, keeping) is done
        {
            TagLib::FileRef file(changed.constData());
            file.tag()->setComment(TagLib::String(std::to_string(++round)));
            file.save();
        }
        state.ResumeTiming();
        // What a change run does with the run in hand.
        double start = now();
        // only the time of the reload is measured
        (void)library->reloadData();
        reading += now() - start;
        start = now();
        bareTagLibRead(changed);
        bare += now() - start;
    }
    const double n = double(state.iterations());
    state.counters["change_to_snapshot_s_goal_0.05"] = reading / n;
    state.counters["bare_taglib_read_s"] = bare / n;
}

} // namespace

BENCHMARK(BM_FirstReadingAgainstBareTagLib)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWithTheCache)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneChangedFile)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
