// The reader on lossy and lossless encodings of music-like material, against the
// libraries the formats come from (libvorbisfile, libopusfile) and against the
// encoder's input where no reference decoder is at hand.
#include "AudioFileTestUtil.h"
#include "OggLayoutWriter.h"

#include <QFile>

#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>

using aftest::make;
using aftest::readAll;

namespace {

// Chords that change every beat, a noise-burst drum with a sharp attack on each beat
// (libvorbis switches to short blocks there) and a quiet bar now and then. Values lie
// on the 16-bit grid so a lossless encoding gives them back exactly.
std::vector<float> musicLike(int rate, int channels, qint64 frames, uint32_t seed)
{
    std::vector<float> out(size_t(frames * channels));
    std::mt19937 noise(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const double beat = 0.37;
    const double semitones[] = {0, 3, 7, 5, 10, 2, 8};
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const long beatIndex = long(t / beat);
        const double inBeat = t - double(beatIndex) * beat;
        const double root = 196.0 * std::pow(2.0, semitones[beatIndex % 7] / 12.0);
        const bool quietBar = beatIndex % 16 == 15;
        const double level = quietBar ? 0.02 : 1.0;
        const double drum = std::exp(-inBeat * 40.0) * (inBeat < 0.06 ? 0.5 : 0.0);
        for (int c = 0; c < channels; ++c) {
            const double chord = 0.2 * std::sin(2 * M_PI * root * t + c) + 0.12 * std::sin(2 * M_PI * root * 1.5 * t) +
                                 0.08 * std::sin(2 * M_PI * root * 2.52 * t + 0.3 * c);
            const double v = level * (chord + drum * uniform(noise) +
                                      0.1 * std::exp(-inBeat * 20.0) * std::sin(2 * M_PI * 2500 * t));
            out[size_t(i * channels + c)] = float(std::lrint(std::clamp(v, -1.0, 1.0) * 32767.0)) / 32768.0f;
        }
    }
    return out;
}

QString writeRaw(const QTemporaryDir &dir, const QString &name, const std::vector<float> &samples)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(float)));
    return path;
}

// libvorbisfile's decode: its length (ov_pcm_total) and interleaved samples.
std::vector<float> vorbisReference(const QString &path, qint64 *length)
{
    OggVorbis_File vf;
    std::vector<float> out;
    if (ov_fopen(path.toLocal8Bit().constData(), &vf) != 0) {
        ADD_FAILURE() << "libvorbisfile cannot open " << path.toStdString();
        return out;
    }
    *length = ov_pcm_total(&vf, -1);
    const int channels = ov_info(&vf, -1)->channels;
    int section = 0;
    for (;;) {
        float **pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n <= 0)
            break;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out.push_back(pcm[c][i]);
    }
    ov_clear(&vf);
    return out;
}

// libopusfile's decode at 48 kHz stereo: its length (op_pcm_total) and samples.
std::vector<float> opusReference(const QString &path, qint64 *length)
{
    int error = 0;
    OggOpusFile *of = op_open_file(path.toLocal8Bit().constData(), &error);
    std::vector<float> out;
    if (!of) {
        ADD_FAILURE() << "libopusfile cannot open " << path.toStdString();
        return out;
    }
    *length = op_pcm_total(of, -1);
    std::vector<float> buffer(2 * 5760);
    for (;;) {
        const int n = op_read_float_stereo(of, buffer.data(), int(buffer.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
    }
    op_free(of);
    return out;
}

// The lag (in frames, within ±range) at which `decoded` best matches `reference`,
// over a stretch in the middle.
int bestLag(const std::vector<float> &reference, const std::vector<float> &decoded, int channels, int range)
{
    const qint64 frames = qint64(std::min(reference.size(), decoded.size()) / channels);
    const qint64 from = frames / 3, n = std::min<qint64>(frames / 3, 30000);
    int best = 0;
    double bestError = 1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double err = 0;
        for (qint64 i = from; i < from + n; ++i) {
            const double d = reference[size_t(i * channels)] - decoded[size_t((i + lag) * channels)];
            err += d * d;
        }
        if (err < bestError) {
            bestError = err;
            best = lag;
        }
    }
    return best;
}

// Runs of at least 64 frames the decode leaves silent while the reference sounds.
int silentRuns(const std::vector<float> &decoded, const std::vector<float> &reference, int channels)
{
    const size_t frames = std::min(decoded.size(), reference.size()) / size_t(channels);
    int runs = 0;
    size_t run = 0;
    double referenceEnergy = 0;
    for (size_t i = 0; i < frames; ++i) {
        bool silent = true;
        double e = 0;
        for (int c = 0; c < channels; ++c) {
            silent = silent && std::abs(decoded[i * channels + c]) < 1e-6f;
            e += double(reference[i * channels + c]) * reference[i * channels + c];
        }
        if (silent) {
            ++run;
            referenceEnergy += e;
            continue;
        }
        if (run >= 64 && referenceEnergy / double(run * channels) > 1e-5)
            ++runs;
        run = 0;
        referenceEnergy = 0;
    }
    if (run >= 64 && referenceEnergy / double(run * channels) > 1e-5)
        ++runs;
    return runs;
}

// Error energy of `b` against `a` relative to a's energy, in dB (-300 when equal).
double relativeErrorDb(const std::vector<float> &a, size_t aFrom, const std::vector<float> &b)
{
    double signal = 0, error = 0;
    for (size_t i = 0; i < b.size() && aFrom + i < a.size(); ++i) {
        signal += double(a[aFrom + i]) * a[aFrom + i];
        const double d = double(a[aFrom + i]) - b[i];
        error += d * d;
    }
    if (error == 0)
        return -300;
    return 10 * std::log10(error / std::max(signal, 1e-20));
}

double levelDb(const std::vector<float> &samples)
{
    double energy = 1e-20;
    for (float v : samples)
        energy += double(v) * v;
    return 10 * std::log10(energy / double(std::max<size_t>(samples.size(), 1)));
}

enum class Reference { Vorbis, Opus, Input };

struct Encoding {
    const char *name;
    const char *command; // %1: raw float input, %2: its rate, %3: its channels
    Reference reference;
    qint64 slack;        // frames the length may differ from the true length
    int lag;             // of the decode against the encoder's input
    float readTolerance; // largest sample difference from the reference decode
    double seekErrorDb;  // reads after a seek against the straight read (-300: identical)
};

// Names the row in test output.
void PrintTo(const Encoding &e, std::ostream *os)
{
    *os << e.name;
}

// Input rate for everything but Opus, which always decodes at 48 kHz.
constexpr int kRate = 44100;
constexpr qint64 kFrames = 9 * kRate + 123;

class Encoded : public ::testing::TestWithParam<Encoding> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_input = new std::vector<float>(musicLike(kRate, 2, kFrames, 7));
        s_input48 = new std::vector<float>(musicLike(48000, 2, kFrames, 7));
        writeRaw(*s_dir, "in.f32", *s_input);
        writeRaw(*s_dir, "in48.f32", *s_input48);
    }
    static void TearDownTestSuite()
    {
        delete s_input48;
        delete s_input;
        delete s_dir;
    }

    QString encode(const Encoding &e)
    {
        const bool opus = e.reference == Reference::Opus;
        const QString raw = s_dir->filePath(opus ? "in48.f32" : "in.f32");
        const QString path = s_dir->filePath(QString::fromUtf8(e.name));
        if (QFile::exists(path))
            return path;
        return make(*s_dir, QString::fromUtf8(e.name),
                    QString::fromUtf8(e.command).arg(raw).arg(opus ? 48000 : kRate).arg(2));
    }

    static QTemporaryDir *s_dir;
    static std::vector<float> *s_input;
    static std::vector<float> *s_input48;
};

QTemporaryDir *Encoded::s_dir = nullptr;
std::vector<float> *Encoded::s_input = nullptr;
std::vector<float> *Encoded::s_input48 = nullptr;

#define FFMPEG_IN "ffmpeg -nostdin -v error -f f32le -ar %2 -ac %3 -i '%1' "

const Encoding kEncodings[] = {
    // Ogg pages of about a second (FFmpeg's muxer) and of about 4 KB (libogg's, through sox).
    // Every sample is the reference decoder's, exactly.
    {"v.ogg", FFMPEG_IN "-c:a libvorbis -q:a 4 %OUT", Reference::Vorbis, 0, 0, 0, -300},
    {"sox.ogg", "sox -t f32 -r %2 -c %3 '%1' -C 3 %OUT", Reference::Vorbis, 0, 0, 0, -300},
    // After a seek the Opus decoder's state differs from the straight read's.
    {"o.opus", FFMPEG_IN "-c:a libopus -b:a 128k %OUT", Reference::Opus, 0, 0, 0, -25},
    {"m.mp3", FFMPEG_IN "-c:a libmp3lame -b:a 192k %OUT", Reference::Input, 0, 0, 0, -300},
    // The edit list records the priming and the length, here to the frame.
    {"nopns.m4a", FFMPEG_IN "-c:a aac -aac_pns 0 -b:a 192k -movie_timescale 44100 %OUT", Reference::Input, 0, 0, 0,
     -300},
    // Noise substitution fills bands from a generator that a seek restarts elsewhere.
    // The edit list's length is in milliseconds, as FFmpeg writes it by default.
    {"pns.m4a", FFMPEG_IN "-c:a aac -b:a 128k %OUT", Reference::Input, kRate / 1000 + 1, 0, 0, -5},
    // Without an edit list nothing records the priming: it stays in front, and the
    // length is what the packets hold.
    {"noedit.m4a", FFMPEG_IN "-c:a aac -aac_pns 0 -b:a 192k -use_editlist 0 %OUT", Reference::Input, 2048, 1024, 0,
     -300},
    {"l.flac", FFMPEG_IN "-sample_fmt s16 -c:a flac %OUT", Reference::Input, 0, 0, 0, -300},
};

TEST_P(Encoded, LengthAndSamplesMatchTheTrueDecode)
{
    const Encoding &e = GetParam();
    const QString path = encode(e);
    qint64 trueLength = kFrames;
    std::vector<float> reference = e.reference == Reference::Opus ? *s_input48 : *s_input;
    if (e.reference == Reference::Vorbis)
        reference = vorbisReference(path, &trueLength);
    else if (e.reference == Reference::Opus)
        reference = opusReference(path, &trueLength);
    if (e.reference != Reference::Input) {
        // The encoder keeps the input's length exactly.
        EXPECT_EQ(trueLength, kFrames);
        ASSERT_EQ(qint64(reference.size()), trueLength * 2);
    }

    auto reader = aftest::open(path, -1, 2);
    ASSERT_TRUE(reader);
    EXPECT_LE(std::abs(reader->lengthFrames() - trueLength), e.slack) << reader->lengthFrames();
    const auto all = readAll(*reader);
    ASSERT_EQ(qint64(all.size()), reader->lengthFrames() * 2);

    const auto &input = e.reference == Reference::Opus ? *s_input48 : *s_input;
    EXPECT_EQ(bestLag(input, all, 2, 1500), e.lag);
    if (e.reference != Reference::Input) {
        // Sample for sample the reference library's decode, from the first frame to the last.
        EXPECT_LE(aftest::maxDifference(reference, 0, all, all.size()), e.readTolerance);
    }
    if (e.lag == 0) {
        EXPECT_EQ(silentRuns(all, reference, 2), 0);
    }
}

TEST_P(Encoded, RandomSeeksReadWhatTheStraightDecodeReads)
{
    const Encoding &e = GetParam();
    const QString path = encode(e);
    auto reader = aftest::open(path, -1, 2);
    ASSERT_TRUE(reader);
    const auto straight = readAll(*reader);
    const qint64 length = reader->lengthFrames();
    ASSERT_EQ(qint64(straight.size()), length * 2);

    // Each seek comes after some read history: the last one after reaching the end,
    // into the last page or frame.
    std::mt19937 random(46);
    std::uniform_int_distribution<qint64> anywhere(0, length - 1);
    std::vector<qint64> targets;
    for (int i = 0; i < 20; ++i)
        targets.push_back(anywhere(random));
    targets.push_back(length - 700);
    targets.push_back(length - 1);
    for (size_t i = 0; i < targets.size(); ++i) {
        const qint64 target = targets[i];
        SCOPED_TRACE(std::to_string(i) + ": frame " + std::to_string(target));
        if (i + 2 >= targets.size())
            readAll(*reader); // to the end first
        if (!reader->seek(target).ok()) {
            ADD_FAILURE() << "the seek failed";
            continue;
        }
        EXPECT_EQ(reader->position(), target);
        const auto part = readAll(*reader, 1500, 512);
        EXPECT_EQ(qint64(part.size()), 2 * std::min<qint64>(1500, length - target));
        if (qint64(part.size()) != 2 * std::min<qint64>(1500, length - target))
            continue;
        EXPECT_EQ(reader->position(), target + qint64(part.size() / 2));
        if (e.seekErrorDb <= -300) {
            EXPECT_EQ(aftest::maxDifference(straight, size_t(target) * 2, part, part.size()), 0.0f);
            continue;
        }
        // Close, not equal: the same level, and far closer than a misplaced read.
        const std::vector<float> same(straight.begin() + target * 2,
                                      straight.begin() + target * 2 + qint64(part.size()));
        EXPECT_NEAR(levelDb(part), levelDb(same), 1.0);
        EXPECT_LE(relativeErrorDb(straight, size_t(target) * 2, part), e.seekErrorDb);
    }
}

INSTANTIATE_TEST_SUITE_P(AudioFileReader, Encoded, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Ten minutes of music: every block switch the encoder made must come out as the
// reference decodes it (the mono low-rate encode keeps the test short).
TEST(AudioFileReader, LongVorbisDecodesWithoutDropouts)
{
    QTemporaryDir dir;
    const int rate = 22050;
    const qint64 frames = qint64(rate) * 600;
    const QString raw = writeRaw(dir, "long.f32", musicLike(rate, 1, frames, 3));
    const QString path =
        make(dir, "long.ogg", QStringLiteral("sox -t f32 -r %1 -c 1 '%2' -C 0 %OUT").arg(rate).arg(raw));
    QFile::remove(raw);
    qint64 trueLength = 0;
    const auto reference = vorbisReference(path, &trueLength);
    ASSERT_EQ(trueLength, frames);

    auto reader = aftest::open(path, -1, 1);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->lengthFrames(), trueLength);
    const auto all = readAll(*reader, -1, 8192);
    ASSERT_EQ(qint64(all.size()), trueLength);
    EXPECT_EQ(silentRuns(all, reference, 1), 0);
    EXPECT_EQ(aftest::maxDifference(reference, 0, all, all.size()), 0.0f);
}

} // namespace

// Two Ogg Vorbis streams one after the other (a chained file): granule positions
// start again in the second. The reader plays the first, exactly.
TEST(AudioFileReader, ChainedOggReadsItsFirstStream)
{
    QTemporaryDir dir;
    const QString raw = writeRaw(dir, "c.f32", musicLike(kRate, 2, kRate, 5));
    const QString one = make(dir, "one.ogg", QStringLiteral("sox -t f32 -r %1 -c 2 '%2' %OUT").arg(kRate).arg(raw));
    const QString chained = make(dir, "chained.ogg", QStringLiteral("cat '%1' '%1' > %OUT").arg(one));
    qint64 firstLength = 0;
    const auto reference = vorbisReference(one, &firstLength);
    auto reader = aftest::open(chained, -1, 2);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->lengthFrames(), firstLength);
    const auto all = readAll(*reader);
    ASSERT_EQ(qint64(all.size()), reader->lengthFrames() * 2);
    EXPECT_EQ(silentRuns(all, reference, 2), 0);
    EXPECT_EQ(aftest::maxDifference(reference, 0, all, all.size()), 0.0f);
    for (qint64 target : {qint64(30000), firstLength - 500, qint64(0)}) {
        SCOPED_TRACE(target);
        if (!reader->seek(target).ok()) {
            ADD_FAILURE() << "the seek failed";
            continue;
        }
        const auto part = readAll(*reader, 400);
        EXPECT_EQ(part.size(), size_t(800));
        if (part.size() != 800)
            continue;
        EXPECT_EQ(aftest::maxDifference(all, size_t(target) * 2, part, part.size()), 0.0f);
    }
}

namespace {

using aftest::OggLayout;

enum class OggCodec { Vorbis, Opus };

struct LayoutCase {
    OggCodec codec;
    OggLayout layout;
    qint64 trim = 0; // Vorbis start trimming: every audio granule lowered by this much
};

// More than the first two (short) blocks decode to.
constexpr qint64 kLayoutTrim = 1000;

std::string layoutCaseName(const LayoutCase &c)
{
    return std::string(c.codec == OggCodec::Vorbis ? "Vorbis" : "Opus") + aftest::layoutName(c.layout) +
           (c.trim ? "Trimmed" : "");
}

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << layoutCaseName(c);
}

// The same packets in every page layout the writer makes: the reader opens each,
// reads what the reference library decodes and seeks exactly.
class OggPageLayouts : public ::testing::TestWithParam<LayoutCase> {
protected:
    static constexpr qint64 kLayoutFrames = 6 * kRate + 77;

    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_vorbis = new aftest::OggStream(aftest::vorbisPackets(musicLike(kRate, 2, kLayoutFrames, 11), kRate, 2));
        s_opus = new aftest::OggStream(aftest::opusPackets(musicLike(48000, 2, kLayoutFrames, 11), 2));
        s_vorbisTrimmed = new aftest::OggStream(*s_vorbis);
        for (size_t p = s_vorbisTrimmed->firstAudio; p < s_vorbisTrimmed->packets.size(); ++p)
            s_vorbisTrimmed->packets[p].granule -= kLayoutTrim;
    }
    static void TearDownTestSuite()
    {
        delete s_vorbisTrimmed;
        delete s_opus;
        delete s_vorbis;
        delete s_dir;
    }

    static const aftest::OggStream &packets(const LayoutCase &c)
    {
        if (c.codec == OggCodec::Opus)
            return *s_opus;
        return c.trim ? *s_vorbisTrimmed : *s_vorbis;
    }

    static QString write(const LayoutCase &c)
    {
        const QString path = s_dir->filePath(QString::fromStdString(layoutCaseName(c)) + QStringLiteral(".ogg"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aftest::oggPages(packets(c), c.layout));
        return path;
    }

    static QTemporaryDir *s_dir;
    static aftest::OggStream *s_vorbis;
    static aftest::OggStream *s_opus;
    static aftest::OggStream *s_vorbisTrimmed;
};

QTemporaryDir *OggPageLayouts::s_dir = nullptr;
aftest::OggStream *OggPageLayouts::s_vorbis = nullptr;
aftest::OggStream *OggPageLayouts::s_opus = nullptr;
aftest::OggStream *OggPageLayouts::s_vorbisTrimmed = nullptr;

TEST_P(OggPageLayouts, OpenReadAndSeekExactly)
{
    const LayoutCase c = GetParam();
    const aftest::OggStream &stream = packets(c);
    ASSERT_GT(stream.packets.size(), stream.firstAudio + 8);
    const QString path = write(c);
    // The reference library's decode of the same packets in the usual layout: libvorbisfile
    // starts after the last header's page and so drops audio packets that share it, and
    // libopusfile refuses such a file (the Ogg Opus rules forbid it). Trimmed, the
    // untrimmed decode less its first frames: libvorbisfile cuts them where the first
    // page ends instead.
    const QString usual = write({c.codec, OggLayout::OwnPage, 0});
    qint64 trueLength = 0;
    std::vector<float> reference =
        c.codec == OggCodec::Vorbis ? vorbisReference(usual, &trueLength) : opusReference(usual, &trueLength);
    trueLength -= c.trim;
    reference.erase(reference.begin(), reference.begin() + 2 * c.trim);
    EXPECT_EQ(trueLength, kLayoutFrames - c.trim);
    ASSERT_EQ(qint64(reference.size()), trueLength * 2);

    auto reader = aftest::open(path, -1, 2);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->lengthFrames(), trueLength);
    const auto all = readAll(*reader);
    ASSERT_EQ(qint64(all.size()), reader->lengthFrames() * 2);
    EXPECT_EQ(aftest::maxDifference(reference, 0, all, all.size()), 0.0f);
    EXPECT_EQ(silentRuns(all, reference, 2), 0);

    // Near the start (decoded from the first page), anywhere, and in the last page.
    std::mt19937 random(55);
    std::uniform_int_distribution<qint64> anywhere(0, trueLength - 1);
    std::vector<qint64> targets{0, 1, 700, 3000, 9000};
    for (int i = 0; i < 12; ++i)
        targets.push_back(anywhere(random));
    targets.push_back(trueLength - 300);
    targets.push_back(0);
    for (qint64 target : targets) {
        SCOPED_TRACE(target);
        if (!reader->seek(target).ok()) {
            ADD_FAILURE() << "the seek failed";
            continue;
        }
        const auto part = readAll(*reader, 1500, 512);
        ASSERT_EQ(qint64(part.size()), 2 * std::min<qint64>(1500, trueLength - target));
        if (c.codec == OggCodec::Vorbis) {
            EXPECT_EQ(aftest::maxDifference(all, size_t(target) * 2, part, part.size()), 0.0f);
            continue;
        }
        // Opus decoder state after a seek: close, not equal.
        const std::vector<float> same(all.begin() + target * 2, all.begin() + target * 2 + qint64(part.size()));
        EXPECT_NEAR(levelDb(part), levelDb(same), 1.0);
        EXPECT_LE(relativeErrorDb(all, size_t(target) * 2, part), -25);
    }
}

std::vector<LayoutCase> allLayouts()
{
    std::vector<LayoutCase> cases;
    for (OggCodec codec : {OggCodec::Vorbis, OggCodec::Opus})
        for (OggLayout layout : {OggLayout::OwnPage, OggLayout::SetupPage, OggLayout::SetupPageMore,
                                 OggLayout::SplitFromSetup, OggLayout::SplitOwnPage, OggLayout::OneSegmentPages})
            cases.push_back({codec, layout});
    // Start trimming where the first page that finishes audio asks for it (at the last
    // header's granule 0 it cannot).
    for (OggLayout layout : {OggLayout::OwnPage, OggLayout::SetupPageMore})
        cases.push_back({OggCodec::Vorbis, layout, kLayoutTrim});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AudioFileReader, OggPageLayouts, ::testing::ValuesIn(allLayouts()),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return layoutCaseName(info.param); });

} // namespace
