// Hostile inputs from outside against plain inputs of the same size, each
// through the reader the program uses: lyrics web pages nested deep or full of
// pictures, rich text and UTF-16 full of half surrogate pairs, settings files
// of one title in many albums, entries with many marks and with numbers that
// are no numbers, and a preset picture that is a compressed vector picture
// inflating a thousandfold beside a plain picture of its size. An entry's
// marks are also set against the least work the store must do for the same
// marks. For each pair it prints the time and the peak memory each side took
// (peak resident memory above what the process held before it). The goal:
// linear work, and every case under a second. The music folder's own inputs
// follow: playlists nested deep or with an element of many attributes, a
// cover whose atom claims 2 GB, a 64 GB .mp3 of zeros alone and among 20,000
// songs, and a 3 GB .wav of zeros given for import (the huge files sparse:
// they cost no disk). Names of groups on the command line (lyrics, settings,
// entries, pictures, playlists, tags, scan, import) run only those.
#include "CVLAudioMark.h"
#include "CVLDataModel.h"
#include "CVLEqualizerPreset.h"
#include "CVLLyricsDocument.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "MusicFileAccess.h"
#include "MusicFolderScan.h"
#include "PersistentStoreCoordinator.h"
#include "PlaylistFile.h"
#include "PractyxSettingsFile.h"
#include "TSLibraryImport.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

#include <malloc.h>
#include <zlib.h>

namespace {

// Resident memory in KiB: the peak since the last reset, and now.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Measure {
    double seconds;
    double cpuSeconds; // of the whole process, so that a busy machine stretches both sides alike
    double peakMiB;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Measure measure(const std::function<void()> &work)
{
    // The heap a side freed goes back to the system first: the side measured
    // next would otherwise reuse its pages and skip the faults the first paid.
    malloc_trim(0);
    resetPeak();
    const qint64 before = statusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    work();
    const double cpu = processCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const qint64 peak = statusKiB("VmHWM:");
    return {seconds, cpu, double(std::max<qint64>(0, peak - before)) / 1024.0};
}

void pair(const char *name, qsizetype bytes, const std::function<void()> &hostile, const std::function<void()> &plain)
{
    // Three rounds in alternating order, the fastest of each side, so that
    // neither always runs on the machine the other just warmed.
    Measure h{1e9, 1e9, 0}, p{1e9, 1e9, 0};
    const auto keep = [](Measure &best, const Measure &round) {
        best = {std::min(best.seconds, round.seconds), std::min(best.cpuSeconds, round.cpuSeconds),
                std::max(best.peakMiB, round.peakMiB)};
    };
    for (int round = 0; round < 3; ++round) {
        if (round % 2 == 0) {
            keep(h, measure(hostile));
            keep(p, measure(plain));
        } else {
            keep(p, measure(plain));
            keep(h, measure(hostile));
        }
    }
    std::printf("%-40s %6.0f KB  hostile %7.3f s (cpu %7.3f) %6.1f MiB  plain %7.3f s (cpu %7.3f) %6.1f MiB%s\n", name,
                double(bytes) / 1024.0, h.seconds, h.cpuSeconds, h.peakMiB, p.seconds, p.cpuSeconds, p.peakMiB,
                h.cpuSeconds < 1.0 ? "" : "  OVER 1 s");
    std::fflush(stdout);
}

// Plain words of the given size, in lines.
QByteArray words(qsizetype size)
{
    QByteArray text;
    while (text.size() < size)
        text += "la la la the words of a song\n";
    text.truncate(size);
    return text;
}

void lyrics(const char *name, const QByteArray &hostile, const QByteArray &plain)
{
    pair(
        // Only the time of the parse is measured.
        name, hostile.size(), [&] { (void)CVLLyricsDocument::plainTextFromData(hostile); },
        [&] { (void)CVLLyricsDocument::plainTextFromData(plain); });
}

QByteArray page(const QByteArray &body)
{
    return "<html><body>" + body + "</body></html>";
}

QByteArray utf16(const QString &text, bool loneHalves)
{
    QByteArray data("\xff\xfe", 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = loneHalves && i % 7 == 3 ? char16_t(0xD800 + i % 1024) : text[i].unicode();
        data.append(char(u & 0xff)).append(char(u >> 8));
    }
    return data;
}

std::shared_ptr<pf::ManagedObjectContext> openStore(const QTemporaryDir &dir)
{
    auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    if (!coordinator->addStore(dir.filePath(QStringLiteral("bench.sqlite"))).ok())
        std::abort();
    return pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
}

// One settings file's bytes: the entries under "trackData".
QByteArray settingsFile(const QJsonArray &tracks)
{
    return QJsonDocument(QJsonObject{{"trackData", tracks}, {"configData", QJsonObject{}}})
        .toJson(QJsonDocument::Compact);
}

void settings(const char *name, const QByteArray &hostile, const QByteArray &plain)
{
    const auto read = [](const QByteArray &data) {
        const auto backup = PractyxSettingsFile::userConfigFromData(data, "bench.pxcfg", "bench", nullptr);
        if (backup)
            (void)backup->backupItems(); // only the time of the read is measured
    };
    pair(
        name, hostile.size(), [&] { read(hostile); }, [&] { read(plain); });
}

// An entry applied to a new song, as a settings file's entry is.
void entries(const std::shared_ptr<pf::ManagedObjectContext> &context, const char *name, const QVariantMap &hostile,
             const QVariantMap &plain)
{
    const auto apply = [&](const QVariantMap &entry) {
        return [&context, entry] {
            context->performAndWait([&] {
                const auto song = CVLMediaItemLocalData_Enhancements::createInContext(context);
                CVLStoredValues::setValue(*song, CVLMediaItemLocalData::Keys::playbackDuration, 1e6);
                QStringList refused;
                CVLMediaItemLocalData_Dictionary::updateWithDictionary(*song, entry, &refused);
                context->rollback();
            });
        };
    };
    pair(name, QJsonDocument(QJsonObject::fromVariantMap(hostile)).toJson(QJsonDocument::Compact).size(),
         apply(hostile), apply(plain));
}

// The entry's marks against the least the store must do for them: each mark
// and its change set made, the mark's place, type and UUID set as they are,
// the mark joined to the song; no rule, no text, no announcement. Each side
// ends rolling its song and marks back.
void marksStraight(const std::shared_ptr<pf::ManagedObjectContext> &context, const char *name, const QVariantMap &entry)
{
    const QVariantList marks = entry.value(QStringLiteral("audioMarks")).toList();
    const auto viaEntry = [&] {
        context->performAndWait([&] {
            const auto song = CVLMediaItemLocalData_Enhancements::createInContext(context);
            CVLStoredValues::setValue(*song, CVLMediaItemLocalData::Keys::playbackDuration, 1e6);
            QStringList refused;
            CVLMediaItemLocalData_Dictionary::updateWithDictionary(*song, entry, &refused);
            context->rollback();
        });
    };
    const auto straight = [&] {
        context->performAndWait([&] {
            const auto song = CVLMediaItemLocalData_Enhancements::createInContext(context);
            CVLStoredValues::setValue(*song, CVLMediaItemLocalData::Keys::playbackDuration, 1e6);
            for (const QVariant &element : marks) {
                const QVariantMap values = element.toMap();
                const auto mark = context->insertNewObjectForEntityForName(CVLAudioMark::kEntityName);
                const auto change = context->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName);
                for (const QString &key :
                     {CVLAudioMark::Keys::uuid, CVLAudioMark::Keys::time, CVLAudioMark::Keys::audioMarkType})
                    // a value the mark refuses is left out, as the reader does
                    (void)mark->setPrimitiveValueForKey(key, values.value(key));
                CVLStoredValues::setValue(*mark, CVLAudioMark::Keys::changePlaybackParams, pf::toVariant(change));
                // set-up in a fresh store: nothing to refuse
                (void)song->addObjectForKey(CVLMediaItemLocalData::Keys::audioMark, mark);
            }
            context->rollback();
        });
    };
    pair(name, QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact).size(), viaEntry,
         straight);
}

QVariantMap withMarks(int count)
{
    QVariantList marks;
    for (int i = 0; i < count; ++i) {
        const int at = int((qint64(i) * 7919) % count);
        marks.append(
            QVariantMap{{"uuid", QStringLiteral("mark-%1").arg(at)}, {"time", 1.0 + at}, {"audioMarkType", 2}});
    }
    return {{"title", "Marks"}, {"audioMarks", marks}};
}

// A compressed vector picture of shapes and white space between them that
// inflates to `inflated` bytes, a thousandfold; made in steps, so that the
// plain text is never held whole.
QByteArray svgzBomb(qsizetype inflated)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    const QByteArray head = "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='240'>";
    const QByteArray shape = "<rect x='1' y='1' width='10' height='10' fill='red'/>";
    const QByteArray shapes = shape + QByteArray(1 << 20, ' ');
    QByteArray out;
    QByteArray chunk(1 << 16, '\0');
    const auto feed = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk.data());
            z.avail_out = uInt(chunk.size());
            (void)deflate(&z, flush); // a stream in memory cannot fail halfway
            out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (qsizetype written = head.size(); written < inflated; written += shapes.size())
        feed(shapes, Z_NO_FLUSH);
    feed("</svg>", Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A PNG of noise about `bytes` long: it does not compress, so its size is its pixels.
QByteArray noisePng(qsizetype bytes)
{
    const int side = int(std::sqrt(double(bytes) / 3.0));
    QImage image(side, side, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = 0xff000000u | (random() & 0xffffffu);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        std::abort();
    return png;
}

// A preset picture from outside (a settings file or backup) stored and then
// shown, as the equalizer's list shows it.
void presetPictures(const std::shared_ptr<pf::ManagedObjectContext> &context, const char *name,
                    const QByteArray &hostile, const QByteArray &plain)
{
    const auto show = [&](const QByteArray &data) {
        return [&context, data] {
            context->performAndWait([&] {
                const auto preset = std::dynamic_pointer_cast<CVLEqualizerPreset>(
                    context->insertNewObjectForEntityForName(CVLEqualizerPreset::kEntityName));
                preset->setImage(data);
                (void)preset->uiImage(); // only the time of the decode is measured
                context->rollback();
            });
        };
    };
    pair(name, hostile.size(), show(hostile), show(plain));
}

} // namespace

// An XSPF of one track beside `levels` nested elements, or one track
// element of `attributes` attributes.
QByteArray xspf(qsizetype levels, qsizetype attributes)
{
    QByteArray bytes = "<playlist><trackList><track";
    for (qsizetype i = 0; i < attributes; ++i)
        bytes += " a" + QByteArray::number(i) + "=\"1\"";
    bytes += "><location>a.mp3</location></track></trackList>";
    bytes += QByteArray("<e>").repeated(levels) + QByteArray("</e>").repeated(levels);
    return bytes + "</playlist>";
}

// A plain XSPF of the same size: tracks of one location each.
QByteArray plainXspf(qsizetype size)
{
    QByteArray bytes = "<playlist><trackList>";
    for (int i = 0; bytes.size() < size; ++i)
        bytes += "<track><location>song" + QByteArray::number(i % 90000) + ".mp3</location></track>";
    return bytes + "</trackList></playlist>";
}

void playlists(const char *name, const QByteArray &hostile)
{
    const QByteArray plain = plainXspf(hostile.size());
    pair(
        name, hostile.size(), [&] { (void)pf::parsePlaylistFile(pf::PlaylistFormat::XSPF, hostile); },
        [&] { (void)pf::parsePlaylistFile(pf::PlaylistFormat::XSPF, plain); });
}

QByteArray mp4Atom(const char *type, const QByteArray &payload, quint32 claimed = 0)
{
    QByteArray header(4, '\0');
    qToBigEndian(claimed ? claimed : quint32(8 + payload.size()), header.data());
    return header + QByteArray(type, 4) + payload;
}

// An .m4a of a title and a cover whose atom claims `coverSize` bytes, grown
// with holes to hold them.
void writeCoverM4a(const QString &path, quint32 coverSize)
{
    const QByteArray title = mp4Atom("\xA9nam", mp4Atom("data", QByteArray("\0\0\0\1\0\0\0\0", 8) + "Title"));
    const quint32 ilst = 8 + quint32(title.size()) + coverSize;
    const quint32 meta = 8 + 4 + ilst, udta = 8 + meta, moov = 8 + udta;
    QByteArray bytes = mp4Atom("ftyp", QByteArray("M4A \0\0\0\0M4A isom", 16));
    bytes += mp4Atom("moov", {}, moov) + mp4Atom("udta", {}, udta) + mp4Atom("meta", {}, meta) + QByteArray(4, '\0') +
             mp4Atom("ilst", {}, ilst) + title + mp4Atom("covr", {}, coverSize) +
             mp4Atom("data", QByteArray("\0\0\0\x0D\0\0\0\0", 8), coverSize - 8);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.resize(qint64(bytes.size()) - 24 + qint64(coverSize)))
        std::abort();
}

// A file of `size` bytes of holes.
void writeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        std::abort();
}

// A stereo 16-bit WAV of a quiet tone.
QByteArray wavBytes(qint64 frames)
{
    const auto number = [](quint32 value, int size) {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    const quint32 data = quint32(frames * 4);
    QByteArray bytes = "RIFF" + number(36 + data, 4) + "WAVEfmt " + number(16, 4) + number(1, 2) + number(2, 2) +
                       number(44100, 4) + number(44100 * 4, 4) + number(4, 2) + number(16, 2) + "data" +
                       number(data, 4);
    bytes.reserve(bytes.size() + qsizetype(data));
    for (qint64 i = 0; i < frames; ++i) {
        const qint16 v = qint16(3000 * std::sin(double(i) * 0.06));
        bytes += number(quint16(v), 2).repeated(2);
    }
    return bytes;
}

void importOnce(const QString &source, const QString &output)
{
    QFile::remove(output);
    auto importer = std::make_shared<TSLibraryImport>();
    // Without a block queue a plain file's import ends before this returns.
    importer->importAsset(QUrl::fromLocalFile(source), QUrl::fromLocalFile(output), {}, {});
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Names given on the command line pick the groups to run; none runs all.
    const QStringList picked = app.arguments().mid(1);
    const auto runs = [&](const char *group) {
        return picked.isEmpty() || picked.contains(QString::fromLatin1(group));
    };

    if (runs("lyrics")) {
        std::printf("lyrics readers\n");
        for (int depth : {8000, 32000, 100000}) {
            const QByteArray nested = page(QByteArray("<div>").repeated(depth) + "x");
            lyrics(qPrintable(QStringLiteral("web page, %1 nested <div>").arg(depth)), nested,
                   page(words(nested.size() - 26)));
        }
        {
            const QByteArray lists = page(QByteArray("<ul><li>").repeated(50000));
            lyrics("web page, 50000 nested lists", lists, page(words(lists.size() - 26)));
            const QByteArray pictures = page(QByteArray("<img src=a>").repeated(256));
            lyrics("web page, 256 pictures in one line", pictures, page(words(pictures.size() - 26)));
            const QByteArray paragraphs = page(QByteArray("<p>la la la the words</p>").repeated(9000));
            lyrics("web page, 9000 paragraphs", paragraphs, page(words(paragraphs.size() - 26)));
        }
        {
            QByteArray rtf = "{\\rtf1 ";
            while (rtf.size() < 1000 * 1000)
                rtf += "a\\u55296?b\\u-10240?c\\'00d\\u0?e\\u55357?\\u56832?f\\par ";
            rtf += "}";
            lyrics("rich text, half surrogates and NUL, 1 MB", rtf, "{\\rtf1 " + words(rtf.size() - 8) + "}");
            const QString text = QString::fromUtf8(words(500 * 1000));
            lyrics("UTF-16, lone halves, 1 MB", utf16(text, true), utf16(text, false));
        }
    }

    if (runs("settings")) {
        std::printf("settings files\n");
        for (int count : {20000, 80000}) {
            QJsonArray hostile, plain;
            for (int i = 0; i < count; ++i) {
                hostile.append(QJsonObject{{"title", "One title"},
                                           {"albumTitle", QStringLiteral("Album %1").arg(i, 6, 10, QLatin1Char('0'))}});
                plain.append(QJsonObject{{"title", QStringLiteral("Title %1").arg(i, 6, 10, QLatin1Char('0'))},
                                         {"albumTitle", "Album"}});
            }
            settings(qPrintable(QStringLiteral("%1 entries, one title, other albums").arg(count)),
                     settingsFile(hostile), settingsFile(plain));
        }
    }

    QTemporaryDir dir;
    const auto context = openStore(dir);
    if (runs("entries")) {
        std::printf("settings entries applied to a song\n");
        for (int count : {2000, 20000}) {
            const QVariantMap hostile = withMarks(count);
            const qsizetype size =
                QJsonDocument(QJsonObject::fromVariantMap(hostile)).toJson(QJsonDocument::Compact).size();
            entries(context, qPrintable(QStringLiteral("an entry with %1 marks").arg(count)), hostile,
                    {{"title", "Marks"}, {"notes", QString::fromUtf8(words(size))}});
            marksStraight(context, qPrintable(QStringLiteral("  the same, against the store alone")), hostile);
        }
        entries(
            context, "an entry of numbers that are no numbers",
            {{"title", "A"},
             {"playbackDuration", "inf"},
             {"loopPositionB", 1e300},
             {"trackNumber", 1e300},
             {"loopTrainerNumLoops", 1e300},
             {"tempo", 1e300},
             {"dateAdded", "nan"},
             {"audioMarks",
              QVariantList{QVariantMap{{"time", "inf"}}, QVariantMap{{"time", 5.0}, {"delayTime", 1e300}}}}},
            {{"title", "A"},
             {"playbackDuration", 200.0},
             {"loopPositionB", 20.0},
             {"trackNumber", 3},
             {"loopTrainerNumLoops", 4},
             {"tempo", 1.0},
             {"dateAdded", 6e8},
             {"audioMarks", QVariantList{QVariantMap{{"time", 4.0}}, QVariantMap{{"time", 5.0}, {"delayTime", 1.0}}}}});
    }

    if (runs("pictures")) {
        std::printf("preset pictures\n");
        const QByteArray bomb = svgzBomb(qsizetype(480) * 1000 * 1000);
        presetPictures(context, "SVGZ inflating to 480 MB", bomb, noisePng(bomb.size()));
    }

    if (runs("playlists")) {
        std::printf("playlists of the music folder (refused past their bounds)\n");
        for (qsizetype count : {50000, 100000, 500000})
            playlists(qPrintable(QStringLiteral("XSPF, one element of %1 attributes").arg(count)), xspf(0, count));
        playlists("XSPF, 8 MB of nesting", xspf(8 * 1024 * 1024 / 7, 0));
    }

    if (runs("tags")) {
        std::printf("tags of the music folder\n");
        const QString hostile = dir.filePath(QStringLiteral("claims.m4a")),
                      plain = dir.filePath(QStringLiteral("small.m4a"));
        writeCoverM4a(hostile, 0x80000000u);
        writeCoverM4a(plain, 4096);
        pair(
            "m4a, a cover atom of 2 GB (sparse)", 0x80000000LL,
            [&] { (void)pf::readMusicFile(QFile::encodeName(hostile)); },
            [&] { (void)pf::readMusicFile(QFile::encodeName(plain)); });
        QFile::remove(hostile);
    }

    if (runs("scan")) {
        std::printf("first scans of the music folder\n");
        QTemporaryDir lone, small, crowd;
        const QString zeros = QStringLiteral("/zeros.mp3");
        const auto scan = [](const QTemporaryDir &folder) { (void)pf::scanMusicFolder(folder.path()); };
        writeSparse(lone.path() + zeros, qint64(64) << 30);
        writeSparse(small.path() + zeros, qint64(1) << 20);
        pair(
            "one .mp3 of 64 GB of zeros (sparse)", qint64(64) << 30, [&] { scan(lone); }, [&] { scan(small); });
        for (int i = 0; i < 20000; ++i)
            writeSparse(crowd.filePath(QStringLiteral("song%1.mp3").arg(i, 5, 10, QLatin1Char('0'))), 0);
        pair(
            "20,000 songs, one more of 64 GB of zeros", qint64(64) << 30,
            [&] {
                writeSparse(crowd.path() + zeros, qint64(64) << 30);
                scan(crowd);
            },
            [&] {
                QFile::remove(crowd.path() + zeros);
                scan(crowd);
            });
    }

    if (runs("import")) {
        std::printf("songs given for import\n");
        const QString zeros = dir.filePath(QStringLiteral("zeros.wav")),
                      song = dir.filePath(QStringLiteral("song.wav"));
        const QString output = dir.filePath(QStringLiteral("copy.wav"));
        writeSparse(zeros, qint64(3) << 30);
        {
            QFile file(song);
            const QByteArray bytes = wavBytes(44100 * 60);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
        }
        pair(
            ".wav of 3 GB of zeros (sparse) against a minute's song", qint64(3) << 30,
            [&] { importOnce(zeros, output); }, [&] { importOnce(song, output); });
        QFile::remove(zeros);
        QFile::remove(output);
    }
    return 0;
}
