// A backup of a 20,000-song library with playlists, written once, then read
// each round three ways over the same file: the program's read (inflation,
// decoding, the songs each once and the playlist tree), the bare work below
// it (zlib inflation and a libplist parse of the archive, building nothing of
// ours), and the program's read from the decompressed cache the first read
// left. It prints the best time of each and the ratio of the program's read to
// the bare one; the goal is at most 1.5.
#include "PractyxCloudBackupData.h"
#include "PractyxCloudBackupDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <plist/plist.h>
#include <zlib.h>

namespace {

constexpr int kSongs = 20000;
constexpr int kRounds = 3;

QVariantMap songDictionary(int i)
{
    // Song 725, for example, gets artist 25, album 725, a duration of 185 and a bpm of 101. With
    // the 24 parameters and the marks each song has 36 keys, which gives the parser realistic
    // volume.
    QVariantMap song{{"persistentIDAsString", QString::number(1000000 + i)},
                     {"title", QStringLiteral("Song title %1").arg(i)},
                     {"artist", QStringLiteral("Artist %1").arg(i % 700)},
                     {"albumTitle", QStringLiteral("Album %1").arg(i % 1500)},
                     {"notes", QString()},
                     {"cachedAudioDataURL", QStringLiteral("file:///music/%1.m4a").arg(i)},
                     {"playbackDuration", 180.0 + i % 120},
                     {"lastAccessedDate", 600000000.0 + i},
                     {"dateAdded", 500000000.0 + i},
                     {"bpm", 96 + i % 60},
                     {"version", 0}};
    for (int p = 0; p < 24; ++p)
        song.insert(QStringLiteral("parameter%1").arg(p), double(p) * 0.5);
    QVariantList marks;
    for (int m = 0; m < 3; ++m)
        marks.append(QVariantMap{{"time", 10.0 * m}, {"label", QStringLiteral("Mark %1").arg(m)}, {"kind", m}});
    song.insert("audioMarks", marks);
    return song;
}

QVariantMap backupDictionary()
{
    QVariantList tracks;
    for (int i = 0; i < kSongs; ++i)
        tracks.append(songDictionary(i));
    // Playlist p takes every 37th song from p on, 540 or 541 each. Playlists 37 to 39 repeat songs
    // of 0 to 2, so some songs are in two lists. Every ID listed also occurs in trackData.
    QVariantList playlists;
    for (int p = 0; p < 40; ++p) {
        QVariantList items;
        for (int i = p; i < kSongs; i += 37)
            items.append(QString::number(1000000 + i));
        playlists.append(QVariantMap{{"name", QStringLiteral("Playlist %1").arg(p)},
                                     {"playlistType", 0},
                                     {"persistentIDAsString", QString::number(5000 + p)},
                                     {"sortIndex", p},
                                     {"mediaItems", items}});
    }
    return {{"version", 1}, {"backupName", "Bench"}, {"trackData", tracks}, {"playlists", playlists}};
}

// Returns the fastest round in seconds, the one least disturbed by other load.
double bestOf(const std::function<void()> &work)
{
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

QByteArray bareInflate(const QByteArray &compressed)
{
    // Eight times the compressed size is a first guess that usually spares growing the buffer; the
    // loop doubles it when it is full.
    QByteArray out(compressed.size() * 8, '\0');
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    inflateInit2(&stream, 16 + MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (qsizetype(stream.total_out) == out.size())
            out.resize(out.size() * 2);
        // Set anew on each pass, since resize may have moved the buffer; total_out is where the
        // next byte belongs.
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        // Z_OK means there is more to do. The end of the stream or an error gives another code and
        // ends the loop.
        rc = inflate(&stream, Z_NO_FLUSH);
    }
    // The spare zeros must go, because a binary plist is read from the trailer in its last 32
    // bytes.
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("ucb_DavEzor_000600000000.00_bench.pxcfgdata")));
    {
        // The writer is confined to this block, so the rounds below work from the file and not
        // from its objects.
        PractyxCloudBackupDocument writer(url);
        writer.setBackupData(PractyxCloudBackupData::practyxCloudBackupDataWithKey(writer.key(), backupDictionary()));
        pf::Error error;
        if (!writer.writeToURL(url, &error)) {
            std::fprintf(stderr, "cannot write the backup: %s\n", qPrintable(error.description()));
            return 1;
        }
    }
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // Read once, outside the clock: the bare side works from these bytes in memory, while the
    // program's read is given the URL each round.
    const QByteArray compressed = file.readAll();
    const QString cache = PractyxCloudBackupDocument::cloudURLToCachedFileURL(url).toLocalFile();

    qsizetype songs = 0, nodes = 0;
    const auto programRead = [&](bool fromCache) {
        // Removing the cached copy makes the round inflate the file again. Without this only the
        // first round would measure the full read.
        if (!fromCache)
            QFile::remove(cache);
        PractyxCloudBackupDocument document(url);
        if (!document.readFromURL(url, nullptr, nullptr))
            std::abort();
        const auto data =
            PractyxCloudBackupData::practyxCloudBackupDataWithKey(document.key(), *document.backupDictionary());
        // The counts are kept for the printed summary, which shows that the read really produced
        // songs and playlists.
        songs = data->backupItems().size();
        nodes = data->backupPlaylists().size();
    };
    // This has to run before the cached measurement: its last round leaves the decompressed copy
    // that the next line reads.
    const double program = bestOf([&] { programRead(false); });
    const double cached = bestOf([&] { programRead(true); });
    const double bare = bestOf([&] {
        const QByteArray archive = bareInflate(compressed);
        plist_t parsed = nullptr;
        plist_from_bin(archive.constData(), uint32_t(archive.size()), &parsed);
        // An archive that does not parse would make the bare time meaningless, so the run stops.
        if (!parsed)
            std::abort();
        plist_free(parsed);
    });
    std::printf("backup of %d songs: %.1f MiB compressed, %lld songs and %lld top-level nodes read\n", kSongs,
                double(compressed.size()) / 1048576.0, (long long)songs, (long long)nodes);
    std::printf("program read   %8.3f s\n", program);
    std::printf("bare zlib+plist %7.3f s\n", bare);
    std::printf("from the cache %8.3f s\n", cached);
    // Both figures are best rounds: 0.9 s against 0.6 s would give 1.50, just within the goal.
    std::printf("ratio program/bare %.2f (goal <= 1.5)\n", program / bare);
    return 0;
}
