/*
 * Checks pf::AudioFileReader against audio that sox, ffmpeg and cp generate at run time in a
 * temporary directory. The format tests share one pattern: Source makes a stereo WAV and reads it
 * through the reader, a table of commands encodes that WAV again, and the result is read back and
 * compared as interleaved floats. Uncompressed and lossless files must match the source exactly,
 * while lossy ones are compared with their own straight read or by time offset. A reader keeps its
 * position between calls, so after a whole-file read a test has to seek or open a new reader
 * before reading again.
 */
#include "AudioFileTestUtil.h"

#include <QFile>
#include <cmath>

using aftest::make;
using aftest::readAll;

namespace {

// Holds the directory as a member, so the WAV and the files derived from it last as long as the
// test's Source. If the WAV cannot be opened, samples stays empty.
struct Source {
    QTemporaryDir dir;
    QString wav;
    std::vector<float> samples; // the reference signal, interleaved stereo
    // Not a multiple of the block sizes used for reading, so the last read is short: blocks of
    // 1000 frames leave 3 over.
    static constexpr qint64 kFrames = 100003;

    Source()
    {
        wav = make(dir, "ref.wav", aftest::soxSignal(44100, 2, kFrames));
        auto reader = aftest::open(wav);
        if (reader)
            samples = readAll(*reader);
    }
};

// Reads `n` frames from `frame` after a seek.
std::vector<float> readAfterSeek(pf::AudioFileReader &reader, qint64 frame, qint64 n)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(reader.seek(frame).ok());
    EXPECT_EQ(reader.position(), frame);
    // Blocks of 777 frames fall on other boundaries than the 1000-frame blocks of the straight
    // read: 3000 frames arrive as three full blocks and one of 669. An error tied to block edges
    // therefore shows up as a difference.
    return readAll(reader, n, 777);
}

// The lag (in frames, within ±range) at which `decoded` best matches `reference`.
int bestLag(const std::vector<float> &reference, const std::vector<float> &decoded, int range)
{
    // Tries each lag in turn and keeps the one with the smallest sum of squared differences. A
    // positive result means the decoded audio comes later than the reference; on a tie the lower
    // lag wins.
    int best = 0;
    double bestError = 1e300;
    // Compares frames 20000 to 39999, away from the start, where priming would disturb the match.
    // Window and lag together must fit in both signals: with a range of 1500 the highest frame
    // touched is 41499.
    const size_t from = 20000 * 2, n = 20000 * 2;
    for (int lag = -range; lag <= range; ++lag) {
        double err = 0;
        // A step of 2 visits the left channel only, which is enough to find an offset.
        for (size_t i = 0; i < n; i += 2) {
            // A negative lag wraps around in size_t, and the unsigned addition wraps it back: for
            // lag -1500 and i = 0 the index is 40000 - 3000 = 37000. This holds as long as the
            // range stays below 20000 frames.
            const size_t j = from + i + size_t(2 * lag);
            if (j >= decoded.size() || from + i >= reference.size())
                break;
            const double d = reference[from + i] - decoded[j];
            err += d * d;
        }
        if (err < bestError) {
            bestError = err;
            best = lag;
        }
    }
    return best;
}

} // namespace

TEST(AudioFileReader, UncompressedFormatsReadExactly)
{
    Source src;
    // Stops here if the reference is incomplete, since the comparisons below would mean nothing.
    ASSERT_EQ(src.samples.size(), size_t(Source::kFrames * 2));
    // The source path replaces %1 in the loop, and make() replaces %OUT with the quoted output
    // path.
    const struct {
        const char *name;
        const char *command;
    } cases[] = {
        {"a.aiff", "sox '%1' %OUT"},        {"a.aif", "sox '%1' %OUT"},
        {"a.flac", "sox '%1' %OUT"},        {"a.caf", "ffmpeg -v error -i '%1' -c:a pcm_s16be %OUT"},
        {"a24.wav", "sox '%1' -b 24 %OUT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(src.dir, c.name, QString::fromUtf8(c.command).arg(src.wav));
        auto reader = aftest::open(path);
        // EXPECT with continue lets the remaining formats run; an ASSERT would end the whole test
        // at the first bad one.
        EXPECT_TRUE(reader);
        if (!reader)
            continue;
        EXPECT_EQ(reader->lengthFrames(), Source::kFrames);
        EXPECT_EQ(reader->fileDescription().lengthFrames, Source::kFrames);
        EXPECT_EQ(reader->fileDescription().sampleRate, 44100);
        const auto all = readAll(*reader);
        EXPECT_EQ(all.size(), src.samples.size());
        // maxDifference stops at the end of the shorter vector, so it says nothing about missing
        // frames; the sizes have to agree first.
        if (all.size() == src.samples.size()) {
            EXPECT_EQ(aftest::maxDifference(all, 0, src.samples, all.size()), 0.0f);
        }
        EXPECT_TRUE(reader->reachedEnd());
    }
}

TEST(AudioFileReader, SeekThenReadEqualsStraightRead)
{
    Source src;
    const struct {
        const char *name;
        const char *command;
        // Largest difference allowed between a read after a seek and the straight read of the same
        // file. Coding loss does not count here, because the source signal is not part of the
        // comparison.
        float tolerance;
    } cases[] = {
        {"s.wav", "cp '%1' %OUT", 0.0f},
        {"s.aiff", "sox '%1' %OUT", 0.0f},
        {"s.flac", "sox '%1' %OUT", 0.0f},
        {"s.mp3", "ffmpeg -v error -i '%1' -b:a 128k %OUT", 1e-5f},
        // Noise substitution off: its random fill differs from run to run by design.
        {"s.m4a", "ffmpeg -v error -i '%1' -c:a aac -aac_pns 0 -b:a 128k %OUT", 1e-5f},
        {"s.aac", "ffmpeg -v error -i '%1' -c:a aac -aac_pns 0 -b:a 128k -f adts %OUT", 1e-5f},
        {"s48.wav", "sox '%1' -r 48000 %OUT", 1e-5f}, // resampled on reading
    };
    const qint64 targets[] = {0, 1, 1000, 2111, 2112, 2113, 5000, 44117, 77777, Source::kFrames - 10};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(src.dir, c.name, QString::fromUtf8(c.command).arg(src.wav));
        auto reader = aftest::open(path);
        EXPECT_TRUE(reader);
        if (!reader)
            continue;
        // Read from frame 0 just after opening. It leaves the reader at its end, so the first seek
        // below already goes backwards.
        const auto straight = readAll(*reader);
        EXPECT_EQ(qint64(straight.size()), reader->lengthFrames() * 2);
        if (qint64(straight.size()) != reader->lengthFrames() * 2)
            continue;
        for (qint64 target : targets) {
            SCOPED_TRACE(target);
            const auto part = readAfterSeek(*reader, target, 3000);
            // Near the end fewer than 3000 frames remain. With a length of 100003, target 99993
            // leaves 10 frames, or 20 floats. The reader's own length is used because a compressed
            // file may be longer than the source.
            EXPECT_EQ(qint64(part.size()), 2 * std::clamp<qint64>(reader->lengthFrames() - target, 0, 3000));
            if (qint64(part.size()) != 2 * std::clamp<qint64>(reader->lengthFrames() - target, 0, 3000))
                continue;
            EXPECT_LE(aftest::maxDifference(straight, size_t(target) * 2, part, part.size()), c.tolerance);
        }
        // Backwards after reading on, and beyond the end.
        readAfterSeek(*reader, 60000, 5000);
        // The reader has reached frame 65000 by now, so this seek has to drop whatever state
        // belongs to later audio.
        const auto again = readAfterSeek(*reader, 4321, 2000);
        EXPECT_LE(aftest::maxDifference(straight, 4321 * 2, again, again.size()), c.tolerance);
        // Seeking past the end succeeds and the next read delivers nothing. Calling seek()
        // directly leaves open which position the reader then reports, which readAfterSeek would
        // check.
        EXPECT_TRUE(reader->seek(reader->lengthFrames() + 5).ok());
        EXPECT_TRUE(readAll(*reader).empty());
        EXPECT_TRUE(reader->reachedEnd());
    }
}

TEST(AudioFileReader, CompressedLengthAndAlignmentFollowTheEncoderPadding)
{
    Source src;
    const struct {
        const char *name;
        const char *command;
        qint64 slack; // frames the length may differ by
        int lag;      // expected offset of the audio against the source
    } cases[] = {
        // The encoder header of MP3 records priming and padding exactly.
        {"p.mp3", "ffmpeg -v error -i '%1' -b:a 192k %OUT", 0, 0},
        // M4A records priming in its edit list; its duration may round up within a frame.
        {"p.m4a", "ffmpeg -v error -i '%1' -c:a aac -b:a 192k %OUT", 1024, 0},
        // Raw ADTS records nothing: the 1024 priming frames stay in front.
        {"p.aac", "ffmpeg -v error -i '%1' -c:a aac -b:a 192k -f adts %OUT", 2048, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(src.dir, c.name, QString::fromUtf8(c.command).arg(src.wav));
        auto reader = aftest::open(path);
        EXPECT_TRUE(reader);
        if (!reader)
            continue;
        // For raw ADTS, 1024 priming frames plus 100003 of audio need 99 AAC frames of 1024, which
        // is 101376 in total: 1373 too long, but within the slack of 2048.
        EXPECT_LE(std::abs(reader->lengthFrames() - Source::kFrames), c.slack) << reader->lengthFrames();
        const auto all = readAll(*reader);
        EXPECT_EQ(qint64(all.size()), reader->lengthFrames() * 2);
        // The range of 1500 has to exceed the largest expected lag, 1024, or the search could not
        // find it.
        EXPECT_EQ(bestLag(src.samples, all, 1500), c.lag);
    }
}

TEST(AudioFileReader, ConvertsRateAndChannels)
{
    QTemporaryDir dir;
    // 48 kHz mono: 1 kHz tone, read as 44.1 kHz stereo.
    const qint64 frames48 = 96001;
    const QString mono = make(
        dir, "mono48.wav", QStringLiteral("sox -r 48000 -c 1 -n -b 16 %OUT synth %1s sine 1000 vol 0.5").arg(frames48));
    auto reader = aftest::open(mono);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->fileDescription().sampleRate, 48000);
    EXPECT_EQ(reader->fileDescription().channels, 1);
    // The factor is 44100 / 48000, rounded to the nearest frame: 96001 * 0.91875 = 88200.92, so
    // 88201 frames.
    EXPECT_EQ(reader->lengthFrames(), qint64(std::floor(frames48 * 0.91875 + 0.5)));
    const auto all = readAll(*reader);
    ASSERT_EQ(qint64(all.size()), reader->lengthFrames() * 2);
    int crossings = 0;
    float peak = 0;
    // Stops one frame early because the crossing test looks at the following frame.
    for (size_t i = 0; i + 2 < all.size(); i += 2) {
        EXPECT_EQ(all[i], all[i + 1]);
        peak = std::max(peak, std::abs(all[i]));
        if ((all[i] < 0) != (all[i + 2] < 0))
            ++crossings;
    }
    EXPECT_NEAR(peak, 0.5, 0.02); // duplicated, not attenuated
    // A sine crosses zero twice per cycle, so about two seconds at 1 kHz give 4000 crossings. A
    // wrong rate conversion would change the pitch and with it this count.
    EXPECT_NEAR(crossings, 2 * 1000 * frames48 / 48000.0, 4);

    // The file's own rate, mono.
    auto own = aftest::open(mono, -1, 1);
    ASSERT_TRUE(own);
    // A rate of -1 keeps the file's own rate, so the length is exact and needs no rounding.
    EXPECT_EQ(own->sampleRate(), 48000);
    EXPECT_EQ(own->lengthFrames(), frames48);

    // Six channels mixed down to two.
    const QString six =
        make(dir, "six.wav", QStringLiteral("sox -r 44100 -c 6 -n -b 16 %OUT synth 4410s sine 440 vol 0.3"));
    auto surround = aftest::open(six);
    ASSERT_TRUE(surround);
    EXPECT_EQ(surround->fileDescription().channels, 6);
    const auto mixed = readAll(*surround);
    ASSERT_EQ(mixed.size(), size_t(4410 * 2));
    float mixedPeak = 0;
    for (float v : mixed)
        mixedPeak = std::max(mixedPeak, std::abs(v));
    // Bounds the level without fixing the mixing gains: the mix must neither vanish nor exceed
    // full scale.
    EXPECT_GT(mixedPeak, 0.1f);
    EXPECT_LE(mixedPeak, 1.0f);
}

TEST(AudioFileReader, SampleLayoutsCarryTheSameFrames)
{
    QTemporaryDir dir;
    const QString path = make(dir, "l.wav", aftest::soxSignal(44100, 2, 5000));
    auto planar = aftest::open(path);
    ASSERT_TRUE(planar);
    const auto reference = readAll(*planar);

    auto reader = aftest::open(path);
    std::vector<float> floats(10000);
    ASSERT_EQ(*reader->readInterleavedFloat(floats.data(), 5000), 5000);
    EXPECT_EQ(floats, reference);

    // The float read consumed the whole file, so the integer read has to start over.
    ASSERT_TRUE(reader->seek(0).ok());
    std::vector<int16_t> ints(10000);
    ASSERT_EQ(*reader->readInterleavedInt16(ints.data(), 5000), 5000);
    // The file holds 16-bit samples, so scaling by 32768 recovers them exactly. The signal's
    // volume of 0.5 keeps it clear of 1.0, which would give 32768 and not fit int16_t.
    for (size_t i = 0; i < ints.size(); ++i)
        ASSERT_EQ(ints[i], int16_t(std::lrint(reference[i] * 32768.0f))) << i;
    // At the end a read succeeds with zero frames; it is not an error.
    EXPECT_EQ(*reader->readInterleavedInt16(ints.data(), 10), 0);
    EXPECT_TRUE(reader->reachedEnd());
}

// Interleaving keeps each channel in its place whatever the length of a read
// (stereo has its own path, a few frames at a time): the two channels differ
// here, so a swap or a frame off shows.
TEST(AudioFileReader, InterleavedStereoKeepsChannelsApartAtEveryReadLength)
{
    QTemporaryDir dir;
    const QString path =
        make(dir, "lr.wav", QStringLiteral("sox -r 44100 -c 2 -n -b 16 %OUT synth 3001s sine 440 sine 1300 vol 0.5"));
    auto planar = aftest::open(path);
    ASSERT_TRUE(planar);
    const auto reference = readAll(*planar);
    ASSERT_EQ(reference.size(), size_t(3001 * 2));
    // Frame 1 is compared because both sines start at zero, so frame 0 cannot tell the channels
    // apart.
    ASSERT_NE(reference[2], reference[3]); // the channels differ

    // 3001 frames leave a remainder for lengths 3, 4, 5 and 1023, so short final reads are covered
    // too: reads of 4 end with a single frame.
    for (const qint64 length : {qint64(1), qint64(3), qint64(4), qint64(5), qint64(1023)}) {
        auto reader = aftest::open(path);
        ASSERT_TRUE(reader);
        std::vector<float> all;
        std::vector<float> chunk(size_t(length) * 2);
        for (;;) {
            const auto got = reader->readInterleavedFloat(chunk.data(), length);
            ASSERT_TRUE(got.ok());
            if (*got == 0)
                break;
            // Only the frames just delivered are appended; after a short read the rest of the
            // chunk still holds older samples.
            all.insert(all.end(), chunk.begin(), chunk.begin() + *got * 2);
        }
        EXPECT_EQ(all, reference) << "reads of " << length << " frames";
    }
}

TEST(AudioFileReader, FindsTheAudioTrackOfAVideo)
{
    QTemporaryDir dir;
    const QString path = make(dir, "v.mp4",
                              QStringLiteral("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi "
                                             "-i sine=frequency=440:sample_rate=48000 -t 1 -c:v mpeg4 -c:a aac %OUT"));
    auto reader = aftest::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->fileDescription().codec, "aac");
    // One second at 48 kHz becomes 44100 frames at the default output rate; the margin allows for
    // AAC padding.
    EXPECT_NEAR(reader->lengthFrames(), 44100, 1024);
    EXPECT_EQ(qint64(readAll(*reader).size()), reader->lengthFrames() * 2);
}

TEST(AudioFileReader, RejectsUnreadableAndDamagedFiles)
{
    QTemporaryDir dir;
    // Opened directly, because aftest::open would count the expected error as a test failure.
    auto missing = pf::AudioFileReader::open(dir.filePath("none.wav"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, qint64(pf::AudioFileErrorCode::CannotOpen));

    QFile text(dir.filePath("text.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name ends in .mp3, so the refusal has to come from the content.
    text.write(QByteArray("this is not audio at all\n").repeated(100));
    text.close();
    EXPECT_FALSE(pf::AudioFileReader::open(text.fileName()).ok());
    EXPECT_FALSE(pf::AudioFileReader::openBytes(QByteArray()).ok());

    auto bad = pf::AudioFileReader::open(dir.filePath("x.wav"), 44100, 3);
    EXPECT_FALSE(bad.ok());

    // Cut files: either an error or whatever audio survives, never more than stated.
    const QString wav = make(dir, "t.wav", aftest::soxSignal(44100, 2, 20000));
    const QString m4a = make(dir, "t.m4a", QStringLiteral("ffmpeg -v error -i '%1' -c:a aac %OUT").arg(wav));
    const QString mp3 = make(dir, "t.mp3", QStringLiteral("ffmpeg -v error -i '%1' %OUT").arg(wav));
    for (const QString &path : {wav, m4a, mp3}) {
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot open the made file";
            continue;
        }
        const QByteArray bytes = f.readAll();
        for (double keep : {0.02, 0.5, 0.9}) {
            SCOPED_TRACE(keep);
            QByteArray cut = bytes.left(qsizetype(bytes.size() * keep));
            auto r = pf::AudioFileReader::openBytes(cut);
            if (!r.ok())
                continue;
            const auto all = readAll(**r);
            // The stated length has to match what can really be read, even if the file was cut
            // short.
            EXPECT_EQ(qint64(all.size()), (*r)->lengthFrames() * 2);
            EXPECT_LE((*r)->lengthFrames(), 20000 + 2048);
        }
        // Damage in the middle.
        QByteArray damaged = bytes;
        // Overwrites up to 600 bytes from one third of the file onwards, staying inside the array.
        for (qsizetype i = damaged.size() / 3; i < damaged.size() / 3 + 600 && i < damaged.size(); ++i)
            damaged[i] = char(i * 7);
        // Refusing the file is fine. If it opens, reading must reach the end without an error,
        // which readAll checks on each block; the sample values do not matter.
        auto r = pf::AudioFileReader::openBytes(damaged);
        if (r.ok())
            readAll(**r);
    }
}
