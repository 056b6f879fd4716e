// The MIDI event path against a bare parse of the same bytes, in the same
// run: 100,000 messages of channel 1 (control changes and notes no command
// answers to, so every one is looked up among the 62 commands; running
// status, a clock inside messages, note offs and a channel the mask stops)
// fed to the kit in bursts of 64 and drained into the MIDI controller, next
// to MidiParser::feed over the same bytes. Goal: at most 3 times the bare
// parse and at most 2 µs a message.
//
// Then a flood: a thread sends a message every 100 µs (10 kHz) for
// PRACTYX_MIDI_FLOOD_SECONDS (10) through the in-process backend while the
// main thread runs its event loop with a 0 ms timer started every 5 ms; the
// main thread's CPU share, the worst timer latency (goal 16.7 ms) and the
// drops are printed, and a burst of 2,000 messages at once shows the drops
// being counted.
#include "MidiBus.h"
#include "MidiMessage.h"
#include "PractyxKeyboardActionController.h"
#include "PractyxMidiController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using pf::midi::MidiBusClient;
using pf::midi::MidiBusInterfaceQuery;

constexpr int kMessages = 100000;
constexpr int kBurst = 64;

QTemporaryDir *g_dir = nullptr;
std::shared_ptr<PractyxMidiController> g_midi;
std::shared_ptr<pf::midi::VirtualMidiBackend> g_backend;
uint8_t g_pad = pf::midi::kNoInterface;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bursts of kBurst messages each, as bytes; `count` messages in all.
std::vector<std::vector<uint8_t>> bursts(int count)
{
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> burst;
    for (int i = 0; i < count; ++i) {
        const uint8_t v = uint8_t(i & 0x7F);
        switch (i % 8) {
        case 0:
            burst.insert(burst.end(), {0xB0, 0x01, v});
            break; // control change 1
        case 1:
            burst.insert(burst.end(), {0x02, v});
            break; // running status: control change 2
        case 2:
            burst.insert(burst.end(), {0x04, 0xF8, v});
            break; // a clock inside control change 4
        case 3:
            burst.insert(burst.end(), {0x90, 0x3C, 0x40});
            break; // note 60
        case 4:
            burst.insert(burst.end(), {0x3C, 0x00});
            break; // its note off by velocity 0
        case 5:
            burst.insert(burst.end(), {0x80, 0x3E, 0x10});
            break; // note off
        case 6:
            burst.insert(burst.end(), {0xB1, 0x03, v});
            break; // channel 2: stopped by the mask
        default:
            burst.insert(burst.end(), {0xB0, 0x05, v});
            break; // control change 5
        }
        if ((i + 1) % kBurst == 0 || i + 1 == count) {
            out.push_back(std::move(burst));
            burst.clear();
        }
    }
    return out;
}

void BM_EventPathAgainstBareParse(benchmark::State &state)
{
    const auto input = bursts(kMessages);
    double ours = 0, bare = 0;
    uint64_t sink = 0;
    size_t delivered = 0;
    for (auto _ : state) {
        double start = threadCpuSeconds();
        for (const auto &burst : input) {
            MidiBusClient::ingestForInterface(g_pad, burst.data(), burst.size());
            delivered += MidiBusClient::drainEvents(kBurst);
        }
        ours += threadCpuSeconds() - start;

        start = threadCpuSeconds();
        pf::midi::MidiParser parser;
        for (const auto &burst : input)
            parser.feed(burst.data(), burst.size(), [&](const pf::midi::MidiEvent &e) { sink += e.bytes[1]; });
        bare += threadCpuSeconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations()) * kMessages;
    state.counters["ours_ns_per_message"] = ours / n * 1e9;
    state.counters["bare_ns_per_message"] = bare / n * 1e9;
    state.counters["ratio_goal_3"] = ours / bare;
    std::printf("event path %.1f ns a message, bare parse %.1f ns, ratio %.2f (goal <= 3, and <= 2000 ns); "
                "%zu delivered, %llu dropped\n",
                ours / n * 1e9, bare / n * 1e9, ours / bare, delivered,
                (unsigned long long)MidiBusClient::droppedEventCount());
}

void flood()
{
    const int seconds = qEnvironmentVariableIsSet("PRACTYX_MIDI_FLOOD_SECONDS")
                            ? qEnvironmentVariableIntValue("PRACTYX_MIDI_FLOOD_SECONDS")
                            : 10;
    const QByteArray messages[] = {QByteArray::fromHex("B00140"),       QByteArray::fromHex("F8"),
                                   QByteArray::fromHex("903C40"),       QByteArray::fromHex("903C00"),
                                   QByteArray::fromHex("F07E7F0901F7"), QByteArray::fromHex("B1037F")};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    const uint64_t droppedBefore = MidiBusClient::droppedEventCount();
    std::thread producer([&] {
        auto next = std::chrono::steady_clock::now();
        for (uint64_t i = 0; !stop; ++i) {
            next += std::chrono::microseconds(100);
            std::this_thread::sleep_until(next);
            if (g_backend->send(QStringLiteral("Pad"), messages[i % std::size(messages)]))
                sent.fetch_add(1);
        }
    });
    qint64 worstNs = 0;
    QElapsedTimer probeClock;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        probeClock.start();
        QTimer::singleShot(0, [&] { worstNs = std::max(worstNs, probeClock.nsecsElapsed()); });
    });
    probe.start();
    const double cpuStart = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (threadCpuSeconds() - cpuStart) / (double(wall.nsecsElapsed()) * 1e-9);
    stop = true;
    producer.join();
    probe.stop();
    const uint64_t floodDrops = MidiBusClient::droppedEventCount() - droppedBefore;
    // A burst far beyond the ring while the main thread waits: the drops are counted.
    int burst = 0;
    for (int i = 0; i < 2000; ++i)
        burst += g_backend->send(QStringLiteral("Pad"), messages[0]) ? 1 : 0;
    const uint64_t burstDrops = MidiBusClient::droppedEventCount() - droppedBefore - floodDrops;
    QCoreApplication::processEvents();
    std::printf("flood: %llu messages at 10 kHz for %d s; main thread busy %.2f %% of the time; worst 0 ms timer "
                "latency %.2f ms (goal <= 16.7); %llu dropped; then a burst of %d: %llu dropped and counted\n",
                (unsigned long long)sent.load(), seconds, share * 100, double(worstNs) / 1e6,
                (unsigned long long)floodDrops, burst, (unsigned long long)burstDrops);
}

} // namespace

BENCHMARK(BM_EventPathAgainstBareParse)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_dir = new QTemporaryDir;
    g_backend = std::make_shared<pf::midi::VirtualMidiBackend>(true);
    g_backend->addPort(QStringLiteral("Pad"));
    MidiBusClient::setBackend(g_backend);
    PractyxMidiController::Services services;
    services.defaults = pf::UserDefaults::create(g_dir->filePath(QStringLiteral("defaults.plist")));
    services.actions = std::make_shared<PractyxKeyboardActionController>();
    services.previousRunExitedCleanly = [] { return true; };
    g_midi = PractyxMidiController::create(services);
    g_midi->setEnabled(true);
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    (void)g_midi->midiCommands(); // the table is built before anything is timed
    for (const auto &interface : MidiBusInterfaceQuery(31).getInterfaces())
        if (interface.name == QLatin1String("Pad"))
            g_pad = interface.index;
    if (g_pad == pf::midi::kNoInterface) {
        std::fprintf(stderr, "the pad was not listed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    flood();
    return 0;
}
