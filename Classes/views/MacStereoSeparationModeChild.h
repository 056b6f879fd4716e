#pragma once
// The stereo-separation panel as the mode view's child for mode 2. The panel
// reads the program's installed provider; without one (a window built
// without the program's start) it reads the mode view's own controller.
#include "MacPractyxModeViewController.h"

#include <memory>

class AudioPlaybackController;
class MacStereoSeparationViewController;

class MacStereoSeparationModeChild : public MacModeChild {
public:
    explicit MacStereoSeparationModeChild(const std::shared_ptr<AudioPlaybackController> &playback);
    ~MacStereoSeparationModeChild() override;

    QWidget *modeView() override;
    // Before it shows: the panel reads the song again.
    void refresh() override;
    [[nodiscard]] MacStereoSeparationViewController &panel() const { return *m_panel; }

private:
    std::unique_ptr<MacStereoSeparationViewController> m_panel;
};
