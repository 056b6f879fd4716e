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
    static std::shared_ptr<CVLIMusicPlayerController> iPodMusicPlayer() { return nullptr; }

    std::shared_ptr<CVLIMediaItem> nowPlayingItem() const { return nullptr; }
    // Playback commands keep the system player's shape and play nothing.
    void prepareToPlay() {}
    void play() {}
    void pause() {}
    void stop() {}
    void beginSeekingForward() {}
    void beginSeekingBackward() {}
    void endSeeking() {}
    bool isPreparedToPlay() const { return m_isPreparedToPlay; }
    void setIsPreparedToPlay(bool prepared) { m_isPreparedToPlay = prepared; }
    double currentPlaybackTime() const { return m_currentPlaybackTime; }
    void setCurrentPlaybackTime(double seconds) { m_currentPlaybackTime = seconds; }
    float currentPlaybackRate() const { return m_currentPlaybackRate; }
    void setCurrentPlaybackRate(float rate) { m_currentPlaybackRate = rate; }

private:
    bool m_isPreparedToPlay = false;
    double m_currentPlaybackTime = 0;
    float m_currentPlaybackRate = 0;
};
