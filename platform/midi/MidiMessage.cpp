/*
 * Turns MIDI status bytes into message lengths and identities. The header's parser takes a
 * message's length from here when its status byte arrives, to know when it is whole, then has the
 * bytes it holds identified for the event it delivers. Both functions depend on their arguments
 * alone; the stream's state lives in MidiParser, which reset() puts back to its start.
 */
#include "MidiMessage.h"

namespace pf::midi {

uint16_t expectedLengthForStatus(uint8_t status)
{
    if (status < 0x80)
        return 0;
    // Program change and channel pressure carry one data byte, the other channel messages two:
    // 0xC5 & 0xF0 is 0xC0, so 2, while 0x95 gives 3.
    if (status < 0xF0)
        return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    switch (status) {
    case 0xF0:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

MidiIdentity identifyMessage(const uint8_t *bytes, size_t length)
{
    MidiIdentity identity;
    if (length == 0 || !(bytes[0] & 0x80))
        return identity;
    const uint8_t status = bytes[0];
    identity.expectedLength = expectedLengthForStatus(status);
    if (status < 0xF0) {
        identity.channel = uint8_t((status & 0x0F) + 1);
        switch (status & 0xF0) {
        case 0x80:
            identity.type = MidiMessageType::NoteOff;
            identity.messageClass = MidiMessageClass::Note;
            break;
        case 0x90:
            // 90 3C 00 is a note off; a note on cut short before its velocity (length 2) stays a
            // note on. The event's bytes keep their 0x90 status either way.
            identity.type = length >= 3 && bytes[2] == 0 ? MidiMessageType::NoteOff : MidiMessageType::NoteOn;
            identity.messageClass = MidiMessageClass::Note;
            break;
        case 0xA0:
            identity.type = MidiMessageType::PolyPressure;
            identity.messageClass = MidiMessageClass::Note;
            break;
        case 0xB0:
            identity.type = MidiMessageType::ControlChange;
            identity.messageClass = MidiMessageClass::Controller;
            break;
        case 0xC0:
            identity.type = MidiMessageType::ProgramChange;
            identity.messageClass = MidiMessageClass::Program;
            break;
        case 0xD0:
            identity.type = MidiMessageType::ChannelPressure;
            identity.messageClass = MidiMessageClass::Controller;
            break;
        default:
            identity.type = MidiMessageType::PitchBend;
            identity.messageClass = MidiMessageClass::Controller;
            break;
        }
        return identity;
    }
    identity.messageClass = status >= 0xF8 ? MidiMessageClass::RealTime : MidiMessageClass::SystemCommon;
    // Indexed by the status byte's low four bits, so the order must follow F0 to FF: 0xF8 gives 8,
    // the Clock entry.
    static constexpr MidiMessageType kSystem[16] = {
        MidiMessageType::SystemExclusive,
        MidiMessageType::TimeCode,
        MidiMessageType::SongPosition,
        MidiMessageType::SongSelect,
        MidiMessageType::Unknown,
        MidiMessageType::Unknown,
        MidiMessageType::TuneRequest,
        MidiMessageType::EndOfExclusive,
        MidiMessageType::Clock,
        MidiMessageType::Unknown,
        MidiMessageType::Start,
        MidiMessageType::Continue,
        MidiMessageType::Stop,
        MidiMessageType::Unknown,
        MidiMessageType::ActiveSensing,
        MidiMessageType::Reset,
    };
    identity.type = kSystem[status & 0x0F];
    return identity;
}

// The buffer may keep its old bytes: with a count of 0 it is refilled from the status byte before
// it is read.
void MidiParser::reset()
{
    m_count = 0;
    m_expected = 0;
    m_running = 0;
    m_inExclusive = false;
}

} // namespace pf::midi
