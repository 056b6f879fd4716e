/*
 * Decodes single Vorbis packets with libvorbis, without an Ogg layer. create() splits the
 * extradata into the three header packets and feeds them to the library in order, then sets up the
 * synthesis state and block. After that the caller alternates decode(), which adds one packet,
 * with take(), which copies out finished frames until it returns 0.
 */
#include "VorbisPacketDecoder.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <vector>

namespace pf::vorbis {

// The two flags record how far create() got, so a failure halfway clears just what was
// initialised. The block goes before the dsp state it was built on, and the info goes last.
struct PacketDecoder::State {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool dspReady = false;
    bool blockReady = false;
    int64_t packetNumber = 0;

    State()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~State()
    {
        if (blockReady)
            vorbis_block_clear(&block);
        if (dspReady)
            vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

namespace {

// The three header packets of Xiph-laced extradata: a count less one, the sizes of all
// but the last in 255-runs, then the packets.
bool splitHeaders(const uint8_t *data, int size, const uint8_t *start[3], int length[3])
{
    if (!data || size < 3 || data[0] != 2)
        return false;
    int at = 1;
    for (int i = 0; i < 2; ++i) {
        length[i] = 0;
        // A byte of 255 means the size goes on: 255, 45 gives 300, and 255, 0 gives exactly 255.
        while (at < size && data[at] == 255) {
            length[i] += 255;
            ++at;
        }
        if (at >= size)
            return false;
        length[i] += data[at++];
    }
    // What the first two sizes leave over belongs to the third packet: 100 bytes with at = 3 and
    // sizes 30 and 20 leave 47. Zero or less means the sizes claim more than the data holds.
    int64_t rest = int64_t(size) - at - length[0] - length[1];
    if (rest <= 0)
        return false;
    length[2] = int(rest);
    start[0] = data + at;
    start[1] = start[0] + length[0];
    start[2] = start[1] + length[1];
    return true;
}

} // namespace

PacketDecoder::PacketDecoder(std::unique_ptr<State> state) : d(std::move(state)) {}
PacketDecoder::~PacketDecoder() = default;

std::unique_ptr<PacketDecoder> PacketDecoder::create(const uint8_t *extradata, int size, QString *why)
{
    const uint8_t *headers[3] = {};
    int lengths[3] = {};
    if (!splitHeaders(extradata, size, headers, lengths)) {
        *why = QStringLiteral("invalid Vorbis headers");
        return nullptr;
    }
    auto state = std::make_unique<State>();
    for (int i = 0; i < 3; ++i) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char *>(headers[i]);
        packet.bytes = lengths[i];
        // libvorbis accepts the identification header only in a packet marked as the beginning of
        // the stream.
        packet.b_o_s = i == 0;
        packet.granulepos = 0;
        packet.packetno = i;
        if (vorbis_synthesis_headerin(&state->info, &state->comment, &packet) != 0) {
            *why = QStringLiteral("invalid Vorbis headers");
            return nullptr;
        }
    }
    if (vorbis_synthesis_init(&state->dsp, &state->info) != 0) {
        *why = QStringLiteral("invalid Vorbis headers");
        return nullptr;
    }
    state->dspReady = true;
    if (vorbis_block_init(&state->dsp, &state->block) != 0) {
        *why = QStringLiteral("out of memory");
        return nullptr;
    }
    state->blockReady = true;
    // The headers were packets 0 to 2, so audio starts at 3.
    state->packetNumber = 3;
    return std::unique_ptr<PacketDecoder>(new PacketDecoder(std::move(state)));
}

int PacketDecoder::channels() const
{
    return d->info.channels;
}

int PacketDecoder::sampleRate() const
{
    return int(d->info.rate);
}

bool PacketDecoder::decode(const uint8_t *data, int size)
{
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char *>(data);
    packet.bytes = size;
    packet.granulepos = -1; // the caller's timeline trims, never the decoder
    packet.packetno = d->packetNumber++;
    if (size <= 0 || vorbis_synthesis(&d->block, &packet) != 0)
        return false;
    // Overlaps the block with the one before. libvorbis refuses this while earlier frames are
    // unread, so take() has to empty it first.
    return vorbis_synthesis_blockin(&d->dsp, &d->block) == 0;
}

int PacketDecoder::take(float *const *planar, int frames)
{
    float **pcm = nullptr;
    // pcm points into the library's own buffers, so the frames are copied before they are marked
    // as read. With 1024 ready and room for 1000, the other 24 wait for the next call.
    const int ready = vorbis_synthesis_pcmout(&d->dsp, &pcm);
    const int n = std::min(ready, frames);
    if (n <= 0)
        return 0;
    for (int c = 0; c < d->info.channels; ++c)
        std::copy_n(pcm[c], n, planar[c]);
    vorbis_synthesis_read(&d->dsp, n);
    return n;
}

void PacketDecoder::restart()
{
    // Drops unread frames as well, but keeps the headers, so decoding can go on without a new
    // create().
    vorbis_synthesis_restart(&d->dsp);
}

} // namespace pf::vorbis
