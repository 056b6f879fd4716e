#pragma once
// The MIDI kit's backend over the ALSA sequencer, through RtMidi. A virtual
// input port named after the program is the program's own destination; each
// enabled source port gets an input client of its own. Every client of ours
// is named after the program and left out of the port list, but for the
// virtual port. System exclusive, clock and active sensing are dropped inside
// RtMidi; RtMidi's errors are caught here and logged, never thrown on.
//
// RtMidi reports no set-up changes, so a thread lists the ports every two
// seconds; the first list and every changed one are reported. Ports of kernel
// clients (numbers below 128: hardware and the through port) count as
// physical, the others as virtual; the sequencer has no network ports.
#include "MidiBus.h"

#include <memory>

namespace pf::midi {

class AlsaMidiBackend : public MidiBackend {
public:
    AlsaMidiBackend();
    ~AlsaMidiBackend() override;

    // Whether /dev/snd/seq exists and this process may open it.
    [[nodiscard]] static bool sequencerAvailable();

    bool start(const QString &appName, bool virtualDestination, Sink *sink) override;
    void stop() override;
    void setInputEnabled(const Port &port, uint8_t index, bool enabled) override;
    [[nodiscard]] bool isSystem() const override { return true; }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf::midi
