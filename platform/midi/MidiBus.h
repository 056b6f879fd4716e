#pragma once
// The MIDI kit: one client per process that lists the machine's MIDI
// interfaces, connects the inputs it is told to, keeps only the channels it
// is told to, identifies each message and hands it to its delegate on the
// main thread.
//
// Interfaces carry an index that stays the same for a port name for the
// whole run (a port that goes and comes back keeps it); 255 means none.
// Queries select them by filter bits: 1 sources, 2 destinations (both bits or
// neither: either direction), 4 physical, 8 network, 16 virtual (no kind bit:
// every kind), 32 only the client's own virtual destination.
//
// Threads. Input arrives on the backend's threads; each message is copied
// into a bounded ring (512 messages) and one drain task at a time on the main
// queue hands at most 64 of them to the delegate per turn, posting itself
// again while more wait, so a flood never holds the main thread for long. A
// full ring drops the message and counts it (one log line a second at most).
// Set-up changes are announced to the delegate on the main queue too.
//
// Two backends: the ALSA sequencer through RtMidi, and an in-process virtual
// one whose sources tests (and machines without a sequencer) feed by hand.
#include "MidiMessage.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pf::midi {

namespace InterfaceFilter {
inline constexpr uint8_t Source = 1;
inline constexpr uint8_t Destination = 2;
inline constexpr uint8_t Physical = 4;
inline constexpr uint8_t Network = 8;
inline constexpr uint8_t Virtual = 16;
inline constexpr uint8_t Own = 32;
} // namespace InterfaceFilter

inline constexpr uint8_t kNoInterface = 255;

class MidiBusClientDelegate {
public:
    virtual ~MidiBusClientDelegate();
    // One message of an enabled interface and a channel the mask lets
    // through; the record is valid during the call.
    virtual void receivedMidiBusClientEvent(const MidiEvent &event) = 0;
    // The interface list was scanned: first shortly after the start, then
    // after every change of the MIDI set-up.
    virtual void handleMidiBusClientNotification(uint8_t code) = 0;
    // 1: the client publishes one virtual destination named after the program.
    [[nodiscard]] virtual int32_t virtualMidiBusMode() = 0;
};

struct MidiBusInterface {
    uint8_t index = kNoInterface;
    QString name;
    uint8_t flags = 0; // direction and kind bits as in the filters; Own for the client's virtual destination
    bool enabled = false;
};

class MidiBusInterfaceQuery {
public:
    explicit MidiBusInterfaceQuery(uint8_t filter) : m_filter(filter) {}
    [[nodiscard]] uint8_t filter() const { return m_filter; }
    // The interfaces present now that pass the filter, in index order.
    [[nodiscard]] std::vector<MidiBusInterface> getInterfaces() const;
    [[nodiscard]] static bool passes(uint8_t filter, uint8_t flags);

private:
    uint8_t m_filter;
};

// What a backend reports and receives. Ports are told apart by name.
class MidiBackend {
public:
    struct Port {
        QString name;
        uint8_t flags = 0;
    };
    class Sink {
    public:
        virtual ~Sink() = default;
        // Bytes of the interface with that index (as handed to
        // setInputEnabled); any thread, one thread per interface at a time.
        virtual void ingest(uint8_t index, const uint8_t *bytes, size_t size) = 0;
        // The complete list of ports now present; any thread.
        virtual void portsChanged(const std::vector<Port> &ports) = 0;
    };

    virtual ~MidiBackend();
    // Starts; a virtual destination named `appName` when asked. The first
    // port list is reported through the sink soon after (maybe during the call).
    [[nodiscard]] virtual bool start(const QString &appName, bool virtualDestination, Sink *sink) = 0;
    virtual void stop() = 0;
    // Connects or disconnects the input of a port; its bytes are then
    // ingested under `index`.
    virtual void setInputEnabled(const Port &port, uint8_t index, bool enabled) = 0;
    // Whether this backend reaches the system's MIDI (and not only ourselves).
    [[nodiscard]] virtual bool isSystem() const = 0;
};

class MidiBusClient {
public:
    // Starts the client once per process; later calls answer false and do
    // nothing. The delegate is not owned.
    [[nodiscard]] static bool startWithApp(const QString &appName,
                                           const std::weak_ptr<MidiBusClientDelegate> &delegate);
    [[nodiscard]] static bool isStarted();
    // Connects (true) or disconnects an interface's input; false for an index no interface has.
    [[nodiscard]] static bool enableMidiBusInterface(uint8_t index, bool flag);
    // Bit n − 1 lets channel n through; messages without a channel always pass.
    static void setMidiBusChannels(uint16_t mask);
    [[nodiscard]] static uint16_t midiBusChannels();

    // The backend the next start uses; none: the ALSA sequencer where the
    // machine has one, else the virtual backend.
    static void setBackend(std::shared_ptr<MidiBackend> backend);
    // The backend in use; before the start the one set for it (none: the default).
    [[nodiscard]] static std::shared_ptr<MidiBackend> backend();
    // Whether the machine has an ALSA sequencer this process may open.
    [[nodiscard]] static bool systemMidiAvailable();
    // Messages the full ring dropped since the start.
    [[nodiscard]] static uint64_t droppedEventCount();

    // Hands at most `limit` waiting messages to the delegate at once, on the
    // calling (main) thread; answers how many. The drain task runs this.
    [[nodiscard]] static size_t drainEvents(size_t limit);
    // Feeds bytes as if they came in on the interface (the bench's way in).
    static void ingestForInterface(uint8_t index, const uint8_t *bytes, size_t size);

    // Stops the backend and forgets the start, the interfaces and the mask (tests).
    static void resetForTesting();
};

// The in-process backend: sources and destinations made by hand. `send`
// feeds a port's bytes from any thread; a port whose input is not enabled
// drops them. Standing for a system's MIDI (tests, the bench) it also has
// the program's own virtual destination, named after the program; standing
// for no MIDI system at all (a machine without a sequencer) it has none.
class VirtualMidiBackend : public MidiBackend {
public:
    explicit VirtualMidiBackend(bool standsForSystem = false);

    void addPort(const QString &name, uint8_t flags = InterfaceFilter::Source | InterfaceFilter::Virtual);
    void removePort(const QString &name);
    // Answers whether the port's input was enabled (the bytes went in).
    [[nodiscard]] bool send(const QString &name, const QByteArray &bytes);
    [[nodiscard]] QString ownDestinationName() const;

    bool start(const QString &appName, bool virtualDestination, Sink *sink) override;
    void stop() override;
    void setInputEnabled(const Port &port, uint8_t index, bool enabled) override;
    [[nodiscard]] bool isSystem() const override { return m_system; }

private:
    void report();

    struct State;
    std::shared_ptr<State> m_state;
    bool m_system;
};

} // namespace pf::midi
