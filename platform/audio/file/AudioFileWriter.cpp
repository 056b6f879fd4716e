/*
 * Encodes or packs stereo float audio and muxes it through FFmpeg into a temporary file that takes
 * the target's name at the very end. create() sets up the file, the I/O context, the muxer and,
 * for M4A, the AAC encoder, and writes the header. write() then either gathers samples into
 * fixed-size encoder frames or turns them directly into 16-bit PCM packets. finish() flushes the
 * encoder, writes the trailer and commits the file, in that order. A failure in write() or
 * finish() releases everything and closes the writer for good.
 */
#include "AudioFileWriter.h"
#include "FfmpegIo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "AtomicFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace pf {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr int kPcmBlock = 4096;

// Scales by 32768 and clamps before rounding, because full scale has no positive counterpart in 16
// bits: 1.0 gives 32768 and is held at 32767, -1.0 gives exactly -32768, and 0.5 gives 16384.
inline int16_t toInt16(float v)
{
    return int16_t(std::lrintf(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
}

} // namespace

// The output (target, file, and what the disk said, for the error the muxer reports).
struct AudioFileWriter::Impl : ffmpeg::AtomicOutput {
    AudioFileType type = AudioFileType::WAV;
    AVIOContext *avio = nullptr;
    AVFormatContext *out = nullptr;
    AVStream *stream = nullptr;
    AVCodecContext *enc = nullptr; // M4A only
    AVFrame *frame = nullptr;
    AVPacket *pkt = nullptr;
    // Stays below the encoder's frame size between calls, since writeAac sends the frame as soon
    // as it is full. It remains 0 for PCM.
    int frameFill = 0;  // samples waiting in `frame`
    // Also serves as the timestamp of the next frame or packet, so it must advance by exactly the
    // number of frames handed over.
    qint64 written = 0; // frames handed to the encoder or muxer
    bool failed = false;
    bool done = false;

    ~Impl() { release(); }

    // May run more than once: the free functions reset their pointers and the others are cleared
    // here. The destructor relies on this after finish(), cancel() or fail() has already released
    // things. The written counts and the target path are left alone, so they can still be queried
    // afterwards.
    void release()
    {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        if (out) {
            // The I/O context is owned here and freed below, so it is detached before the format
            // context goes.
            out->pb = nullptr;
            avformat_free_context(out);
            out = nullptr;
        }
        if (avio) {
            // The buffer is freed through the context, not through the pointer from setUp, because
            // FFmpeg may have replaced it in the meantime.
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        file.reset(); // drops the content unless it was put in place
    }

    // The failure in words, with the file and the cause ("No space left on
    // device"), so that the user knows what to do about it.
    Error writeError(const QString &what, int averror = 0) const
    {
        // An error from the disk takes precedence over FFmpeg's code, which would often be just a
        // generic I/O failure. Without either, the message is only the action and the target.
        Error e = audioFileError(AudioFileErrorCode::WriteFailed,
                                 ioError   ? ioError->localizedDescription()
                                 : averror ? QStringLiteral("%1 %2: %3").arg(what, target, ffmpeg::errorText(averror))
                                           : QStringLiteral("%1 %2").arg(what, target));
        if (ioError)
            e.userInfo.insert(kUnderlyingErrorKey, QVariant::fromValue(ioError->userInfo));
        return e;
    }

    Status setUp(int bitRate);
    Status drainEncoder(bool flushing);
    Status sendFrame(bool last);
    Status writePcm(const float *const *channelData, qint64 frames);
    Status writeAac(const float *const *channelData, qint64 frames);
    Status fail(const Error &e)
    {
        failed = true;
        release();
        return e;
    }
};

// Returns at the first failure without cleaning up: create() then drops the Impl, whose destructor
// releases whatever had been made so far.
Status AudioFileWriter::Impl::setUp(int bitRate)
{
    auto created = AtomicFileWriter::create(target);
    if (!created) {
        ioError = created.error();
        return writeError(QStringLiteral("cannot create"));
    }
    file = std::move(*created);

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer)
        return writeError(QStringLiteral("out of memory for"));
    // The cast selects the AtomicOutput base before the pointer becomes a void pointer, since the
    // callbacks belong to that base. The 1 opens the context for writing, and the seek callback
    // lets a muxer go back and fill in sizes.
    avio = avio_alloc_context(buffer, kIoBufferSize, 1, static_cast<ffmpeg::AtomicOutput *>(this), nullptr,
                              &ffmpeg::AtomicOutput::writePacket, &ffmpeg::AtomicOutput::seek);
    if (!avio) {
        // Until the context exists nothing else owns the buffer, so release() would not free it.
        av_free(buffer);
        return writeError(QStringLiteral("out of memory for"));
    }
    const char *muxer = type == AudioFileType::M4A ? "ipod" : type == AudioFileType::AIFF ? "aiff" : "wav";
    int err = avformat_alloc_output_context2(&out, nullptr, muxer, nullptr);
    if (err < 0 || !out)
        return writeError(QStringLiteral("no muxer for"), err);
    out->pb = avio;
    out->io_open = &ffmpeg::denyNestedOpen;
    out->flags |= AVFMT_FLAG_BITEXACT; // no tool name in the file
    stream = avformat_new_stream(out, nullptr);
    pkt = av_packet_alloc();
    if (!stream || !pkt)
        return writeError(QStringLiteral("out of memory for"));
    stream->time_base = AVRational{1, kSampleRate};
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;

    if (type == AudioFileType::M4A) {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return writeError(QStringLiteral("no AAC encoder for"));
        enc = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        if (!enc || !frame)
            return writeError(QStringLiteral("out of memory for"));
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc->sample_rate = kSampleRate;
        av_channel_layout_copy(&enc->ch_layout, &stereo);
        enc->bit_rate = bitRate;
        enc->time_base = AVRational{1, kSampleRate};
        // Formats with this flag keep the codec configuration in the file header instead of in the
        // packets. It must be set before the encoder is opened.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        err = avcodec_open2(enc, codec, nullptr);
        if (err < 0)
            return writeError(QStringLiteral("cannot open the AAC encoder for"), err);
        // Copied after avcodec_open2, because opening the encoder produces the configuration data
        // that the header needs.
        err = avcodec_parameters_from_context(stream->codecpar, enc);
        if (err < 0)
            return writeError(QStringLiteral("no encoder parameters for"), err);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSampleRate;
        // An encoder that reports no fixed frame size gets 1024. writeAac and sendFrame use the
        // same fallback, and the three must agree or the frame buffer could be overrun.
        frame->nb_samples = enc->frame_size > 0 ? enc->frame_size : 1024;
        av_channel_layout_copy(&frame->ch_layout, &stereo);
        err = av_frame_get_buffer(frame, 0);
        if (err < 0)
            return writeError(QStringLiteral("out of memory for"), err);
    } else {
        AVCodecParameters *par = stream->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = type == AudioFileType::AIFF ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
        par->sample_rate = kSampleRate;
        av_channel_layout_copy(&par->ch_layout, &stereo);
        par->bits_per_coded_sample = 16;
        // One stereo frame takes 2 × 2 = 4 bytes, and the bit rate below is 44100 × 2 × 16 =
        // 1411200.
        par->block_align = 2 * kChannels;
        par->bit_rate = int64_t(kSampleRate) * kChannels * 16;
    }
    AVDictionary *options = nullptr;
    if (type == AudioFileType::M4A) {
        // Edit-list durations are counted in the movie time scale: in samples, the
        // length after removing the priming comes out exact.
        av_dict_set_int(&options, "movie_timescale", kSampleRate, 0);
    }
    err = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (err < 0)
        return writeError(QStringLiteral("cannot write the header of"), err);
    return {};
}

// Moves every packet the encoder has ready to the muxer. EAGAIN means it wants more input and is
// the normal way out; end of stream is a normal way out only while flushing.
Status AudioFileWriter::Impl::drainEncoder(bool flushing)
{
    for (;;) {
        int err = avcodec_receive_packet(enc, pkt);
        if (err == AVERROR(EAGAIN) || (flushing && err == AVERROR_EOF))
            return {};
        if (err < 0)
            return writeError(QStringLiteral("cannot encode"), err);
        // Writing the header may have changed the stream's time base, so timestamps are converted
        // from the encoder's.
        av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves pkt blank, so it can be reused without
        // an unref.
        err = av_interleaved_write_frame(out, pkt);
        if (err < 0)
            return writeError(QStringLiteral("cannot write"), err);
    }
}

// Sends the waiting samples, if there are any, and on the last call also flushes the encoder. Only
// the last frame may be short: with 1024-sample frames, 1500 input frames go out as 1024 at
// timestamp 0 and 476 at timestamp 1024.
Status AudioFileWriter::Impl::sendFrame(bool last)
{
    if (frameFill > 0) {
        frame->nb_samples = frameFill;
        frame->pts = written;
        written += frameFill;
        frameFill = 0;
        int err = avcodec_send_frame(enc, frame);
        if (err < 0)
            return writeError(QStringLiteral("cannot encode"), err);
        if (Status s = drainEncoder(false); !s)
            return s;
    }
    if (last) {
        // A null frame tells the encoder that the input has ended. It accepts no more frames after
        // this, so this belongs to finish() alone.
        int err = avcodec_send_frame(enc, nullptr);
        if (err < 0)
            return writeError(QStringLiteral("cannot encode"), err);
        return drainEncoder(true);
    }
    // The encoder may hold on to the frame's buffers: give the next frame fresh ones.
    int err = av_frame_make_writable(frame);
    if (err < 0)
        return writeError(QStringLiteral("out of memory for"), err);
    frame->nb_samples = enc->frame_size > 0 ? enc->frame_size : 1024;
    return {};
}

Status AudioFileWriter::Impl::writeAac(const float *const *channelData, qint64 frames)
{
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    qint64 at = 0;
    while (at < frames) {
        // Takes what fits in the frame or what is left of the input, whichever is less. With 1000
        // of 1024 samples waiting and 100 arriving, 24 complete the frame and 76 start the next
        // one. A partial frame waits for the next write() or for finish().
        const int n = int(std::min<qint64>(frameSize - frameFill, frames - at));
        for (int c = 0; c < kChannels; ++c) {
            float *dst = reinterpret_cast<float *>(frame->data[c]) + frameFill;
            const float *src = channelData[c] + at;
            for (int i = 0; i < n; ++i)
                dst[i] = std::clamp(src[i], -1.0f, 1.0f);
        }
        frameFill += n;
        at += n;
        if (frameFill == frameSize) {
            if (Status s = sendFrame(false); !s)
                return s;
        }
    }
    return {};
}

// Interleaves the input into packets of at most 4096 frames: 10000 frames become 4096, 4096 and
// 1808. Nothing is held back between calls.
Status AudioFileWriter::Impl::writePcm(const float *const *channelData, qint64 frames)
{
    const bool bigEndian = type == AudioFileType::AIFF;
    qint64 at = 0;
    while (at < frames) {
        const int n = int(std::min<qint64>(kPcmBlock, frames - at));
        int err = av_new_packet(pkt, n * kChannels * 2);
        if (err < 0)
            return writeError(QStringLiteral("out of memory for"), err);
        uint8_t *p = pkt->data;
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                // Going through uint16_t makes the shifts work on the plain bit pattern. The
                // sample -2 is 0xFFFE and is stored as FF FE in AIFF and FE FF in WAV, whatever
                // the byte order of the machine.
                const uint16_t v = uint16_t(toInt16(channelData[c][at + i]));
                p[0] = uint8_t(bigEndian ? v >> 8 : v & 0xff);
                p[1] = uint8_t(bigEndian ? v & 0xff : v >> 8);
                p += 2;
            }
        }
        pkt->pts = pkt->dts = written;
        pkt->duration = n;
        pkt->stream_index = stream->index;
        written += n;
        at += n;
        err = av_write_frame(out, pkt);
        // Unlike av_interleaved_write_frame, av_write_frame leaves the packet with the caller. It
        // is released before the error check so that both outcomes free it.
        av_packet_unref(pkt);
        if (err < 0)
            return writeError(QStringLiteral("cannot write"), err);
    }
    return {};
}

AudioFileWriter::AudioFileWriter(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
AudioFileWriter::~AudioFileWriter() = default;

Result<std::unique_ptr<AudioFileWriter>> AudioFileWriter::create(const QString &path, AudioFileType type, int bitRate)
{
    if (type == AudioFileType::M4A && bitRate != 128000 && bitRate != 192000 && bitRate != 256000 && bitRate != 320000)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("unsupported bit rate %1").arg(bitRate));
    if (path.isEmpty() || QFileInfo(path).isDir())
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("not a file path: %1").arg(path));
    auto impl = std::make_unique<Impl>();
    // Made absolute at once, so a later change of the working directory does not move the target.
    impl->target = QFileInfo(path).absoluteFilePath();
    impl->type = type;
    if (Status s = impl->setUp(bitRate); !s)
        return s.error();
    return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(std::move(impl)));
}

Status AudioFileWriter::write(const float *const *channelData, qint64 frames)
{
    if (d->done || d->failed || !d->out)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("the writer is closed"));
    if (frames < 0)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("negative frame count"));
    // An encoder exists only for M4A, so its presence selects the path.
    Status s = d->enc ? d->writeAac(channelData, frames) : d->writePcm(channelData, frames);
    if (!s)
        return d->fail(s.error());
    return {};
}

Status AudioFileWriter::finish()
{
    if (d->done || d->failed || !d->out)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("the writer is closed"));
    if (d->enc) {
        if (Status s = d->sendFrame(true); !s)
            return d->fail(s.error());
    }
    int err = av_write_trailer(d->out);
    if (err < 0)
        return d->fail(d->writeError(QStringLiteral("cannot complete"), err));
    // Pushes the last buffered bytes to the file. avio_flush returns nothing, so a write failure
    // has to be read from the context's error field before committing.
    avio_flush(d->avio);
    if (d->avio->error < 0)
        return d->fail(d->writeError(QStringLiteral("cannot write"), d->avio->error));
    // The content reaches the disk before it takes the target's name.
    if (Status placed = d->file->commit(); !placed) {
        d->ioError = placed.error();
        return d->fail(d->writeError(QStringLiteral("cannot move the file into place")));
    }
    d->done = true;
    // The file is already in place, so dropping the file object here no longer discards it.
    d->release();
    return {};
}

void AudioFileWriter::cancel()
{
    // Marking the writer failed makes later write() and finish() calls return an error. After a
    // successful finish() this call changes nothing.
    if (!d->done)
        d->failed = true;
    d->release();
}

QString AudioFileWriter::path() const
{
    return d->target;
}
qint64 AudioFileWriter::framesWritten() const
{
    // Includes samples still waiting for a full AAC frame: after 1500 frames with a frame size of
    // 1024 this is 1024 + 476.
    return d->written + d->frameFill;
}

} // namespace pf
