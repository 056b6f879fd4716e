#pragma once
// The bare side of the player benches, written against the libraries' own
// APIs as a straightforward program would: libav demuxes, decodes and
// resamples the song to 44.1 kHz stereo float, Rubber Band stretches it, and
// libavcodec encodes AAC into an M4A through libavformat. Nothing of the
// program's reader, writer or stretch kit is used here.
#include "BenchSong.h"

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bareav {

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "bare side: %s\n", what);
    std::abort();
}

// Decodes the first audio stream of a file to planar stereo float at
// 44.1 kHz, handed out in whatever block sizes the caller asks for.
class Decoder {
public:
    explicit Decoder(const QString &path)
    {
        const AVCodec *codec = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (avformat_open_input(&m_format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(m_format, nullptr) < 0)
            fail("cannot open the song");
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec || !(m_codec = avcodec_alloc_context3(codec)) ||
            avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0 ||
            avcodec_open2(m_codec, codec, nullptr) < 0)
            fail("cannot open the decoder");
        if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLTP, 44100, &m_codec->ch_layout,
                                m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_resampler) < 0)
            fail("cannot open the resampler");
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        swr_free(&m_resampler);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Fills up to `frames` frames of both channels; fewer only at the end.
    long read(float *const *channels, long frames)
    {
        long filled = 0;
        while (filled < frames) {
            if (m_at < long(m_left.size())) {
                const long n = std::min(frames - filled, long(m_left.size()) - m_at);
                std::copy_n(m_left.data() + m_at, n, channels[0] + filled);
                std::copy_n(m_right.data() + m_at, n, channels[1] + filled);
                m_at += n;
                filled += n;
                continue;
            }
            if (!decodeMore())
                break;
        }
        return filled;
    }

private:
    // Decodes the next packets into the pending frames; false at the end.
    bool decodeMore()
    {
        m_left.clear();
        m_right.clear();
        m_at = 0;
        while (m_left.empty()) {
            if (avcodec_receive_frame(m_codec, m_frame) == 0) {
                convert(m_frame->extended_data, m_frame->nb_samples);
                av_frame_unref(m_frame);
                continue;
            }
            if (m_ended) {
                convert(nullptr, 0); // what the resampler still holds
                return !m_left.empty();
            }
            if (av_read_frame(m_format, m_packet) < 0) {
                avcodec_send_packet(m_codec, nullptr);
                m_ended = true;
                continue;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
        return true;
    }

    void convert(uint8_t **in, int count)
    {
        const int room = swr_get_out_samples(m_resampler, count);
        if (room <= 0)
            return;
        m_left.resize(size_t(room));
        m_right.resize(size_t(room));
        uint8_t *out[2] = {reinterpret_cast<uint8_t *>(m_left.data()), reinterpret_cast<uint8_t *>(m_right.data())};
        const int got = swr_convert(m_resampler, out, room, const_cast<const uint8_t **>(in), count);
        m_left.resize(size_t(std::max(got, 0)));
        m_right.resize(size_t(std::max(got, 0)));
    }

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    bool m_ended = false;
    std::vector<float> m_left, m_right;
    long m_at = 0;
};

// AAC at a bit rate into an M4A file, fed planar stereo float at 44.1 kHz.
class AacWriter {
public:
    AacWriter(const QString &path, int bitRate)
    {
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (avformat_alloc_output_context2(&m_format, nullptr, "ipod", path.toLocal8Bit().constData()) < 0)
            fail("no muxer");
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec || !(m_codec = avcodec_alloc_context3(codec)))
            fail("no AAC encoder");
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = 44100;
        av_channel_layout_copy(&m_codec->ch_layout, &stereo);
        m_codec->bit_rate = bitRate;
        m_codec->time_base = AVRational{1, 44100};
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        m_stream = avformat_new_stream(m_format, nullptr);
        if (!m_stream || avcodec_open2(m_codec, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(m_stream->codecpar, m_codec) < 0)
            fail("cannot open the encoder");
        m_stream->time_base = m_codec->time_base;
        if (avio_open(&m_format->pb, path.toLocal8Bit().constData(), AVIO_FLAG_WRITE) < 0 ||
            avformat_write_header(m_format, nullptr) < 0)
            fail("cannot write the header");
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = 44100;
        m_frame->nb_samples = m_frameSize;
        av_channel_layout_copy(&m_frame->ch_layout, &stereo);
        if (av_frame_get_buffer(m_frame, 0) < 0)
            fail("no frame");
    }
    ~AacWriter()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
        if (m_format)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
    }
    AacWriter(const AacWriter &) = delete;
    AacWriter &operator=(const AacWriter &) = delete;

    void write(const float *const *channels, long frames)
    {
        for (long at = 0; at < frames;) {
            const long n = std::min<long>(m_frameSize - m_fill, frames - at);
            for (int c = 0; c < 2; ++c)
                std::copy_n(channels[c] + at, n, reinterpret_cast<float *>(m_frame->data[c]) + m_fill);
            m_fill += int(n);
            at += n;
            if (m_fill == m_frameSize)
                send();
        }
    }

    void finish()
    {
        if (m_fill > 0)
            send();
        avcodec_send_frame(m_codec, nullptr);
        drain();
        if (av_write_trailer(m_format) < 0)
            fail("cannot finish the file");
    }

private:
    void send()
    {
        m_frame->nb_samples = m_fill;
        m_frame->pts = m_written;
        m_written += m_fill;
        m_fill = 0;
        if (avcodec_send_frame(m_codec, m_frame) < 0)
            fail("cannot encode");
        drain();
        // The encoder may keep the frame's buffers.
        if (av_frame_make_writable(m_frame) < 0)
            fail("no frame");
        m_frame->nb_samples = m_frameSize;
    }
    void drain()
    {
        while (avcodec_receive_packet(m_codec, m_packet) == 0) {
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if (av_interleaved_write_frame(m_format, m_packet) < 0)
                fail("cannot write");
        }
    }

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_frameSize = 1024;
    int m_fill = 0;
    int64_t m_written = 0;
};

// Decodes the song at `path` and stretches it by `timeFactor` with a Rubber
// Band stretcher of `options` built for that factor, fed `block` frames at a
// time; each block's output goes to `sink(channels, frames)`. Answers the
// frames made.
template <class Sink>
long stretchFile(const QString &path, RubberBand::RubberBandStretcher::Options options, double timeFactor, long block,
                 Sink &&sink)
{
    Decoder decoder(path);
    RubberBand::RubberBandStretcher stretcher(44100, 2, options, timeFactor, 1.0);
    const long room = long(double(block) * timeFactor * 4) + 8192;
    stretcher.setMaxProcessSize(size_t(block));
    const auto inSize = static_cast<size_t>(block), outSize = static_cast<size_t>(room);
    std::vector<float> inL(inSize), inR(inSize), outL(outSize), outR(outSize);
    float *in[2] = {inL.data(), inR.data()};
    float *out[2] = {outL.data(), outR.data()};
    long made = 0;
    // Real-time mode answers its start delay before the audio itself: left out
    // of what goes on, as the program leaves its latency out.
    long skip = long(stretcher.getStartDelay());
    auto take = [&] {
        for (int ready = stretcher.available(); ready > 0; ready = stretcher.available()) {
            const long n = long(stretcher.retrieve(out, size_t(std::min<long>(ready, room))));
            const long dropped = std::min(skip, n);
            skip -= dropped;
            const float *kept[2] = {out[0] + dropped, out[1] + dropped};
            if (n > dropped)
                sink(static_cast<const float *const *>(kept), n - dropped);
            made += n - dropped;
        }
    };
    bool last = false;
    while (!last) {
        const long n = decoder.read(in, block);
        last = n < block;
        stretcher.process(in, size_t(n), last);
        take();
    }
    return made;
}

} // namespace bareav
