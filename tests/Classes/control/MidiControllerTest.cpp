// The MIDI controller driven through the in-process MIDI kit: switching,
// channels, the start-up decision, learning, the value actions and the bend.
#include "MidiFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace midicontrollertest {

using midifixture::MidiFixture;
using Status = PractyxMidiController::Status;
using LearningStatus = PractyxMidiController::LearningStatus;

// One call of the learning callback. Collected in a list, these show the outcome of each request
// and also the order in which the outcomes arrived.
struct Learned {
    QString title;
    LearningStatus status;
};

} // namespace midicontrollertest

using midicontrollertest::Learned;
using midicontrollertest::LearningStatus;
using midicontrollertest::Status;
using midifixture::MidiFixture;

TEST(MidiController, ChannelMasks)
{
    // Channels 1 to 16 map to bit channel - 1, so 5 gives 1 << 4 = 0x0010. 0 is treated as channel
    // 1, 17 stands for all channels, and anything above gives no channel.
    const QList<std::pair<uint16_t, uint16_t>> cases = {{0, 0x0001},  {1, 0x0001}, {5, 0x0010}, {16, 0x8000},
                                                        {17, 0xFFFF}, {18, 0},     {99, 0}};
    for (const auto &[channel, mask] : cases)
        EXPECT_EQ(PractyxMidiController::channelMaskForChannel(channel), mask) << channel;
}

// Switching on starts the kit, stores the setting and passes the channel mask to the bus. The
// usage event serves as the counter for how often the kit was started.
TEST(MidiController, SwitchingOnStartsTheKitOnceAndTheChannelReachesIt)
{
    MidiFixture f;
    EXPECT_EQ(f.midi->midiControllerStatus(), Status::NotStarted) << "MIDI was never switched on";
    f.switchOn(5);
    EXPECT_EQ(f.midi->midiControllerStatus(), Status::Running);
    EXPECT_EQ(f.usageEvents, QStringList({"Midi Enabled"}));
    EXPECT_TRUE(f.defaults->boolForKey(PractyxMidiController::kEnabledKey));
    EXPECT_EQ(pf::midi::MidiBusClient::midiBusChannels(), 0x0010);
    // The label index is the channel less one: channel 5 is index 4, and index 16 gives channel
    // 17, which listens to all.
    EXPECT_EQ(f.midi->midiChannelLabelIndex(), 4);
    f.midi->setMidiChannelLabelIndex(16);
    EXPECT_EQ(f.midi->midiChannel(), 17);
    EXPECT_EQ(pf::midi::MidiBusClient::midiBusChannels(), 0xFFFF);
    EXPECT_EQ(f.defaults->objectForKey(PractyxMidiController::kChannelKey).toInt(), 17);
    f.midi->setEnabled(false);
    f.midi->setEnabled(true);
    EXPECT_EQ(f.usageEvents.size(), 1) << "the kit started once";
}

// Switching off closes the channel map and the interface but not the client, so switching on again
// needs no new start.
TEST(MidiController, SwitchedOffNothingIsHeardNotEvenTheTransport)
{
    MidiFixture f;
    f.switchOn();
    f.midi->setEnabled(false);
    EXPECT_EQ(f.midi->midiChannelMap(), 0);
    EXPECT_EQ(pf::midi::MidiBusClient::midiBusChannels(), 0);
    EXPECT_FALSE(f.padEnabled());
    // Transport messages carry no channel, so an empty channel mask alone would not stop this one.
    f.send("FA"); // start
    f.send("B00340");
    EXPECT_TRUE(f.controller->commands.isEmpty()) << f.controller->commands.join(',').toStdString();
    EXPECT_EQ(f.midi->midiControllerStatus(), Status::Running) << "the client keeps running";
}

TEST(MidiController, TheSameSwitchAgainReappliesWithoutWriting)
{
    MidiFixture f;
    f.switchOn();
    // With the key removed, any write by the second setEnabled(true) would bring it back and be
    // noticed.
    f.defaults->removeObjectForKey(PractyxMidiController::kEnabledKey);
    // Looks up the index of the fixture's port by name; the assertion below needs a real interface
    // to switch off.
    const uint8_t pad = [] {
        for (const auto &i : pf::midi::MidiBusInterfaceQuery(31).getInterfaces())
            if (i.name == QLatin1String("Pad"))
                return i.index;
        return pf::midi::kNoInterface;
    }();
    ASSERT_TRUE(pf::midi::MidiBusClient::enableMidiBusInterface(pad, false));
    // The interface and the channels are now off behind the controller's back, while it still
    // believes it is enabled. Setting the same value must therefore apply both again and not
    // return early.
    pf::midi::MidiBusClient::setMidiBusChannels(0);
    f.midi->setEnabled(true);
    EXPECT_TRUE(f.padEnabled());
    EXPECT_EQ(pf::midi::MidiBusClient::midiBusChannels(), 0x0001);
    EXPECT_FALSE(f.defaults->objectForKey(PractyxMidiController::kEnabledKey).isValid()) << "written again";
}

// The stored set-up is read once, when MIDI starts. Later set-up changes, such as a new port, must
// not read it again and overwrite the channel in use.
TEST(MidiController, TheFirstRunSetUpRunsOncePerProcess)
{
    MidiFixture f(false);
    f.defaults->setBool(true, PractyxMidiController::kEnabledKey);
    f.defaults->setInteger(9, PractyxMidiController::kChannelKey);
    f.makeMidi();
    // The status is Running as soon as makeMidi returns, but enabled() turns true only on a later
    // turn, hence the wait below.
    EXPECT_EQ(f.midi->midiControllerStatus(), Status::Running) << "left on, clean exit: started at once";
    ASSERT_TRUE(pftest::spinUntil([&] { return f.midi->enabled(); }));
    EXPECT_EQ(f.midi->midiChannel(), 9);
    EXPECT_EQ(f.midi->myVirtualIndex(), PractyxMidiController::getMidiBusOwnInterfaceIndex());
    EXPECT_NE(f.midi->myVirtualIndex(), pf::midi::kNoInterface);
    // A later change of the set-up re-applies the interfaces only.
    f.defaults->setInteger(3, PractyxMidiController::kChannelKey);
    // Adding a port triggers the set-up change. Pedal becoming enabled proves that it was handled,
    // so the channel still being 9, not the stored 3, is a real result and not just early.
    f.backend->addPort(QStringLiteral("Pedal"));
    ASSERT_TRUE(pftest::spinUntil([&] {
        for (const auto &i : pf::midi::MidiBusInterfaceQuery(31).getInterfaces())
            if (i.name == QLatin1String("Pedal"))
                return i.enabled;
        return false;
    }));
    EXPECT_EQ(f.midi->midiChannel(), 9);
}

TEST(MidiController, AfterAnUncleanExitMidiStaysOffUntilSwitchedOn)
{
    // A stored switch setting, whether the last run ended cleanly, and whether MIDI should start
    // by itself.
    struct Case {
        QVariant stored;
        bool clean;
        bool starts;
    };
    // Only a stored true after a clean exit starts MIDI. The text "yes" does not count as true,
    // and a missing setting counts as off.
    const QList<Case> cases = {{true, true, true},
                               {true, false, false},
                               {QVariant(), true, false},
                               {false, true, false},
                               {QStringLiteral("yes"), true, false}};
    for (const Case &c : cases) {
        MidiFixture f(false);
        f.cleanExit = c.clean;
        f.defaults->setObject(c.stored, PractyxMidiController::kEnabledKey);
        f.makeMidi();
        EXPECT_EQ(f.midi->midiControllerStatus() == Status::Running, c.starts)
            << c.stored.toString().toStdString() << " clean " << c.clean;
        if (!c.starts) {
            // Staying off leaves the stored setting as it was; only the explicit switch-on that
            // follows starts the kit.
            EXPECT_TRUE(f.defaults->objectForKey(PractyxMidiController::kEnabledKey) == c.stored);
            f.switchOn();
            EXPECT_EQ(f.midi->midiControllerStatus(), Status::Running);
        }
    }
}

// Learning skips messages that cannot be assigned, such as bends and transport, and stays open
// until a control change or note arrives.
TEST(MidiController, LearningTakesTheNextControllerWhateverItsValue)
{
    MidiFixture f;
    f.switchOn();
    ASSERT_TRUE(f.midi->canLearnMidiCommands());
    QList<Learned> learned;
    auto record = [&](const PractyxMidiController::Command &c, LearningStatus s) { learned << Learned{c->title(), s}; };
    const auto next = f.command(QStringLiteral("Go To Next Mark"));
    f.midi->learnControllerForMidiCommand(next, record);
    f.send("E00050"); // pitch bend
    f.send("FA");     // start
    EXPECT_TRUE(learned.isEmpty());
    EXPECT_EQ(f.midi->learningCommand(), next);
    f.controller->commands.clear();
    // Value 0 must count too, or a button that happens to send its release first could not be
    // learned.
    f.send("B02900"); // control change 41, value 0
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0].status, LearningStatus::Learned);
    EXPECT_EQ(next->controller(), 41);
    EXPECT_FALSE(f.midi->learningCommand());
    EXPECT_EQ(f.position(), 25) << "a learned controller runs nothing";
    // Learning does not refuse a controller that is already in use; it takes it and reports the
    // conflict.
    EXPECT_EQ(f.midi->conflictedMidiControllers(), QSet<int>({41})) << "Reset Loop's default is 41";
}

// Only one request can be open. A newer one displaces it, and the displaced callback comes on a
// later turn, while a refusal is reported inside the call itself; the list therefore shows Volume
// before Replay although Replay was asked first.
TEST(MidiController, ASecondRequestCancelsTheFirstOnALaterTurnAndVolumeIsRefusedAtOnce)
{
    MidiFixture f;
    f.switchOn();
    QList<Learned> learned;
    auto record = [&](const PractyxMidiController::Command &c, LearningStatus s) { learned << Learned{c->title(), s}; };
    f.midi->learnControllerForMidiCommand(f.command(QStringLiteral("Skip")), record);
    f.midi->learnControllerForMidiCommand(f.command(QStringLiteral("Replay")), record);
    EXPECT_TRUE(learned.isEmpty()) << "the cancellation waits for a later turn";
    f.drain();
    ASSERT_EQ(learned.size(), 1);
    EXPECT_EQ(learned[0].title, QStringLiteral("Skip"));
    EXPECT_EQ(learned[0].status, LearningStatus::Cancelled);
    f.midi->learnControllerForMidiCommand(f.command(QStringLiteral("Volume")), record);
    ASSERT_EQ(learned.size(), 2) << "Volume refused at once; Replay's cancellation comes later";
    EXPECT_EQ(learned[1].title, QStringLiteral("Volume"));
    EXPECT_EQ(learned[1].status, LearningStatus::Refused);
    // The refused request still displaced Replay, so nothing is being learned now.
    EXPECT_FALSE(f.midi->learningCommand());
    f.drain();
    ASSERT_EQ(learned.size(), 3);
    EXPECT_EQ(learned[2].title, QStringLiteral("Replay"));
    EXPECT_EQ(learned[2].status, LearningStatus::Cancelled);
}

// Sends each value command a few values and checks the number that reaches the player, including
// the special values at the ends of the range.
TEST(MidiController, ValueActionsDriveThePlaybackModel)
{
    MidiFixture f;
    f.switchOn();
    const auto gain = [&] { return f.controller->mediaGainPlaybackParams()->fileGainAsFloat(); };
    f.send("B0077F");
    EXPECT_FLOAT_EQ(gain(), 1.0f);
    f.send("B00700");
    EXPECT_FLOAT_EQ(gain(), 0.0f);
    // A fader's burst: one turn takes the newest value.
    QByteArray burst;
    // Builds 101 volume messages, from B00700 up to B00764, and sends them in one go. The last
    // value is 100, so the gain must settle at 100 / 127, about 0.787.
    for (int v = 0; v <= 100; ++v)
        burst += QStringLiteral("B007%1").arg(v, 2, 16, QLatin1Char('0')).toLatin1();
    f.send(burst);
    EXPECT_FLOAT_EQ(gain(), 100.0f / 127.0f);

    f.send("B0587F"); // Set Tempo 127: the range's top
    EXPECT_FLOAT_EQ(f.controller->tempoPlaybackParams()->tempoAsFloat(), float(f.controller->tempoRange().maximum));
    f.send("B05740"); // Set Pitch 64: 64 × 0.25 − 16 = 0
    EXPECT_FLOAT_EQ(f.pitch(), 0.0f);
    f.send("B05748"); // 72: +2
    EXPECT_FLOAT_EQ(f.pitch(), 2.0f);

    // A value for Go To Mark and where it should put the playhead: 0 is the start, 127 the end,
    // and other values count marks from 1.
    struct Mark {
        int value;
        double position;
    };
    // The order makes every message move the playhead (25, 10, 0, 60, 30), so a message without
    // effect cannot pass.
    for (const Mark m : {Mark{1, 10}, Mark{0, 0}, Mark{127, 60}, Mark{3, 30}}) {
        f.send(QStringLiteral("B016%1").arg(m.value, 2, 16, QLatin1Char('0')).toLatin1());
        EXPECT_DOUBLE_EQ(f.position(), m.position) << "mark value " << m.value;
    }
    f.controller->setPlaybackItemsPersistentIDArray({QVariant(1), QVariant(2)}, nullptr, nullptr, QString());
    f.drain();
    const auto before = f.controller->currentItemIndex();
    // 0x36 is 54, Go To Track. Track numbers count from 1 and item indexes from 0, which leaves 0
    // free to mean nothing.
    f.send("B03600"); // track 0: nothing
    EXPECT_EQ(f.controller->currentItemIndex(), before);
    f.send("B03601"); // track 1: the first item
    EXPECT_EQ(f.controller->currentItemIndex(), 0);
    f.send("B03602"); // track 2: the second item
    EXPECT_EQ(f.controller->currentItemIndex(), 1);
}

// The bend is added to the pitch the user has set and taken off again at the centre, so bending
// must never replace the user's own value, not even when the song changes halfway.
TEST(MidiController, TheWheelBendsAroundTheUsersPitchAndGivesItBack)
{
    MidiFixture f;
    f.switchOn();
    struct Bend {
        const char *bytes;
        float pitch;
    };
    // With pitch 0 the wheel's own figures.
    for (const Bend b : {Bend{"E00040", 0.0f}, Bend{"E00000", -6.0f}, Bend{"E07F7F", 6.0f}, Bend{"E00040", 0.0f}}) {
        f.send(b.bytes);
        EXPECT_NEAR(f.pitch(), b.pitch, 0.01) << b.bytes;
    }
    // From the user's +2, the top bends to +8 and the centre gives +2 back.
    f.song->playbackParams()->setPitchAsFloat(2.0f);
    f.send("E07F7F");
    // 2 + 6 = 8, unless the player's pitch range ends sooner.
    EXPECT_NEAR(f.pitch(), std::min(8.0, f.controller->pitchRange().maximum), 0.01);
    f.send("E00040");
    EXPECT_NEAR(f.pitch(), 2.0f, 0.01);
    // A song change while bent gives the old song its pitch back.
    f.send("E00000");
    EXPECT_NEAR(f.pitch(), -4.0f, 0.01);
    // Keeps the first song within reach, as f.song is about to be replaced while the wheel is
    // still at the bottom.
    const auto old = f.song;
    f.song = playbacktest::loadSong(f, 30, {});
    f.drain();
    EXPECT_NEAR(old->playbackParams()->pitchAsFloat(), 2.0f, 0.01);
    EXPECT_NEAR(f.pitch(), 0.0f, 0.01) << "the new song is not bent by the old bend";
}

// A control change without its value byte must run nothing, yet must not swallow the message
// behind it.
TEST(MidiController, AMessageShorterThanItsStatusCallsForIsIgnoredButSeen)
{
    MidiFixture f;
    f.switchOn();
    // Set a second back so that clock resolution cannot make the received date look earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    f.send("B016B00701"); // a cut-off control change 22, then volume 1
    // Read with the next message's bytes or a made-up value, the cut-off command would have moved
    // the playhead away from 25.
    EXPECT_DOUBLE_EQ(f.position(), 25) << "the cut-off mark command ran";
    EXPECT_NEAR(f.controller->mediaGainPlaybackParams()->fileGainAsFloat(), 1.0 / 127, 1e-6);
    EXPECT_GE(f.midi->lastCommandReceivedDate(), before);
    // A note on with velocity 0 is a note off: a note-assigned command stays still.
    f.command(QStringLiteral("Go To Mark"))->setController(int16_t(188));
    // Go To Mark takes its value from the velocity, so without the note-off rule this 0 would send
    // the playhead to the start of the track.
    f.send("903C00");
    EXPECT_DOUBLE_EQ(f.position(), 25);
}

// Sends a long mixed stream from another thread while the main thread keeps handling messages,
// then checks that ordinary control still works and the pitch is in range.
TEST(MidiController, AFloodOfEveryKindOfStreamLeavesTheProgramWorking)
{
    MidiFixture f;
    // 17 listens to all channels, so the status bytes for channels 2 to 16 are not simply filtered
    // out.
    f.switchOn(17);
    // Every status byte, running status, clocks inside messages, cut-off and
    // stray bytes, system exclusive of every length, bends and transport.
    QByteArray stream;
    for (int status = 0x80; status <= 0xFF; ++status)
        stream += char(status) + QByteArray::fromHex("1020");
    // In turn: three control changes under one status byte, clock bytes F8 inside messages, a note
    // cut off by a control change, data bytes with no status of their own, a note on with velocity
    // 0, and both ends of the bend.
    stream += QByteArray::fromHex("B0144015411650"
                                  "B014F840F81541"
                                  "903CB01440"
                                  "3C40"
                                  "903C00"
                                  "E07F7F"
                                  "E00000");
    // A complete system exclusive message, 4096 data bytes that no status byte opens, then
    // transport start and stop.
    stream += QByteArray::fromHex("F07E7F0901F7") + QByteArray(4096, '\x11') + QByteArray::fromHex("FAFC");
    std::atomic<bool> sent{false};
    // A plain int is enough: the producer alone writes it, and it is read only after the join.
    int refused = 0;
    std::thread producer([&] {
        for (int i = 0; i < 300; ++i)
            refused += f.backend->send(QStringLiteral("Pad"), stream) ? 0 : 1;
        sent = true;
    });
    // Waits by spinning and not by joining at once, so the main queue is served during the flood.
    ASSERT_TRUE(pftest::spinUntil([&] { return sent.load(); }));
    producer.join();
    EXPECT_EQ(refused, 0);
    // Once the flood has passed, a fader move arrives and lands.
    const auto gain = [&] { return f.controller->mediaGainPlaybackParams()->fileGainAsFloat(); };
    // Every try sends volume 5 again before looking, and the wait ends only when a send was
    // accepted and the gain stands at 5 / 127, about 0.039.
    ASSERT_TRUE(pftest::spinUntil([&] {
        if (!f.backend->send(QStringLiteral("Pad"), QByteArray::fromHex("B00705")))
            return false;
        return std::abs(gain() - 5.0f / 127.0f) < 1e-6f;
    }));
    const auto range = f.controller->pitchRange();
    EXPECT_GE(f.pitch(), range.minimum);
    EXPECT_LE(f.pitch(), range.maximum);
}

TEST(MidiController, TheBackgroundAudioPreferenceReadsYesUnlessANumberSaysOtherwise)
{
    // Each pair is the stored value and the value read. Nothing stored and the text "no" both read
    // as true, while false and 0 come back as they were stored.
    const QList<std::pair<QVariant, QVariant>> cases = {
        {QVariant(), true}, {false, false}, {QStringLiteral("no"), true}, {0, 0}};
    for (const auto &[stored, read] : cases) {
        MidiFixture f(false);
        f.defaults->setObject(stored, PractyxMidiController::kEnableBackgroundAudioKey);
        f.makeMidi();
        EXPECT_EQ(f.midi->enableBackgroundAudio(), read) << stored.toString().toStdString();
    }
    MidiFixture f;
    f.midi->setEnableBackgroundAudio(false);
    EXPECT_EQ(f.defaults->objectForKey(PractyxMidiController::kEnableBackgroundAudioKey), QVariant(false));
}
