/*
 * Feeds a synthetic stereo signal through AudioFileWriter and reads the files back with the aftest
 * helpers to compare format, length and samples. A writer goes through create, then write in
 * blocks, then finish; the later tests stop that sequence by a cancel, a dropped writer or a write
 * error, and look at what the folder holds afterwards. The full-disk case needs a small file
 * system of its own, so one test starts a child process that runs another test of this file and
 * judges it by its result.
 */
#include "AudioFileWriter.h"
#include "AudioFileTestUtil.h"
#include "ChildRuns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>

using aftest::readAll;
using pf::AudioFileType;
using pf::AudioFileWriter;

namespace {

// A deterministic stereo test signal already on the 16-bit grid, so PCM round trips
// are exact: a sweep on the left, a lower tone on the right.
struct Signal {
    std::vector<float> left, right;
    // Both channels get their full length first, since the loop assigns by index. The division by
    // frames happens inside the loop, so zero frames would give an empty signal and no division by
    // zero.
    explicit Signal(qint64 frames) : left(size_t(frames)), right(size_t(frames))
    {
        double phase = 0;
        for (qint64 i = 0; i < frames; ++i) {
            // Rises linearly from 100 Hz towards 6100 Hz: halfway through the signal it is 3100
            // Hz.
            const double f = 100.0 + 6000.0 * double(i) / double(frames);
            // The phase is summed frame by frame because the frequency changes. Taking sin(2 * pi
            // * f * t) with a moving f would sweep twice as fast as f says.
            phase += 2 * M_PI * f / 44100.0;
            // Rounds to a multiple of 1/32768, which a float holds exactly. The peak of 0.5
            // becomes 16384 / 32768, well inside the 16-bit range, so nothing clips.
            left[size_t(i)] = float(std::lrint(0.5 * std::sin(phase) * 32768.0) / 32768.0);
            right[size_t(i)] =
                float(std::lrint(0.3 * std::sin(2 * M_PI * 330.0 * double(i) / 44100.0) * 32768.0) / 32768.0);
        }
    }
    qint64 frames() const { return qint64(left.size()); }
};

// Writes the whole signal in pieces of block frames, finishes the file and returns its path, or an
// empty string if no writer could be created. Uses EXPECT throughout because ASSERT needs a
// function that returns void; a failed write is therefore recorded but does not stop the loop.
QString writeFile(const QString &path, AudioFileType type, const Signal &signal, int bitRate = 128000,
                  qint64 block = 1111)
{
    auto writer = AudioFileWriter::create(path, type, bitRate);
    EXPECT_TRUE(writer.ok());
    if (!writer.ok())
        return {};
    for (qint64 at = 0; at < signal.frames(); at += block) {
        const float *planes[2] = {signal.left.data() + at, signal.right.data() + at};
        // The last piece is shorter: 50021 frames in blocks of 1111 make 45 full blocks and one of
        // 26.
        EXPECT_TRUE((*writer)->write(planes, std::min(block, signal.frames() - at)).ok());
    }
    EXPECT_EQ((*writer)->framesWritten(), signal.frames());
    EXPECT_TRUE((*writer)->finish().ok());
    return path;
}

// Lists hidden entries too, so a leftover whose name starts with a dot is noticed. QDir sorts by
// name by default, which lets callers compare with a literal list.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AudioFileWriter, PcmFilesRoundTripExactly)
{
    QTemporaryDir dir;
    const Signal signal(50021);
    for (auto [name, type, container] :
         {std::tuple{"out.aiff", AudioFileType::AIFF, "aiff"}, std::tuple{"out.wav", AudioFileType::WAV, "wav"}}) {
        SCOPED_TRACE(name);
        const QString path = writeFile(dir.filePath(name), type, signal);
        auto reader = aftest::open(path);
        EXPECT_TRUE(reader);
        // EXPECT does not leave the test, so a missing reader has to be skipped here before it is
        // dereferenced; the other container is still tested.
        if (!reader)
            continue;
        EXPECT_EQ(reader->fileDescription().container, container);
        EXPECT_EQ(reader->fileDescription().bitsPerSample, 16);
        EXPECT_EQ(reader->fileDescription().sampleRate, 44100);
        EXPECT_EQ(reader->lengthFrames(), signal.frames());
        const auto all = readAll(*reader);
        EXPECT_EQ(all.size(), size_t(signal.frames() * 2));
        if (all.size() != size_t(signal.frames() * 2))
            continue;
        for (qint64 i = 0; i < signal.frames(); ++i) {
            // The samples come back interleaved: frame 3 has its left sample at index 6 and its
            // right one at 7.
            if (all[size_t(2 * i)] == signal.left[size_t(i)] && all[size_t(2 * i + 1)] == signal.right[size_t(i)])
                continue;
            // The first differing frame; the rest of the file would only repeat it.
            EXPECT_EQ(all[size_t(2 * i)], signal.left[size_t(i)]) << i;
            EXPECT_EQ(all[size_t(2 * i + 1)], signal.right[size_t(i)]) << i;
            break;
        }
    }
    // Other tools agree on what was written.
    if (pftest::haveTool("soxi")) {
        // soxi -s prints the number of samples per channel, and the shell's test turns the
        // comparison into exit code 0. The 50021 repeats the signal's length and has to change
        // with it.
        EXPECT_EQ(pftest::runCommand(QStringLiteral("test \"$(soxi -s '%1')\" = 50021").arg(dir.filePath("out.aiff"))),
                  0);
        EXPECT_EQ(pftest::runCommand(QStringLiteral("test \"$(soxi -s '%1')\" = 50021").arg(dir.filePath("out.wav"))),
                  0);
    }
}

TEST(AudioFileWriter, M4aRoundTripsAtEveryBitRate)
{
    QTemporaryDir dir;
    // 44433 frames are 43 AAC packets of 1024 plus 401 frames, so whole packets alone cannot give
    // the exact length.
    const Signal signal(44100 + 333);
    qint64 previousSize = 0;
    for (int bitRate : {128000, 192000, 256000, 320000}) {
        SCOPED_TRACE(bitRate);
        const QString path =
            writeFile(dir.filePath(QStringLiteral("out%1.m4a").arg(bitRate)), AudioFileType::M4A, signal, bitRate);
        const qint64 size = QFileInfo(path).size();
        // The list of bit rates has to stay in ascending order, as each file must be larger than
        // the one before it.
        EXPECT_GT(size, previousSize);
        previousSize = size;
        auto reader = aftest::open(path);
        EXPECT_TRUE(reader);
        if (!reader)
            continue;
        EXPECT_EQ(reader->fileDescription().codec, "aac");
        EXPECT_EQ(reader->fileDescription().channels, 2);
        // The edit list records the priming and the exact length.
        EXPECT_EQ(reader->lengthFrames(), signal.frames());
        const auto all = readAll(*reader);
        EXPECT_EQ(all.size(), size_t(signal.frames() * 2));
        if (all.size() != size_t(signal.frames() * 2))
            continue;
        double error = 0, energy = 0;
        // Leaves out 1000 frames at either end, so coding errors at the edges do not count.
        for (qint64 i = 1000; i < signal.frames() - 1000; ++i) {
            const double d = all[size_t(2 * i)] - signal.left[size_t(i)];
            error += d * d;
            energy += double(signal.left[size_t(i)]) * signal.left[size_t(i)];
        }
        // 20 dB means the error has less than 1/100 of the signal's energy. The left channel is
        // used because a sweep does not line up with a shifted copy of itself.
        EXPECT_GT(10 * std::log10(energy / error), 20.0); // aligned, not shifted by the priming
    }
}

TEST(AudioFileWriter, CancelOrFailureLeavesTheFolderUnchanged)
{
    QTemporaryDir dir;
    const Signal signal(5000);
    const float *planes[2] = {signal.left.data(), signal.right.data()};

    // An existing file keeps its content when a replacement is abandoned.
    QFile existing(dir.filePath("keep.wav"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    for (auto type : {AudioFileType::M4A, AudioFileType::AIFF, AudioFileType::WAV}) {
        SCOPED_TRACE(int(type));
        // The type is passed separately from the name: all three types must accept the same .wav
        // path.
        auto writer = AudioFileWriter::create(dir.filePath("keep.wav"), type);
        EXPECT_TRUE(writer.ok());
        if (!writer.ok())
            continue;
        EXPECT_TRUE((*writer)->write(planes, 5000).ok());
        if (type == AudioFileType::AIFF)
            (*writer)->cancel();
        // The && keeps the other types from being written to again; for AIFF a write after cancel
        // must fail.
        EXPECT_FALSE(type == AudioFileType::AIFF && (*writer)->write(planes, 10).ok());
        // The other writers are simply dropped unfinished.
    }
    // By now each writer has been destroyed, so anything it had put beside the target must be gone
    // too.
    EXPECT_EQ(entries(dir.path()), QStringList{"keep.wav"});
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old");
    existing.close();

    // Finishing replaces it.
    writeFile(dir.filePath("keep.wav"), AudioFileType::WAV, signal);
    EXPECT_EQ(entries(dir.path()), QStringList{"keep.wav"});
    EXPECT_EQ(aftest::open(dir.filePath("keep.wav"))->lengthFrames(), 5000);

    // Nowhere to write, or bad arguments.
    EXPECT_FALSE(AudioFileWriter::create(dir.filePath("missing/x.wav"), AudioFileType::WAV).ok());
    // 96000 is none of the bit rates used above, and create must refuse it.
    EXPECT_FALSE(AudioFileWriter::create(dir.filePath("x.m4a"), AudioFileType::M4A, 96000).ok());
    EXPECT_FALSE(AudioFileWriter::create(dir.path(), AudioFileType::WAV).ok());
    QDir(dir.path()).mkdir("locked");
    // Without the write bit no file can be created in the folder; the execute bit still lets paths
    // inside it be looked up.
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!QFileInfo(dir.filePath("locked")).isWritable()) { // root may write anyway
        EXPECT_FALSE(AudioFileWriter::create(dir.filePath("locked/x.aiff"), AudioFileType::AIFF).ok());
    }
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(entries(dir.filePath("locked")), QStringList{});
}

TEST(AudioFileWriter, FullDiskSaysSoWithThePathAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const pftest::ChildRun child =
        pftest::runTestWithSmallFileSystem("AudioFileWriterChild.DISABLED_WritesOntoAFullFileSystem", dir.path(), 512);
    // A child that could not start says nothing about the writer, so the test is skipped instead
    // of failed.
    if (!child.started)
        GTEST_SKIP() << "no user namespaces here to mount a small file system";
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// Run only by the test above, in its small file system.
TEST(AudioFileWriterChild, DISABLED_WritesOntoAFullFileSystem)
{
    const QString folder = pftest::smallFileSystemFolder();
    // An empty folder would turn the path below into "/take", so stop before anything is written.
    ASSERT_FALSE(folder.isEmpty());
    const Signal signal(44100); // 176 KB as 16-bit stereo PCM
    for (auto type : {AudioFileType::WAV, AudioFileType::AIFF, AudioFileType::M4A}) {
        SCOPED_TRACE(int(type));
        const QString path = folder + "/take";
        writeFile(path, AudioFileType::WAV, Signal(100));
        const QFileInfo before(path);
        // Leave less room than the new file needs.
        {
            QFile filler(folder + "/filler");
            // Unbuffered, so that write reports the full disk itself and not what a buffer took
            // in.
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !filler.resize(0)) {
                ADD_FAILURE() << "cannot start the filler";
                continue;
            }
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            // Filling stops at the first short or failed write; then 16 KB are given back. One
            // second of the signal as PCM needs 176400 bytes.
            if (!filler.resize(filler.size() - 16 * 1024)) {
                ADD_FAILURE() << "cannot trim the filler";
                QFile::remove(folder + "/filler");
                continue;
            }
        }
        auto writer = AudioFileWriter::create(path, type, 320000);
        EXPECT_TRUE(writer.ok()) << qPrintable(writer.error().localizedDescription());
        if (!writer.ok()) {
            // Each early exit removes the filler, or the next type would have no room for its old
            // file.
            QFile::remove(folder + "/filler");
            continue;
        }
        pf::Status status;
        // Writes the one-second signal up to 20 times and stops at the first error. At 320 kbit/s,
        // M4A needs about 40 KB a second, so it outgrows the free space too.
        for (int second = 0; second < 20 && status.ok(); ++second) {
            const float *planes[2] = {signal.left.data(), signal.right.data()};
            status = (*writer)->write(planes, signal.frames());
        }
        // The error may show up in a write or only in finish; both are accepted.
        if (status.ok())
            status = (*writer)->finish();
        EXPECT_FALSE(status.ok());
        if (status.ok()) {
            writer->reset();
            QFile::remove(folder + "/filler");
            continue;
        }
        EXPECT_EQ(status.error().localizedDescription().toStdString(),
                  ("cannot write " + path + ": No space left on device").toStdString());
        EXPECT_EQ(QFileInfo(path).size(), before.size()) << "the old file is kept";
        // The writer goes before the folder is listed, so whatever it kept there must be gone
        // while the disk is still full.
        writer->reset();
        EXPECT_EQ(entries(folder), (QStringList{"filler", "take"}));
        QFile::remove(folder + "/filler");
    }
}
