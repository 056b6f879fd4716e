#pragma once
// Writes 44.1 kHz stereo audio to M4A (AAC), AIFF (16-bit big-endian) or WAV
// (16-bit little-endian).
//
// The audio goes to a hidden temporary file beside the target, which replaces the
// target only when finish() succeeds: a failed, cancelled or abandoned write leaves
// the folder as it was.
#include "AudioDefaults.h"
#include "AudioFileError.h"

#include <QString>
#include <memory>

namespace pf {

enum class AudioFileType { M4A, AIFF, WAV };

class AudioFileWriter {
public:
    static constexpr int kSampleRate = int(kDefaultSampleRate);
    static constexpr int kChannels = int(kDefaultChannelCount);

    // bitRate applies to M4A only and is one of 128000, 192000, 256000, 320000.
    static Result<std::unique_ptr<AudioFileWriter>> create(const QString &path, AudioFileType type,
                                                           int bitRate = 128000);
    // Destroying an unfinished writer cancels it.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Non-interleaved floats, one pointer per channel; samples beyond ±1 are clipped.
    Status write(const float *const *channelData, qint64 frames);
    // Completes the file and moves it into place. After a failure nothing is left behind.
    Status finish();
    // Abandons the file.
    void cancel();

    QString path() const;
    qint64 framesWritten() const;

    struct Impl;

private:
    explicit AudioFileWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace pf
