#pragma once
// The base of every preference pane: the way to the playback model the
// window was given (else the shared one) and its configuration. It lies
// below the application shell so that the subsystems with panes of their own
// (hot keys, MIDI) build on it.
#include "Controllers.h"

#include <QString>

#include <memory>

class AudioPlaybackController;
class CVLConfigData;
class CVLMediaController;

class MacPreferencesBaseViewController : public pf::ui::ViewController {
public:
    MacPreferencesBaseViewController();
    ~MacPreferencesBaseViewController() override;

    // None means the shared playback controller. Set before the view loads.
    void setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> playback);
    [[nodiscard]] std::shared_ptr<AudioPlaybackController> audioPlaybackController() const;
    [[nodiscard]] std::shared_ptr<CVLConfigData> configData() const;
    // None means the shared library controller, once it is made.
    void setCVLMediaController(std::shared_ptr<CVLMediaController> mediaController);
    [[nodiscard]] std::shared_ptr<CVLMediaController> cvlMediaController() const;

protected:
    // A pane's column: the widgets laid out from the top, with room to grow below.
    static QWidget *makePaneView(const QString &accessibleName);

private:
    std::weak_ptr<AudioPlaybackController> m_playback;
    bool m_playbackGiven = false;
    std::shared_ptr<CVLMediaController> m_mediaController;
};
