/*
 * Runs imports on real files in a temporary folder and checks the status, the error and what is
 * left on disk. Helpers make the inputs: raw bytes, hand-built QuickTime atoms, and WAV or M4A
 * audio from the file writer. Most tests go through runImport, which turns the callback interface
 * into a blocking call that returns the outcome. The two tests with a block execution queue drive
 * the importer themselves, because the queue has to be set before the import starts. The atom test
 * needs no importer object and calls the static extraction function directly. Each test has a
 * folder of its own, so names such as out.mp3 can be used again.
 */
#include "TSLibraryImport.h"

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>

namespace {

// A file that can't be opened gives the same empty array as an empty file, so comparing two
// results proves something only when one side is known to have content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Existing content is truncated away. A failed ASSERT_TRUE leaves just this helper, not the
// calling test, which goes on with its next line.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds one QuickTime atom: a big-endian 32-bit size, a four-character type, then the payload.
// The size is written as given and not worked out from the payload, so that a test can state a
// wrong one. A correct size counts the 8 header bytes too: 26 for an 18-byte payload.
QByteArray atom(quint32 size, const char *type, const QByteArray &payload = {})
{
    QByteArray a(4, '\0');
    qToBigEndian(size, a.data());
    return a + QByteArray(type, 4) + payload;
}

// The long form of an atom: a 32-bit size of 1 says that the real size follows the type as a
// 64-bit number. The header is then 16 bytes, so a correct size for an 18-byte payload is 34. As
// in atom, the size is not checked against the payload.
QByteArray atom64(quint64 size, const char *type, const QByteArray &payload = {})
{
    QByteArray a(4, '\0');
    qToBigEndian(quint32(1), a.data());
    QByteArray big(8, '\0');
    qToBigEndian(size, big.data());
    return a + QByteArray(type, 4) + big + payload;
}

// A stereo sine written through the file writer (AAC in an M4A container).
void writeM4A(const QString &path, qint64 frames)
{
    auto writer = pf::AudioFileWriter::create(path, pf::AudioFileType::M4A);
    ASSERT_TRUE(writer.ok());
    std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
    // Both channels get the same samples. A step of 0.05 radians a frame makes a period of about
    // 126 frames, and the peak of 0.3 stays well below full scale.
    for (qint64 i = 0; i < frames; ++i)
        l[std::size_t(i)] = r[std::size_t(i)] = float(0.3 * std::sin(double(i) * 0.05));
    const float *ch[2] = {l.data(), r.data()};
    ASSERT_TRUE((*writer)->write(ch, frames).ok());
    ASSERT_TRUE((*writer)->finish().ok());
}

// Writes constant levels, 0.25 left and -0.25 right. The container is WAV whatever the path's
// extension says, which lets the movie tests put plain PCM under a .mov name.
void writeWav(const QString &path, qint64 frames)
{
    auto writer = pf::AudioFileWriter::create(path, pf::AudioFileType::WAV);
    ASSERT_TRUE(writer.ok());
    std::vector<float> l(static_cast<std::size_t>(frames), 0.25f), r(static_cast<std::size_t>(frames), -0.25f);
    const float *ch[2] = {l.data(), r.data()};
    ASSERT_TRUE((*writer)->write(ch, frames).ok());
    ASSERT_TRUE((*writer)->finish().ok());
}

// Copies of the importer's results, taken inside the completion block, so that a test can look at
// them after the importer is gone.
struct Outcome {
    qint64 status = -1;
    std::optional<pf::Error> error;
};

// Conversions report their progress every millisecond while it lives.
struct FastProgress {
    // The interval is set through a static function and so holds for the whole process. Restoring
    // it in the destructor covers a test that an ASSERT leaves early.
    FastProgress() { TSLibraryImport::setProgressIntervalForTesting(std::chrono::milliseconds(1)); }
    ~FastProgress() { TSLibraryImport::setProgressIntervalForTesting(TSLibraryImport::kProgressInterval); }
};

// Runs one import to its end (a movie's conversion ends on a thread of its
// own) and checks that it ended exactly once.
Outcome runImport(const QUrl &asset, const QUrl &output)
{
    auto importer = std::make_shared<TSLibraryImport>();
    std::promise<Outcome> ended;
    std::atomic<int> completions{0};
    importer->importAsset(asset, output,
                          [&](TSLibraryImport &i) {
                              // A promise can be fulfilled just once and throws on a second
                              // set_value. Later calls therefore only raise the counter, and the
                              // check below reports them as a plain test failure.
                              if (completions++ == 0)
                                  ended.set_value({i.status(), i.importError()});
                          },
                          {});
    auto future = ended.get_future();
    // EXPECT is used because the function returns a value: gtest's fatal ASSERT macros compile
    // only in functions that return void.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Outcome outcome = future.valid() ? future.get() : Outcome{};
    EXPECT_EQ(completions, 1);
    return outcome;
}

class LibraryImportTest : public testing::Test {
protected:
    QString path(const QString &name) const { return dir.path() + "/" + name; }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    // Names of the files in the test's folder, sorted by name as QDir does by default. Hidden
    // files are included so that a temporary file with a leading dot would show up as well.
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(LibraryImportTest, plainFilesAreCopiedWholeAndReplaceAnOldOutput)
{
    writeWav(path("song.wav"), 75000);
    const QByteArray bytes = readAll(path("song.wav"));
    // At two bytes a sample, 75000 stereo frames make 300000 bytes, and the header takes the file
    // past that. The check also rules out the empty array readAll gives on failure, which would
    // make the comparison below worthless.
    ASSERT_GT(bytes.size(), 300000);
    writeAll(path("out.wav"), "old content");
    const Outcome o = runImport(url("song.wav"), url("out.wav"));
    EXPECT_EQ(o.status, TSLibraryImport::StatusCompleted);
    EXPECT_FALSE(o.error.has_value());
    EXPECT_TRUE(readAll(path("out.wav")) == bytes);
    EXPECT_EQ(leftovers(), QStringList({"out.wav", "song.wav"})); // no temporary file behind
}

// A file that does not decode is refused before its copy begins: no output,
// no temporary file, whatever the source's size (a sparse file costs no disk).
TEST_F(LibraryImportTest, filesThatDoNotDecodeAreRefusedBeforeAnyCopy)
{
    writeWav(path("real.wav"), 4410);
    // In its plain form a PCM WAV header is 44 bytes long: 12 for RIFF and WAVE, 24 for the format
    // chunk and 8 for the start of the data chunk. Cutting there leaves a header that still
    // announces samples the file no longer has.
    QByteArray headerOnly = readAll(path("real.wav")).left(44);
    struct Row {
        const char *name;
        const char *file;
        QByteArray bytes;
        qint64 sparseSize; // grown to this size with holes when not 0
    };
    // The sizes are shifted as qint64 because 3 << 30 is 3221225472, more than a 32-bit int holds.
    // The four rows cover empty content at two sizes, content that contradicts its extension, and
    // a believable header without audio.
    const std::vector<Row> rows = {
        {"3 GB of zeros named .wav", "zeros.wav", {}, qint64(3) << 30},
        {"64 MB of zeros named .mp3", "zeros.mp3", {}, qint64(64) << 20},
        {"text named .mp3", "text.mp3", QByteArray(300000, 'x'), 0},
        {"a WAV header and no samples", "empty.wav", headerOnly, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(path(row.file), row.bytes);
        if (row.sparseSize) {
            QFile f(path(row.file));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(row.sparseSize));
        }
        const Outcome o = runImport(url(row.file), url("out.wav"));
        EXPECT_EQ(o.status, TSLibraryImport::StatusFailed);
        ASSERT_TRUE(o.error.has_value());
        EXPECT_EQ(o.error->domain, pf::kAudioFileErrorDomain);
        // A row may be refused with either code; what the rows have in common is the domain.
        EXPECT_TRUE(o.error->code == qint64(pf::AudioFileErrorCode::CannotOpen) ||
                    o.error->code == qint64(pf::AudioFileErrorCode::InvalidFormat))
            << o.error->description().toStdString();
        EXPECT_FALSE(QFile::exists(path("out.wav")));
        const QStringList left = leftovers();
        EXPECT_EQ(left.size(), 2) << left.join(' ').toStdString(); // the source and real.wav only
        // Removing the source brings the folder back to real.wav alone, which the count of two in
        // the next round depends on.
        QFile::remove(path(row.file));
    }
}

// The music folder's songs in the formats a musician's own files come in.
TEST_F(LibraryImportTest, oggFlacAndOpusSongsOfTheMusicFolderAreCopied)
{
    writeWav(path("source.wav"), 44100);
    // The codec is the name of an ffmpeg encoder. The first three extensions share the Ogg
    // container, while flac is written in its own format, so the container is chosen by codec
    // below.
    const struct {
        const char *extension, *codec;
    } rows[] = {{"ogg", "libvorbis"}, {"oga", "libvorbis"}, {"opus", "libopus"}, {"flac", "flac"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.extension);
        const QString name = QStringLiteral("song.") + QLatin1String(row.extension);
        const QString output = QStringLiteral("out.") + QLatin1String(row.extension);
        // A real song of the format: a file must decode before it is copied.
        QProcess encode;
        // Needs an ffmpeg on the PATH that has these encoders. The codec is compared as a
        // std::string because comparing two char pointers would compare addresses and not text.
        encode.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                      path("source.wav"), QStringLiteral("-c:a"), QLatin1String(row.codec), QStringLiteral("-f"),
                      QLatin1String(row.codec == std::string("flac") ? "flac" : "ogg"), path(name)});
        // waitForFinished is also false when ffmpeg could not be started or needs more than two
        // minutes. It has to come first, as the exit code means nothing until the process has
        // ended.
        ASSERT_TRUE(encode.waitForFinished(120000) && encode.exitCode() == 0) << encode.readAllStandardError().data();
        const QByteArray song = readAll(path(name));
        const Outcome o = runImport(url(name), url(output));
        EXPECT_EQ(o.status, TSLibraryImport::StatusCompleted);
        EXPECT_FALSE(o.error.has_value());
        EXPECT_EQ(readAll(path(output)), song);
    }
}

TEST_F(LibraryImportTest, anOutputEqualToTheAssetCompletesAtOnceWithoutCopying)
{
    // The content would not pass the decoding check, so a completed status shows that equal URLs
    // are recognised before the file is examined. The unchanged modification time shows that the
    // file was not rewritten with its own bytes.
    writeAll(path("linked.m4a"), "not even audio");
    const QDateTime before = QFileInfo(path("linked.m4a")).lastModified();
    const Outcome o = runImport(url("linked.m4a"), url("linked.m4a"));
    EXPECT_EQ(o.status, TSLibraryImport::StatusCompleted);
    EXPECT_EQ(readAll(path("linked.m4a")), QByteArray("not even audio"));
    EXPECT_EQ(QFileInfo(path("linked.m4a")).lastModified(), before);
}

TEST_F(LibraryImportTest, failuresCarryTheirDomainAndCode)
{
    writeAll(path("notes.txt"), "text");
    writeAll(path("locked.mp3"), "locked");
    // With no permission bits left, an ordinary user can't read the file but root still can. The
    // locked case at the end is therefore run only when the file really is unreadable here.
    QFile::setPermissions(path("locked.mp3"), QFileDevice::Permissions());
    const bool canLock = !QFileInfo(path("locked.mp3")).isReadable(); // not as root
    struct Row {
        const char *name;
        QUrl asset, output;
        // Left empty when the row accepts an error of whatever domain and code.
        QString domain;
        qint64 code;
    };
    // The rows also fix the order of the checks. notes.txt has no media extension, yet without an
    // output the import fails with -65536 and not with code 2, so the output is looked at first.
    // In the third row notes.txt exists, so the failure comes from its extension and not from a
    // missing source.
    const std::vector<Row> rows = {
        {"no output", url("notes.txt"), QUrl(), kTSLibraryImportErrorDomain, -65536},
        {"missing source", url("gone.mp3"), url("out.mp3"), kNSURLErrorDomain, -1100},
        {"no media extension", url("notes.txt"), url("out.mp3"), kDoImportAssetErrorDomain, 2},
        {"unresolved music-library item", QUrl("ipod-library://item/item.mp3?id=42"), url("out.mp3"),
         kDoImportAssetErrorDomain, 3},
        {"not a movie inside", url("notes.txt").adjusted(QUrl::RemoveFilename).resolved(QUrl("fake.mp4")),
         url("out.m4a"), QString(), 0},
    };
    // The rows hold URLs and no content, so this file can be made after them. It must exist before
    // the loop, or the last row would fail for a missing source and its empty domain would hide
    // that.
    writeAll(path("fake.mp4"), QByteArray(4000, 'z'));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome o = runImport(row.asset, row.output);
        EXPECT_EQ(o.status, TSLibraryImport::StatusFailed);
        ASSERT_TRUE(o.error.has_value());
        if (!row.domain.isEmpty()) {
            EXPECT_EQ(o.error->domain, row.domain);
            EXPECT_EQ(o.error->code, row.code);
        }
        EXPECT_FALSE(QFile::exists(path("out.mp3")));
        EXPECT_FALSE(QFile::exists(path("out.m4a")));
    }
    if (canLock) {
        const Outcome o = runImport(url("locked.mp3"), url("out.mp3"));
        ASSERT_TRUE(o.error.has_value());
        EXPECT_EQ(o.error->domain, kNSURLErrorDomain);
        EXPECT_EQ(o.error->code, -1102);
    }
    QFile::setPermissions(path("locked.mp3"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(LibraryImportTest, moviesBecomeAudioOnlyM4AFiles)
{
    // 132423 frames are no multiple of the 1024 frames in an AAC packet: 129 packets hold 132096,
    // and 327 frames are left over. A conversion that loses the padding information of the last
    // packet would then show up in the length comparison.
    const qint64 frames = 44100 * 3 + 123;
    writeM4A(path("clip.mp4"), frames); // AAC inside: copied packet for packet
    writeWav(path("clip.mov"), frames); // PCM inside: encoded
    for (const char *name : {"clip.mp4", "clip.mov"}) {
        SCOPED_TRACE(name);
        const QString out = path(QString(name) + ".m4a");
        const Outcome o = runImport(url(name), QUrl::fromLocalFile(out));
        ASSERT_EQ(o.status, TSLibraryImport::StatusCompleted) << (o.error ? o.error->description().toStdString() : "");
        // Both files are opened at the same rate and channel count, so that their lengths in
        // frames can be compared directly.
        auto source = pf::AudioFileReader::open(path(name), 44100, 2);
        auto copy = pf::AudioFileReader::open(out, 44100, 2);
        ASSERT_TRUE(source.ok() && copy.ok());
        EXPECT_EQ((*copy)->fileDescription().codec, QStringLiteral("aac"));
        EXPECT_EQ((*copy)->lengthFrames(), (*source)->lengthFrames());
    }
    // The passthrough keeps the AAC packets: same payload size give or take the container.
    EXPECT_NEAR(double(QFileInfo(path("clip.mp4.m4a")).size()), double(QFileInfo(path("clip.mp4")).size()), 2000.0);
}

TEST_F(LibraryImportTest, blocksRunOnTheBlockExecutionQueue)
{
    writeWav(path("a.wav"), 4410);
    auto importer = std::make_shared<TSLibraryImport>();
    auto queue = pf::DispatchQueue::create(QStringLiteral("import"));
    importer->setBlockExecutionQueue(queue);
    std::promise<qint64> done;
    importer->importAsset(url("a.wav"), url("b.wav"), [&](TSLibraryImport &i) { done.set_value(i.status()); }, {});
    // The wait handles no Qt events, so the completion has to arrive without any help from this
    // thread's event loop.
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), TSLibraryImport::StatusCompleted);
}

TEST_F(LibraryImportTest, aConvertingMovieReportsItsProgressOnTheBlockQueueUntilItEnds)
{
    const FastProgress fast;
    writeWav(path("long.mov"), 44100 * 20); // PCM inside: encoded, which takes a while
    auto queue = pf::DispatchQueue::create(QStringLiteral("import"));
    // The address of this variable serves as both key and value. On the queue marked below,
    // looking up the key gives that address back, so a different answer in the progress block
    // means it ran elsewhere. Being static, it can be used in the blocks without a capture.
    static const char key = 0;
    queue->setSpecific(&key, const_cast<char *>(&key));
    auto importer = std::make_shared<TSLibraryImport>();
    importer->setBlockExecutionQueue(queue);
    // Shared by the two blocks and the test thread, hence the mutex. The blocks hold it through a
    // shared_ptr, so one that runs after an ASSERT has ended the test still writes to live memory.
    struct Seen {
        std::mutex mutex;
        std::vector<float> fractions;
        bool offQueue = false, afterCompletion = false, completed = false;
        qint64 status = -1;
    };
    auto seen = std::make_shared<Seen>();
    importer->importAsset(
        url("long.mov"), url("long.m4a"),
        [seen](TSLibraryImport &i) {
            std::lock_guard lock(seen->mutex);
            seen->completed = true;
            seen->status = i.status();
        },
        [seen](TSLibraryImport &i) {
            std::lock_guard lock(seen->mutex);
            seen->fractions.push_back(i.progress());
            seen->offQueue = seen->offQueue || pf::DispatchQueue::currentSpecific(&key) != &key;
            seen->afterCompletion = seen->afterCompletion || seen->completed;
        });
    const auto completed = [&] {
        std::lock_guard lock(seen->mutex);
        return seen->completed;
    };
    // The timer lives on this (the main) thread's event loop.
    QElapsedTimer clock;
    clock.start();
    // Events are handled in short turns because the progress timer needs this event loop. A
    // blocking wait, as in runImport, would keep the timer from firing and leave the list of
    // fractions empty.
    while (!completed() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(completed());
    // Whatever was queued before the ending has run; the timer has stopped.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Waits behind the blocks already queued, so a late progress block has set afterCompletion by
    // now. The mutex must not be held here: a queued block would wait for it while this call waits
    // for the block.
    queue->sync([] {});

    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->status, TSLibraryImport::StatusCompleted);
    EXPECT_FALSE(seen->fractions.empty()) << "no progress while converting";
    EXPECT_FALSE(seen->offQueue) << "a progress block ran off the block execution queue";
    EXPECT_FALSE(seen->afterCompletion) << "a progress block ran after the completion";
    for (std::size_t i = 0; i < seen->fractions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(seen->fractions[i], 0.0f);
        EXPECT_LE(seen->fractions[i], 1.0f);
        // Equal neighbours are allowed, since at one report a millisecond the progress may not
        // have moved between two of them.
        if (i > 0) {
            EXPECT_GE(seen->fractions[i], seen->fractions[i - 1]);
        }
    }
}

TEST_F(LibraryImportTest, mdatCutOfHostileMovies)
{
    const QByteArray payload("the raw mp3 frames");
    // The length of 8 is given because the text contains zero bytes, at which a plain C string
    // would end. ftyp takes 8 + 8 = 16 bytes and wide is a bare 8-byte header, so the atom after
    // them starts at offset 24.
    const QByteArray head = atom(16, "ftyp", QByteArray("qt  \0\0\0\0", 8)) + atom(8, "wide");
    struct Row {
        const char *name;
        QByteArray movie;
        bool ok;
        QByteArray expected;
    };
    // The payload is 18 bytes, so a correct mdat has size 26, or 34 with the 64-bit header. The
    // bad rows miss by as little as possible where they can: 27 reaches one byte past the end, and
    // 15 is one less than the 16-byte header. An empty mdat is a success with empty output, unlike
    // a movie with no mdat. After an atom of size 0 nothing more is read, so the mdat behind it is
    // not found.
    std::vector<Row> rows = {
        {"ftyp, wide, mdat", head + atom(8 + payload.size(), "mdat", payload) + atom(8, "free"), true, payload},
        {"empty mdat", head + atom(8, "mdat"), true, QByteArray()},
        {"64-bit mdat size", head + atom64(16 + payload.size(), "mdat", payload), true, payload},
        {"64-bit size on a skipped atom",
         atom64(24, "skip", QByteArray(8, 'x')) + atom(8 + payload.size(), "mdat", payload), true, payload},
        {"size 0 ends the walk", head + atom(0, "free") + atom(8 + payload.size(), "mdat", payload), false, {}},
        {"no mdat", head + atom(12, "free", "abcd"), false, {}},
        {"mdat past the end", head + atom(8 + payload.size() + 1, "mdat", payload), false, {}},
        {"skipped atom past the end", head + atom(4000, "free", "abc"), false, {}},
        {"64-bit size below its header", head + atom64(15, "mdat", payload), false, {}},
        {"64-bit size past the end", head + atom64(quint64(1) << 62, "free"), false, {}},
        {"truncated 64-bit header", head + QByteArray("\0\0\0\1mdat\0\0", 10), false, {}},
        {"empty file", QByteArray(), false, {}},
    };
    // Sizes 0 and 1 have meanings of their own and are covered above. From 2 to 7 the atom would
    // end inside its own 8-byte header, and a walk that trusted the size would read the next atom
    // from the middle of this one.
    for (quint32 size = 2; size <= 7; ++size)
        rows.push_back({"size below the header",
                        head + atom(size, "free") + atom(8 + payload.size(), "mdat", payload),
                        false,
                        {}});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(path("movie.mov"), row.movie);
        // Success must replace this content as a whole, while a failure must leave it as it was,
        // so the movie has to be judged before the output is touched.
        writeAll(path("out.mp3"), "previous");
        const pf::Status s = TSLibraryImport::extractQuicktimeMovie(path("movie.mov"), path("out.mp3"));
        EXPECT_EQ(s.ok(), row.ok) << (s.ok() ? "" : s.error().description().toStdString());
        if (row.ok) {
            EXPECT_TRUE(readAll(path("out.mp3")) == row.expected);
        } else {
            EXPECT_EQ(s.error().domain, kTSLibraryImportErrorDomain);
            EXPECT_EQ(s.error().code, -65536);
            EXPECT_EQ(readAll(path("out.mp3")), QByteArray("previous"));
        }
    }
    const pf::Status missing = TSLibraryImport::extractQuicktimeMovie(path("none.mov"), path("out.mp3"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().localizedDescription(), QStringLiteral("Couldn't open source file"));
}
