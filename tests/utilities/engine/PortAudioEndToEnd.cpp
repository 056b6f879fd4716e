// The end-to-end plays through PortAudio: ALSA's default PCM made a null sink
// (a private HOME with its own .asoundrc, as the platform's device tests set
// it up), and a sound card's own PCM when the machine has one that is free.
#include "NullAlsaHome.h"
#include "PlayerEndToEnd.h"

namespace {

pftest::NullAlsaHome gHome;

std::shared_ptr<CVLAudioDevice> alsaDefault()
{
    return enginetest::outputDeviceWhere(
        [](const pf::AudioDeviceInfo &info) { return !info.isNull() && info.name == QStringLiteral("default"); });
}

// A card's own PCM ("… (hw:0,0)"), not a plug-in of ALSA's configuration.
std::shared_ptr<CVLAudioDevice> soundCard()
{
    const auto device = enginetest::outputDeviceWhere(
        [](const pf::AudioDeviceInfo &info) { return !info.isNull() && info.name.contains(QStringLiteral("(hw:")); });
    return device && enginetest::deviceStreams(device) ? device : nullptr;
}

TEST(PortAudioEndToEnd, AGeneratedSongPlaysToItsEndThroughAlsasNullDefault)
{
    const auto device = alsaDefault();
    ASSERT_TRUE(device) << "ALSA's default PCM, made a null sink, is listed";
    enginetest::playsToItsEndTransposedAndFaster(device);
}

TEST(PortAudioEndToEnd, APauseAndASeekAreHeardAsSuchThroughAlsasNullDefault)
{
    const auto device = alsaDefault();
    ASSERT_TRUE(device);
    enginetest::aPauseAndASeekAreHeardAsSuch(device);
}

TEST(PortAudioEndToEnd, AGeneratedSongPlaysToItsEndOnASoundCard)
{
    const auto device = soundCard();
    if (!device)
        GTEST_SKIP() << "no sound card that can be opened on this machine";
    enginetest::playsToItsEndTransposedAndFaster(device);
    enginetest::aPauseAndASeekAreHeardAsSuch(device);
}

} // namespace
