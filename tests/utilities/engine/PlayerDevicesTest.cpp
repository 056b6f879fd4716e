// The player and its devices: buffer sizes given and followed, restarts when
// a device changes under the player.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioHardware.h"
#include "CVLAudioDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Counts the graph restarts: each one activates the audio session again.
class SessionCounter : public CVLTimeStretchAudioPlayerDelegate {
public:
    std::atomic<int> activations{0};
    void cvlTimeStretchAudioPlayerSetAudioSessionActive(bool active) override
    {
        if (active)
            ++activations;
    }
    void playOrStop() override {}
    void jumpBackward() override {}
};

pf::AudioDeviceInfo virtualDevice(const QString &uid, uint32_t inputs, uint32_t outputs, double rate)
{
    pf::AudioDeviceInfo info;
    info.uid = uid;
    info.name = uid;
    info.inputChannels = inputs;
    info.outputChannels = outputs;
    info.sampleRate = rate;
    info.sampleRates = {rate};
    info.bufferMin = 64;
    info.bufferMax = 2048;
    return info;
}

TEST(PlayerDevices, BufferSizesAreClampedGivenToTheOutputDeviceAndFollowedFromIt)
{
    pf::AudioDeviceInfo info;
    info.uid = QStringLiteral("test:player-out");
    info.name = QStringLiteral("Player Out");
    info.outputChannels = 2;
    info.bufferMin = 64;
    info.bufferMax = 2048;
    const pf::AudioObjectId id = pf::AudioHardware::shared().addVirtualDevice(info);
    {
        auto player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(player);
        const auto device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeOutput);
        ASSERT_TRUE(device);
        player->setOutputDevice(device);

        struct Row {
            uint32_t asked, inForce;
        } rows[] = {{256, 256}, {16, 64}, {100000, 2048}};
        for (const Row &row : rows) {
            SCOPED_TRACE(row.asked);
            player->setDeviceBufferFrames(row.asked);
            EXPECT_EQ(player->deviceBufferFrames(), row.inForce);
            EXPECT_TRUE(pftest::spinUntil([&] { return device->bufferSizeFrames() == row.inForce; }));
        }
        // The device's size changed from elsewhere: the player follows it.
        device->setBufferSizeFrames(512);
        EXPECT_TRUE(pftest::spinUntil([&] { return player->deviceBufferFrames() == 512; }));

        // Per mode: a mode's own size applies when that mode is current.
        player->setDeviceBufferFramesForMode(128, CVLPlayerMode::Playback);
        EXPECT_EQ(player->deviceBufferFramesForMode(CVLPlayerMode::Playback), 128u);
        EXPECT_EQ(player->deviceBufferFrames(), 128u);
        player->setDeviceBufferFramesForMode(300, CVLPlayerMode::PlaybackAlwaysOn); // mode 1 has no size of its own
        EXPECT_EQ(player->deviceBufferFramesForMode(CVLPlayerMode::PlaybackAlwaysOn), 128u);
        player->setOutputDevice(nullptr);
    }
    pf::AudioHardware::shared().removeVirtualDevice(id);
}

TEST(PlayerDevices, ADeviceThatChangesItsFormatRestartsThePlayerWhereItIsUsed)
{
    // The system replugs a device with another rate: it announces a new
    // stream format and that it has changed.
    struct Row {
        const char *what;
        int scope;
        int mode;
        bool restarts;
    } rows[] = {{"output, playback", CVLAudioDeviceScopeOutput, 0, true},
                {"output, live input", CVLAudioDeviceScopeOutput, 3, true},
                {"input, playback", CVLAudioDeviceScopeInput, 0, false},
                {"input, live input", CVLAudioDeviceScopeInput, 3, true}};
    auto &hw = pf::AudioHardware::shared();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString uid = QStringLiteral("test:player-changing");
        const pf::AudioObjectId id = hw.addVirtualDevice(virtualDevice(uid, 2, 2, 44100));
        {
            auto player = CVLTimeStretchAudioPlayer::init();
            ASSERT_TRUE(player);
            auto sessions = std::make_shared<SessionCounter>();
            player->setDelegate(sessions);
            player->setMode(CVLPlayerMode(row.mode));
            const auto device = CVLAudioDevice::audioDeviceWithID(id, row.scope);
            ASSERT_TRUE(device);
            if (row.scope == CVLAudioDeviceScopeOutput)
                player->setOutputDevice(device);
            else
                player->setInputDevice(device);
            const int before = sessions->activations;
            const uint32_t changes = device->hasChanged();

            (void)hw.addVirtualDevice(virtualDevice(uid, 2, 2, 48000)); // the device's change below is the check
            EXPECT_TRUE(pftest::spinUntil(
                [&] { return device->hasChanged() == changes + 1 && device->format().sampleRate == 48000; }));
            // The format and the has-changed signal each restart the graphs.
            EXPECT_EQ(sessions->activations - before, row.restarts ? 2 : 0);
            player->setOutputDevice(nullptr);
            player->setInputDevice(nullptr);
        }
        hw.removeVirtualDevice(id);
    }
}

TEST(PlayerDevices, ARunningGraphStartsAgainAtANewBufferSizeAndRendersAtIt)
{
    auto &hw = pf::AudioHardware::shared();
    const pf::AudioObjectId id = hw.addVirtualDevice(virtualDevice(QStringLiteral("test:player-sizes"), 0, 2, 44100));
    {
        auto player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(player);
        auto sessions = std::make_shared<SessionCounter>();
        player->setDelegate(sessions);
        const auto device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeOutput);
        ASSERT_TRUE(device);
        player->setOutputDevice(device);
        player->setSilenceMode(true); // the graph runs without a song
        EXPECT_TRUE(pftest::spinUntil([&] { return player->playbackCallbackBufferSize() == 512; }));

        for (uint32_t frames : {256u, 1024u}) {
            SCOPED_TRACE(frames);
            const int before = sessions->activations;
            player->setDeviceBufferFrames(frames);
            EXPECT_EQ(sessions->activations - before, 1);
            EXPECT_EQ(device->bufferSizeFrames(), frames);
            // The device pulls the graph in buffers of the new size.
            EXPECT_TRUE(pftest::spinUntil([&] { return player->playbackCallbackBufferSize() == int64_t(frames); }))
                << player->playbackCallbackBufferSize();
        }
        // A size set on the device from elsewhere is followed, and heard at once.
        const int before = sessions->activations;
        device->setBufferSizeFrames(128);
        EXPECT_TRUE(pftest::spinUntil([&] { return player->deviceBufferFrames() == 128; }));
        EXPECT_EQ(sessions->activations - before, 1);
        EXPECT_TRUE(pftest::spinUntil([&] { return player->playbackCallbackBufferSize() == 128; }))
            << player->playbackCallbackBufferSize();
        player->setOutputDevice(nullptr);
    }
    hw.removeVirtualDevice(id);
}

} // namespace
