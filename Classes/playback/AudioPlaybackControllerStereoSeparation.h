#pragma once
// The stereo-separation panel's view of the playback controller: the current
// song's stereo-separation set, the player's effect and status, and their
// changes. The program's start installs one over its controller.
#include "MacStereoSeparationProvider.h"

#include <functional>
#include <memory>

class AudioPlaybackController;

class AudioPlaybackControllerStereoSeparation : public MacStereoSeparationProvider {
public:
    // `controller` answers the program's controller (made on first use), or none.
    explicit AudioPlaybackControllerStereoSeparation(
        std::function<std::shared_ptr<AudioPlaybackController>()> controller);

    [[nodiscard]] std::shared_ptr<CVLPlaybackParams> stereoSeparationPlaybackParams() override;
    [[nodiscard]] std::shared_ptr<PXStereoSeparation> stereoSeparationEffect() override;
    [[nodiscard]] int playerStatus() override;
    [[nodiscard]] std::shared_ptr<void> observe(Observer observer) override;

private:
    std::function<std::shared_ptr<AudioPlaybackController>()> m_controller;
};
