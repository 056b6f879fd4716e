#pragma once
// Reads decoded audio from a song file at a chosen client rate and channel
// count, as non-interleaved 32-bit floats (the player's format) or as
// interleaved signed 16-bit samples, with seeks by frame or percent and the
// length in client frames. Every operation holds the reader's own mutex, so
// the processing thread and a seeking caller may share one reader.
//
// Statuses are 32-bit audio statuses (0 success). The decoder's errors map
// once to them:
//   cannot open the file            'typ?'
//   damaged or undecodable stream   'fmt?'  (also a file that asks for more
//                                            than the decoder will allocate)
//   bad argument                    -50
//   anything else                   'wht?'
#include "AudioTypes.h"

#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pf {
class AudioFileReader;
struct Error;
} // namespace pf

class CVLEAFRead {
public:
    static constexpr pf::AudioStatus kStatusCannotOpen = pf::AudioStatus(pf::fourCharCode("typ?"));
    static constexpr pf::AudioStatus kStatusInvalidFormat = pf::AudioStatus(pf::fourCharCode("fmt?"));
    static constexpr pf::AudioStatus kStatusUnspecified = pf::AudioStatus(pf::fourCharCode("wht?"));
    static constexpr pf::AudioStatus kStatusBadArgument = -50;
    // The most frames one consecutive read converts at a time; longer requests go in pieces.
    static constexpr int64_t kConsecutiveReadFrames = 20480;
    // Files up to this size are read whole at open and decoded from memory.
    static constexpr qint64 kInMemoryBytes = qint64(512) << 20;

    CVLEAFRead();
    ~CVLEAFRead();
    CVLEAFRead(const CVLEAFRead &) = delete;
    CVLEAFRead &operator=(const CVLEAFRead &) = delete;

    // The status of a decoder error, by the table above.
    static pf::AudioStatus statusForError(const pf::Error &error);

    // A negative rate asks for the file's own rate. 0 on success. The file is
    // recorded as "being opened" for the time of the open, so that a crash in
    // the decoder names it at the next start.
    [[nodiscard]] pf::AudioStatus openFileForRead(const QUrl &url, double sampleRate, int channels,
                                                  bool nonInterleavedFloats = false);
    pf::AudioStatus closeFile();

    void seekToFrame(int64_t frame);
    void seekToPercent(double percent);
    void seekToStart() { seekToFrame(0); }
    int64_t tell();

    // Each answers the frames read, 0 at the end, or -1 on failure (status in error()).
    int64_t read(int64_t frames, pf::AudioBufferList *bufferList);
    // One pointer per buffer of the client layout; `offset` in frames. Neither count is negative.
    int64_t read(int64_t frames, void *const *array, int64_t offset = 0);
    // For a reader opened for 16-bit interleaved data: each channel's samples
    // into its own array (arrays may be none), the rest of `frames` zeroed.
    int64_t readFloatsConsecutive(int64_t frames, float *const *array, int64_t offset = 0);
    int64_t readSInt16Consecutive(int64_t frames, int16_t *const *array, int64_t offset = 0);

    int64_t fileNumFrames();
    double sampleRate();
    double fileSampleRate();
    pf::StreamDescription fileABSD() const;
    pf::StreamDescription outputABSD() const;
    bool isSeeking() const { return false; }
    bool reachedEOF();
    pf::AudioStatus error();
    bool isOpen();

private:
    void doSeekToFrame(int64_t frame);
    int64_t doRead(int64_t frames, const pf::AudioBufferList &list);
    template <class Sample, class Store>
    int64_t readConsecutive(int64_t frames, Sample *const *array, int64_t offset, bool floatsOnly, Store store);

    std::unique_ptr<pf::AudioFileReader> mExtAFRef;
    int mExtAFNumChannels = 0;
    double mExtAFRateRatio = 1.0;
    bool mExtAFReachedEOF = false;
    double mPlaybackSampleRate = 0;
    double mExtAFSampleRate = 0;
    int64_t mRpos = 0;
    pf::AudioStatus mError = 0;
    bool mNonInterleaved = false;
    int mDataSize = 2;
    std::mutex mReadMutex;
    pf::AudioBufferList mBufferList;
    pf::StreamDescription mFileABSD;
    pf::StreamDescription mOutputABSD;
    // Interleaved 16-bit room for one piece of a consecutive read, made at open.
    std::vector<int16_t> mConsecutiveScratch;
};
