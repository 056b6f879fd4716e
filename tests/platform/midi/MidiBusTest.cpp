// The MIDI kit over its in-process backend: interface indexes and queries,
// enabling inputs, the channel mask, the drain onto the main thread and the
// bounded ring; and, where the machine has an ALSA sequencer, the real one.
#include "MidiBus.h"
#include "AlsaMidiBackend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <rtmidi/RtMidi.h>

#include <thread>

namespace midibustest {

using namespace pf::midi;

// Keeps what the client delivers, for the tests to read. The list has no lock, so events must be
// delivered on the thread that runs the test, even when they were sent from another.
struct Recorder : MidiBusClientDelegate {
    std::vector<MidiEvent> events;
    int notifications = 0;
    void receivedMidiBusClientEvent(const MidiEvent &event) override { events.push_back(event); }
    void handleMidiBusClientNotification(uint8_t) override { ++notifications; }
    int32_t virtualMidiBusMode() override { return 1; }
};

// MidiBusClient keeps its state in statics, so it is reset both before and after each test;
// otherwise ports, masks and drop counts would carry over.
struct Fixture : ::testing::Test {
    std::shared_ptr<VirtualMidiBackend> backend = std::make_shared<VirtualMidiBackend>(true);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    Fixture() { MidiBusClient::resetForTesting(); }
    ~Fixture() override { MidiBusClient::resetForTesting(); }
    // A test adds its first ports, or replaces the backend, before calling this. Waiting for the
    // first notification keeps it out of the counts that tests take later.
    void start()
    {
        MidiBusClient::setBackend(backend);
        ASSERT_TRUE(MidiBusClient::startWithApp(QStringLiteral("Practyx"), recorder));
        ASSERT_TRUE(pftest::spinUntil([&] { return recorder->notifications > 0; }));
    }
    // Looks the port up by exact name in a fresh query, so it reflects the ports present now. With
    // duplicate names the first one wins; without a match it gives kNoInterface.
    static uint8_t indexOf(const QString &name)
    {
        for (const auto &i : MidiBusInterfaceQuery(31).getInterfaces())
            if (i.name == name)
                return i.index;
        return kNoInterface;
    }
    static QStringList names(uint8_t filter)
    {
        QStringList list;
        for (const auto &i : MidiBusInterfaceQuery(filter).getInterfaces())
            list << i.name;
        return list;
    }
};

} // namespace midibustest

using midibustest::Fixture;
using namespace pf::midi;

TEST_F(Fixture, QueriesSelectInterfacesByDirectionKindAndOwnership)
{
    backend->addPort(QStringLiteral("Keys"), InterfaceFilter::Source | InterfaceFilter::Physical);
    backend->addPort(QStringLiteral("Synth"), InterfaceFilter::Destination | InterfaceFilter::Physical);
    backend->addPort(QStringLiteral("Session"), InterfaceFilter::Source | InterfaceFilter::Network);
    start();
    // Our own destination takes part in the list beside the three ports that were added.
    EXPECT_EQ(names(31), QStringList({"Practyx", "Keys", "Synth", "Session"}));
    EXPECT_EQ(names(32), QStringList({"Practyx"}));
    EXPECT_EQ(names(9), QStringList({"Session"}));
    EXPECT_EQ(names(1 | 4), QStringList({"Keys"}));
    // A filter that names a direction and no kind takes every kind, so our own destination comes
    // along with Synth.
    EXPECT_EQ(names(2), QStringList({"Practyx", "Synth"}));
    EXPECT_EQ(names(16), QStringList({"Practyx"}));
    EXPECT_FALSE(MidiBusClient::startWithApp(QStringLiteral("Practyx"), recorder)) << "started twice";
}

TEST_F(Fixture, WithoutAMidiSystemThereIsNoOwnDestination)
{
    // Replaced before start(), which hands the backend over. Starting still succeeds and still
    // notifies; only our own destination is absent.
    backend = std::make_shared<VirtualMidiBackend>(false);
    start();
    EXPECT_TRUE(names(31).isEmpty());
    EXPECT_TRUE(names(32).isEmpty());
    EXPECT_FALSE(MidiBusClient::backend()->isSystem());
}

TEST_F(Fixture, AnIndexStaysWithItsPortNameWhenThePortGoesAndComesBack)
{
    backend->addPort(QStringLiteral("Pad"));
    backend->addPort(QStringLiteral("Pedal"));
    start();
    const uint8_t pad = indexOf(QStringLiteral("Pad")), pedal = indexOf(QStringLiteral("Pedal"));
    ASSERT_NE(pad, kNoInterface);
    // Read before the port is removed, so that the notification for it cannot slip by uncounted.
    const int before = recorder->notifications;
    backend->removePort(QStringLiteral("Pad"));
    ASSERT_TRUE(pftest::spinUntil([&] { return recorder->notifications > before; }));
    EXPECT_EQ(indexOf(QStringLiteral("Pad")), kNoInterface);
    // The caller may still hold an index from before the removal; enabling it must fail and not
    // reach some other port.
    EXPECT_FALSE(MidiBusClient::enableMidiBusInterface(pad, true)) << "a port that went cannot be enabled";
    backend->addPort(QStringLiteral("Pad"));
    // The returning port gets its old index, so an index held by a caller stays right, and Pedal
    // must not have moved up in the meantime. The query sees the port at once, with no wait.
    EXPECT_EQ(indexOf(QStringLiteral("Pad")), pad);
    EXPECT_EQ(indexOf(QStringLiteral("Pedal")), pedal);
}

TEST_F(Fixture, OnlyEnabledInputsAndChannelsOfTheMaskArrive)
{
    backend->addPort(QStringLiteral("Pad"));
    start();
    const uint8_t pad = indexOf(QStringLiteral("Pad"));
    // Bit n of the mask stands for channel n + 1: 0x0010 has bit 4 set, and the matching status
    // byte is B4, whose low digit is 4 as well.
    MidiBusClient::setMidiBusChannels(0x0010); // channel 5
    EXPECT_FALSE(backend->send(QStringLiteral("Pad"), QByteArray::fromHex("B41440"))) << "not enabled yet";
    ASSERT_TRUE(MidiBusClient::enableMidiBusInterface(pad, true));
    // Channel 1 is filtered out, channel 5 and the transport pass.
    EXPECT_TRUE(backend->send(QStringLiteral("Pad"), QByteArray::fromHex("B01440B41441FA")));
    // A stop after them marks the end of what can arrive.
    EXPECT_TRUE(backend->send(QStringLiteral("Pad"), QByteArray::fromHex("FC")));
    ASSERT_TRUE(pftest::spinUntil(
        [&] { return !recorder->events.empty() && recorder->events.back().identity.type == MidiMessageType::Stop; }));
    // Four messages were sent after enabling. B0 14 40 is stopped by the mask, which leaves the
    // control change on channel 5, the start and the stop.
    ASSERT_EQ(recorder->events.size(), 3u);
    EXPECT_EQ(recorder->events[0].identity.channel, 5);
    // Value 0x41 appears only in the message that should pass. The one sent before enabling and
    // the one on channel 1 both carried 0x40.
    EXPECT_EQ(recorder->events[0].bytes[2], 0x41);
    EXPECT_EQ(recorder->events[0].interfaceIndex, pad);
    EXPECT_EQ(recorder->events[1].identity.type, MidiMessageType::Start);
    ASSERT_TRUE(MidiBusClient::enableMidiBusInterface(pad, false));
    // After disabling, send() returns false again, as it did before the input was enabled.
    EXPECT_FALSE(backend->send(QStringLiteral("Pad"), QByteArray::fromHex("FA")));
}

TEST_F(Fixture, AFullRingDropsAndCountsWhileTheMainThreadTakesAtMost64ATurn)
{
    backend->addPort(QStringLiteral("Pad"));
    start();
    MidiBusClient::setMidiBusChannels(0xFFFF);
    ASSERT_TRUE(MidiBusClient::enableMidiBusInterface(indexOf(QStringLiteral("Pad")), true));
    // 600 messages while the main thread runs nothing: 512 fit.
    int refused = 0;
    // Sending from another thread and joining it at once keeps the main thread from draining in
    // between, so the ring must take all 600 by itself.
    std::thread producer([&] {
        for (int i = 0; i < 600; ++i)
            refused += backend->send(QStringLiteral("Pad"), QByteArray::fromHex("B01440")) ? 0 : 1;
    });
    producer.join();
    // send() accepts a message even when the ring then drops it, so the loss shows only in the
    // drop count: 600 - 512 = 88.
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(MidiBusClient::droppedEventCount(), 88u);
    // A call by hand takes its limit of 64 and leaves 448 in the ring. The event loop delivers
    // those, and the recorder ends with 512 in all.
    EXPECT_EQ(MidiBusClient::drainEvents(64), 64u);
    ASSERT_TRUE(pftest::spinUntil([&] { return recorder->events.size() == 512; }));
}

TEST(MidiBusAlsa, AVirtualSourceIsListedEnabledAndHeardAndItsClosingAnnounced)
{
    if (!AlsaMidiBackend::sequencerAvailable())
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing or closed to this user)";
    // This test brings its own backend and does not use the fixture, so it resets the client
    // itself, here and at the end.
    MidiBusClient::resetForTesting();
    auto recorder = std::make_shared<midibustest::Recorder>();
    MidiBusClient::setBackend(std::make_shared<AlsaMidiBackend>());
    ASSERT_TRUE(MidiBusClient::startWithApp(QStringLiteral("Practyx"), recorder));
    // Opened after the client has started, so the new port must be picked up while running and not
    // just by the first scan.
    auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "MIDI test source");
    out->openVirtualPort("test pad");
    QString name;
    ASSERT_TRUE(pftest::spinUntil(
        [&] {
            // The listed name may hold more than the port's own name, so it is searched for and
            // then kept in full, for the exact match in indexOf().
            for (const auto &i : MidiBusInterfaceQuery(1 | 16).getInterfaces())
                if (i.name.contains(QStringLiteral("test pad")))
                    name = i.name;
            return !name.isEmpty();
        },
        std::chrono::seconds(10)));
    EXPECT_FALSE(MidiBusInterfaceQuery(32).getInterfaces().empty()) << "our own virtual destination";
    MidiBusClient::setMidiBusChannels(0xFFFF);
    ASSERT_TRUE(MidiBusClient::enableMidiBusInterface(Fixture::indexOf(name), true));
    const std::vector<unsigned char> control = {0xB0, 3, 127};
    // Sends again on each turn, because a message sent before the connection is in place can be
    // lost. Several may therefore arrive, and only the first is examined.
    ASSERT_TRUE(pftest::spinUntil([&] {
        out->sendMessage(&control);
        return !recorder->events.empty();
    }));
    EXPECT_EQ(recorder->events.front().identity.type, MidiMessageType::ControlChange);
    // Taken before the port closes, as destroying the sender is what must lead to the
    // notification.
    const int before = recorder->notifications;
    out.reset();
    EXPECT_TRUE(pftest::spinUntil([&] { return recorder->notifications > before; }, std::chrono::seconds(10)));
    MidiBusClient::resetForTesting();
}

TEST_F(Fixture, AFloodFromAnotherThreadIsDeliveredOrCountedAsDropped)
{
    backend->addPort(QStringLiteral("Pad"));
    start();
    // Only bit 0 is set, so channel 1 passes and the B1 message in the stream must not.
    MidiBusClient::setMidiBusChannels(0x0001);
    ASSERT_TRUE(MidiBusClient::enableMidiBusInterface(indexOf(QStringLiteral("Pad")), true));
    // Per copy: two control changes (the second by running status, a clock
    // inside it), a note cut off by the next status byte, a control change, a
    // note off by velocity 0, a channel-2 message the mask stops, a short
    // system-exclusive block, stray data, an unterminated block and a start
    // inside it: 7 messages delivered or dropped.
    const QByteArray stream = QByteArray::fromHex("B00140"
                                                  "02F841"
                                                  "903C"
                                                  "B00305"
                                                  "903C00"
                                                  "B10101"
                                                  "F07E7F01F7"
                                                  "3C3C"
                                                  "F00102"
                                                  "FA");
    // The 7 are: control change, clock, control change, control change, note off, system-exclusive
    // block and start. The cut-off note, the stray data and the open block give nothing, and the
    // next copy's B0 ends that block. In total 20000 * 7 = 140000.
    constexpr int kCopies = 20000;
    // Set by the producer and read by the main thread while both run, hence atomic. The plain
    // refused counter is read only after the join.
    std::atomic<bool> sent{false};
    int refused = 0;
    std::thread producer([&] {
        for (int i = 0; i < kCopies; ++i)
            refused += backend->send(QStringLiteral("Pad"), stream) ? 0 : 1;
        sent = true;
    });
    // How many messages are dropped depends on how fast the main thread drains, so only the sum is
    // fixed. A message that was neither delivered nor counted would keep this from becoming true.
    const bool finished = pftest::spinUntil(
        [&] { return sent && recorder->events.size() + MidiBusClient::droppedEventCount() == size_t(kCopies) * 7; });
    // Joined before the assertion below can leave the function, since destroying a thread that is
    // still joinable ends the program.
    producer.join();
    EXPECT_EQ(refused, 0);
    ASSERT_TRUE(finished) << recorder->events.size() << " delivered, " << MidiBusClient::droppedEventCount()
                          << " dropped";
    for (const MidiEvent &event : recorder->events)
        EXPECT_NE(event.identity.channel, 2) << "the mask let channel 2 through";
}
