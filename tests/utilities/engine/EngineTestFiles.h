#pragma once
// Small song files for the engine's tests, made on the fly.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace enginetest {

// Sample k of a channel in the files below: the left channel counts up, the
// right channel counts down, so every frame is recognisable.
inline qint16 countingSample(int channel, int k)
{
    return qint16(channel ? -(k % 30000) : k % 30000);
}

// A 16-bit stereo WAV; `declaredFrames` lets the header lie about its length.
inline QByteArray wavBytes(int rate, int frames, int declaredFrames = -1,
                           const std::function<qint16(int, int)> &sample = countingSample)
{
    if (declaredFrames < 0)
        declaredFrames = frames;
    const int channels = 2, bytesPerFrame = 4;
    QByteArray out;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    u32(quint32(36 + declaredFrames * bytesPerFrame));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(quint32(rate));
    u32(quint32(rate * bytesPerFrame));
    u16(bytesPerFrame);
    u16(16);
    out.append("data");
    u32(quint32(declaredFrames * bytesPerFrame));
    for (int k = 0; k < frames; ++k) {
        u16(quint16(sample(0, k)));
        u16(quint16(sample(1, k)));
    }
    return out;
}

// File names unique to the running test: the song-length cache is keyed by file name and
// shared by test processes that run at the same time.
inline QString uniqueSongName(const QString &name)
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info ? info->test_suite_name() : "none") + QLatin1Char('_') +
           QString::fromLatin1(info ? info->name() : "none") + QLatin1Char('_') + name;
}

} // namespace enginetest
