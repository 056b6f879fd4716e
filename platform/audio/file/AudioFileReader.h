#pragma once
// Decodes an audio file to a chosen sample rate and channel count.
//
// Positions and lengths are in frames at the client rate.
//
// Length: encoder priming and trailing padding are removed where the file records
// them (MP4 edit lists, the MP3 encoder header, the Ogg granule positions of Vorbis
// and the Opus pre-skip), so the length is the encoder's input length to the frame
// at the file's rate. Limits: an edit list written in milliseconds rounds it to
// the millisecond; raw AAC and MP4 without an edit list record nothing, so their
// 1024 priming frames stay in front and the length is what the packets hold. At
// another client rate the length is rounded to the nearest frame.
//
// Seeking: after seek(n), from any earlier read history, reads start at frame n
// of the straight read, exactly. The sample values are those of the straight read,
// bit for bit without resampling and up to resampler rounding with it, except where
// a decoder's output depends on more than the packets before it: AAC with noise
// substitution (its noise generator) and Opus (its decoder state) give values close
// to the straight read after a seek, not always equal to it.
//
// Decoders: Ogg Vorbis (mono and stereo) and Opus are decoded by their reference
// libraries (libvorbis, and libopus through FFmpeg), so every sample is the one the
// format's own decoder gives; the timeline and its trimming stay the reader's.
//
// A reader is not thread-safe: one thread at a time (the caller holds a lock).
// Reads allocate nothing once the first few packets have been decoded.
#include "AudioDefaults.h"
#include "AudioFileError.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace pf {

namespace ffmpeg {
class ByteSource;
}

// What the file itself holds (its first audio track).
struct AudioFileDescription {
    double sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;   // of the stored samples; 0 for compressed data
    QString codec;           // FFmpeg's codec name, e.g. "aac", "mp3", "pcm_s16le"
    QString container;       // FFmpeg's demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2", "wav"
    qint64 lengthFrames = 0; // at the file's own rate
};

class AudioFileReader {
public:
    // sampleRate <= 0 asks for the file's own rate. channels is 1 or 2: mono files
    // are duplicated to both channels, files with more channels are mixed down.
    static Result<std::unique_ptr<AudioFileReader>> open(const QString &path, double sampleRate = kDefaultSampleRate,
                                                         int channels = int(kDefaultChannelCount));
    // The same over bytes in memory (the fuzz target, small embedded files).
    static Result<std::unique_ptr<AudioFileReader>> openBytes(const QByteArray &bytes,
                                                              double sampleRate = kDefaultSampleRate,
                                                              int channels = int(kDefaultChannelCount));
    // The file read whole into memory first, when it holds at most `maxBytes`
    // (else as open): decoding then never waits for the disk, which a player
    // on a machine busy with other I/O needs. The path still names the file
    // for the format's detection and in errors.
    static Result<std::unique_ptr<AudioFileReader>> openInMemory(const QString &path, qint64 maxBytes,
                                                                 double sampleRate = kDefaultSampleRate,
                                                                 int channels = int(kDefaultChannelCount));
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader &) = delete;
    AudioFileReader &operator=(const AudioFileReader &) = delete;

    const AudioFileDescription &fileDescription() const;
    double sampleRate() const;
    int channels() const;

    // Length in client frames: the file's length × client rate / file rate, rounded.
    qint64 lengthFrames() const;
    // The client frame the next read starts at.
    qint64 position() const;
    // True once a read delivered 0 frames.
    bool reachedEnd() const;

    // Positions the reader at a client frame; beyond the end is allowed and reads 0 frames.
    Status seek(qint64 frame);

    // Each read delivers up to `frames` frames and answers how many it delivered,
    // 0 at the end of the file. On failure nothing is delivered and the error says why.
    // Non-interleaved 32-bit float: one pointer per channel.
    Result<qint64> readFloat(float *const *channelData, qint64 frames);
    // Interleaved 32-bit float: channels() samples per frame.
    Result<qint64> readInterleavedFloat(float *data, qint64 frames);
    // Interleaved signed 16-bit: channels() samples per frame.
    Result<qint64> readInterleavedInt16(int16_t *data, qint64 frames);

    struct Impl;

private:
    explicit AudioFileReader(std::unique_ptr<Impl> impl);
    // The reader over a source of the file at `path` (named in errors).
    static Result<std::unique_ptr<AudioFileReader>> openSource(std::unique_ptr<ffmpeg::ByteSource> source,
                                                               const QString &path, double sampleRate, int channels);
    std::unique_ptr<Impl> d;
};

} // namespace pf
