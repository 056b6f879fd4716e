/*
 * Produces an M4A file from the first audio track of a media file. A track that is already AAC has
 * its packets moved into a new container without decoding, so no quality is lost. Any other codec
 * is decoded by AudioFileReader and encoded again by AudioFileWriter. Both ways write through an
 * atomic output that is committed last, so an early return leaves the target as it was.
 */
#include "AudioStreamCopy.h"

#include "AtomicFile.h"
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "FfmpegIo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {

namespace {

constexpr int kCopyBufferSize = 64 * 1024;
// Bounds the copy loop at 4194304 packets. With 1024 samples per packet at 44100 Hz that is about
// 27 hours of audio.
constexpr int64_t kMaxPackets = int64_t(1) << 22;
constexpr int64_t kMaxSeconds = int64_t(18) * 24 * 3600; // the reader's length cap
constexpr size_t kCopyMaxAllocation = size_t(256) << 20;

// Copies the AAC packets of one stream into an "ipod" (M4A) container.
class Remux : ffmpeg::AtomicOutput {
public:
    explicit Remux(QString output) { target = std::move(output); }
    // The input is closed in the body while m_source, whose I/O context it reads through, is still
    // alive: members are destroyed only after the body has run. The output's I/O context is
    // detached first because it is freed separately.
    ~Remux()
    {
        if (m_in)
            avformat_close_input(&m_in);
        if (m_out) {
            m_out->pb = nullptr;
            avformat_free_context(m_out);
        }
        if (m_avio) {
            av_freep(&m_avio->buffer);
            avio_context_free(&m_avio);
        }
        av_packet_free(&m_pkt);
    }

    Status run(std::unique_ptr<ffmpeg::ByteSource> source, AVFormatContext *in, int stream,
               const CopyProgress &progress);

private:
    Error error(AudioFileErrorCode code, const QString &what, int averror = 0) const
    {
        // A recorded disk error replaces both the code and the words passed in, since it is the
        // actual cause behind whatever FFmpeg reported.
        if (ioError)
            return audioFileError(AudioFileErrorCode::WriteFailed, ioError->localizedDescription());
        return audioFileError(code, averror ? QStringLiteral("%1 %2: %3").arg(what, target, ffmpeg::errorText(averror))
                                            : QStringLiteral("%1 %2").arg(what, target));
    }

    std::unique_ptr<ffmpeg::ByteSource> m_source;
    AVFormatContext *m_in = nullptr;
    AVFormatContext *m_out = nullptr;
    AVIOContext *m_avio = nullptr;
    AVPacket *m_pkt = nullptr;
};

// Takes ownership of both the source and the opened input before anything can fail, so the
// destructor closes them on every return. The caller must not close the input afterwards.
Status Remux::run(std::unique_ptr<ffmpeg::ByteSource> source, AVFormatContext *in, int index,
                  const CopyProgress &progress)
{
    m_source = std::move(source);
    m_in = in;
    auto created = AtomicFileWriter::create(target);
    if (!created)
        return audioFileError(AudioFileErrorCode::WriteFailed, created.error().localizedDescription());
    file = std::move(*created);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kCopyBufferSize));
    if (!buffer)
        return error(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory for"));
    m_avio = avio_alloc_context(buffer, kCopyBufferSize, 1, static_cast<ffmpeg::AtomicOutput *>(this), nullptr,
                                &ffmpeg::AtomicOutput::writePacket, &ffmpeg::AtomicOutput::seek);
    if (!m_avio) {
        av_free(buffer);
        return error(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory for"));
    }
    int err = avformat_alloc_output_context2(&m_out, nullptr, "ipod", nullptr);
    if (err < 0 || !m_out)
        return error(AudioFileErrorCode::WriteFailed, QStringLiteral("no muxer for"), err);
    m_out->pb = m_avio;
    m_out->io_open = &ffmpeg::denyNestedOpen;
    m_out->flags |= AVFMT_FLAG_BITEXACT;
    AVStream *inStream = in->streams[index];
    AVStream *outStream = avformat_new_stream(m_out, nullptr);
    m_pkt = av_packet_alloc();
    if (!outStream || !m_pkt)
        return error(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory for"));
    err = avcodec_parameters_copy(outStream->codecpar, inStream->codecpar);
    if (err < 0)
        return error(AudioFileErrorCode::WriteFailed, QStringLiteral("cannot describe the audio of"), err);
    // The tag copied from the input belongs to its container and may be invalid in this one. Zero
    // lets the muxer choose its own.
    outStream->codecpar->codec_tag = 0;
    outStream->time_base = inStream->time_base;
    // Edit lists in the track's own sample clock keep the priming exact.
    AVDictionary *options = nullptr;
    if (inStream->codecpar->sample_rate > 0)
        av_dict_set_int(&options, "movie_timescale", inStream->codecpar->sample_rate, 0);
    err = avformat_write_header(m_out, &options);
    av_dict_free(&options);
    if (err < 0)
        return error(AudioFileErrorCode::WriteFailed, QStringLiteral("cannot write the header of"), err);

    // Prefers the track's own duration, then the container's, which counts in units of
    // AV_TIME_BASE. With neither, 0 turns progress reports off.
    const double duration = inStream->duration > 0 ? double(inStream->duration) * av_q2d(inStream->time_base)
                            : in->duration > 0     ? double(in->duration) / AV_TIME_BASE
                                                   : 0;
    int64_t packets = 0;
    for (;;) {
        err = av_read_frame(in, m_pkt);
        if (err == AVERROR_EOF)
            break;
        if (err < 0)
            return error(AudioFileErrorCode::ReadFailed, QStringLiteral("cannot read the audio for"), err);
        // Other streams were marked for discarding, but a demuxer may deliver their packets
        // anyway. They are released here, since nothing else takes them over.
        if (m_pkt->stream_index != index) {
            av_packet_unref(m_pkt);
            continue;
        }
        if (++packets > kMaxPackets)
            return error(AudioFileErrorCode::LimitExceeded, QStringLiteral("too many packets for"));
        // A packet without a timestamp counts as time 0 and so passes the length check; the packet
        // limit still holds for it.
        const double at = m_pkt->pts != AV_NOPTS_VALUE ? double(m_pkt->pts) * av_q2d(inStream->time_base) : 0;
        if (at > double(kMaxSeconds))
            return error(AudioFileErrorCode::LimitExceeded, QStringLiteral("implausible length for"));
        // With 1024-sample packets at 44100 Hz, 256 packets are about 6 seconds of audio. A track
        // with fewer packets reports no progress.
        if (progress && duration > 0 && packets % 256 == 0)
            progress(float(std::clamp(at / duration, 0.0, 1.0)));
        m_pkt->stream_index = 0;
        // The muxer may have changed the time base while writing the header, so the one set
        // earlier cannot be assumed.
        av_packet_rescale_ts(m_pkt, inStream->time_base, outStream->time_base);
        // The byte position refers to the input file; -1 marks it as unknown.
        m_pkt->pos = -1;
        err = av_interleaved_write_frame(m_out, m_pkt);
        if (err < 0)
            return error(AudioFileErrorCode::WriteFailed, QStringLiteral("cannot write"), err);
    }
    if (packets == 0)
        return error(AudioFileErrorCode::InvalidFormat, QStringLiteral("no audio packets for"));
    err = av_write_trailer(m_out);
    if (err < 0)
        return error(AudioFileErrorCode::WriteFailed, QStringLiteral("cannot finish"), err);
    avio_flush(m_avio);
    // Flushing returns no result, so a failed last write shows up only in ioError. The empty text
    // is not used, because error() prefers the disk's message.
    if (ioError)
        return error(AudioFileErrorCode::WriteFailed, {});
    if (Status s = file->commit(); !s)
        return audioFileError(AudioFileErrorCode::WriteFailed, s.error().localizedDescription());
    return {};
}

// Decodes and encodes in blocks of 32768 frames, using the writer's default bit rate. Every early
// return destroys the unfinished writer, which cancels the output.
Status encode(const QString &input, const QString &output, const CopyProgress &progress)
{
    auto reader = AudioFileReader::open(input, 44100, 2);
    if (!reader)
        return reader.error();
    auto writer = AudioFileWriter::create(output, AudioFileType::M4A);
    if (!writer)
        return writer.error();
    constexpr qint64 kChunk = 32768;
    std::vector<float> left(kChunk), right(kChunk);
    float *channels[2] = {left.data(), right.data()};
    const qint64 length = (*reader)->lengthFrames();
    for (;;) {
        auto read = (*reader)->readFloat(channels, kChunk);
        if (!read)
            return read.error();
        if (*read == 0)
            break;
        const float *constChannels[2] = {left.data(), right.data()};
        if (Status s = (*writer)->write(constChannels, *read); !s)
            return s;
        // The reported length may be 0, and the position could pass it, hence the check and the
        // cap at 1.0.
        if (progress && length > 0)
            progress(float(std::min(1.0, double((*reader)->position()) / double(length))));
    }
    return (*writer)->finish();
}

} // namespace

Status copyAudioToM4A(const QString &input, const QString &output, const CopyProgress &progress)
{
    static std::once_flag limitOnce;
    // av_max_alloc sets a limit for the whole process: no single FFmpeg allocation may exceed 256
    // MiB from here on, in other users of the library too.
    std::call_once(limitOnce, [] { av_max_alloc(kCopyMaxAllocation); });
    QString why;
    auto source = ffmpeg::ByteSource::fromFile(input, &why);
    if (!source)
        return audioFileError(AudioFileErrorCode::CannotOpen, why);
    AVFormatContext *in = avformat_alloc_context();
    if (!in)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    in->pb = source->avio();
    // Tells FFmpeg that the I/O context belongs to the caller, so closing the input leaves it to
    // the source.
    in->flags |= AVFMT_FLAG_CUSTOM_IO;
    in->io_open = &ffmpeg::denyNestedOpen;
    const QByteArray name = input.toUtf8();
    int err = avformat_open_input(&in, name.constData(), nullptr, nullptr);
    // On failure avformat_open_input frees the context itself, so it is not closed here, unlike in
    // the later error branches.
    if (err < 0)
        return audioFileError(AudioFileErrorCode::CannotOpen,
                              QStringLiteral("%1 is no readable media file: %2").arg(input, ffmpeg::errorText(err)));
    Remux remux(output);
    if (avformat_find_stream_info(in, nullptr) < 0) {
        avformat_close_input(&in);
        return audioFileError(AudioFileErrorCode::InvalidFormat,
                              QStringLiteral("cannot read the streams of %1").arg(input));
    }
    int first = -1;
    for (unsigned i = 0; i < in->nb_streams && first < 0; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            first = int(i);
    if (first < 0) {
        avformat_close_input(&in);
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("%1 holds no audio").arg(input));
    }
    if (in->streams[first]->codecpar->codec_id != AV_CODEC_ID_AAC) {
        // Closed first because encode() opens the file again through its own reader.
        avformat_close_input(&in);
        return encode(input, output, progress);
    }
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == first ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // Ownership of the input passes to remux, which closes it in its destructor.
    return remux.run(std::move(source), in, first, progress);
}

} // namespace pf
