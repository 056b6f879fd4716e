#pragma once
// The system music player. This system has none: every way of reaching it
// answers none, so nothing asks it for a playing item or time.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"

#include <memory>

class CVLIMEDIAPLAYER_EXPORT CVLIMusicPlayerController : public pf::Object {
public:
    static std::shared_ptr<CVLIMusicPlayerController> systemMusicPlayer();
    static std::shared_ptr<CVLIMusicPlayerController> applicationMusicPlayer();

    std::shared_ptr<CVLIMediaItem> nowPlayingItem() const { return nullptr; }
    double currentPlaybackTime() const { return m_currentPlaybackTime; }
    void setCurrentPlaybackTime(double seconds) { m_currentPlaybackTime = seconds; }

private:
    double m_currentPlaybackTime = 0;
};
