#pragma once
// What a MIDI byte stream says, one message at a time. The parser identifies
// every message it delivers (type, class, the length its status byte calls
// for, channel) and copies at most three bytes of it, so a message fits in a
// small record that moves between threads by value.
//
// The stream rules it keeps: running status (data bytes after a complete
// channel message start another one with the same status); real-time bytes
// (F8–FF) are delivered at once wherever they arrive, even inside another
// message or a system-exclusive block, and leave running status alone;
// system-common bytes (F0–F7) cancel it; data bytes nothing expects are
// dropped; a system-exclusive block is skipped up to F7 or the next status
// byte and never buffered, so its size costs nothing. A message cut short by
// a new status byte is delivered as far as it got, with its shorter length,
// so the receiver can tell it from a whole one.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pf::midi {

enum class MidiMessageType : int32_t {
    Unknown = 0, // F4, F5, F9, FD: defined by no MIDI standard
    NoteOff = 1, // also a note on with velocity 0
    NoteOn = 2,
    PolyPressure = 3,
    ControlChange = 4,
    ProgramChange = 5,
    ChannelPressure = 6,
    PitchBend = 7,
    SystemExclusive = 8,
    TimeCode = 9,
    SongPosition = 10,
    SongSelect = 11,
    TuneRequest = 12,
    EndOfExclusive = 13,
    Clock = 14,
    Start = 15,
    Continue = 16,
    Stop = 17,
    ActiveSensing = 18,
    Reset = 19,
};

enum class MidiMessageClass : int32_t {
    None = 0,
    Note = 1,       // note off, note on, polyphonic pressure
    Program = 2,    // program change
    Controller = 3, // control change, channel pressure, pitch bend
    SystemCommon = 4,
    RealTime = 5,
};

struct MidiIdentity {
    MidiMessageType type = MidiMessageType::Unknown;
    MidiMessageClass messageClass = MidiMessageClass::None;
    uint16_t expectedLength = 0; // bytes a whole message has, status included; 0 for system exclusive
    uint8_t channel = 0;         // 1–16 for channel messages, 0 for the others
};

struct MidiEvent {
    uint16_t length = 0; // bytes held, status included
    std::array<uint8_t, 3> bytes{};
    MidiIdentity identity;
    uint8_t interfaceIndex = 255; // the interface it came in on
    int64_t arrivalMs = 0;        // wall-clock milliseconds when the kit took it in (coarse); 0 from the parser

    [[nodiscard]] const uint8_t *data() const { return bytes.data(); }
};

// The length a message with this status byte has (0 for a data byte and for
// system exclusive, whose length the end byte decides).
[[nodiscard]] uint16_t expectedLengthForStatus(uint8_t status);
// The identity of a message whose bytes are given; the velocity of a note on
// is read when present (0 makes it a note off).
[[nodiscard]] MidiIdentity identifyMessage(const uint8_t *bytes, size_t length);

class MidiParser {
public:
    // Feeds bytes; `deliver(const MidiEvent &)` runs once per message found,
    // in stream order. A message not yet complete at the end waits for the
    // next call.
    template <class Deliver> void feed(const uint8_t *data, size_t size, Deliver &&deliver);
    // Forgets a message under way, running status and a block being skipped.
    void reset();

private:
    template <class Deliver> void flushPartial(Deliver &deliver);

    std::array<uint8_t, 3> m_buffer{};
    uint8_t m_count = 0;    // bytes of the message under way, status included
    uint8_t m_expected = 0; // its whole length
    uint8_t m_running = 0;  // running status; 0 for none
    bool m_inExclusive = false;
};

template <class Deliver> void MidiParser::flushPartial(Deliver &deliver)
{
    if (m_count == 0)
        return;
    MidiEvent event;
    event.length = m_count;
    event.bytes = m_buffer;
    event.identity = identifyMessage(m_buffer.data(), m_count);
    m_count = 0;
    deliver(event);
}

template <class Deliver> void MidiParser::feed(const uint8_t *data, size_t size, Deliver &&deliver)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte >= 0xF8) {
            MidiEvent event;
            event.length = 1;
            event.bytes[0] = byte;
            event.identity = identifyMessage(&byte, 1);
            deliver(event);
            continue;
        }
        if (byte & 0x80) {
            flushPartial(deliver);
            m_inExclusive = byte == 0xF0;
            if (byte >= 0xF0) {
                m_running = 0;
                const uint16_t length = expectedLengthForStatus(byte);
                if (byte == 0xF0 || byte == 0xF7)
                    continue; // the block's start and end are not messages of their own
                if (length == 1) {
                    MidiEvent event;
                    event.length = 1;
                    event.bytes[0] = byte;
                    event.identity = identifyMessage(&byte, 1);
                    deliver(event);
                    continue;
                }
                m_buffer[0] = byte;
                m_count = 1;
                m_expected = uint8_t(length);
                continue;
            }
            m_running = byte;
            m_buffer[0] = byte;
            m_count = 1;
            m_expected = uint8_t(expectedLengthForStatus(byte));
            continue;
        }
        if (m_inExclusive)
            continue;
        if (m_count == 0) {
            if (m_running == 0)
                continue; // a stray data byte
            m_buffer[0] = m_running;
            m_count = 1;
            m_expected = uint8_t(expectedLengthForStatus(m_running));
        }
        m_buffer[m_count++] = byte;
        if (m_count == m_expected) {
            MidiEvent event;
            event.length = m_count;
            event.bytes = m_buffer;
            event.identity = identifyMessage(m_buffer.data(), m_count);
            m_count = 0;
            deliver(event);
        }
    }
}

} // namespace pf::midi
