#pragma once
// For tests that stand in for the render side themselves, or check the
// control side's own bookkeeping: the player's graphs run, but their device
// plays nothing, so nothing pulls the song ring or moves a fade.
#include "AudioUnit.h"
#include "CVLTimeStretchAudioPlayer.h"

namespace enginetest {

inline void keepRenderSideStill(CVLTimeStretchAudioPlayer &player)
{
    player.setAudioUnitMaker([](const pf::ComponentDescription &description, pf::AudioStatus *status) {
        auto unit = pf::AudioUnit::create(description, status);
        const uint32_t off = 0;
        if (unit && description.subType == pf::ComponentSubType::DeviceOutput)
            (void)unit->setProperty(pf::UnitProperty::EnableIO, pf::Scope::Output, 0, &off, sizeof off); // cannot fail
        return unit;
    });
    player.reset(); // the graph made at creation goes
}

} // namespace enginetest
