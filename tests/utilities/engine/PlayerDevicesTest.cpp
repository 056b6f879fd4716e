// The player and its devices: buffer sizes given and followed.
#include "CVLTimeStretchAudioPlayer.h"

#include "AudioHardware.h"
#include "CVLAudioDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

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
        player->setDeviceBufferFramesForMode(128, 0);
        EXPECT_EQ(player->deviceBufferFramesForMode(0), 128u);
        EXPECT_EQ(player->deviceBufferFrames(), 128u);
        player->setDeviceBufferFramesForMode(300, 1); // mode 1 has no size of its own
        EXPECT_EQ(player->deviceBufferFramesForMode(1), 128u);
        player->setOutputDevice(nullptr);
    }
    pf::AudioHardware::shared().removeVirtualDevice(id);
}

} // namespace
