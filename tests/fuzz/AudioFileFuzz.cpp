// Feeds arbitrary bytes to the audio-file reader, in memory: opening, reading in
// every sample layout and seeking must end in audio or an error, never a crash,
// a hang or a runaway allocation, and what is delivered must respect the length.
#include "AudioFileReader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kBlock = 4096;
constexpr qint64 kMaxFramesPerInput = 1 << 16;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the client format, the rest is the file.
    const uint8_t selector = data[0];
    const double rate = (selector & 1) ? 44100.0 : 48000.0;
    const int channels = (selector & 2) ? 2 : 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    auto opened = pf::AudioFileReader::openBytes(bytes, rate, channels);
    if (!opened.ok())
        return 0;
    pf::AudioFileReader &reader = **opened;
    check(reader.lengthFrames() >= 0 && reader.channels() == channels);

    static std::vector<float> left(kBlock), right(kBlock), interleaved(kBlock * 2);
    static std::vector<int16_t> ints(kBlock * 2);
    float *planes[2] = {left.data(), right.data()};
    qint64 total = 0;
    for (int round = 0; total < kMaxFramesPerInput; ++round) {
        pf::Result<qint64> got = round % 3 == 0   ? reader.readFloat(planes, kBlock)
                                 : round % 3 == 1 ? reader.readInterleavedFloat(interleaved.data(), kBlock)
                                                  : reader.readInterleavedInt16(ints.data(), kBlock);
        if (!got.ok())
            break;
        check(*got >= 0 && *got <= kBlock);
        check(reader.position() <= reader.lengthFrames());
        if (*got == 0)
            break;
        total += *got;
    }

    // Seeks chosen by the input itself, each followed by a short read.
    const qint64 length = reader.lengthFrames();
    for (size_t i = 1; i < std::min<size_t>(size, 4); ++i) {
        const qint64 target = length > 0 ? qint64(data[i]) * length / 255 : data[i];
        if (!reader.seek(target).ok())
            continue;
        check(reader.position() == target);
        auto got = reader.readFloat(planes, 1000);
        if (got.ok())
            check(*got >= 0 && *got <= 1000);
    }
    return 0;
}
