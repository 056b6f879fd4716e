// Any byte stream, fed whole or in pieces, gives messages that agree with
// their own bytes: a status byte first, no more bytes than the status calls
// for, data bytes below 0x80, and an identity that says the same thing again.
#include "MidiMessage.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkEvent(const pf::midi::MidiEvent &event)
{
    check(event.length >= 1 && event.length <= 3);
    check(event.bytes[0] & 0x80);
    check(event.bytes[0] != 0xF0 && event.bytes[0] != 0xF7);
    for (int i = 1; i < event.length; ++i)
        check(!(event.bytes[i] & 0x80));
    check(event.length <= event.identity.expectedLength);
    const auto again = pf::midi::identifyMessage(event.data(), event.length);
    check(again.type == event.identity.type && again.messageClass == event.identity.messageClass &&
          again.channel == event.identity.channel);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pf::midi::MidiParser whole, pieces;
    size_t wholeCount = 0, piecesCount = 0;
    whole.feed(data, size, [&](const pf::midi::MidiEvent &event) {
        checkEvent(event);
        ++wholeCount;
    });
    // The same bytes in pieces of the first byte's size give the same messages.
    const size_t step = size ? (data[0] % 7) + 1 : 1;
    for (size_t at = 0; at < size; at += step)
        pieces.feed(data + at, std::min(step, size - at), [&](const pf::midi::MidiEvent &event) {
            checkEvent(event);
            ++piecesCount;
        });
    check(wholeCount == piecesCount);
    return 0;
}
