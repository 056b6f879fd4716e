/*
 * Carries MIDI input from ALSA sequencer ports to a Sink. start() opens the optional virtual input
 * and launches a thread that lists the ports, reports changes and closes the inputs of vanished
 * ports. setInputEnabled() opens or closes the input of one source port, and RtMidi's callback
 * passes the bytes on through received(). The mutex guards what the poller and the callers share,
 * and is released while ports are listed or the sink is told. The virtual port's index goes
 * through an atomic, so the callback needs no lock.
 */
#include "AlsaMidiBackend.h"

#include "Log.h"

#include <QHash>
#include <QRegularExpression>

#include <rtmidi/RtMidi.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pf::midi {

namespace {

constexpr auto kPollInterval = std::chrono::seconds(2);

// "client:port 130:0" → the client's name, the port's name and the client's number.
struct PortName {
    QString client, port;
    int clientNumber = -1;
};

PortName splitPortName(const QString &full)
{
    // The greedy first group leaves only the last number pair to the other two: "Synth:Out 1
    // 130:0" gives client "Synth", port "Out 1" and number 130. Without a match the whole text is
    // taken as names and the number stays -1.
    static const QRegularExpression pattern(QStringLiteral("^(.*) (\\d+):(\\d+)$"));
    PortName parts;
    QString names = full;
    if (const auto match = pattern.match(full); match.hasMatch()) {
        names = match.captured(1);
        parts.clientNumber = match.captured(2).toInt();
    }
    const qsizetype colon = names.indexOf(QLatin1Char(':'));
    parts.client = colon < 0 ? names : names.left(colon);
    parts.port = colon < 0 ? QString() : names.mid(colon + 1);
    return parts;
}

void reportError(RtMidiError::Type, const std::string &text, void *)
{
    pf::log("AlsaMidiBackend", QStringLiteral("MIDI: %1").arg(QString::fromStdString(text)));
}

} // namespace

struct AlsaMidiBackend::Impl {
    // RtMidi keeps this object's address as callback data, so it lives behind a unique_ptr:
    // ownership can move into the map without the address changing.
    struct Input {
        std::unique_ptr<RtMidiIn> midi;
        uint8_t index = kNoInterface;
        Impl *impl = nullptr;
    };

    QString appName;
    Sink *sink = nullptr;
    std::mutex mutex; // inputs, ports, ownIndex writes
    std::map<QString, std::unique_ptr<Input>> inputs;
    std::vector<Port> ports;
    std::unique_ptr<Input> own;
    std::atomic<uint8_t> ownIndex{kNoInterface};
    std::thread poller;
    std::condition_variable wake;
    // Set under the mutex by stop(), so the poller cannot miss the wake-up between testing it and
    // going to sleep.
    bool stopping = false;

    static void received(double, std::vector<unsigned char> *message, void *data)
    {
        auto *input = static_cast<Input *>(data);
        if (!message || message->empty())
            return;
        // The virtual port is opened before its index is known, so its Input holds kNoInterface
        // and the current index is looked up for each message. While that port is disabled the
        // lookup gives kNoInterface too, and the message is dropped.
        const uint8_t index =
            input->index == kNoInterface ? input->impl->ownIndex.load(std::memory_order_acquire) : input->index;
        if (index != kNoInterface && input->impl->sink)
            input->impl->sink->ingest(index, message->data(), message->size());
    }

    bool ownPort(const PortName &name) const { return name.client == appName; }

    std::vector<Port> scan(RtMidiIn &sources, RtMidiOut &destinations)
    {
        std::vector<Port> list;
        auto add = [&](const QString &full, uint8_t direction) {
            const PortName name = splitPortName(full);
            uint8_t flags = direction;
            if (ownPort(name)) {
                // The virtual port bears the program's name, the other inputs that name plus "
                // input". For a program "Demo", the destination "Demo:Demo 129:0" is kept and
                // "Demo:Demo input 130:0" is left out.
                if (name.port != appName || direction != InterfaceFilter::Destination)
                    return; // our input clients' ports
                flags |= InterfaceFilter::Virtual | InterfaceFilter::Own;
            } else {
                // A name without a readable client number has -1 and so counts as virtual.
                flags |= name.clientNumber >= 0 && name.clientNumber < 128 ? InterfaceFilter::Physical
                                                                           : InterfaceFilter::Virtual;
            }
            // A port that both sends and receives turns up in both listings; it becomes one entry
            // with both direction flags.
            for (Port &known : list)
                if (known.name == full) {
                    known.flags |= flags;
                    return;
                }
            list.push_back({full, flags});
        };
        try {
            for (unsigned i = 0, n = sources.getPortCount(); i < n; ++i)
                add(QString::fromStdString(sources.getPortName(i)), InterfaceFilter::Source);
            for (unsigned i = 0, n = destinations.getPortCount(); i < n; ++i)
                add(QString::fromStdString(destinations.getPortName(i)), InterfaceFilter::Destination);
        } catch (const RtMidiError &error) {
            pf::log("scan", QString::fromStdString(error.getMessage()));
        }
        return list;
    }

    void poll()
    {
        std::unique_ptr<RtMidiIn> sources;
        std::unique_ptr<RtMidiOut> destinations;
        try {
            sources = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, appName.toStdString());
            destinations = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, appName.toStdString());
        } catch (const RtMidiError &error) {
            pf::log("poll", QString::fromStdString(error.getMessage()));
            return;
        }
        bool first = true;
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Listing asks the sequencer, so it runs unlocked and does not hold up
            // setInputEnabled() or stop().
            lock.unlock();
            std::vector<Port> now = scan(*sources, *destinations);
            lock.lock();
            // `first` gets even an empty first list reported. The size test must come before
            // std::equal, which would otherwise read past the end of a shorter `ports`. The
            // comparison goes by position, so a new order counts as a change.
            const bool changed = first || now.size() != ports.size() ||
                                 !std::equal(now.begin(), now.end(), ports.begin(),
                                             [](auto &a, auto &b) { return a.name == b.name && a.flags == b.flags; });
            if (changed) {
                first = false;
                ports = now;
                // Inputs of ports that went away close now; a port coming back is enabled again by its owner.
                for (auto it = inputs.begin(); it != inputs.end();) {
                    const bool present =
                        std::any_of(now.begin(), now.end(), [&](auto &p) { return p.name == it->first; });
                    // Erasing closes the RtMidi client with the mutex held; received() does not
                    // take this mutex, so a callback under way can finish.
                    it = present ? std::next(it) : inputs.erase(it);
                }
                Sink *target = sink;
                // Unlocked for the call, so a sink that calls setInputEnabled() from it does not
                // lock the same mutex twice.
                lock.unlock();
                if (target)
                    target->portsChanged(now);
                lock.lock();
            }
            // The condition is tested before sleeping, so a stop() made during the report ends the
            // loop without waiting out the interval.
            wake.wait_for(lock, kPollInterval, [this] { return stopping; });
        }
    }

    // RtMidi opens a port by its place in the list, which shifts as ports come and go, so the name
    // is looked up afresh just before opening. -1 stands for a missing port and for an error
    // alike.
    int portNumber(const QString &name)
    {
        try {
            RtMidiIn probe(RtMidi::LINUX_ALSA, appName.toStdString());
            for (unsigned i = 0, n = probe.getPortCount(); i < n; ++i)
                if (QString::fromStdString(probe.getPortName(i)) == name)
                    return int(i);
        } catch (const RtMidiError &error) {
            pf::log("portNumber", QString::fromStdString(error.getMessage()));
        }
        return -1;
    }

    std::unique_ptr<Input> openInput(int number, uint8_t index, bool isVirtual)
    {
        auto input = std::make_unique<Input>();
        input->index = index;
        input->impl = this;
        try {
            input->midi = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, appName.toStdString());
            input->midi->setErrorCallback(&reportError, nullptr);
            input->midi->ignoreTypes(true, true, true);
            // Set before the port opens, so messages go straight to received() and not into
            // RtMidi's own queue.
            input->midi->setCallback(&Impl::received, input.get());
            if (isVirtual)
                input->midi->openVirtualPort(appName.toStdString());
            else
                input->midi->openPort(unsigned(number), (appName + QStringLiteral(" input")).toStdString());
        } catch (const RtMidiError &error) {
            pf::log("openInput", QString::fromStdString(error.getMessage()));
            return nullptr;
        }
        return input;
    }
};

AlsaMidiBackend::AlsaMidiBackend() : m_impl(std::make_unique<Impl>()) {}

AlsaMidiBackend::~AlsaMidiBackend()
{
    // The poller has to be joined before Impl goes: destroying a joinable std::thread ends the
    // program.
    stop();
}

bool AlsaMidiBackend::sequencerAvailable()
{
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
}

bool AlsaMidiBackend::start(const QString &appName, bool virtualDestination, Sink *sink)
{
    if (!sequencerAvailable())
        return false;
    // Set before the input opens and the thread starts, since both read these fields without the
    // lock.
    m_impl->appName = appName;
    m_impl->sink = sink;
    m_impl->stopping = false;
    if (virtualDestination) {
        // Its index is known once the port list has been reported and the port enabled.
        m_impl->own = m_impl->openInput(-1, kNoInterface, true);
        if (!m_impl->own)
            return false;
    }
    m_impl->poller = std::thread([impl = m_impl.get()] { impl->poll(); });
    return true;
}

// The order matters: the poller is joined so that no more port reports come, then the inputs are
// closed to end their callbacks, and only then is the sink cleared, which received() reads without
// a lock. Not to be called from portsChanged() on the poller's thread, which would then join
// itself.
void AlsaMidiBackend::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    if (m_impl->poller.joinable())
        m_impl->poller.join();
    std::map<QString, std::unique_ptr<Impl::Input>> inputs;
    {
        std::lock_guard lock(m_impl->mutex);
        inputs.swap(m_impl->inputs);
    }
    inputs.clear();
    m_impl->own.reset();
    m_impl->ownIndex.store(kNoInterface);
    m_impl->sink = nullptr;
}

void AlsaMidiBackend::setInputEnabled(const Port &port, uint8_t index, bool enabled)
{
    // The virtual port has been open since start(); enabling it only publishes its index.
    if (port.flags & InterfaceFilter::Own) {
        m_impl->ownIndex.store(enabled ? index : kNoInterface, std::memory_order_release);
        return;
    }
    if (!(port.flags & InterfaceFilter::Source))
        return; // nothing to hear from a port that only receives
    // Declared outside the locked block, so the client is closed after the mutex has been
    // released.
    std::unique_ptr<Impl::Input> closing;
    {
        std::lock_guard lock(m_impl->mutex);
        const auto found = m_impl->inputs.find(port.name);
        if (!enabled) {
            if (found != m_impl->inputs.end()) {
                closing = std::move(found->second);
                m_impl->inputs.erase(found);
            }
            return;
        }
        if (found != m_impl->inputs.end())
            return;
    }
    const int number = m_impl->portNumber(port.name);
    if (number < 0)
        return;
    auto input = m_impl->openInput(number, index, false);
    if (!input)
        return;
    std::lock_guard lock(m_impl->mutex);
    // The lock was dropped while opening; emplace keeps an input that another call has stored
    // under this name meanwhile.
    m_impl->inputs.emplace(port.name, std::move(input));
}

} // namespace pf::midi
