// Generated songs played to their end through the whole player and our null
// device, which consumes audio at real-time pace without sound hardware.
#include "PlayerEndToEnd.h"

namespace {

std::shared_ptr<CVLAudioDevice> nullOutputDevice()
{
    return enginetest::outputDeviceWhere(
        [](const pf::AudioDeviceInfo &info) { return info.uid == QStringLiteral("PractyxNullOutput"); });
}

TEST(PlayerEndToEnd, AGeneratedSongPlaysToItsEndTransposedAndFasterThroughTheNullDevice)
{
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    enginetest::playsToItsEndTransposedAndFaster(device);
}

TEST(PlayerEndToEnd, APauseAndASeekAreHeardAsSuchThroughTheNullDevice)
{
    const auto device = nullOutputDevice();
    ASSERT_TRUE(device);
    enginetest::aPauseAndASeekAreHeardAsSuch(device);
}

} // namespace
