#pragma once
// Internal: Vorbis packets decoded by libvorbis, the format's reference decoder, so
// that every sample is the one its own decoder gives (FFmpeg's Vorbis decoder
// differs from it at isolated samples). The caller keeps the timeline: packets go in
// as the demuxer delivers them, and each decodes to the frames its block finishes.
#include <QString>

#include <cstdint>
#include <memory>

namespace pf::vorbis {

class PacketDecoder {
public:
    // From the three headers as FFmpeg's Ogg demuxer hands them over (Xiph lacing).
    static std::unique_ptr<PacketDecoder> create(const uint8_t *extradata, int size, QString *why);
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder &) = delete;
    PacketDecoder &operator=(const PacketDecoder &) = delete;

    int channels() const;
    int sampleRate() const;
    // Decodes one audio packet; false when it is damaged (it is then left out).
    bool decode(const uint8_t *data, int size);
    // Up to `frames` decoded frames, one buffer per channel; how many were taken.
    int take(float *const *planar, int frames);
    // Forgets the blocks before (after a seek): the next packet only primes the overlap.
    void restart();

    struct State;

private:
    explicit PacketDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace pf::vorbis
