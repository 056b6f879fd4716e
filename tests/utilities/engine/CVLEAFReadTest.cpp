/*
 * Runs the engine's file reader over small audio files written to a temporary folder and compares
 * lengths, positions, samples and status codes with values known beforehand. A test writes bytes,
 * opens the resulting URL with a client rate and channel count, then reads through one of two
 * routes. Readers opened with a final true deliver separate float channels through read, while
 * those opened without it serve the consecutive float and 16-bit calls. Seeks and reads share one
 * position in the reader, so the order of calls within a test matters. The last test compares two
 * page layouts of the same Vorbis packets.
 */
#include "CVLEAFRead.h"

#include "AllocationCounter.h"
#include "AudioFileError.h"
#include "CVLApplicationExitState.h"
#include "EngineTestFiles.h"
#include "NotificationCenter.h"
#include "OggLayoutWriter.h"
#include "UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using enginetest::wavBytes;

namespace {

class CVLEAFReadTest : public testing::Test {
protected:
    // Opening with WriteOnly truncates, so loops can reuse one name for row after row. The QFile
    // closes when the function returns, which flushes the bytes before the caller opens the URL.
    // The check is an EXPECT because the fatal ASSERT form needs a function returning void.
    QUrl write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    // Deleted with its contents when the fixture goes, which is after the readers local to a test
    // body have been destroyed.
    QTemporaryDir m_dir;
};

// Makes a single read call for two channels. The buffers start at -9, far outside the range of
// audio samples, so frames the reader did not write stand out; just the first *got frames carry
// data.
std::vector<std::vector<float>> readFloats(CVLEAFRead &reader, int64_t frames, int64_t *got)
{
    std::vector<std::vector<float>> data(2, std::vector<float>(size_t(frames), -9.0f));
    void *channels[2] = {data[0].data(), data[1].data()};
    *got = reader.read(frames, channels);
    return data;
}

} // namespace

TEST_F(CVLEAFReadTest, LengthsAreRoundedClientFrames)
{
    struct Row {
        int rate;
        int frames;
        double client;
        int64_t expected;
    };
    // The expected length is frames * client rate / file rate, brought to a whole frame: 1001 *
    // 44100 / 48000 = 919.67 gives 920. A client rate of -1 asks for no conversion, so 1000 frames
    // at 22050 Hz stay 1000.
    const Row rows[] = {
        {44100, 44100, 44100, 44100}, {48000, 48000, 44100, 44100}, {48000, 1001, 44100, 920}, // 919.66 rounds up
        {48000, 1000, 44100, 919},                                                             // 918.75 rounds up
        {48000, 999, 44100, 918},                                                              // 917.83 rounds up
        {22050, 1000, -1, 1000},                                                               // the file's own rate
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, " << row.frames << " frames");
        CVLEAFRead reader;
        ASSERT_EQ(reader.openFileForRead(write(QStringLiteral("len.wav"), wavBytes(row.rate, row.frames)), row.client,
                                         2, true),
                  0);
        EXPECT_EQ(reader.fileNumFrames(), row.expected);
        EXPECT_EQ(reader.fileSampleRate(), row.rate);
        EXPECT_EQ(reader.sampleRate(), row.client < 0 ? row.rate : row.client);
        EXPECT_EQ(reader.outputABSD(), pf::StreamDescription::floatNonInterleaved(reader.sampleRate(), 2));
    }
}

TEST_F(CVLEAFReadTest, SeekThenReadEqualsAStraightReadAndTellFollows)
{
    const int frames = 20000;
    const QUrl url = write(QStringLiteral("seek.wav"), wavBytes(44100, frames));
    CVLEAFRead straight;
    ASSERT_EQ(straight.openFileForRead(url, 44100, 2, true), 0);
    int64_t got = 0;
    const auto all = readFloats(straight, frames, &got);
    ASSERT_EQ(got, frames);
    EXPECT_EQ(straight.tell(), frames);

    CVLEAFRead reader;
    ASSERT_EQ(reader.openFileForRead(url, 44100, 2, true), 0);
    // The targets include the very first and last frames and finish with a jump from the end back
    // to frame 3, so that backward seeks are covered as well as forward ones.
    for (int64_t target :
         {int64_t(0), int64_t(1), int64_t(2111), int64_t(2112), int64_t(5000), int64_t(19999), int64_t(3)}) {
        SCOPED_TRACE(target);
        reader.seekToFrame(target);
        EXPECT_EQ(reader.tell(), target);
        // Near the end fewer than 500 frames remain: from 19999 the test asks for 20000 - 19999 =
        // 1 frame.
        const int64_t want = std::min<int64_t>(500, frames - target);
        const auto part = readFloats(reader, want, &got);
        ASSERT_EQ(got, want);
        EXPECT_EQ(reader.tell(), target + want);
        for (int c = 0; c < 2; ++c)
            for (int64_t j = 0; j < want; ++j)
                ASSERT_EQ(part[c][size_t(j)], all[c][size_t(target + j)]) << "channel " << c << " frame " << j;
    }
    reader.seekToPercent(50);
    EXPECT_EQ(reader.tell(), 10000);
}

TEST_F(CVLEAFReadTest, EndAnswersZeroAndSetsTheEndFlag)
{
    CVLEAFRead reader;
    ASSERT_EQ(reader.openFileForRead(write(QStringLiteral("end.wav"), wavBytes(44100, 300)), 44100, 2, true), 0);
    int64_t got = 0;
    // Asking for 1000 frames of a 300-frame file gives a short read of 300, which does not yet
    // raise the end flag. It takes the next read, the one that answers 0, to raise it, and seeking
    // to the start lowers it again.
    readFloats(reader, 1000, &got);
    EXPECT_EQ(got, 300);
    EXPECT_FALSE(reader.reachedEOF());
    readFloats(reader, 1000, &got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(reader.reachedEOF());
    reader.seekToStart();
    EXPECT_FALSE(reader.reachedEOF());
}

TEST_F(CVLEAFReadTest, BadFilesAnswerAStatusWithoutACrash)
{
    struct Row {
        const char *name;
        QByteArray bytes;
        // False means that opening must fail. True leaves both outcomes open: the reader may
        // refuse the file or open it, and the checks that follow depend on which it did.
        bool mayOpen;
    };
    const Row rows[] = {
        {"empty", QByteArray(), false},
        {"not audio", QByteArray("This is a shopping list, not a song.\n").repeated(50), false},
        {"header only", wavBytes(44100, 0).left(20), false},
        {"truncated", wavBytes(44100, 100, 10'000'000), true},
        {"absurd rate",
         [] {
             QByteArray b = wavBytes(44100, 100);
             // Byte 24 holds the sample rate in a WAV header whose format chunk comes first, so
             // this declares 1 Hz and leaves the audio data as it was.
             qToLittleEndian(quint32(1), b.data() + 24);
             return b;
         }(),
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CVLEAFRead reader;
        const pf::AudioStatus status = reader.openFileForRead(write(QStringLiteral("bad.wav"), row.bytes), 44100, 2);
        if (!row.mayOpen) {
            EXPECT_NE(status, 0);
        }
        // A failed open must leave the reader closed with a length of 0, not half set up with
        // values from the broken header.
        if (status != 0) {
            EXPECT_FALSE(reader.isOpen());
            EXPECT_EQ(reader.fileNumFrames(), 0);
            continue;
        }
        std::vector<float> left(50000), right(50000);
        float *arrays[2] = {left.data(), right.data()};
        const int64_t got = reader.readFloatsConsecutive(50000, arrays);
        // A damaged file may end in the failure answer -1 or in fewer frames than requested, but a
        // count above 50000 would mean writing past the two buffers.
        EXPECT_GE(got, -1);
        EXPECT_LE(got, 50000);
    }
    CVLEAFRead missing;
    EXPECT_EQ(missing.openFileForRead(QUrl::fromLocalFile(m_dir.filePath("nothing.wav")), 44100, 2),
              CVLEAFRead::kStatusCannotOpen);
}

TEST(CVLEAFReadStatus, DecoderErrorsMapToOneStatusEach)
{
    struct Row {
        pf::AudioFileErrorCode code;
        pf::AudioStatus status;
    };
    const Row rows[] = {
        {pf::AudioFileErrorCode::CannotOpen, CVLEAFRead::kStatusCannotOpen},
        {pf::AudioFileErrorCode::InvalidFormat, CVLEAFRead::kStatusInvalidFormat},
        {pf::AudioFileErrorCode::ReadFailed, CVLEAFRead::kStatusInvalidFormat},
        {pf::AudioFileErrorCode::LimitExceeded, CVLEAFRead::kStatusInvalidFormat},
        {pf::AudioFileErrorCode::BadArgument, CVLEAFRead::kStatusBadArgument},
        {pf::AudioFileErrorCode::Cancelled, CVLEAFRead::kStatusUnspecified},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.code));
        EXPECT_EQ(CVLEAFRead::statusForError(pf::audioFileError(row.code, QStringLiteral("x"))), row.status);
    }
    // The same kind of error object made under a foreign name gets the unspecified status, so the
    // number 2 alone must not select one of the mapped codes.
    EXPECT_EQ(CVLEAFRead::statusForError(pf::Error::make(QStringLiteral("elsewhere"), 2)),
              CVLEAFRead::kStatusUnspecified);
    EXPECT_EQ(CVLEAFRead::kStatusInvalidFormat, pf::AudioStatus(0x666d743f)); // 'fmt?'
}

TEST_F(CVLEAFReadTest, CrashRecordIsSetForTheOpenAndClearedAfterIt)
{
    const auto exitState = CVLApplicationExitState::sharedApplicationExitState();
    QList<QUrl> seen;
    // Each time the user defaults change, the observer notes which path the exit state holds at
    // that moment. This makes the value visible during the open, although it is gone again by the
    // time openFileForRead returns.
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName(
        pf::kUserDefaultsDidChangeNotification, nullptr, nullptr,
        [&](const pf::Notification &) { seen.append(exitState->importPathBlacklist()); });

    const QUrl good = write(QStringLiteral("good.wav"), wavBytes(44100, 100));
    const QUrl bad = write(QStringLiteral("bad.wav"), QByteArray("no audio here"));
    for (const QUrl &url : {good, bad}) {
        SCOPED_TRACE(url.toString().toStdString());
        seen.clear();
        CVLEAFRead reader;
        // The file may fail to open: what the access hook is asked is the check.
        (void)reader.openFileForRead(url, 44100, 2, true);
        EXPECT_TRUE(seen.contains(url));
        // The last change seen has to be the clearing one, which shows as an invalid URL. The
        // isEmpty test comes first because last() must not be called on an empty list.
        EXPECT_FALSE(seen.isEmpty() || seen.last().isValid());
        EXPECT_FALSE(exitState->importPathBlacklist().isValid());
    }
    // The observer's lambda refers to the local list, so it has to be removed before that list
    // goes out of scope.
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(CVLEAFReadTest, ConsecutiveReadsGoInPiecesWithoutAllocating)
{
    const int frames = 70000;
    const QUrl url = write(QStringLiteral("long.wav"), wavBytes(44100, frames));
    CVLEAFRead reader;
    ASSERT_EQ(reader.openFileForRead(url, 44100, 2), 0);
    // The large read starts at offset 5 and asks for frames + 5, which fills these frames + 10
    // elements exactly up to their end. The value 7 marks places that nothing has written.
    std::vector<float> left(frames + 10, 7.0f), right(frames + 10, 7.0f);
    float *floats[2] = {left.data(), right.data()};
    // Warm the decoder first, then count.
    ASSERT_EQ(reader.readFloatsConsecutive(10, floats), 10);
    // The warming read moved the position on by 10 frames, and the counted read has to start at
    // frame 0 to return all 70000.
    reader.seekToStart();
    std::fill(left.begin(), left.end(), 7.0f);
    pftest::resetWatchedAllocations();
    // The watch surrounds just the read call, since the test macros may allocate themselves. It is
    // switched off again before the first check.
    pftest::watchAllocationsOnThisThread(true);
    const int64_t got = reader.readFloatsConsecutive(frames + 5, floats, 5);
    pftest::watchAllocationsOnThisThread(false);
    EXPECT_EQ(pftest::watchedAllocations(), 0);
    ASSERT_EQ(got, frames);
    // The samples count up and wrap at 30000, so frame 45000 holds 15000 / 32768 on the left and
    // its negative on the right. The indexes around 20480 would reveal a frame lost or repeated
    // there.
    for (int k : {0, 1, 20479, 20480, 20481, 45000, frames - 1}) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(left[size_t(5 + k)], float(k % 30000) / 32768.0f);
        EXPECT_FLOAT_EQ(right[size_t(5 + k)], -float(k % 30000) / 32768.0f);
    }
    EXPECT_EQ(left[4], 7.0f);                  // before the offset untouched
    EXPECT_EQ(left[size_t(frames + 5)], 0.0f); // the missing rest is silence

    std::vector<int16_t> raw(100);
    // A null channel pointer is accepted and that channel is left out. At frame 40000 the counter
    // stands at 40000 - 30000 = 10000, and the right channel carries it negated.
    int16_t *ints[2] = {nullptr, raw.data()};
    reader.seekToFrame(40000);
    EXPECT_EQ(reader.readSInt16Consecutive(100, ints), 100);
    EXPECT_EQ(raw[0], -10000);

    // A reader opened for separate float channels refuses the consecutive call with -1 instead of
    // converting.
    CVLEAFRead floatsReader;
    ASSERT_EQ(floatsReader.openFileForRead(url, 44100, 2, true), 0);
    EXPECT_EQ(floatsReader.readFloatsConsecutive(10, floats), -1);
}

// Older encoders put the first audio packet on the page of the last Vorbis header, with
// that page's granule 0. Such a file plays through the engine's reader from its first
// frame to its last, frame for frame as the usual layout of the same packets, after a
// return to the start and a jump too.
TEST_F(CVLEAFReadTest, OggVorbisWithAudioOnTheLastHeaderPagePlaysLikeTheUsualLayout)
{
    const int rate = 44100;
    const int64_t frames = 3 * rate + 17;
    std::vector<float> input(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = 0.4 * std::sin(2 * M_PI * 220 * t) * std::exp(-std::fmod(t, 0.25) * 12) +
                         0.1 * std::sin(2 * M_PI * 1800 * t);
        input[size_t(2 * i)] = float(v);
        input[size_t(2 * i + 1)] = float(-0.5 * v);
    }
    const aftest::OggStream packets = aftest::vorbisPackets(input, rate, 2);
    // Both files come from one set of encoded packets, so a difference in the decoded sound can
    // come from the page layout alone.
    const QUrl usual = write(QStringLiteral("usual.ogg"), aftest::oggPages(packets, aftest::OggLayout::OwnPage));
    const QUrl old = write(QStringLiteral("old.ogg"), aftest::oggPages(packets, aftest::OggLayout::SetupPage));

    // Collects up to count frames in blocks of at most 4096; the full 132317 frames take 32 whole
    // blocks and one of 1245. It stops on 0 or a negative answer, as the loop would otherwise not
    // end on a file that is too short.
    auto readFrom = [](CVLEAFRead &reader, int64_t count) {
        std::vector<std::vector<float>> out(2);
        std::vector<float> left(4096), right(4096);
        void *channels[2] = {left.data(), right.data()};
        while (int64_t(out[0].size()) < count) {
            const int64_t got = reader.read(std::min<int64_t>(4096, count - int64_t(out[0].size())), channels);
            EXPECT_GE(got, 0);
            if (got <= 0)
                break;
            out[0].insert(out[0].end(), left.begin(), left.begin() + got);
            out[1].insert(out[1].end(), right.begin(), right.begin() + got);
        }
        return out;
    };

    CVLEAFRead reference;
    ASSERT_EQ(reference.openFileForRead(usual, rate, 2, true), 0);
    ASSERT_EQ(reference.fileNumFrames(), frames);
    const auto expected = readFrom(reference, frames);
    ASSERT_EQ(int64_t(expected[0].size()), frames);

    CVLEAFRead reader;
    ASSERT_EQ(reader.openFileForRead(old, rate, 2, true), 0);
    EXPECT_EQ(reader.fileNumFrames(), frames);
    EXPECT_EQ(readFrom(reader, frames), expected);
    // The full read has left the reader at the end, so target 0 is a return to the start, 70000 a
    // jump forward and 3 a jump back.
    for (int64_t target : {int64_t(0), int64_t(70000), int64_t(3)}) {
        SCOPED_TRACE(target);
        reader.seekToFrame(target);
        const auto part = readFrom(reader, 2000);
        ASSERT_EQ(part[0].size(), size_t(2000));
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(part[c].begin(), part[c].end(), expected[c].begin() + target)) << "channel " << c;
    }
}
