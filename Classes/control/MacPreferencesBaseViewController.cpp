/*
 * Gives a preference pane its playback model, configuration and media controller, and builds the
 * pane's empty column. The configuration is reached through the playback controller, so both
 * follow the same choice between the one handed in and the shared one.
 */
#include "MacPreferencesBaseViewController.h"

#include "AudioPlaybackController.h"
#include "CVLMediaController.h"

#include <QVBoxLayout>
#include <QWidget>

MacPreferencesBaseViewController::MacPreferencesBaseViewController() = default;
MacPreferencesBaseViewController::~MacPreferencesBaseViewController() = default;

void MacPreferencesBaseViewController::setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> playback)
{
    // Kept apart from the weak pointer, which cannot tell "never set" from "set and since
    // destroyed". In the second case audioPlaybackController() gives null and does not fall back
    // to the shared one; setting null brings the shared one back.
    m_playbackGiven = playback != nullptr;
    m_playback = playback;
}

std::shared_ptr<AudioPlaybackController> MacPreferencesBaseViewController::audioPlaybackController() const
{
    if (m_playbackGiven)
        return m_playback.lock();
    return AudioPlaybackController::sharedAudioPlaybackController();
}

std::shared_ptr<CVLConfigData> MacPreferencesBaseViewController::configData() const
{
    const auto playback = audioPlaybackController();
    return playback ? playback->configData() : nullptr;
}

void MacPreferencesBaseViewController::setCVLMediaController(std::shared_ptr<CVLMediaController> mediaController)
{
    m_mediaController = std::move(mediaController);
}

std::shared_ptr<CVLMediaController> MacPreferencesBaseViewController::cvlMediaController() const
{
    return m_mediaController ? m_mediaController : CVLMediaController::sharedIfMade();
}

QWidget *MacPreferencesBaseViewController::makePaneView(const QString &accessibleName)
{
    auto *view = new QWidget;
    view->setAccessibleName(accessibleName);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    return view;
}
