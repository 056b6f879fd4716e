#pragma once
// Ogg Vorbis and Ogg Opus files whose page layout the test chooses. Encoders and
// muxers in use today start the audio on a fresh page; older ones put the first audio
// packet on the page of the last header, and any writer may split a packet across
// pages. The packets are the same in every layout, so one reference decode serves all.
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace aftest {

struct OggPacket {
    QByteArray data;
    int64_t granule = 0;
};

struct OggStream {
    std::vector<OggPacket> packets;
    size_t firstAudio = 0; // the packets before it are headers
};

// libvorbis's packets for interleaved float input.
inline OggStream vorbisPackets(const std::vector<float> &interleaved, int rate, int channels, float quality = 0.4f)
{
    OggStream out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    auto keep = [&](const ogg_packet &p) {
        out.packets.push_back({QByteArray(reinterpret_cast<const char *>(p.packet), int(p.bytes)), p.granulepos});
    };
    ogg_packet id, tags, setup;
    vorbis_analysis_headerout(&dsp, &comment, &id, &tags, &setup);
    keep(id);
    keep(tags);
    keep(setup);
    out.firstAudio = out.packets.size();
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet p;
            while (vorbis_bitrate_flushpacket(&dsp, &p) == 1)
                keep(p);
        }
    };
    const size_t frames = interleaved.size() / size_t(channels);
    for (size_t at = 0; at < frames; at += 1024) {
        const int n = int(std::min<size_t>(1024, frames - at));
        float **buffer = vorbis_analysis_buffer(&dsp, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer[c][i] = interleaved[(at + size_t(i)) * size_t(channels) + size_t(c)];
        vorbis_analysis_wrote(&dsp, n);
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// libopus's packets (20 ms each) for interleaved 48 kHz float input, with the encoder's
// look-ahead as the pre-skip and the last granule cutting the padding.
inline OggStream opusPackets(const std::vector<float> &interleaved, int channels)
{
    OggStream out;
    int error = 0;
    OpusEncoder *encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
    if (!encoder)
        return out;
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
    opus_int32 preSkip = 0;
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&preSkip));

    auto le = [](QByteArray &b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    QByteArray head("OpusHead");
    head.append(char(1));
    head.append(char(channels));
    le(head, uint32_t(preSkip), 2);
    le(head, 48000, 4);
    le(head, 0, 2);
    head.append(char(0));
    QByteArray tags("OpusTags");
    const QByteArray vendor("layout test");
    le(tags, uint32_t(vendor.size()), 4);
    tags.append(vendor);
    le(tags, 0, 4);
    out.packets.push_back({head, 0});
    out.packets.push_back({tags, 0});
    out.firstAudio = out.packets.size();

    const int64_t frames = int64_t(interleaved.size()) / channels;
    const int64_t end = frames + preSkip;
    std::vector<float> block(size_t(960 * channels));
    unsigned char packet[4000];
    for (int64_t at = 0; at < end; at += 960) {
        // The encoder's input is delayed by the pre-skip: feed zeros past the end.
        std::fill(block.begin(), block.end(), 0.0f);
        for (int64_t i = 0; i < 960 && at + i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = interleaved[size_t((at + i) * channels + c)];
        const int bytes = opus_encode_float(encoder, block.data(), 960, packet, int(sizeof packet));
        if (bytes <= 0)
            break;
        out.packets.push_back({QByteArray(reinterpret_cast<const char *>(packet), bytes), std::min(at + 960, end)});
    }
    opus_encoder_destroy(encoder);
    return out;
}

// Where the first audio packet goes. The splits cut the first audio packet longer than
// one lacing value (libvorbis starts with two short ones) after its first 255 bytes.
enum class OggLayout {
    OwnPage,         // on a fresh page after the headers
    SetupPage,       // alone after the last header, on its page (granule 0)
    SetupPageMore,   // with the next few audio packets on the last header's page
    SplitFromSetup,  // the audio starts on the last header's page, the split packet ends on the next
    SplitOwnPage,    // the audio starts on a fresh page, the split packet ends on the next
    OneSegmentPages, // every page one lacing value: long packets span pages that finish none
};

inline const char *layoutName(OggLayout layout)
{
    switch (layout) {
    case OggLayout::OwnPage:
        return "OwnPage";
    case OggLayout::SetupPage:
        return "SetupPage";
    case OggLayout::SetupPageMore:
        return "SetupPageMore";
    case OggLayout::SplitFromSetup:
        return "SplitFromSetup";
    case OggLayout::SplitOwnPage:
        return "SplitOwnPage";
    case OggLayout::OneSegmentPages:
        return "OneSegmentPages";
    }
    return "?";
}

// The stream as Ogg pages in the chosen layout, framed and checksummed as libogg does.
// The identification header has the first page to itself. Past the layout's breaks a
// page ends at the first packet end after about 4 KB, or at 255 lacing values (one in
// OneSegmentPages). A page's granule is that of the last packet it finishes, -1 when it
// finishes none.
inline QByteArray oggPages(const OggStream &stream, OggLayout layout, uint32_t serial = 0x5eed)
{
    const size_t a = stream.firstAudio;
    size_t longPacket = a;
    while (longPacket + 1 < stream.packets.size() && stream.packets[longPacket].data.size() <= 255)
        ++longPacket;
    std::set<std::pair<size_t, int>> breaks{{1, 0}};
    int maxSegments = 255;
    switch (layout) {
    case OggLayout::OwnPage:
        breaks.insert({a, 0});
        break;
    case OggLayout::SetupPage:
        breaks.insert({a + 1, 0});
        break;
    case OggLayout::SetupPageMore:
        breaks.insert({a + 4, 0});
        break;
    case OggLayout::SplitFromSetup:
        breaks.insert({longPacket, 255});
        break;
    case OggLayout::SplitOwnPage:
        breaks.insert({a, 0});
        breaks.insert({longPacket, 255});
        break;
    case OggLayout::OneSegmentPages:
        breaks.insert({a, 0});
        maxSegments = 1;
        break;
    }

    struct Segment {
        size_t packet;
        int offset;
        int size;
    };
    std::vector<Segment> segments;
    for (size_t p = 0; p < stream.packets.size(); ++p) {
        const int n = int(stream.packets[p].data.size());
        for (int at = 0;; at += 255) {
            segments.push_back({p, at, std::min(255, n - at)});
            if (n - at < 255)
                break;
        }
    }

    QByteArray file;
    uint32_t sequence = 0;
    size_t i = 0;
    while (i < segments.size()) {
        const size_t first = i;
        int bytes = 0;
        int64_t granule = -1;
        do {
            const Segment &s = segments[i];
            bytes += s.size;
            if (s.size < 255)
                granule = stream.packets[s.packet].granule;
            ++i;
            if (i == segments.size() || breaks.count({segments[i].packet, segments[i].offset}))
                break;
            const bool packetEnd = segments[i].offset == 0;
            if (packetEnd && segments[i].packet > a && bytes >= 4096)
                break;
            if (segments[i].packet >= a && int(i - first) >= maxSegments)
                break;
        } while (int(i - first) < 255);

        QByteArray header("OggS");
        header.append(char(0));
        int flags = 0;
        if (segments[first].offset > 0)
            flags |= 1;
        if (sequence == 0)
            flags |= 2;
        if (i == segments.size())
            flags |= 4;
        header.append(char(flags));
        for (int b = 0; b < 8; ++b)
            header.append(char((uint64_t(granule) >> (8 * b)) & 0xff));
        for (int b = 0; b < 4; ++b)
            header.append(char((serial >> (8 * b)) & 0xff));
        for (int b = 0; b < 4; ++b)
            header.append(char((sequence >> (8 * b)) & 0xff));
        header.append(4, '\0');
        header.append(char(i - first));
        QByteArray body;
        for (size_t s = first; s < i; ++s) {
            header.append(char(segments[s].size));
            body.append(stream.packets[segments[s].packet].data.mid(segments[s].offset, segments[s].size));
        }
        ogg_page page;
        page.header = reinterpret_cast<unsigned char *>(header.data());
        page.header_len = header.size();
        page.body = reinterpret_cast<unsigned char *>(body.data());
        page.body_len = body.size();
        ogg_page_checksum_set(&page);
        file.append(header);
        file.append(body);
        ++sequence;
    }
    return file;
}

} // namespace aftest
