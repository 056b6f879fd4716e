#include "AudioFileReader.h"
#include "FfmpegIo.h"
#include "Log.h"
#include "VorbisPacketDecoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/vorbis_parser.h>
#include <libavformat/avformat.h>
#include <libavutil/adler32.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pf {

namespace {

// Bounds on what a file may make us allocate or do.
constexpr int64_t kMaxFileFrames = int64_t(1) << 36; // ~18 days at 44.1 kHz
constexpr int kMaxFrameSamples = 1 << 20;            // one decoded frame
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 1536000;
constexpr int64_t kMaxIndexEntries = int64_t(1) << 22;
constexpr int64_t kIndexSpacing = 4096; // file samples between index entries
constexpr int kMaxConsecutiveDecodeErrors = 64;
constexpr size_t kMaxSingleAllocation = size_t(256) << 20;

// Raw elementary streams whose demuxers estimate timestamps after a seek: we seek
// them by byte position to packets we indexed ourselves and count their samples.
bool usesCountedTimeline(const AVInputFormat *format)
{
    static const char *const names[] = {"mp3", "aac", "ac3", "eac3", "mp2"};
    for (const char *name : names) {
        if (std::strcmp(format->name, name) == 0)
            return (format->flags & AVFMT_NO_BYTE_SEEK) == 0;
    }
    return false;
}

// Ogg codecs whose packet timestamps we do not follow. The demuxer interpolates
// Vorbis timestamps with durations that are wrong at long-to-short block switches
// (+448 then -448 frames at 44.1 kHz), and its last page's timestamps depend on
// where reading began. Page starts and packet sizes are reliable: we index those
// and count the frames each packet decodes to.
bool usesPageTimeline(const AVInputFormat *format, AVCodecID codec)
{
    return std::strcmp(format->name, "ogg") == 0 && (codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_OPUS);
}

Error openError(AudioFileErrorCode code, const QString &what, int averror = 0)
{
    QString text = what;
    if (averror)
        text += QStringLiteral(": ") + ffmpeg::errorText(averror);
    return audioFileError(code, text);
}

// Skip-at-start and discard-at-end counts the demuxer attached to a packet.
void packetTrim(const AVPacket *pkt, int64_t *skip, int64_t *discard)
{
    size_t size = 0;
    const uint8_t *data = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < 8)
        return;
    uint32_t start = 0, end = 0;
    std::memcpy(&start, data, 4);
    std::memcpy(&end, data + 4, 4);
    *skip = int64_t(start);
    *discard = int64_t(end);
}

// Tells apart packets of the same size and position.
uint32_t packetChecksum(const AVPacket *pkt)
{
    return uint32_t(av_adler32_update(1, pkt->data, size_t(std::max(pkt->size, 0))));
}

// Two planar channels into one interleaved run. Most songs are stereo and the
// analysis reads every frame of them: four frames a step, where the general
// loop writes every other float in two strided passes.
void interleaveStereo(const float *left, const float *right, float *out, qint64 frames)
{
    qint64 i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= frames; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

} // namespace

struct AudioFileReader::Impl {
    struct IndexEntry {
        int64_t pos;
        int64_t pts;       // counted, in stream time base
        int64_t packet;    // its number in the track (page timeline)
        int size;          // of the packet (page timeline: tells packets of one page apart)
        uint32_t checksum; // of the packet's bytes (page timeline)
    };

    std::unique_ptr<ffmpeg::ByteSource> source;
    AVFormatContext *fmt = nullptr;
    const AVInputFormat *inputFormat = nullptr;
    AVCodecParameters *codecPar = nullptr; // the track's, as the first open found them
    AVCodecContext *dec = nullptr;
    const AVCodec *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};

    AudioFileDescription desc;
    int inRate = 0;
    int outRate = 0;
    int outChannels = 2;
    bool counted = false;
    // Ogg: packets are labelled by counting decoded frames from indexed page starts.
    // Reading from the start opens the demuxer afresh, so it never depends on where a
    // seek lands; without page positions every seek reads from the start.
    bool pageTimeline = false;
    bool pageSeeks = true;
    AVVorbisParseContext *vorbisParser = nullptr;
    // Vorbis on the page timeline is decoded by libvorbis, the reference decoder, in
    // place of FFmpeg's (which stays open for its parameters only); its output reaches
    // consume() through vorbisFrame.
    std::unique_ptr<vorbis::PacketDecoder> vorbisDecoder;
    AVFrame *vorbisFrame = nullptr;
    int64_t vorbisPts = AV_NOPTS_VALUE; // of the next frame vorbisDecoder hands out
    bool vorbisDraining = false;
    std::vector<uint16_t> packetFrames; // each packet's decoded length, stream time base
    int64_t pageOffset = 0;             // the demuxer's timestamp of a counted pts, less that pts
    size_t nextPacket = 0;              // page timeline: number of the next packet
    bool intraOnly = false;
    std::vector<IndexEntry> index;
    int64_t originSamples = 0; // timeline zero, in file samples of the stream's time base
    int64_t firstPts = 0;      // of the first packet, stream time base
    int64_t fileLength = 0;    // file samples
    int64_t length = 0;        // client frames

    // Decoding state.
    int64_t nextPts = 0; // counted timeline: pts of the next packet
    bool checkSeekLanding = false;
    int64_t expectedLandingPos = -1;
    bool demuxEnded = false;
    bool flushSent = false;
    bool finished = false;
    bool fromStart = true;
    bool feeding = false;
    bool retryFromStart = false;
    bool restartBeforeReading = false;
    int64_t feedFrom = 0;     // file sample where feeding the resampler begins
    int64_t expectedNext = 0; // file sample of the next fed sample
    int64_t outIndex = 0;     // client frame of the next resampler output
    int decodeErrors = 0;

    // The resampler's present input.
    bool swrReady = false;
    int swrInRate = 0;
    int swrInFormat = -1;
    AVChannelLayout swrInLayout{};

    // Decoded client frames not yet delivered (planar float).
    std::vector<float> pending[2];
    int64_t pendStart = 0;
    int64_t pendLen = 0;
    int64_t pendRead = 0;

    int64_t pos = 0;
    bool reachedEnd = false;

    ~Impl()
    {
        av_frame_free(&vorbisFrame);
        av_vorbis_parse_free(&vorbisParser);
        av_channel_layout_uninit(&swrInLayout);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avcodec_parameters_free(&codecPar);
        avformat_close_input(&fmt);
    }

    int64_t samplesOf(int64_t ts) const { return av_rescale_q(ts, timeBase, AVRational{1, inRate}); }
    int64_t tsOf(int64_t samples) const { return av_rescale_q(samples, AVRational{1, inRate}, timeBase); }
    int64_t clientOf(int64_t fileSamples) const
    {
        if (inRate == outRate)
            return fileSamples;
        return av_rescale_rnd(fileSamples, outRate, inRate, AV_ROUND_NEAR_INF);
    }

    Status openDecoder();
    int sendPacket(const AVPacket *p);
    int receiveFrame(AVFrame **out);
    void flushDecoder();
    Status reopenDemuxer();
    Status open(std::unique_ptr<ffmpeg::ByteSource> src, const QString &nameHint, double rate, int channels);
    Status measure();
    Status scanPackets(bool buildIndex);
    Status scanPages();
    bool readTrackPacket();
    int64_t packetOutput(const AVPacket *p);
    bool labelLanding(AVPacket *p);
    Status countByDecoding();
    Status restart(int64_t clientFrame, bool forceStart);
    Status seekDemuxerToStart();
    Status fill();
    Status consume(AVFrame *f);
    Status configureResampler(const AVFrame *f);
    Status ensurePendingCapacity(int64_t samples);
    Status resample(const uint8_t **in, int count);

    template <typename Write> Result<qint64> read(qint64 frames, Write &&write);
};

Status AudioFileReader::Impl::open(std::unique_ptr<ffmpeg::ByteSource> src, const QString &nameHint, double rate,
                                   int channels)
{
    static std::once_flag limitOnce;
    std::call_once(limitOnce, [] {
        av_max_alloc(kMaxSingleAllocation);
        // Damaged files make FFmpeg complain at length; our errors say what matters.
        av_log_set_level(AV_LOG_FATAL);
    });

    if (channels != 1 && channels != 2)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("channels must be 1 or 2"));
    if (!(rate <= 0 || (rate >= 1 && rate <= kMaxSampleRate)))
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("unsupported sample rate"));
    outChannels = channels;
    source = std::move(src);

    fmt = avformat_alloc_context();
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
    if (!fmt || !pkt || !frame)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    fmt->pb = source->avio();
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = &ffmpeg::denyNestedOpen;
    const QByteArray name = nameHint.toUtf8();
    int err = avformat_open_input(&fmt, name.constData(), nullptr, nullptr);
    if (err < 0) {
        fmt = nullptr; // freed by avformat_open_input on failure
        return openError(AudioFileErrorCode::CannotOpen, QStringLiteral("not a readable audio file"), err);
    }
    err = avformat_find_stream_info(fmt, nullptr);
    if (err < 0)
        return openError(AudioFileErrorCode::InvalidFormat, QStringLiteral("cannot read stream information"), err);

    const AVCodec *codec = nullptr;
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return openError(AudioFileErrorCode::InvalidFormat, QStringLiteral("no decodable audio track"), stream);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream *st = fmt->streams[stream];
    const AVCodecParameters *par = st->codecpar;
    timeBase = st->time_base;
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("invalid time base"));
    if (par->sample_rate <= 0 || par->sample_rate > kMaxSampleRate || par->ch_layout.nb_channels <= 0 ||
        par->ch_layout.nb_channels > kMaxChannels)
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("invalid audio parameters"));

    desc.codec = QString::fromUtf8(codec->name);
    // Opus through libopus, the reference decoder, whose output FFmpeg's own decoder
    // only comes close to.
    if (par->codec_id == AV_CODEC_ID_OPUS) {
        if (const AVCodec *reference = avcodec_find_decoder_by_name("libopus"))
            codec = reference;
    }
    this->codec = codec;
    inputFormat = fmt->iformat;
    codecPar = avcodec_parameters_alloc();
    if (!codecPar || avcodec_parameters_copy(codecPar, par) < 0)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    // More than two channels come in Vorbis's own order, which FFmpeg's decoder turns
    // into its layouts: those stay with it.
    if (usesPageTimeline(fmt->iformat, par->codec_id) && par->codec_id == AV_CODEC_ID_VORBIS &&
        par->ch_layout.nb_channels <= 2) {
        vorbisFrame = av_frame_alloc();
        if (!vorbisFrame)
            return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    }
    if (Status s = openDecoder(); !s)
        return s;

    inRate = par->sample_rate;
    outRate = rate > 0 ? int(std::lround(rate)) : inRate;
    // Plain PCM decodes each sample on its own; every other codec needs a run-in after a seek.
    intraOnly = par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    counted = usesCountedTimeline(fmt->iformat);
    pageTimeline = usesPageTimeline(fmt->iformat, par->codec_id);
    if (pageTimeline && par->codec_id == AV_CODEC_ID_VORBIS) {
        // The demuxer parsed the same headers to open the file: this fails only when memory does.
        vorbisParser = av_vorbis_parse_init(par->extradata, par->extradata_size);
        if (!vorbisParser)
            return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("invalid Vorbis headers"));
    }

    desc.sampleRate = inRate;
    desc.channels = par->ch_layout.nb_channels;
    desc.bitsPerSample = av_get_bits_per_sample(par->codec_id);
    desc.container = QString::fromUtf8(fmt->iformat->name);

    if (Status s = measure(); !s)
        return s;
    desc.lengthFrames = fileLength;
    length = clientOf(fileLength);
    return restart(0, true);
}

Status AudioFileReader::Impl::openDecoder()
{
    avcodec_free_context(&dec);
    dec = avcodec_alloc_context3(codec);
    if (!dec)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    int err = avcodec_parameters_to_context(dec, codecPar);
    if (err < 0) {
        avcodec_free_context(&dec);
        return openError(AudioFileErrorCode::InvalidFormat, QStringLiteral("invalid codec parameters"), err);
    }
    dec->pkt_timebase = timeBase;
    dec->thread_count = 1;
    if (std::strcmp(codec->name, "libopus") == 0)
        dec->request_sample_fmt = AV_SAMPLE_FMT_FLT; // its own samples, not rounded to 16 bits
    // Priming and padding are removed on our own timeline, the same way after every seek.
    dec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    err = avcodec_open2(dec, codec, nullptr);
    if (err < 0) {
        // A context that failed to open must never reach the decoding calls.
        avcodec_free_context(&dec);
        return openError(AudioFileErrorCode::InvalidFormat, QStringLiteral("cannot open the decoder"), err);
    }
    if (vorbisFrame) {
        QString why;
        vorbisDecoder.reset();
        auto fresh = vorbis::PacketDecoder::create(codecPar->extradata, codecPar->extradata_size, &why);
        if (!fresh || fresh->channels() != codecPar->ch_layout.nb_channels ||
            fresh->sampleRate() != codecPar->sample_rate) {
            avcodec_free_context(&dec);
            return audioFileError(AudioFileErrorCode::InvalidFormat,
                                  why.isEmpty() ? QStringLiteral("invalid Vorbis headers") : why);
        }
        if (!vorbisFrame->buf[0]) {
            // The longest block finishes half its size: 4096 frames at most.
            vorbisFrame->format = AV_SAMPLE_FMT_FLTP;
            vorbisFrame->sample_rate = codecPar->sample_rate;
            vorbisFrame->nb_samples = 8192;
            av_channel_layout_default(&vorbisFrame->ch_layout, fresh->channels());
            if (av_frame_get_buffer(vorbisFrame, 0) < 0) {
                avcodec_free_context(&dec);
                return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
            }
        }
        vorbisDecoder = std::move(fresh);
        vorbisPts = AV_NOPTS_VALUE;
        vorbisDraining = false;
    }
    return {};
}

// The decoder in use: FFmpeg's, or libvorbis with the same calling pattern.
int AudioFileReader::Impl::sendPacket(const AVPacket *p)
{
    if (!vorbisDecoder)
        return avcodec_send_packet(dec, p);
    if (!p) {
        vorbisDraining = true;
        return 0;
    }
    if (!vorbisDecoder->decode(p->data, p->size))
        return AVERROR_INVALIDDATA;
    vorbisPts = p->pts;
    return 0;
}

// The next decoded frame into *out (the reader's frame, or libvorbis's block in vorbisFrame).
int AudioFileReader::Impl::receiveFrame(AVFrame **out)
{
    if (!vorbisDecoder) {
        *out = frame;
        return avcodec_receive_frame(dec, frame);
    }
    auto *planes = reinterpret_cast<float *const *>(vorbisFrame->extended_data);
    const int n = vorbisDecoder->take(planes, 8192);
    if (n <= 0)
        return vorbisDraining ? AVERROR_EOF : AVERROR(EAGAIN);
    vorbisFrame->nb_samples = n;
    vorbisFrame->pts = vorbisFrame->best_effort_timestamp = vorbisPts;
    if (vorbisPts != AV_NOPTS_VALUE)
        vorbisPts += tsOf(n);
    *out = vorbisFrame;
    return 0;
}

void AudioFileReader::Impl::flushDecoder()
{
    avcodec_flush_buffers(dec);
    if (vorbisDecoder) {
        vorbisDecoder->restart();
        vorbisPts = AV_NOPTS_VALUE;
        vorbisDraining = false;
    }
}

// A fresh demuxer at the start of the file. It delivers the packets in the order the
// page walk counted them, whatever the layout of the first pages, where a seek to the
// first granule lands on the first page that has one.
Status AudioFileReader::Impl::reopenDemuxer()
{
    avformat_close_input(&fmt);
    AVIOContext *io = source->avio();
    if (avio_seek(io, 0, SEEK_SET) < 0)
        return audioFileError(AudioFileErrorCode::ReadFailed, QStringLiteral("seek failed"));
    fmt = avformat_alloc_context();
    if (!fmt)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = &ffmpeg::denyNestedOpen;
    int err = avformat_open_input(&fmt, "", inputFormat, nullptr);
    if (err < 0) {
        fmt = nullptr; // freed by avformat_open_input on failure
        return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("cannot read the file again"), err);
    }
    if (int(fmt->nb_streams) <= stream || fmt->streams[stream]->codecpar->codec_id != codecPar->codec_id ||
        av_cmp_q(fmt->streams[stream]->time_base, timeBase) != 0) {
        avformat_close_input(&fmt);
        return audioFileError(AudioFileErrorCode::ReadFailed, QStringLiteral("the file has changed"));
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return {};
}

// Finds the timeline origin (the first sample after encoder priming) and the length.
Status AudioFileReader::Impl::measure()
{
    AVStream *st = fmt->streams[stream];
    if (counted) {
        Status s = scanPackets(true);
        if (s || s.error().code != int(AudioFileErrorCode::InvalidFormat))
            return s;
        // Some packet had no duration: fall back to the demuxer's own timestamps.
        counted = false;
        index.clear();
        if (Status back = seekDemuxerToStart(); !back)
            return back;
    }
    if (pageTimeline) {
        // No fallback to the demuxer's timestamps: they are what the walk replaces.
        if (Status s = reopenDemuxer(); !s)
            return s;
        return scanPages();
    }
    // Timestamps from the container: only the first packet is needed for the origin.
    int64_t skip = 0, discard = 0;
    bool found = false;
    for (int guard = 0; guard < 100000; ++guard) {
        int err = av_read_frame(fmt, pkt);
        if (err < 0)
            break;
        if (pkt->stream_index == stream) {
            firstPts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : (pkt->dts != AV_NOPTS_VALUE ? pkt->dts : 0);
            packetTrim(pkt, &skip, &discard);
            found = true;
            av_packet_unref(pkt);
            break;
        }
        av_packet_unref(pkt);
    }
    if (!found)
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("no audio data"));
    originSamples = samplesOf(firstPts) + skip;

    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : firstPts;
        if (start > INT64_MAX / 4 || start < INT64_MIN / 4 || st->duration > INT64_MAX / 4)
            return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("implausible duration"));
        fileLength = std::max<int64_t>(0, samplesOf(start + st->duration) - originSamples);
        if (fileLength > kMaxFileFrames)
            return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("file too long"));
        return {};
    }
    if (Status back = seekDemuxerToStart(); !back)
        return back;
    Status s = scanPackets(false);
    if (s || s.error().code != int(AudioFileErrorCode::InvalidFormat))
        return s;
    if (Status back = seekDemuxerToStart(); !back)
        return back;
    return countByDecoding();
}

// The track's next packet into pkt; false at the end or on a read error.
bool AudioFileReader::Impl::readTrackPacket()
{
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream)
            return true;
        av_packet_unref(pkt);
    }
    return false;
}

// Walks every packet of the track without decoding: its length from the packet
// durations less priming and padding, and (for counted timelines) a sparse index of
// packet positions.
Status AudioFileReader::Impl::scanPackets(bool buildIndex)
{
    int64_t total = 0, skip = 0, discardSum = 0;
    int64_t lastIndexed = INT64_MIN;
    const int64_t spacing = std::max<int64_t>(1, tsOf(kIndexSpacing));
    const int64_t maxTotal = tsOf(kMaxFileFrames) + 1;
    bool first = true;
    int64_t start = 0;
    while (readTrackPacket()) {
        if (pkt->duration <= 0 || (buildIndex && pkt->pos < 0)) {
            av_packet_unref(pkt);
            return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("packets without duration"));
        }
        int64_t s = 0, d = 0;
        packetTrim(pkt, &s, &d);
        if (first) {
            skip = s;
            start = buildIndex ? 0 : (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : 0);
            first = false;
        }
        discardSum += d;
        if (buildIndex && (lastIndexed == INT64_MIN || total - lastIndexed >= spacing)) {
            if (int64_t(index.size()) >= kMaxIndexEntries) {
                av_packet_unref(pkt);
                return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("too many packets"));
            }
            index.push_back({pkt->pos, total, 0, pkt->size, 0});
            lastIndexed = total;
        }
        total += pkt->duration;
        av_packet_unref(pkt);
        if (total > maxTotal || discardSum > kMaxFileFrames)
            return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("file too long"));
    }
    if (first)
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("no audio data"));
    firstPts = start;
    originSamples = samplesOf(start) + skip;
    fileLength = std::max<int64_t>(0, samplesOf(start + total) - originSamples - discardSum);
    return {};
}

// Walks every packet of an Ogg track without decoding: an index entry where each page's
// first packet starts, the frames every packet decodes to, and the trimming the first
// and last granule positions ask for (the demuxer's timestamps at page starts carry the
// first, its discard count on the last packet the second).
Status AudioFileReader::Impl::scanPages()
{
    int64_t total = 0, endTrim = 0;
    int64_t firstDemuxPts = AV_NOPTS_VALUE, firstDuration = 0;
    int64_t offset = 0;
    bool haveOffset = false;
    const int64_t maxTotal = tsOf(kMaxFileFrames) + 1;
    if (vorbisParser)
        av_vorbis_parse_reset(vorbisParser);
    while (readTrackPacket()) {
        if (pkt->pos < 0)
            pageSeeks = false;
        if (vorbisParser && pkt->size > 0 && (pkt->data[0] & 1)) {
            // Headers after the audio start a chained stream: we play the first.
            av_packet_unref(pkt);
            break;
        }
        const bool first = index.empty();
        int64_t out = packetOutput(pkt);
        if (first && vorbisParser)
            out = 0; // the first Vorbis block only primes the overlap
        int64_t skip = 0, discard = 0;
        packetTrim(pkt, &skip, &discard);
        endTrim += tsOf(discard);
        if (first) {
            firstDemuxPts = pkt->pts;
            firstDuration = pkt->duration;
        }
        if (out > UINT16_MAX || packetFrames.size() >= size_t(kMaxIndexEntries) * 4) {
            av_packet_unref(pkt);
            return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("implausible packet"));
        }
        if (first || pkt->pos != index.back().pos) {
            if (!first && pkt->pts != AV_NOPTS_VALUE) {
                // A page's first timestamp is the previous page's granule position.
                if (!haveOffset) {
                    offset = pkt->pts - total;
                    haveOffset = true;
                } else if (std::abs(pkt->pts - total - offset) > tsOf(inRate)) {
                    // A chained stream starts its granules again: we play the first.
                    av_packet_unref(pkt);
                    break;
                }
            }
            if (int64_t(index.size()) >= kMaxIndexEntries) {
                av_packet_unref(pkt);
                return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("too many packets"));
            }
            index.push_back({pkt->pos, total, int64_t(packetFrames.size()), pkt->size, packetChecksum(pkt)});
        }
        packetFrames.push_back(uint16_t(out));
        total += out;
        av_packet_unref(pkt);
        if (total > maxTotal)
            return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("file too long"));
    }
    if (index.empty())
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("no audio data"));
    if (!haveOffset && firstDemuxPts != AV_NOPTS_VALUE) {
        // One page only: the demuxer counts back from its granule over the first
        // packet's estimated duration.
        offset = firstDemuxPts + firstDuration - packetFrames.front();
    }
    pageOffset = offset;
    firstPts = firstDemuxPts != AV_NOPTS_VALUE ? firstDemuxPts : 0;
    // Frames decoded before the first granule's position are trimmed (Vorbis start
    // trimming, the Opus pre-skip): the demuxer's timeline starts at the music.
    originSamples = samplesOf(std::max<int64_t>(0, -offset));
    fileLength = std::max<int64_t>(0, samplesOf(total - endTrim) - originSamples);
    return {};
}

// The frames a packet decodes to within a straight decode (Ogg tracks). Only the scan
// asks, reading from the start: after a seek into the last page the demuxer's
// durations and discard counts are wrong.
int64_t AudioFileReader::Impl::packetOutput(const AVPacket *p)
{
    if (vorbisParser) {
        const int n = av_vorbis_parse_frame(vorbisParser, p->data, p->size);
        return n > 0 ? tsOf(n) : 0;
    }
    int64_t skip = 0, discard = 0;
    packetTrim(p, &skip, &discard);
    return std::max<int64_t>(0, p->duration) + tsOf(discard);
}

// After the demuxer seeks an Ogg track: which indexed page it landed on. Labels the
// packet and starts counting from it; false when the landing is not a page start we
// know.
bool AudioFileReader::Impl::labelLanding(AVPacket *p)
{
    auto it =
        std::lower_bound(index.begin(), index.end(), p->pos, [](const IndexEntry &e, int64_t v) { return e.pos < v; });
    if (it == index.end() || it->pos != p->pos || it->size != p->size || it->checksum != packetChecksum(p))
        return false;
    if (fromStart && it != index.begin())
        return false;
    p->pts = p->dts = it->pts;
    nextPacket = size_t(it->packet) + 1;
    nextPts = it->pts + packetFrames[size_t(it->packet)];
    return true;
}

// Last resort for containers that state neither a duration nor packet durations.
Status AudioFileReader::Impl::countByDecoding()
{
    int64_t total = 0;
    bool ended = false;
    while (!ended) {
        int err = av_read_frame(fmt, pkt);
        if (err < 0) {
            avcodec_send_packet(dec, nullptr);
            ended = true;
        } else if (pkt->stream_index == stream) {
            avcodec_send_packet(dec, pkt);
        }
        av_packet_unref(pkt);
        while (avcodec_receive_frame(dec, frame) == 0) {
            total += frame->nb_samples;
            av_frame_unref(frame);
            if (total > kMaxFileFrames)
                return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("file too long"));
        }
    }
    avcodec_flush_buffers(dec);
    fileLength = std::max<int64_t>(0, total - (originSamples - samplesOf(firstPts)));
    return seekDemuxerToStart();
}

Status AudioFileReader::Impl::seekDemuxerToStart()
{
    if (pageTimeline) {
        if (Status s = reopenDemuxer(); !s)
            return s;
        checkSeekLanding = true;
        return {};
    }
    if (counted && !index.empty()) {
        int err = av_seek_frame(fmt, -1, index.front().pos, AVSEEK_FLAG_BYTE);
        if (err < 0)
            return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("seek failed"), err);
        nextPts = index.front().pts;
        checkSeekLanding = true;
        expectedLandingPos = index.front().pos;
        return {};
    }
    int err = av_seek_frame(fmt, stream, firstPts, AVSEEK_FLAG_BACKWARD);
    if (err < 0)
        err = av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    if (err < 0)
        return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("seek failed"), err);
    return {};
}

// Starts decoding so that the next delivered frame is `clientFrame`. The resampler is
// restarted at an input sample where the input and output grids meet, so its output
// lines up with a straight read; the decoder starts early enough to have settled.
Status AudioFileReader::Impl::restart(int64_t clientFrame, bool forceStart)
{
    pos = clientFrame;
    reachedEnd = false;
    pendStart = pendLen = pendRead = 0;
    demuxEnded = flushSent = finished = feeding = retryFromStart = false;
    decodeErrors = 0;
    // An earlier failed reopen leaves no decoder: try once more, or report it.
    if (!dec) {
        if (Status st = openDecoder(); !st)
            return st;
    }
    swrReady = false;

    const int64_t target = std::min(clientFrame, length);
    int64_t g = inRate == outRate ? target : av_rescale_rnd(target, inRate, outRate, AV_ROUND_DOWN);
    int64_t align = 1, resamplerLead = 0;
    if (inRate != outRate) {
        align = inRate / std::gcd(inRate, outRate);
        resamplerLead = 256 + 64 * ((inRate + outRate - 1) / outRate);
    }
    int64_t g0 = std::max<int64_t>(0, g - resamplerLead);
    g0 -= g0 % align;
    feedFrom = g0;
    expectedNext = g0;
    outIndex = inRate == outRate ? g0 : av_rescale(g0, outRate, inRate);

    const int64_t frameSize = std::max(dec->frame_size, 1152);
    int64_t decoderLead = intraOnly ? 0 : std::max<int64_t>(4 * frameSize, 4096);
    if (codecPar->codec_id == AV_CODEC_ID_OPUS) {
        // Its predictors settle slowly on music: 80 ms of run-in leaves errors near -25 dB
        // against the straight read where the page starts close to the target, 200 ms
        // below -50 dB.
        decoderLead = std::max<int64_t>(decoderLead, inRate / 5);
    }
    const int64_t seekSample = g0 - decoderLead;
    // Without a demuxer (a failed reopen) only a fresh start can go on.
    fromStart = forceStart || seekSample <= 0 || !fmt || (pageTimeline && !pageSeeks);
    if (fromStart) {
        // A flushed decoder keeps a little state (window shapes) that colours the first
        // frame; from the start, a fresh one makes every read equal the first.
        if (Status s = openDecoder(); !s)
            return s;
        return seekDemuxerToStart();
    }
    flushDecoder();

    if (counted || pageTimeline) {
        // The last indexed packet at or before the run-in's start.
        const int64_t want = tsOf(seekSample + originSamples);
        auto it = std::upper_bound(index.begin(), index.end(), want,
                                   [](int64_t v, const IndexEntry &e) { return v < e.pts; });
        if (it == index.begin())
            return restart(clientFrame, true);
        --it;
        checkSeekLanding = true;
        if (pageTimeline) {
            // The demuxer finds the page by its granule; where it landed is checked on reading.
            if (av_seek_frame(fmt, stream, it->pts + pageOffset, AVSEEK_FLAG_BACKWARD) < 0)
                return restart(clientFrame, true);
            return {};
        }
        int err = av_seek_frame(fmt, -1, it->pos, AVSEEK_FLAG_BYTE);
        if (err < 0)
            return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("seek failed"), err);
        nextPts = it->pts;
        expectedLandingPos = it->pos;
        return {};
    }
    int err = av_seek_frame(fmt, stream, tsOf(seekSample + originSamples), AVSEEK_FLAG_BACKWARD);
    if (err < 0)
        return restart(clientFrame, true);
    return {};
}

Status AudioFileReader::Impl::configureResampler(const AVFrame *f)
{
    AVChannelLayout inLayout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
        av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);

    swr_free(&swr);
    int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout, AVSampleFormat(f->format),
                                  f->sample_rate, 0, nullptr);
    if (err >= 0) {
        av_opt_set_int(swr, "exact_rational", 1, 0);
        if (inLayout.nb_channels == 1) {
            // A mono file plays the same signal on both sides, at full level.
            const double matrix[2] = {1.0, 1.0};
            err = swr_set_matrix(swr, matrix, 1);
        }
    }
    if (err >= 0)
        err = swr_init(swr);
    av_channel_layout_uninit(&swrInLayout);
    swrInLayout = inLayout;
    av_channel_layout_uninit(&outLayout);
    if (err < 0)
        return openError(AudioFileErrorCode::InvalidFormat, QStringLiteral("cannot convert the audio"), err);
    swrInRate = f->sample_rate;
    swrInFormat = f->format;
    swrReady = true;
    return {};
}

Status AudioFileReader::Impl::ensurePendingCapacity(int64_t samples)
{
    if (samples > int64_t(kMaxFrameSamples) * 8)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("decoded block too large"));
    if (int64_t(pending[0].size()) < samples) {
        const size_t size = size_t(std::max<int64_t>(samples, 4096));
        for (int c = 0; c < outChannels; ++c)
            pending[c].resize(size);
    }
    return {};
}

// Runs `count` input samples (or the resampler's tail, with in == nullptr) into pending.
Status AudioFileReader::Impl::resample(const uint8_t **in, int count)
{
    const int need = swr_get_out_samples(swr, count);
    if (need < 0)
        return audioFileError(AudioFileErrorCode::ReadFailed, QStringLiteral("conversion failed"));
    if (Status s = ensurePendingCapacity(int64_t(need) + pendLen); !s)
        return s;
    uint8_t *out[2] = {};
    for (int c = 0; c < outChannels; ++c)
        out[c] = reinterpret_cast<uint8_t *>(pending[c].data() + pendLen);
    const int capacity = int(pending[0].size() - size_t(pendLen));
    const int got = swr_convert(swr, out, capacity, in, count);
    if (got < 0)
        return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("conversion failed"), got);
    pendLen += got;
    outIndex += got;
    return {};
}

Status AudioFileReader::Impl::consume(AVFrame *f)
{
    const int n = f->nb_samples;
    if (n <= 0)
        return {};
    if (n > kMaxFrameSamples || f->sample_rate <= 0 || f->sample_rate > kMaxSampleRate ||
        f->ch_layout.nb_channels <= 0 || f->ch_layout.nb_channels > kMaxChannels)
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("implausible decoded audio"));

    int64_t t;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
        t = samplesOf(f->best_effort_timestamp) - originSamples;
    else if (f->pts != AV_NOPTS_VALUE)
        t = samplesOf(f->pts) - originSamples;
    else
        t = feeding ? expectedNext : feedFrom;

    int64_t offset = 0;
    int64_t gap = 0;
    const int64_t maxGap = int64_t(inRate); // longer jumps are timestamp damage, not silence
    if (!feeding) {
        if (t + n <= feedFrom)
            return {};
        if (t > feedFrom) {
            if (!fromStart) {
                // The demuxer landed after the target: decode from the start instead.
                retryFromStart = true;
                return {};
            }
            gap = std::min(t - feedFrom, maxGap);
        } else {
            offset = feedFrom - t;
        }
    } else if (t < expectedNext) {
        offset = expectedNext - t;
        if (offset >= n)
            return {};
    } else if (t > expectedNext && t - expectedNext <= maxGap) {
        gap = t - expectedNext;
    }

    const bool layoutChanged =
        swrReady && av_channel_layout_compare(&swrInLayout, &f->ch_layout) != 0 &&
        !(f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && swrInLayout.nb_channels == f->ch_layout.nb_channels);
    if (!swrReady || swrInRate != f->sample_rate || swrInFormat != f->format || layoutChanged) {
        if (swrReady) {
            // Drain what the old configuration still holds before switching.
            if (Status s = resample(nullptr, 0); !s)
                return s;
        }
        if (Status s = configureResampler(f); !s)
            return s;
    }
    if (!feeding)
        expectedNext = feedFrom;
    feeding = true;
    if (gap > 0 && swr_inject_silence(swr, int(gap)) < 0)
        return audioFileError(AudioFileErrorCode::ReadFailed, QStringLiteral("conversion failed"));

    const int bytesPerSample = av_get_bytes_per_sample(AVSampleFormat(f->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f->format));
    const int inChannels = f->ch_layout.nb_channels;
    const uint8_t *in[kMaxChannels] = {};
    if (planar) {
        for (int c = 0; c < inChannels; ++c)
            in[c] = f->extended_data[c] + offset * bytesPerSample;
    } else {
        in[0] = f->extended_data[0] + offset * bytesPerSample * inChannels;
    }
    if (Status s = resample(in, int(n - offset)); !s)
        return s;
    expectedNext = t + n;
    return {};
}

// Decodes until some client frames are pending or the file is exhausted.
Status AudioFileReader::Impl::fill()
{
    if (restartBeforeReading || !fmt) {
        restartBeforeReading = false;
        if (Status r = restart(pos, true); !r)
            return r;
    }
    pendStart = outIndex;
    pendLen = pendRead = 0;
    if (!dec)
        return audioFileError(AudioFileErrorCode::ReadFailed, QStringLiteral("no decoder"));
    while (pendLen == 0 && !finished) {
        AVFrame *decoded = nullptr;
        int err = receiveFrame(&decoded);
        if (err == 0) {
            decodeErrors = 0;
            Status s = consume(decoded);
            if (decoded == frame)
                av_frame_unref(frame);
            if (!s)
                return s;
            if (retryFromStart) {
                if (Status r = restart(pos, true); !r)
                    return r;
                pendStart = outIndex;
            }
            continue;
        }
        if (err == AVERROR_EOF) {
            if (swrReady) {
                if (Status s = resample(nullptr, 0); !s)
                    return s;
            }
            finished = true;
            break;
        }
        if (err != AVERROR(EAGAIN)) {
            if (++decodeErrors > kMaxConsecutiveDecodeErrors)
                return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("decoding failed"), err);
            continue;
        }
        if (demuxEnded) {
            if (flushSent) { // the decoder neither produces nor ends: give up
                finished = true;
                break;
            }
            flushSent = true;
            (void)sendPacket(nullptr); // draining cannot fail: the next receive says how it ends
            continue;
        }
        err = av_read_frame(fmt, pkt);
        if (err < 0) {
            // A truncated or damaged tail ends the audio where the damage starts.
            demuxEnded = true;
            continue;
        }
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt);
            continue;
        }
        if (counted) {
            if (checkSeekLanding) {
                checkSeekLanding = false;
                if (pkt->pos != expectedLandingPos && !fromStart) {
                    av_packet_unref(pkt);
                    if (Status r = restart(pos, true); !r)
                        return r;
                    pendStart = outIndex;
                    continue;
                }
            }
            pkt->pts = pkt->dts = nextPts;
            if (pkt->duration > 0 && nextPts <= INT64_MAX - pkt->duration)
                nextPts += pkt->duration;
        } else if (pageTimeline) {
            if (checkSeekLanding) {
                checkSeekLanding = false;
                if (!labelLanding(pkt)) {
                    av_packet_unref(pkt);
                    if (fromStart) {
                        // A fresh demuxer delivers what the walk counted unless the file has
                        // changed since: never label what follows by a guess.
                        restartBeforeReading = true;
                        return audioFileError(AudioFileErrorCode::ReadFailed,
                                              QStringLiteral("cannot find the start of the audio"));
                    }
                    if (Status r = restart(pos, true); !r)
                        return r;
                    pendStart = outIndex;
                    continue;
                }
            } else {
                pkt->pts = pkt->dts = nextPts;
                if (nextPacket < packetFrames.size())
                    nextPts += packetFrames[nextPacket++];
            }
        }
        err = sendPacket(pkt);
        av_packet_unref(pkt);
        if (err < 0 && err != AVERROR(EAGAIN) && ++decodeErrors > kMaxConsecutiveDecodeErrors)
            return openError(AudioFileErrorCode::ReadFailed, QStringLiteral("decoding failed"), err);
    }
    return {};
}

template <typename Write> Result<qint64> AudioFileReader::Impl::read(qint64 frames, Write &&write)
{
    if (frames < 0)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("negative frame count"));
    qint64 done = 0;
    while (done < frames && pos < length) {
        if (pendRead >= pendLen) {
            if (finished) {
                // The decoder ran dry before the stated length. A short tail is padding
                // the container promised; a large shortfall means the header lied.
                const int64_t tolerance = int64_t(outRate) + 8192;
                if (length - outIndex > tolerance) {
                    length = std::max(pos, outIndex);
                    continue;
                }
                const qint64 n = std::min<qint64>(frames - done, length - pos);
                write(nullptr, 0, n, done);
                done += n;
                pos += n;
                continue;
            }
            if (Status s = fill(); !s)
                return s.error();
            continue;
        }
        const int64_t chunkPos = pendStart + pendRead;
        if (chunkPos < pos) {
            pendRead += std::min<int64_t>(pos - chunkPos, pendLen - pendRead);
            continue;
        }
        const qint64 n = std::min<qint64>({pendLen - pendRead, frames - done, length - pos});
        write(pending, pendRead, n, done);
        pendRead += n;
        done += n;
        pos += n;
    }
    if (done == 0)
        reachedEnd = true;
    return done;
}

AudioFileReader::AudioFileReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
AudioFileReader::~AudioFileReader() = default;

Result<std::unique_ptr<AudioFileReader>> AudioFileReader::openSource(std::unique_ptr<ffmpeg::ByteSource> source,
                                                                     const QString &path, double sampleRate,
                                                                     int channels)
{
    auto impl = std::make_unique<Impl>();
    if (Status s = impl->open(std::move(source), path, sampleRate, channels); !s) {
        Error e = s.error();
        e.userInfo.insert(QStringLiteral("path"), path);
        return e;
    }
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(impl)));
}

Result<std::unique_ptr<AudioFileReader>> AudioFileReader::open(const QString &path, double sampleRate, int channels)
{
    QString why;
    auto source = ffmpeg::ByteSource::fromFile(path, &why);
    if (!source)
        return audioFileError(AudioFileErrorCode::CannotOpen, QStringLiteral("%1: %2").arg(path, why));
    return openSource(std::move(source), path, sampleRate, channels);
}

Result<std::unique_ptr<AudioFileReader>> AudioFileReader::openBytes(const QByteArray &bytes, double sampleRate,
                                                                    int channels)
{
    auto source = ffmpeg::ByteSource::fromBytes(bytes);
    if (!source)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    auto impl = std::make_unique<Impl>();
    if (Status s = impl->open(std::move(source), QString(), sampleRate, channels); !s)
        return s.error();
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(impl)));
}

Result<std::unique_ptr<AudioFileReader>> AudioFileReader::openInMemory(const QString &path, qint64 maxBytes,
                                                                       double sampleRate, int channels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return audioFileError(AudioFileErrorCode::CannotOpen, QStringLiteral("%1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    if (size <= 0 || size > maxBytes)
        return open(path, sampleRate, channels);
    QByteArray bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc &) {
        return open(path, sampleRate, channels);
    }
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(bytes.data() + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != size)
        return audioFileError(
            AudioFileErrorCode::ReadFailed,
            QStringLiteral("%1: read %2 of %3 bytes (%4)").arg(path).arg(got).arg(size).arg(file.errorString()));
    auto source = ffmpeg::ByteSource::fromBytes(std::move(bytes));
    if (!source)
        return audioFileError(AudioFileErrorCode::LimitExceeded, QStringLiteral("out of memory"));
    return openSource(std::move(source), path, sampleRate, channels);
}

const AudioFileDescription &AudioFileReader::fileDescription() const
{
    return d->desc;
}
double AudioFileReader::sampleRate() const
{
    return d->outRate;
}
int AudioFileReader::channels() const
{
    return d->outChannels;
}
qint64 AudioFileReader::lengthFrames() const
{
    return d->length;
}
qint64 AudioFileReader::position() const
{
    return d->pos;
}
bool AudioFileReader::reachedEnd() const
{
    return d->reachedEnd;
}

Status AudioFileReader::seek(qint64 frame)
{
    if (frame < 0)
        return audioFileError(AudioFileErrorCode::BadArgument, QStringLiteral("negative position"));
    // Within what is already decoded, or a little ahead of it: keep going.
    if (frame >= d->pos && d->pendLen > 0 && frame < d->pendStart + d->pendLen) {
        d->pos = frame;
        d->reachedEnd = false;
        return {};
    }
    return d->restart(frame, false);
}

Result<qint64> AudioFileReader::readFloat(float *const *channelData, qint64 frames)
{
    const int channels = d->outChannels;
    return d->read(frames, [&](const std::vector<float> *src, int64_t from, qint64 n, qint64 at) {
        for (int c = 0; c < channels; ++c) {
            if (src)
                std::memcpy(channelData[c] + at, src[c].data() + from, size_t(n) * sizeof(float));
            else
                std::fill_n(channelData[c] + at, n, 0.0f);
        }
    });
}

Result<qint64> AudioFileReader::readInterleavedFloat(float *data, qint64 frames)
{
    const int channels = d->outChannels;
    return d->read(frames, [&](const std::vector<float> *src, int64_t from, qint64 n, qint64 at) {
        float *out = data + at * channels;
        if (!src) {
            std::fill_n(out, n * channels, 0.0f);
            return;
        }
        if (channels == 2) {
            interleaveStereo(src[0].data() + from, src[1].data() + from, out, n);
            return;
        }
        for (int c = 0; c < channels; ++c) {
            const float *in = src[c].data() + from;
            for (qint64 i = 0; i < n; ++i)
                out[i * channels + c] = in[i];
        }
    });
}

Result<qint64> AudioFileReader::readInterleavedInt16(int16_t *data, qint64 frames)
{
    const int channels = d->outChannels;
    return d->read(frames, [&](const std::vector<float> *src, int64_t from, qint64 n, qint64 at) {
        int16_t *out = data + at * channels;
        if (!src) {
            std::fill_n(out, n * channels, int16_t(0));
            return;
        }
        for (int c = 0; c < channels; ++c) {
            const float *in = src[c].data() + from;
            for (qint64 i = 0; i < n; ++i) {
                const float v = std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f);
                out[i * channels + c] = int16_t(std::lrintf(v));
            }
        }
    });
}

} // namespace pf
