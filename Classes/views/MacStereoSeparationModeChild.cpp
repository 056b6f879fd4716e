/*
 * Chooses the panel's provider once, at construction, and afterwards only hands out the panel's
 * view and passes refreshes on.
 */
#include "MacStereoSeparationModeChild.h"

#include "AudioPlaybackController.h"
#include "AudioPlaybackControllerStereoSeparation.h"
#include "MacStereoSeparationViewController.h"

MacStereoSeparationModeChild::MacStereoSeparationModeChild(const std::shared_ptr<AudioPlaybackController> &playback)
{
    auto provider = MacStereoSeparationProvider::installed();
    if (!provider) {
        // Weak, so that the provider doesn't keep the controller alive; the lambda answers null
        // once it is gone.
        std::weak_ptr<AudioPlaybackController> weak = playback;
        provider = std::make_shared<AudioPlaybackControllerStereoSeparation>([weak] { return weak.lock(); });
    }
    m_panel = std::make_unique<MacStereoSeparationViewController>(provider);
}

MacStereoSeparationModeChild::~MacStereoSeparationModeChild() = default;

QWidget *MacStereoSeparationModeChild::modeView()
{
    return m_panel->view();
}

void MacStereoSeparationModeChild::refresh()
{
    // Keeps a refresh from loading a view nobody has asked for.
    if (m_panel->isViewLoaded())
        m_panel->updateAll();
}
