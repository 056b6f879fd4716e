#pragma once
// Tests that play through the whole player use our null device: it takes
// the audio at a sound card's pace, and no machine lacks it.
#include "AudioHardware.h"
#include "CVLAudioDevice.h"
#include "CVLTimeStretchAudioPlayer.h"

namespace enginetest {

inline void playThroughNullOutput(CVLTimeStretchAudioPlayer &player)
{
    for (pf::AudioObjectId id : pf::AudioHardware::shared().devices())
        if (auto d = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeOutput);
            d && d->UID() == QStringLiteral("PractyxNullOutput"))
            player.setOutputDevice(d);
}

} // namespace enginetest
