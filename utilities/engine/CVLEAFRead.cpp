/*
 * Decodes a song file into PCM at a chosen rate and channel count, from a position that can be
 * moved. Opening fixes one of two output layouts, separate float channels or interleaved 16-bit
 * integers, and that choice decides which reads work afterwards. Calls that use the reader take
 * mReadMutex, so a seek or close on one thread waits for a read on another. The inner
 * doSeekToFrame and doRead expect the lock to be held already. They also keep the read position,
 * the end flag and the last error up to date.
 */
#include "CVLEAFRead.h"

#include "Assert.h"
#include "AudioFileReader.h"
#include "AudioProcessor.h"
#include "CVLApplicationExitState.h"
#include "Log.h"

#include <algorithm>
#include <cmath>

using pf::AudioFileErrorCode;

CVLEAFRead::CVLEAFRead() = default;

CVLEAFRead::~CVLEAFRead()
{
    closeFile();
}

// Error codes have a meaning only within their own domain, so an error from another domain is
// reported as unspecified without looking at its number.
pf::AudioStatus CVLEAFRead::statusForError(const pf::Error &error)
{
    if (error.domain != pf::kAudioFileErrorDomain)
        return kStatusUnspecified;
    switch (AudioFileErrorCode(error.code)) {
    case AudioFileErrorCode::CannotOpen:
        return kStatusCannotOpen;
    case AudioFileErrorCode::InvalidFormat:
    case AudioFileErrorCode::ReadFailed:
    case AudioFileErrorCode::LimitExceeded:
        return kStatusInvalidFormat;
    case AudioFileErrorCode::BadArgument:
        return kStatusBadArgument;
    default:
        return kStatusUnspecified;
    }
}

// A negative sampleRate asks for the file's own rate. The previous file is dropped before the
// arguments are checked, so a failed open leaves no file open.
pf::AudioStatus CVLEAFRead::openFileForRead(const QUrl &url, double sampleRate, int channels, bool nonInterleavedFloats)
{
    std::lock_guard lock(mReadMutex);
    mNonInterleaved = nonInterleavedFloats;
    mDataSize = nonInterleavedFloats ? 4 : 2;
    mExtAFReachedEOF = false;
    mRpos = 0;
    mExtAFRef.reset();
    // Buffer lists and the channel table in doRead have a fixed capacity, so the channel count
    // must be bounded before anything uses it.
    if (channels < 1 || channels > int(pf::AudioBufferList::kCapacity)) {
        checkAudioStatus(kStatusBadArgument, QStringLiteral("ExtAudioFileOpenURL"));
        return kStatusBadArgument;
    }

    const auto exitState = CVLApplicationExitState::sharedApplicationExitState();
    exitState->setImportPathBlacklist(url);
    // The processing thread decodes as it plays: with the song in memory a
    // busy disk never holds it up. Longer files than any song are read as
    // they play.
    auto opened = pf::AudioFileReader::openInMemory(url.toLocalFile(), kInMemoryBytes,
                                                    sampleRate < 0 ? 0.0 : sampleRate, channels);
    // Cleared before the result is examined, so that a failed open leaves no path set either.
    exitState->setImportPathBlacklist(QUrl());
    if (!opened) {
        const pf::AudioStatus status = statusForError(opened.error());
        checkAudioStatus(status, QStringLiteral("ExtAudioFileOpenURL %1").arg(opened.error().description()));
        return status;
    }
    mExtAFRef = std::move(*opened);

    const pf::AudioFileDescription &file = mExtAFRef->fileDescription();
    mFileABSD = pf::StreamDescription();
    mFileABSD.sampleRate = file.sampleRate;
    mFileABSD.channels = uint32_t(std::max(0, file.channels));
    mFileABSD.bitsPerChannel = uint32_t(std::max(0, file.bitsPerSample));
    mFileABSD.framesPerPacket = 1;
    // Without a sample size the byte counts stay unset. For 16-bit stereo they come to 2 * (16 /
    // 8) = 4 bytes per frame.
    if (file.bitsPerSample > 0) {
        mFileABSD.formatId = pf::kLinearPCMFormat;
        mFileABSD.bytesPerFrame = mFileABSD.bytesPerPacket = mFileABSD.channels * (mFileABSD.bitsPerChannel / 8);
    }

    mExtAFSampleRate = file.sampleRate;
    mPlaybackSampleRate = sampleRate < 0 ? file.sampleRate : sampleRate;
    // Output frames per file frame: a 44100 Hz file played at 48000 Hz gives about 1.088. The
    // check avoids a division by zero.
    mExtAFRateRatio = file.sampleRate > 0 ? mPlaybackSampleRate / file.sampleRate : 1.0;

    const uint32_t flags = nonInterleavedFloats
                               ? pf::FormatFlag::Float | pf::FormatFlag::Packed | pf::FormatFlag::NonInterleaved
                               : pf::FormatFlag::SignedInteger | pf::FormatFlag::Packed;
    audioFormatSetLinearPCM(&mOutputABSD, uint32_t(mDataSize), uint32_t(channels), flags, mPlaybackSampleRate);

    // A template without data pointers: one buffer per channel for floats, a single shared one for
    // integers. The array reads copy it and fill in their own addresses.
    mBufferList = pf::AudioBufferList();
    mBufferList.count = nonInterleavedFloats ? uint32_t(channels) : 1;
    for (uint32_t i = 0; i < mBufferList.count; ++i)
        mBufferList.buffers[i].channels = nonInterleavedFloats ? 1 : uint32_t(channels);
    mExtAFNumChannels = channels;
    // Only the integer layout needs the scratch, since readConsecutive refuses the float layout.
    if (!nonInterleavedFloats)
        mConsecutiveScratch.assign(size_t(kConsecutiveReadFrames) * size_t(channels), 0);
    return 0;
}

pf::AudioStatus CVLEAFRead::closeFile()
{
    std::lock_guard lock(mReadMutex);
    mExtAFRef.reset();
    mFileABSD = pf::StreamDescription();
    mOutputABSD = pf::StreamDescription();
    mBufferList = pf::AudioBufferList();
    mConsecutiveScratch = {};
    return 0;
}

// The caller holds mReadMutex. Negative frames are taken as 0, and without an open file nothing
// happens.
void CVLEAFRead::doSeekToFrame(int64_t frame)
{
    if (!mExtAFRef)
        return;
    frame = std::max<int64_t>(0, frame);
    mRpos = frame;
    // Encoder priming and the pre-roll a decoder needs are the decoder's business:
    // its seek lands exactly on the frame a straight read would deliver.
    const pf::Status sought = mExtAFRef->seek(frame);
    if (!sought.ok()) {
        mError = statusForError(sought.error());
        checkAudioStatus(mError, QStringLiteral("Error during read after seek"));
    }
    // A seek may lead away from the end, so the next reads have to find it anew.
    mExtAFReachedEOF = false;
}

void CVLEAFRead::seekToFrame(int64_t frame)
{
    std::lock_guard lock(mReadMutex);
    doSeekToFrame(frame);
}

void CVLEAFRead::seekToPercent(double percent)
{
    std::lock_guard lock(mReadMutex);
    if (!mExtAFRef)
        return;
    // Percent runs from 0 to 100 and the result is rounded down: 50 percent of 1001 frames is
    // frame 500. The lock is already held, hence doSeekToFrame and not seekToFrame.
    doSeekToFrame(int64_t(std::floor(double(mExtAFRef->lengthFrames()) * percent * 0.01)));
}

int64_t CVLEAFRead::tell()
{
    std::lock_guard lock(mReadMutex);
    return mExtAFRef ? mRpos : 0;
}

// The caller holds mReadMutex and has checked that a file is open. Returns the frames delivered,
// which may be fewer than asked for, or -1 when the decoder fails.
int64_t CVLEAFRead::doRead(int64_t frames, const pf::AudioBufferList &list)
{
    if (frames <= 0)
        return 0;
    pf::Result<qint64> got = qint64(0);
    if (mNonInterleaved) {
        float *channels[pf::AudioBufferList::kCapacity] = {};
        for (int c = 0; c < mExtAFNumChannels; ++c) {
            channels[c] = list.channel(uint32_t(c));
            if (!channels[c])
                return 0;
            // Repeated for each channel, this leaves the count that fits the smallest buffer; 4096
            // bytes hold 1024 floats.
            frames = std::min<int64_t>(frames, list.buffers[c].byteSize / sizeof(float));
        }
        got = mExtAFRef->readFloat(channels, frames);
    } else {
        auto *data = static_cast<int16_t *>(list.buffers[0].data);
        if (!data || list.count == 0)
            return 0;
        // One buffer holds all channels, so 4096 bytes in stereo hold 4096 / (2 * 2) = 1024
        // frames.
        frames = std::min<int64_t>(frames, list.buffers[0].byteSize / (sizeof(int16_t) * uint32_t(mExtAFNumChannels)));
        got = mExtAFRef->readInterleavedInt16(data, frames);
    }
    if (!got) {
        mError = statusForError(got.error());
        checkAudioStatus(mError, QStringLiteral("read %1 frames").arg(frames));
        return -1;
    }
    mRpos += *got;
    // A short read does not set the flag; it takes a read that yields nothing.
    if (*got == 0)
        mExtAFReachedEOF = true;
    return *got;
}

// The buffers' byteSize is a limit that is read but not updated, so only the return value tells
// how many frames are valid.
int64_t CVLEAFRead::read(int64_t frames, pf::AudioBufferList *bufferList)
{
    std::lock_guard lock(mReadMutex);
    if (!mExtAFRef || !bufferList) {
        PF_LOG(QStringLiteral("No file reference!"));
        return -1;
    }
    return doRead(frames, *bufferList);
}

// The array holds one pointer per channel in the float layout and a single pointer in the integer
// layout. The offset counts frames: at 4 bytes per frame, an offset of 100 starts 400 bytes in.
int64_t CVLEAFRead::read(int64_t frames, void *const *array, int64_t offset)
{
    std::lock_guard lock(mReadMutex);
    if (!mExtAFRef || !array) {
        PF_LOG(QStringLiteral("No file reference!"));
        return -1;
    }
    if (!PF_ASSERT(frames >= 0 && offset >= 0, "read of %lld frames at offset %lld", frames, offset))
        return -1;
    pf::AudioBufferList list = mBufferList;
    const int64_t bytesPerFrame = int64_t(mOutputABSD.bytesPerFrame);
    for (uint32_t i = 0; i < list.count; ++i) {
        list.buffers[i].data = static_cast<char *>(array[i]) + offset * bytesPerFrame;
        // byteSize has 32 bits; the cap keeps a huge request from wrapping round to a small size,
        // and doRead then shortens the read to match.
        list.buffers[i].byteSize = uint32_t(std::min<int64_t>(frames * bytesPerFrame, UINT32_MAX));
    }
    return doRead(frames, list);
}

// Reads interleaved integers into the scratch and spreads them over one array per channel, passing
// each sample through store. Works in the integer layout only; floatsOnly merely adds a log line
// to the refusal. A null channel pointer skips that channel.
template <class Sample, class Store>
int64_t CVLEAFRead::readConsecutive(int64_t frames, Sample *const *array, int64_t offset, bool floatsOnly, Store store)
{
    std::lock_guard lock(mReadMutex);
    if (!mExtAFRef) {
        PF_LOG(QStringLiteral("No file reference!"));
        return -1;
    }
    if (floatsOnly && mNonInterleaved) {
        PF_LOG(QStringLiteral("Non interleaved!"));
        return -1;
    }
    if (mNonInterleaved || !array || frames < 0 || offset < 0)
        return -1;
    const int channels = mExtAFNumChannels;
    pf::AudioBufferList list = mBufferList;
    int64_t delivered = 0;
    // One scratch made at open, whatever rate the file claims: long requests go in pieces.
    while (delivered < frames) {
        const int64_t piece = std::min(frames - delivered, kConsecutiveReadFrames);
        list.buffers[0].data = mConsecutiveScratch.data();
        list.buffers[0].byteSize = uint32_t(piece * channels * int64_t(sizeof(int16_t)));
        const int64_t got = doRead(piece, list);
        if (got < 0)
            return -1;
        for (int c = 0; c < channels; ++c) {
            if (!array[c])
                continue;
            // Each piece lands behind the ones before it. In the scratch, channel 1 of stereo
            // frame 3 is at index 3 * 2 + 1 = 7.
            Sample *dst = array[c] + offset + delivered;
            for (int64_t j = 0; j < got; ++j)
                dst[j] = store(mConsecutiveScratch[size_t(j * channels + c)]);
        }
        delivered += got;
        // A short piece ends the request, and the rest is filled with silence below.
        if (got < piece)
            break;
    }
    // With 1000 frames asked for and 600 delivered, frames 600 to 999 after the offset become
    // zero. The returned count leaves this filling out.
    for (int c = 0; c < channels; ++c)
        if (array[c])
            std::fill(array[c] + offset + delivered, array[c] + offset + frames, Sample(0));
    return delivered;
}

int64_t CVLEAFRead::readFloatsConsecutive(int64_t frames, float *const *array, int64_t offset)
{
    // Scales by a power of two: -32768 becomes -1.0, 16384 becomes 0.5, and 32767 stays just below
    // 1.0.
    return readConsecutive<float>(frames, array, offset, true, [](int16_t s) { return float(s) * (1.0f / 32768.0f); });
}

int64_t CVLEAFRead::readSInt16Consecutive(int64_t frames, int16_t *const *array, int64_t offset)
{
    return readConsecutive<int16_t>(frames, array, offset, false, [](int16_t s) { return s; });
}

int64_t CVLEAFRead::fileNumFrames()
{
    std::lock_guard lock(mReadMutex);
    return mExtAFRef ? mExtAFRef->lengthFrames() : 0;
}

// The rate of the frames delivered, which differs from fileSampleRate when the open asked for
// another one.
double CVLEAFRead::sampleRate()
{
    std::lock_guard lock(mReadMutex);
    return mExtAFRef ? mPlaybackSampleRate : 0.0;
}

double CVLEAFRead::fileSampleRate()
{
    std::lock_guard lock(mReadMutex);
    return mExtAFRef ? mExtAFSampleRate : 0.0;
}

pf::StreamDescription CVLEAFRead::fileABSD() const
{
    return mFileABSD;
}
pf::StreamDescription CVLEAFRead::outputABSD() const
{
    return mOutputABSD;
}

// Stays set after closeFile; the next open or seek clears it.
bool CVLEAFRead::reachedEOF()
{
    std::lock_guard lock(mReadMutex);
    return mExtAFReachedEOF;
}

// The status of the last failed read or seek, which later successes do not clear. A failed open is
// told by its return value instead.
pf::AudioStatus CVLEAFRead::error()
{
    std::lock_guard lock(mReadMutex);
    return mError;
}

bool CVLEAFRead::isOpen()
{
    std::lock_guard lock(mReadMutex);
    return bool(mExtAFRef);
}
