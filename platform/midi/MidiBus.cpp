/*
 * Collects MIDI input from a backend and delivers it to one delegate on the main dispatch queue.
 * Input threads call ingest(), which parses the bytes, filters by channel and pushes events into a
 * fixed ring; a posted drain turn pops them and calls the delegate. The static client functions
 * work on one shared ClientState, whose mutex guards the port table, the backend and the delegate,
 * while atomics and a spin lock serve the input path. That mutex is released before backends or
 * the delegate are called, since they may call back. The virtual backend at the end feeds the same
 * path from ports added by hand.
 */
#include "MidiBus.h"

#include "AlsaMidiBackend.h"
#include "DispatchQueue.h"
#include "Log.h"

#include <QHash>

#include <array>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace pf::midi {

MidiBusClientDelegate::~MidiBusClientDelegate() = default;
MidiBackend::~MidiBackend() = default;

namespace {

constexpr size_t kRingCapacity = 512;
// Lets other work on the main queue run during a burst: a full ring of 512 events takes eight
// turns of 64.
constexpr size_t kDrainPerTurn = 64;

// Bounded single-consumer ring; producers take the client's producer lock,
// so at most one pushes at a time. The counters only grow; a slot is a
// counter's low bits.
class EventRing {
public:
    // `fill` writes the event into its slot; false (and nothing written) when full.
    template <class Fill> bool push(Fill &&fill)
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        // With head 515 and tail 3 the difference is 512, so the ring is full: slot 515 & 511 = 3
        // still holds an unread event. The acquire pairs with the release in pop(), so a slot is
        // reused only after its event has been copied out.
        if (head - m_tail.load(std::memory_order_acquire) >= kRingCapacity)
            return false;
        fill(m_slots[head & (kRingCapacity - 1)]);
        // Published after the slot is filled; a consumer that sees the new head also sees the
        // whole event.
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(MidiEvent &event)
    {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire))
            return false;
        event = m_slots[tail & (kRingCapacity - 1)];
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    [[nodiscard]] bool empty() const
    {
        return m_tail.load(std::memory_order_acquire) == m_head.load(std::memory_order_acquire);
    }

private:
    static_assert((kRingCapacity & (kRingCapacity - 1)) == 0, "the ring's capacity is a power of two");
    std::array<MidiEvent, kRingCapacity> m_slots{};
    std::atomic<size_t> m_head{0}, m_tail{0};
};

// Held for the length of one parse; the input threads rarely meet here.
class SpinLock {
public:
    void lock()
    {
        // Acquire here and release in unlock() let each thread see the parser state the previous
        // holder left.
        while (m_flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag;
};

int64_t coarseNowMs()
{
    // A coarse clock costs a few nanoseconds; an activity light needs no better.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // For example, 2 s and 345678901 ns give 2345 ms.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// An entry's position is the interface index that the enabled flags, the parsers and the events go
// by. So a port that leaves keeps its entry with `present` false, and gets the same index back
// when a port of that name returns.
struct InterfaceEntry {
    QString name;
    uint8_t flags = 0;
    bool present = false;
};

struct ClientState final : MidiBackend::Sink {
    std::mutex mutex; // the fields up to `started`
    std::vector<InterfaceEntry> interfaces;
    std::shared_ptr<MidiBackend> backend;
    std::weak_ptr<MidiBusClientDelegate> delegate;
    bool started = false;

    std::array<std::atomic<bool>, 256> enabled{};
    // Bit 0 stands for channel 1, bit 15 for channel 16. At 0 only events with channel 0 pass.
    std::atomic<uint16_t> mask{0};
    SpinLock producer; // the parsers and the ring's producing side
    std::array<MidiParser, 256> parsers{};
    EventRing ring;
    // True while a drain turn is queued or running, so there is one chain of turns at a time.
    std::atomic<bool> drainPosted{false};
    std::atomic<uint64_t> dropped{0};
    uint64_t droppedLogged = 0; // main thread
    std::chrono::steady_clock::time_point lastDropLog{};

    void ingest(uint8_t index, const uint8_t *bytes, size_t size) override
    {
        // The array has 256 places, so every uint8_t index is in range.
        if (!enabled[index].load(std::memory_order_acquire))
            return;
        bool pushed = false;
        const uint16_t channels = mask.load(std::memory_order_relaxed);
        const int64_t arrival = coarseNowMs();
        producer.lock();
        parsers[index].feed(bytes, size, [&](const MidiEvent &event) {
            const uint8_t channel = event.identity.channel;
            // Channel 0 skips the mask. With mask 0x0005, channel 3 tests bit 2 and passes, while
            // channel 2 tests bit 1 and is left out.
            if (channel != 0 && !(channels & (1u << (channel - 1))))
                return;
            // When the ring is full the new event is dropped and counted; those already waiting
            // stay.
            const bool stored = ring.push([&](MidiEvent &slot) {
                slot = event;
                slot.interfaceIndex = index;
                slot.arrivalMs = arrival;
            });
            if (stored)
                pushed = true;
            else
                dropped.fetch_add(1, std::memory_order_relaxed);
        });
        producer.unlock();
        // Posted after the spin lock is released, so other input threads do not spin while the
        // queue takes the work.
        if (pushed)
            scheduleDrain();
    }

    void portsChanged(const std::vector<MidiBackend::Port> &ports) override
    {
        {
            std::lock_guard lock(mutex);
            for (InterfaceEntry &entry : interfaces)
                entry.present = false;
            for (const MidiBackend::Port &port : ports) {
                auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                          [&](const InterfaceEntry &e) { return e.name == port.name; });
                if (found == interfaces.end()) {
                    if (interfaces.size() >= kNoInterface) {
                        pf::log("portsChanged", QStringLiteral("more than 255 MIDI ports; %1 left out").arg(port.name));
                        continue;
                    }
                    interfaces.push_back({port.name, port.flags, true});
                    continue;
                }
                found->flags = port.flags;
                found->present = true;
            }
            // A port that went away loses its enabled flag, so it stays silent on its return until
            // it is enabled again.
            for (size_t i = 0; i < interfaces.size(); ++i)
                if (!interfaces[i].present)
                    enabled[i].store(false, std::memory_order_release);
        }
        pf::DispatchQueue::main()->async([this] {
            std::shared_ptr<MidiBusClientDelegate> target;
            {
                std::lock_guard lock(mutex);
                // Looked up when the notification runs, not when it is posted, so a delegate that
                // is gone by then is skipped. The call comes after unlocking because the delegate
                // may well ask for the interfaces, which takes this mutex.
                target = delegate.lock();
            }
            if (target)
                target->handleMidiBusClientNotification(0);
        });
    }

    void scheduleDrain()
    {
        // Only the thread that turns the flag from false to true posts a turn.
        if (!drainPosted.exchange(true, std::memory_order_acq_rel))
            pf::DispatchQueue::main()->async([this] { drainTurn(); });
    }

    void drainTurn()
    {
        drain(kDrainPerTurn);
        // The flag stays set when the next turn is posted, so producers do not post another.
        if (!ring.empty()) {
            pf::DispatchQueue::main()->async([this] { drainTurn(); });
            return;
        }
        drainPosted.store(false, std::memory_order_release);
        // A message pushed between the check and the store found the flag still set.
        if (!ring.empty())
            scheduleDrain();
    }

    size_t drain(size_t limit)
    {
        std::shared_ptr<MidiBusClientDelegate> target;
        {
            std::lock_guard lock(mutex);
            target = delegate.lock();
        }
        size_t handled = 0;
        MidiEvent event;
        // Events are popped even without a delegate, so the ring empties and stale input is not
        // kept for a later one.
        while (handled < limit && ring.pop(event)) {
            ++handled;
            if (target)
                target->receivedMidiBusClientEvent(event);
        }
        reportDrops();
        return handled;
    }

    void reportDrops()
    {
        const uint64_t now = dropped.load(std::memory_order_relaxed);
        if (now == droppedLogged)
            return;
        const auto time = std::chrono::steady_clock::now();
        // The first drop is logged at once, later ones at most once a second. A count held back
        // here is logged by a later drain, as `droppedLogged` is still behind.
        if (droppedLogged != 0 && time - lastDropLog < std::chrono::seconds(1))
            return;
        pf::log("drain", QStringLiteral("MIDI input too fast: %1 messages dropped so far").arg(now));
        droppedLogged = now;
        lastDropLog = time;
    }
};

ClientState &state()
{
    static ClientState *const shared = new ClientState; // never destroyed: input threads may outlive main()
    return *shared;
}

// startWithApp() takes this while holding the client's mutex; taking the two in the opposite order
// elsewhere could deadlock.
std::mutex g_backendMutex;
std::shared_ptr<MidiBackend> g_configuredBackend;

} // namespace

std::vector<MidiBusInterface> MidiBusInterfaceQuery::getInterfaces() const
{
    ClientState &s = state();
    std::vector<MidiBusInterface> list;
    std::lock_guard lock(s.mutex);
    for (size_t i = 0; i < s.interfaces.size(); ++i) {
        const InterfaceEntry &entry = s.interfaces[i];
        // The index is the position in the full table, so the indices in the answer can have gaps
        // where a port is absent or filtered out.
        if (entry.present && passes(m_filter, entry.flags))
            list.push_back({uint8_t(i), entry.name, entry.flags, s.enabled[i].load(std::memory_order_acquire)});
    }
    return list;
}

// An Own filter looks at nothing else. Otherwise naming both directions or neither sets no limit
// on direction, and naming no kind accepts every kind. Source with Physical turns down a virtual
// source: the direction fits but the kind does not.
bool MidiBusInterfaceQuery::passes(uint8_t filter, uint8_t flags)
{
    if (filter & InterfaceFilter::Own)
        return flags & InterfaceFilter::Own;
    const uint8_t direction = filter & (InterfaceFilter::Source | InterfaceFilter::Destination);
    if (direction != 0 && direction != (InterfaceFilter::Source | InterfaceFilter::Destination) && !(flags & direction))
        return false;
    const uint8_t kind = filter & (InterfaceFilter::Physical | InterfaceFilter::Network | InterfaceFilter::Virtual);
    return kind == 0 || (flags & kind);
}

bool MidiBusClient::startWithApp(const QString &appName, const std::weak_ptr<MidiBusClientDelegate> &delegate)
{
    ClientState &s = state();
    std::shared_ptr<MidiBackend> backend;
    {
        std::lock_guard lock(s.mutex);
        if (s.started)
            return false;
        // Set under the lock before the backend starts, so a second call gets false even while the
        // first is still starting. It stays set if the backend fails.
        s.started = true;
        s.delegate = delegate;
        {
            std::lock_guard configured(g_backendMutex);
            backend = g_configuredBackend;
        }
        if (!backend) {
            if (systemMidiAvailable())
                backend = std::make_shared<AlsaMidiBackend>();
            else
                backend = std::make_shared<VirtualMidiBackend>();
        }
        s.backend = backend;
    }
    const auto target = delegate.lock();
    const bool virtualDestination = target && target->virtualMidiBusMode() == 1;
    // Called with the mutex released: VirtualMidiBackend::start() reports its ports before it
    // returns, and portsChanged() takes that mutex.
    if (!backend->start(appName, virtualDestination, &s)) {
        pf::log("startWithApp", QStringLiteral("the MIDI system did not start; no MIDI input this run"));
        s.portsChanged({});
    }
    return true;
}

bool MidiBusClient::isStarted()
{
    ClientState &s = state();
    std::lock_guard lock(s.mutex);
    return s.started;
}

bool MidiBusClient::enableMidiBusInterface(uint8_t index, bool flag)
{
    ClientState &s = state();
    MidiBackend::Port port;
    std::shared_ptr<MidiBackend> backend;
    {
        std::lock_guard lock(s.mutex);
        if (index >= s.interfaces.size() || !s.interfaces[index].present || !s.backend)
            return false;
        port = {s.interfaces[index].name, s.interfaces[index].flags};
        backend = s.backend;
    }
    // Only a change from disabled to enabled resets the parser; enabling an input that is already
    // on leaves a message in progress alone. The spin lock keeps input threads out of the parser
    // meanwhile.
    if (flag && !s.enabled[index].load(std::memory_order_acquire)) {
        // A newly connected input starts a fresh stream.
        s.producer.lock();
        s.parsers[index].reset();
        s.producer.unlock();
    }
    // Switched off before the backend closes the input, so bytes still on their way are ignored;
    // switched on only after the backend has been told.
    if (!flag)
        s.enabled[index].store(false, std::memory_order_release);
    backend->setInputEnabled(port, index, flag);
    if (flag)
        s.enabled[index].store(true, std::memory_order_release);
    return true;
}

void MidiBusClient::setMidiBusChannels(uint16_t mask)
{
    state().mask.store(mask, std::memory_order_relaxed);
}

uint16_t MidiBusClient::midiBusChannels()
{
    return state().mask.load(std::memory_order_relaxed);
}

void MidiBusClient::setBackend(std::shared_ptr<MidiBackend> backend)
{
    std::lock_guard lock(g_backendMutex);
    g_configuredBackend = std::move(backend);
}

std::shared_ptr<MidiBackend> MidiBusClient::backend()
{
    ClientState &s = state();
    {
        std::lock_guard lock(s.mutex);
        // A started client answers the backend in use; before that it is the one configured for
        // the next start, which may be null.
        if (s.backend)
            return s.backend;
    }
    std::lock_guard configured(g_backendMutex);
    return g_configuredBackend;
}

bool MidiBusClient::systemMidiAvailable()
{
    return AlsaMidiBackend::sequencerAvailable();
}

uint64_t MidiBusClient::droppedEventCount()
{
    return state().dropped.load(std::memory_order_relaxed);
}

// For the main thread only: the ring allows a single consumer, and the drop log's fields have no
// lock.
size_t MidiBusClient::drainEvents(size_t limit)
{
    return state().drain(limit);
}

void MidiBusClient::ingestForInterface(uint8_t index, const uint8_t *bytes, size_t size)
{
    state().ingest(index, bytes, size);
}

void MidiBusClient::resetForTesting()
{
    ClientState &s = state();
    std::shared_ptr<MidiBackend> backend;
    {
        std::lock_guard lock(s.mutex);
        backend = std::move(s.backend);
        s.backend.reset();
        s.started = false;
        s.delegate.reset();
        s.interfaces.clear();
    }
    for (auto &flag : s.enabled)
        flag.store(false, std::memory_order_release);
    // Stopped with the mutex released: the ALSA backend joins its poller, which may be in
    // portsChanged() waiting for that mutex.
    if (backend)
        backend->stop();
    s.mask.store(0);
    s.producer.lock();
    for (MidiParser &parser : s.parsers)
        parser.reset();
    s.producer.unlock();
    MidiEvent event;
    // Throws away what is left, now that the backend has stopped. A drain turn still queued finds
    // the ring empty and clears `drainPosted` itself.
    while (s.ring.pop(event)) {
    }
    s.dropped.store(0);
    s.droppedLogged = 0;
    setBackend(nullptr);
}

// ---- the virtual backend ----

struct VirtualMidiBackend::State {
    struct Entry {
        uint8_t flags = 0;
        uint8_t index = kNoInterface;
        bool enabled = false;
    };
    std::mutex mutex;
    QHash<QString, Entry> ports;
    // QHash has no dependable order, so this list holds the order in which ports are reported.
    QStringList order;
    Sink *sink = nullptr;
    QString ownName;
    bool started = false;
};

VirtualMidiBackend::VirtualMidiBackend(bool standsForSystem)
    : m_state(std::make_shared<State>()), m_system(standsForSystem)
{
}

void VirtualMidiBackend::addPort(const QString &name, uint8_t flags)
{
    {
        std::lock_guard lock(m_state->mutex);
        // Adding a known name only replaces its flags; its place, index and enabled state stay.
        if (!m_state->ports.contains(name))
            m_state->order << name;
        m_state->ports[name].flags = flags;
    }
    // Outside the block because report() locks the same mutex, which is not recursive.
    report();
}

void VirtualMidiBackend::removePort(const QString &name)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ports.remove(name);
        m_state->order.removeAll(name);
    }
    report();
}

// Delivers on the caller's thread, after unlocking. True means the bytes reached the sink, not
// that an event came of them: the channel mask or a full ring can still stop it.
bool VirtualMidiBackend::send(const QString &name, const QByteArray &bytes)
{
    Sink *sink = nullptr;
    uint8_t index = kNoInterface;
    {
        std::lock_guard lock(m_state->mutex);
        const auto found = m_state->ports.constFind(name);
        if (found == m_state->ports.constEnd() || !found->enabled || !m_state->sink)
            return false;
        sink = m_state->sink;
        index = found->index;
    }
    sink->ingest(index, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return true;
}

QString VirtualMidiBackend::ownDestinationName() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->ownName;
}

bool VirtualMidiBackend::start(const QString &appName, bool virtualDestination, Sink *sink)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->sink = sink;
        m_state->started = true;
        // Standing for no system, there is nobody outside to send to it.
        if (virtualDestination && m_system) {
            m_state->ownName = appName;
            // The program's own destination goes to the front of the list, ahead of ports added
            // before the start.
            if (!m_state->ports.contains(appName))
                m_state->order.prepend(appName);
            m_state->ports[appName].flags =
                InterfaceFilter::Destination | InterfaceFilter::Virtual | InterfaceFilter::Own;
        }
    }
    report();
    return true;
}

void VirtualMidiBackend::stop()
{
    std::lock_guard lock(m_state->mutex);
    // The ports and their enabled states are kept, so a later start() reports them again.
    m_state->sink = nullptr;
    m_state->started = false;
}

void VirtualMidiBackend::setInputEnabled(const Port &port, uint8_t index, bool enabled)
{
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->ports.find(port.name);
    if (found == m_state->ports.end())
        return;
    found->index = index;
    found->enabled = enabled;
}

void VirtualMidiBackend::report()
{
    Sink *sink = nullptr;
    std::vector<Port> ports;
    {
        std::lock_guard lock(m_state->mutex);
        // Ports added before start() are only stored; start() then reports them all in one list.
        if (!m_state->started || !m_state->sink)
            return;
        sink = m_state->sink;
        for (const QString &name : std::as_const(m_state->order))
            ports.push_back({name, m_state->ports.value(name).flags});
    }
    sink->portsChanged(ports);
}

} // namespace pf::midi
