#pragma once
// Helpers shared by the audio-file tests: generated files and whole-file reads.
#include "AudioFileReader.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace aftest {

// Runs a shell command that makes a fixture; fails the test when it does not succeed.
inline QString make(const QTemporaryDir &dir, const QString &name, const QString &command)
{
    const QString path = dir.filePath(name);
    const QString cmd = QString(command).replace(QStringLiteral("%OUT"), QStringLiteral("'%1'").arg(path));
    EXPECT_EQ(pftest::runCommand(cmd + QStringLiteral(" 2>/dev/null")), 0) << cmd.toStdString();
    return path;
}

// A non-periodic test signal (two sweeps) so that an offset shows. No noise: AAC
// decoders fill noise-substituted bands from a random generator.
inline QString soxSignal(int rate, int channels, qint64 frames)
{
    return QStringLiteral("sox -r %1 -c %2 -n -b 16 %OUT synth %3s sine 110-7000 synth %3s sine mix 3000-200 "
                          "vol 0.5")
        .arg(rate)
        .arg(channels)
        .arg(frames);
}

inline std::unique_ptr<pf::AudioFileReader> open(const QString &path, double rate = 44100, int channels = 2)
{
    auto r = pf::AudioFileReader::open(path, rate, channels);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().description().toStdString());
    return r.ok() ? std::move(r.value()) : nullptr;
}

// Reads from the present position to the end (or `limit` frames) as interleaved floats,
// in blocks of `block` frames through the non-interleaved call.
inline std::vector<float> readAll(pf::AudioFileReader &reader, qint64 limit = -1, qint64 block = 1000)
{
    const int ch = reader.channels();
    std::vector<float> out;
    std::vector<float> left(block), right(block);
    float *planes[2] = {left.data(), right.data()};
    for (;;) {
        qint64 want = block;
        if (limit >= 0)
            want = std::min<qint64>(block, limit - qint64(out.size() / ch));
        if (want <= 0)
            break;
        auto got = reader.readFloat(planes, want);
        EXPECT_TRUE(got.ok());
        if (!got.ok() || *got == 0)
            break;
        for (qint64 i = 0; i < *got; ++i)
            for (int c = 0; c < ch; ++c)
                out.push_back(planes[c][i]);
    }
    return out;
}

inline float maxDifference(const std::vector<float> &a, size_t aFrom, const std::vector<float> &b, size_t n)
{
    float worst = 0;
    for (size_t i = 0; i < n && aFrom + i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[aFrom + i] - b[i]));
    return worst;
}

} // namespace aftest
